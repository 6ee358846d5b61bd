// The registry-export reader, UTF-16 files included: anything parses, and what the tree
// writes parses again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "foundation/key_tree.h"
#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  CKeyTree tree;
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    // Through a file, so that the UTF-16 conversion runs.
    const int fd = memfd_create("regedit", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (platform::WriteAll(fd, data, size)) tree.LoadRegFile(("/proc/self/fd/" + std::to_string(fd)).c_str());
    close(fd);
  } else {
    tree.ParseRegText(text, size, false);
  }
  size_t pos = 0;
  ReadQuotedToken(text, size, pos, '=');
  for (const KEYNODE* k = tree.FirstItem(); k; k = CKeyTree::NextItem(k)) {
    for (const REGVALUE* v = k->values->FirstItem(); v; v = CRegValueList::NextItem(v)) {
      k->values->GetText(v->name.c_str());
      k->values->GetDword(v->name.c_str(), 0);
    }
  }
  const std::string saved = tree.RenderRegText();
  CKeyTree back;
  back.ParseRegText(saved.data(), saved.size(), false);
  // Keys come back (two whose names differ only in unwritable characters become one).
  if (back.Count() > tree.Count()) __builtin_trap();
  return 0;
}
