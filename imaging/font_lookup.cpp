#include "imaging/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace imaging {
namespace {

// The pattern that asks for the face, weight and slant, with the configuration's substitutions.
FcPattern* RequestPattern(const std::string& face, int weight, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  if (!face.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
  const int w = weight <= 0 ? 400 : (weight > 1000 ? 1000 : weight);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(w));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

// The cached answer for the key, if there is one.
template <typename Key>
bool Cached(const std::map<Key, FontFile>& cache, const Key& key, FontFile* out, bool* found) {
  auto it = cache.find(key);
  if (it == cache.end()) return false;
  if (out) *out = it->second;
  *found = !it->second.path.empty();
  return true;
}

struct FontSetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

}  // namespace

bool LoadFontConfiguration() { return FcInit() == FcTrue; }

bool FindFontFile(const std::string& face, int weight, bool italic, FontFile* out) {
  static std::mutex lock;
  static std::map<std::tuple<std::string, int, bool>, FontFile> cache;
  const auto key = std::make_tuple(face, weight, italic);
  std::lock_guard<std::mutex> guard(lock);
  if (bool known; Cached(cache, key, out, &known)) return known;
  FontFile found;
  if (FcInit()) {
    FcPattern* pattern = RequestPattern(face, weight, italic);
    if (pattern) {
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

bool FindFallbackFontFile(const std::string& face, int weight, bool italic, uint32_t codepoint, FontFile* out) {
  static std::mutex lock;
  // Every installed face, closest to the request first, sorted once per request: a character
  // is then found by walking character sets, not by sorting again.
  static std::map<std::tuple<std::string, int, bool>, std::unique_ptr<FcFontSet, FontSetDeleter>> sorted;
  static std::map<std::tuple<std::string, int, bool, uint32_t>, FontFile> cache;
  // Hostile text may hold any number of distinct characters; what they found is kept within bounds.
  constexpr size_t kMaxCached = 16384;
  const auto key = std::make_tuple(face, weight, italic, codepoint);
  std::lock_guard<std::mutex> guard(lock);
  if (bool known; Cached(cache, key, out, &known)) return known;
  FontFile found;
  const auto request = std::make_tuple(face, weight, italic);
  auto set = sorted.find(request);
  if (set == sorted.end() && FcInit()) {
    if (sorted.size() >= 64) sorted.clear();  // face names come from files
    FcFontSet* fonts = nullptr;
    if (FcPattern* pattern = RequestPattern(face, weight, italic)) {
      FcResult result = FcResultNoMatch;
      fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
      FcPatternDestroy(pattern);
    }
    set = sorted.emplace(request, std::unique_ptr<FcFontSet, FontSetDeleter>(fonts)).first;
  }
  if (set != sorted.end() && set->second) {
    const FcFontSet& fonts = *set->second;
    for (int i = 0; i < fonts.nfont; ++i) {
      FcCharSet* chars = nullptr;
      FcChar8* file = nullptr;
      if (FcPatternGetCharSet(fonts.fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch || !chars ||
          !FcCharSetHasChar(chars, codepoint) ||
          FcPatternGetString(fonts.fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file)
        continue;
      FcBool scalable = FcTrue;
      if (FcPatternGetBool(fonts.fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
      found.path = reinterpret_cast<const char*>(file);
      int index = 0;
      if (FcPatternGetInteger(fonts.fonts[i], FC_INDEX, 0, &index) == FcResultMatch) found.index = index;
      break;
    }
  }
  if (cache.size() >= kMaxCached) cache.clear();
  cache[key] = found;
  if (out) *out = found;
  return !found.path.empty();
}

}  // namespace imaging

// Fontconfig 2.14 loses a few bytes while parsing its configuration files; that is
// the library's, once per process, so leak checks of programs that draw text skip it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
