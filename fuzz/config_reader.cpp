// The configuration-file reader and its decoder (which also decodes web requests):
// anything parses, and what the store writes reads back to the same store.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/config_file.h"

namespace {

// Flattens a store in list order, so comparing two dumps also catches a changed order, type or
// number, not just changed text.
std::string Dump(const CConfigFile& cfg) {
  std::string out;
  for (const CFGGROUP* g = cfg.FirstGroup(); g; g = g->next) {
    out += "[" + g->name + "]\n";
    for (const CFGVALUE* v = g->firstValue; v; v = v->next) {
      out += std::to_string(v->type) + "|" + v->name + "|" + std::to_string(v->number) + "|" + v->data + "\n";
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  UnescapeConfigText(std::string_view(text, size));
  CConfigFile cfg;
  cfg.ParseText(text, size);
  for (const CFGGROUP* g = cfg.FirstGroup(); g; g = g->next) {
    for (const CFGVALUE* v = g->firstValue; v; v = v->next) {
      uint32_t n = 0;
      // Values longer than 8 bytes do not fit here, which makes the two buffer readers handle
      // them. Every getter runs on each value whatever its type, and the results are dropped.
      char buf[8];
      cfg.GetDword(g, v->name.c_str(), &n);
      cfg.GetText(g, v->name.c_str(), "");
      cfg.GetString(g, v->name.c_str(), buf, sizeof buf);
      cfg.GetBinary(g, v->name.c_str(), buf, sizeof buf);
    }
  }
  const std::string saved = cfg.SaveToString();
  CConfigFile back;
  back.ParseText(saved.data(), saved.size());
  // Compares the two parsed stores rather than the saved text with the input, which need not be
  // well formed.
  if (Dump(back) != Dump(cfg)) std::abort();
  return 0;
}
