// Template markers of both kinds and the variable list's text readers over any input.
#include <cstdint>
#include <string>

#include "foundation/data_stream.h"
#include "foundation/reg_value_list.h"
#include "foundation/variable_list.h"

// Runs arbitrary text through the value list's template expansion and the variable list's header,
// pair and tag readers. Both expansion loops resume through position after each stop, and a guard
// traps when there are more stops than the input length allows. A last run with a 64-byte limit
// checks that the page stays within it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  CRegValueList values;
  values.SetString("Title", "Camera");
  values.SetDword("Count", 7);
  values.SetValue(kRegNone, "chat", nullptr, 0);
  CDataStream out;
  size_t position = 0;
  std::string unknown;
  for (int guard = 0; values.ExpandTemplate(out, text, size, nullptr, nullptr, &unknown, &position); ++guard) {
    if (guard > static_cast<int>(size) + 1) __builtin_trap();  // every stop must move on
  }

  CVariableList vars;
  vars.ParseHeaders(text, size);
  vars.ParsePairs(text, size, '&');
  vars.SetText("title", "Camera");
  vars.Set("gallery", kVarNameOnly, nullptr, 0);
  double d;
  vars.GetDouble("title", &d);
  std::string page;
  CVariableList params;
  // The first expansion left position where it ended, so this scan has to start again from 0.
  position = 0;
  for (int guard = 0; vars.ReplaceTags(page, 1 << 20, text, size, "<!--&&", nullptr, &unknown, &params, &position, ' ');
       ++guard) {
    if (guard > static_cast<int>(size) + 1) __builtin_trap();
  }
  page.clear();
  vars.ReplaceTags(page, 64, text, size);
  if (page.size() > 64) __builtin_trap();
  return 0;
}
