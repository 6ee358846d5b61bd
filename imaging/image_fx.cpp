/*
 * Keeps a chain of image effects with typed parameters and runs it on an image. A descriptor such
 * as "long Level <0,1000>" is parsed into parameter records, which AddFunction lays out in one
 * byte block; GetParam and SetParam convert between those bytes and doubles. Apply walks the list
 * under its mutex and hands the values to the image. For storage the chain becomes config text
 * with effect number, descriptor and raw bytes, and loading parses the descriptor again to rebuild
 * the layout before copying the bytes in. Variables used by defaults must be set before the
 * function is added.
 */
#include "imaging/image_fx.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/config_file.h"
#include "foundation/reg_value_list.h"
#include "imaging/image_wrapper.h"

namespace {

struct EffectEntry {
  const char* name;
  const char* params;
};

// Effect n sits at index n - 1, and Apply switches on the same number. Reordering entries would
// give names and parameters that don't match what Apply runs; a new entry also needs a higher
// bound than 17 in the two lookups below and a case in Apply.
const EffectEntry kEffects[] = {
    {"Mirror", ""},
    {"Flip", ""},
    {"Grayscale", ""},
    {"Rotate", "float Angle <0,359.99>"},
    {"Negative", ""},
    {"Resample", "long New X <1,%width,%width>, long New Y<1,%height,%height>"},
    {"Dither", "bool Function"},
    {"Crop",
     "long Left <0,%width>, long Top <0,%height>, long Right <0,%width, %width>, long Bottom <0,%height, %height>"},
    {"Noise", "long Level <0,1000>"},
    {"Median", "long Median <1,8,1>"},
    {"Gamma", "float Gamma <0,10,1>"},
    {"Shift", "long Red <0,255>, long Green <0,255>, long Blue <0,255>"},
    {"Thresh-hold", "uchar Level <0,255,128>"},
    {"Colorize", "uchar Hue <0,255,128>, uchar Saturation<0,255,128>"},
    {"Lighten", "long Level <0,255,80>, long Contrast<0,255,128>"},
    {"Erode", "long Level <1,20,1>"},
    {"Dilate", "long Level <1,20,1>"},
};

// One pointer shared by all chains and not owned here. A host has to be replaced or cleared
// through SetEditorHost before it goes away, since both Edit and the CImageFx destructor call
// through it.
IFxEditorHost* g_editorHost = nullptr;

bool IsDelimiter(unsigned char c) { return c == ',' || c == '<' || c == '>' || c == '[' || c == ']'; }

std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

void TrimRight(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

struct TypeEntry {
  const char* word;
  uint8_t id;
  uint32_t size;
};

// These sizes decide where each parameter lies in the data block, so changing one shifts how saved
// bytes are read. str and bin have 0 because their size comes from the brackets in the descriptor.
const TypeEntry kTypes[] = {{"dword", kFxDword, 4},  {"str", kFxStr, 0},     {"bin", kFxBin, 0},
                            {"long", kFxLong, 4},    {"ulong", kFxUlong, 4}, {"int", kFxInt, 4},
                            {"uint", kFxUint, 4},    {"char", kFxChar, 1},   {"uchar", kFxUchar, 1},
                            {"bool", kFxBool, 1},    {"float", kFxFloat, 4}, {"double", kFxDouble, 8},
                            {"ldouble", kFxLdouble, 8}};

// Truncation toward zero that stays defined for any double.
int64_t Truncate(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is about 9.223e18, and converting a double at or beyond it to int64_t is undefined, so
  // values from 9.2e18 on are pinned to the limit slightly early.
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

}  // namespace

const char* GetEffectName(int32_t effect) {
  return effect >= 1 && effect <= 17 ? kEffects[effect - 1].name : "Unknown Effect";
}

const char* GetEffectParams(int32_t effect) { return effect >= 1 && effect <= 17 ? kEffects[effect - 1].params : ""; }

// Names that differ only in case compare as equal, so a map ordered by this holds "Width" and
// "width" as one key.
bool CFxFunctionList::NoCase::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

CFxFunctionList::~CFxFunctionList() { Clear(); }

// Reads one parameter per pass: type word, optional [size], label, optional <range>. For "long New
// Y<1,%height,%height>" the label is "New Y", the minimum is 1, and maximum and default keep the
// text "%height" with a number of 0. A pass starts on a character that isn't a comma and ends at a
// comma or the end of the text, so the loop advances even over malformed input.
std::vector<FXPARAM> CFxFunctionList::ParseDescriptor(const std::string& d) {
  std::vector<FXPARAM> out;
  size_t i = 0;
  const size_t n = d.size();
  // Gives 0 past the end, which matches no bracket or delimiter, so the single-character tests
  // below need no bounds check.
  auto at = [&](size_t k) -> unsigned char { return k < n ? static_cast<unsigned char>(d[k]) : 0; };
  auto skipSpaces = [&] {
    while (i < n && at(i) == ' ') ++i;
  };
  auto toNextComma = [&] {
    while (i < n && at(i) != ',') ++i;
  };
  for (;;) {
    while (i < n && (at(i) == ',' || (at(i) >= 1 && at(i) <= 32) || at(i) >= 127)) ++i;
    if (i >= n) break;
    FXPARAM p;
    // Type word.
    std::string type;
    while (i < n && at(i) > 32 && at(i) < 127 && !IsDelimiter(at(i))) type += d[i++];
    uint32_t bracketSize = 0;
    for (const TypeEntry& t : kTypes)
      if (strcasecmp(type.c_str(), t.word) == 0) p.type = t.id, p.size = t.size;
    skipSpaces();
    bool ended = false;
    if (at(i) == '[') {
      ++i;
      skipSpaces();
      std::string word;
      while (i < n && at(i) != ']' && at(i) != ' ' && at(i) != ',') word += d[i++];
      skipSpaces();
      // Clamped before narrowing to 32 bits, so a huge number becomes kMaxParamSize instead of
      // wrapping to a small one. Text that isn't a number gives 0.
      bracketSize = static_cast<uint32_t>(std::min<unsigned long>(strtoul(word.c_str(), nullptr, 10), kMaxParamSize));
      if (at(i) == ']') {
        ++i;
      } else {
        ended = true;  // a missing "]" ends the parameter
      }
    }
    // Other types ignore the brackets: "long[8]" still takes 4 bytes.
    if (p.type == kFxStr || p.type == kFxBin) p.size = bracketSize;
    if (!ended) {
      // Label.
      skipSpaces();
      std::string label;
      while (i < n && at(i) >= 32 && !IsDelimiter(at(i))) label += d[i++];
      TrimRight(label);
      p.label = Cut(label, 127);
      // Range.
      if (at(i) == '<') {
        ++i;
        std::vector<std::string> words;
        std::string word;
        // Commas inside the range are consumed here; otherwise toNextComma would stop at one of
        // them and the rest of the range would be read as new parameters. Without a closing '>'
        // the range runs to the end of the descriptor.
        while (i < n && at(i) != '>') {
          if (at(i) == ',') {
            TrimRight(word);
            words.push_back(word);
            word.clear();
            ++i;
            skipSpaces();
            continue;
          }
          word += d[i++];
        }
        TrimRight(word);
        words.push_back(word);
        if (words.size() > 4) words.resize(4);
        auto set = [](std::string& text, double& value, const std::string& w) {
          text = Cut(w, 127);
          value = w.empty() ? 0 : strtod(w.c_str(), nullptr);
        };
        // There is at least one word, because the last is pushed even when empty. A single number
        // is a maximum, two are minimum and maximum, and a third is the default: <0,255,80> starts
        // at 80.
        switch (words.size()) {
          case 1:
            set(p.maximumText, p.maximum, words[0]);
            p.given = kFxGivenMax;
            break;
          default:
            set(p.minimumText, p.minimum, words[0]);
            set(p.maximumText, p.maximum, words[1]);
            p.given = kFxGivenMin | kFxGivenMax;
            if (words.size() >= 3) set(p.defaultText, p.defaultValue, words[2]), p.given |= kFxGivenDefault;
            if (words.size() >= 4) set(p.fourthText, p.fourth, words[3]), p.given |= kFxGivenFourth;
            break;
        }
      }
    }
    out.push_back(p);
    toNextComma();
  }
  return out;
}

FXFUNCTION* CFxFunctionList::AddFunction(int32_t effect, const char* descriptor) {
  FXFUNCTION record;
  record.effect = effect;
  if (descriptor) {
    record.descriptor = Cut(descriptor, FXFUNCTION::kMaxDescriptor);
    std::vector<FXPARAM> params = ParseDescriptor(record.descriptor);
    // Summed in 64 bits so that several large bracket sizes can't wrap round to a small total that
    // would pass the check below.
    uint64_t total = 0;
    for (FXPARAM& p : params) {
      // Parameters are packed without padding: "char A, long B" gives offsets 0 and 1 and a total
      // of 5. Values can therefore be unaligned, which is why they are read and written with
      // memcpy.
      p.offset = static_cast<uint32_t>(total);
      total += p.size;
    }
    // If the total is zero or too large, the function is still added but has no parameters, and
    // GetParam then returns 0 for every index.
    if (!params.empty() && total > 0 && total <= kMaxParamSize) {
      record.params = std::move(params);
      record.dataSize = static_cast<uint32_t>(total);
      // The extra zero byte isn't counted in dataSize; it terminates a str that fills its field at
      // the end of the block.
      record.data.assign(record.dataSize + 1, 0);
    }
  }
  FXFUNCTION* f = AddItem(&record);
  if (!f) return nullptr;
  // Defaults are resolved once, at this point: a "%name" takes the variable's present value, or 0
  // if unset, and a later SetVariable doesn't alter it. SetParam refuses str and bin, so those
  // stay zero-filled.
  for (uint32_t i = 0; i < f->params.size(); ++i) SetParam(f, i, GetParamDefault(f, i));
  return f;
}

double CFxFunctionList::GetParamDefault(const FXFUNCTION* function, uint32_t index) const {
  if (!function || index >= function->params.size()) return 0;
  const FXPARAM& p = function->params[index];
  if (!p.defaultText.empty() && p.defaultText[0] == '%') {
    double v = 0;
    return GetVariable(p.defaultText.substr(1), &v) ? v : 0;
  }
  return p.defaultValue;
}

double CFxFunctionList::GetParam(const FXFUNCTION* function, uint32_t index) const {
  if (!function || index >= function->params.size()) return 0;
  const FXPARAM& p = function->params[index];
  if (p.offset + p.size > function->data.size()) return 0;
  const uint8_t* v = function->data.data() + p.offset;
  switch (p.type) {
    case kFxDword:
    case kFxUlong:
    case kFxUint: {
      uint32_t x;
      memcpy(&x, v, 4);
      return x;
    }
    case kFxLong:
    case kFxInt: {
      int32_t x;
      memcpy(&x, v, 4);
      return x;
    }
    case kFxChar:
      // Signedness matters: the byte 0xFF reads as -1 for char but 255 for uchar.
      return static_cast<int8_t>(v[0]);
    case kFxUchar:
    case kFxBool:
      return v[0];
    case kFxFloat: {
      float x;
      memcpy(&x, v, 4);
      return x;
    }
    case kFxDouble:
    case kFxLdouble: {
      double x;
      memcpy(&x, v, 8);
      return x;
    }
    default:
      return 0;
  }
}

// Converts the value to the parameter's own type. The minimum and maximum from the descriptor
// aren't applied here, so a caller that wants them kept has to clamp first.
bool CFxFunctionList::SetParam(FXFUNCTION* function, uint32_t index, double value) {
  if (!function || index >= function->params.size()) return false;
  const FXPARAM& p = function->params[index];
  if (p.offset + p.size > function->data.size() || p.size == 0) return false;
  uint8_t* v = function->data.data() + p.offset;
  switch (p.type) {
    case kFxDword:
    case kFxUlong:
    case kFxUint:
    case kFxLong:
    case kFxInt: {
      // Going through a 64-bit integer keeps negative values defined: -1 is stored as 0xFFFFFFFF,
      // which GetParam returns as -1 for long and as 4294967295 for ulong.
      const uint32_t x = static_cast<uint32_t>(Truncate(value));
      memcpy(v, &x, 4);
      return true;
    }
    case kFxChar:
    case kFxUchar:
      v[0] = static_cast<uint8_t>(Truncate(value));
      return true;
    case kFxBool:
      // Compared with zero rather than truncated, so 0.5 counts as true.
      v[0] = value != 0 ? 1 : 0;
      return true;
    case kFxFloat: {
      const float x = static_cast<float>(value);
      memcpy(v, &x, 4);
      return true;
    }
    case kFxDouble:
    case kFxLdouble:
      memcpy(v, &value, 8);
      return true;
    default:
      return false;
  }
}

// Copies raw bytes in each parameter's own type, so every non-null output must have room for that
// parameter's size. A null entry skips its parameter, and a shorter list leaves out the rest.
bool CFxFunctionList::GetParamValues(const FXFUNCTION* function, const std::vector<void*>& outputs) const {
  if (!function || function->params.empty()) return false;
  for (size_t i = 0; i < function->params.size() && i < outputs.size(); ++i) {
    const FXPARAM& p = function->params[i];
    if (outputs[i] && p.offset + p.size <= function->data.size())
      memcpy(outputs[i], function->data.data() + p.offset, p.size);
  }
  return true;
}

void CFxFunctionList::SetVariable(const std::string& name, double value) { variables_[name] = value; }

bool CFxFunctionList::GetVariable(const std::string& name, double* value) const {
  auto it = variables_.find(name);
  if (it == variables_.end()) return false;
  if (value) *value = it->second;
  return true;
}

std::string CFxFunctionList::Serialize() {
  CConfigFile text;
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return std::string();
  unsigned long index = 0;
  for (FXFUNCTION* f = FirstItem(); f; f = NextItem(f), ++index) {
    char name[32];
    // The running number gives each function its own group, so two uses of one effect don't share
    // values. ParseRaw goes by the order of the groups and doesn't read the number.
    snprintf(name, sizeof name, "F(%lu)", index);
    CFGGROUP* g = text.FindOrAddGroup(name);
    text.SetDword(g, "FunctionType", static_cast<uint32_t>(f->effect));
    text.SetString(g, "FunctionDescription", f->descriptor.c_str());
    if (!f->params.empty() && f->dataSize > 0)
      text.SetValue(g, "FunctionParams", kCfgBinary, f->dataSize, f->data.data());
  }
  return text.SaveToString();
}

// With a null buffer this returns the size needed; otherwise it writes at most capacity bytes,
// without a terminator, and returns how many.
uint32_t CFxFunctionList::SerializeRaw(uint8_t* buffer, uint32_t capacity) {
  const std::string text = Serialize();
  if (!buffer) return static_cast<uint32_t>(text.size());
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(capacity, text.size()));
  memcpy(buffer, text.data(), n);
  return n;
}

uint32_t CFxFunctionList::ParseRaw(const uint8_t* data, uint32_t length, bool append) {
  // Clearing comes before the input is checked, so empty or unparsable data leaves an empty chain
  // unless appending.
  if (!append) Clear();
  if (!data || length == 0) return 0;
  CConfigFile text;
  if (!text.ParseText(reinterpret_cast<const char*>(data), length, false)) return 0;
  uint32_t added = 0;
  for (CFGGROUP* g = text.FirstGroup(); g; g = g->next) {
    uint32_t type = 0;
    std::string descriptor;
    if (!text.GetDword(g, "FunctionType", &type) || !text.FindValue(g, "FunctionDescription")) continue;
    if (!text.GetString(g, "FunctionDescription", descriptor)) continue;
    if (descriptor.size() > FXFUNCTION::kMaxDescriptor + 1) descriptor.resize(FXFUNCTION::kMaxDescriptor + 1);
    FXFUNCTION* f = AddFunction(static_cast<int32_t>(type), descriptor.c_str());
    if (!f) continue;
    ++added;
    // AddFunction has already filled in the defaults, so a saved block shorter than the layout
    // overwrites only its first bytes and the remaining parameters keep their defaults. A longer
    // block is cut to dataSize.
    const CFGVALUE* params = text.FindValue(g, "FunctionParams");
    if (params && f->dataSize > 0)
      memcpy(f->data.data(), params->data.data(), std::min<size_t>(params->data.size(), f->dataSize));
  }
  return added;
}

uint32_t CFxFunctionList::LoadRaw(const std::string&, bool append) {
  if (!append) Clear();
  return 0;
}

uint32_t CFxFunctionList::SaveRaw(const std::string&) { return 0; }

CImageFx::~CImageFx() {
  // An editor still bound to this chain must not reach it afterwards.
  if (g_editorHost) g_editorHost->ChainDestroyed(this);
  functions_.Clear();
}

void CImageFx::SetSource(const char* name, int32_t width, int32_t height) {
  sourceName_ = Cut(name ? name : "", kMaxSourceName);
  sourceWidth_ = width;
  sourceHeight_ = height;
}

// Effects change the image in place in list order, so each one works on the result of the one
// before. The mutex is held for the whole run, which keeps the chain from changing midway but
// makes other users of the lock wait.
int CImageFx::Apply(CImageWrapper* image) {
  if (!image) return 0;
  CMutexGuard guard(functions_.Mutex(), functions_.LockTimeoutMs());
  if (!guard) return 1;
  for (FXFUNCTION* f = functions_.FirstItem(); f; f = functions_.NextItem(f)) {
    // Parameters are fetched by position, not by label, so a descriptor must list them in the
    // order used below. One that is absent reads as 0.
    auto p = [&](uint32_t i) { return functions_.GetParam(f, i); };
    auto l = [&](uint32_t i) { return static_cast<int>(Truncate(p(i))); };
    switch (f->effect) {
      case 1: image->Mirror(); break;
      case 2: image->Flip(); break;
      case 3: image->Grayscale(); break;
      case 4: image->Rotate(static_cast<float>(p(0)), nullptr); break;
      case 5: image->Negative(); break;
      case 6: image->Resample(l(0), l(1), 1); break;
      case 7: image->Dither(l(0)); break;
      case 8: image->Crop(l(0), l(1), l(2), l(3), nullptr); break;
      case 9: image->AddNoise(l(0)); break;
      case 10: image->Median(l(0)); break;
      case 11: image->Gamma(static_cast<float>(p(0))); break;
      case 12: image->ShiftRgb(l(0), l(1), l(2)); break;
      case 13: image->Threshold(static_cast<uint8_t>(l(0))); break;
      case 14: image->Colorize(static_cast<uint8_t>(l(0)), static_cast<uint8_t>(l(1))); break;
      case 15: image->Light(l(0), l(1)); break;
      case 16: image->Erode(l(0)); break;
      case 17: image->Dilate(l(0)); break;
      default: break;  // unknown effects stay in the chain but do nothing
    }
  }
  return 1;
}

std::string CImageFx::Serialized() {
  const uint32_t size = functions_.SerializeRaw(nullptr, 0);
  std::string buffer(size + 1, '\0');
  const uint32_t written = functions_.SerializeRaw(reinterpret_cast<uint8_t*>(buffer.data()), size + 1);
  // Trims the buffer to what was really written, so the spare byte doesn't get into saved data.
  buffer.resize(written);
  return buffer;
}

bool CImageFx::LoadFromConfig(CConfigFile* config, CFGGROUP* group, const char* valueName) {
  if (!config || !valueName) return false;
  const CFGVALUE* v = config->FindValue(group, valueName);
  if (!v) return false;
  // Replaces the present chain. The result only tells that the value was found, not that any
  // function was read from it.
  functions_.ParseRaw(reinterpret_cast<const uint8_t*>(v->data.data()), v->Length(), false);
  return true;
}

bool CImageFx::SaveToConfig(CConfigFile* config, CFGGROUP* group, const char* valueName) {
  if (!config || !valueName) return false;
  const std::string bytes = Serialized();
  return config->SetValue(group, valueName, kCfgBinary, static_cast<uint32_t>(bytes.size()), bytes.data());
}

bool CImageFx::LoadFromValueList(CRegValueList* list, const char* valueName) {
  if (!list || !valueName) return false;
  REGVALUE* v = list->ItemByName(valueName);
  if (!v) return false;
  functions_.ParseRaw(reinterpret_cast<const uint8_t*>(v->data.data()), v->Size(), false);
  return true;
}

bool CImageFx::SaveToValueList(CRegValueList* list, const char* valueName) {
  if (!list || !valueName) return false;
  const std::string bytes = Serialized();
  return list->SetValue(3, valueName, bytes.data(), static_cast<uint32_t>(bytes.size())) != nullptr;
}

// Returns false when no host is registered; otherwise the host gets this chain itself, not a copy.
bool CImageFx::Edit(void* parentWindow) {
  if (!g_editorHost) return false;
  g_editorHost->EditChain(this, parentWindow);
  return true;
}

void CImageFx::SetEditorHost(IFxEditorHost* host) { g_editorHost = host; }

IFxEditorHost* CImageFx::EditorHost() { return g_editorHost; }
