#include "imaging/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <tuple>

namespace imaging {

bool FindFontFile(const std::string& face, int weight, bool italic, FontFile* out) {
  static std::mutex lock;
  static std::map<std::tuple<std::string, int, bool>, FontFile> cache;
  const auto key = std::make_tuple(face, weight, italic);
  std::lock_guard<std::mutex> guard(lock);
  auto it = cache.find(key);
  if (it != cache.end()) {
    if (out) *out = it->second;
    return !it->second.path.empty();
  }
  FontFile found;
  if (FcInit()) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern) {
      if (!face.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
      const int w = weight <= 0 ? 400 : (weight > 1000 ? 1000 : weight);
      FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(w));
      FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
      FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
      FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      FcPattern* match = FcFontMatch(nullptr, pattern, &result);
      if (match) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
          found.path = reinterpret_cast<const char*>(file);
          if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) found.index = index;
        }
        FcPatternDestroy(match);
      }
      FcPatternDestroy(pattern);
    }
  }
  cache[key] = found;
  if (out) *out = found;
  return !found.path.empty();
}

}  // namespace imaging

// Fontconfig 2.14 loses a few bytes while parsing its configuration files; that is
// the library's, once per process, so leak checks of programs that draw text skip it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
