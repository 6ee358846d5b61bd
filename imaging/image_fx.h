#pragma once
// CImageFx: an ordered chain of image effects (ids 1 to 17) with typed parameters
// described by small descriptor texts ("float Angle <0,359.99>"), applied in order
// to an image object, and stored as one binary value ("ImageFx") that holds a nested
// configuration-file text with one group "F(n)" per effect.
//
// Threads: the list operations take the list's mutex; Apply and the save hold it
// for their whole walk, so an editor on another thread never frees an effect that
// is being applied.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/locked_list.h"

class CConfigFile;
class CImageWrapper;
class CRegValueList;
struct CFGGROUP;

// Parameter type ids.
enum : uint8_t {
  kFxNone = 0,
  kFxDword = 1,
  kFxStr = 2,
  kFxBin = 3,
  kFxLong = 4,
  kFxUlong = 5,
  kFxInt = 6,
  kFxUint = 7,
  kFxChar = 8,
  kFxUchar = 9,
  kFxBool = 10,
  kFxFloat = 11,
  kFxDouble = 12,
  kFxLdouble = 13,
};

// Which range values a descriptor gave.
enum : uint32_t { kFxGivenMin = 1, kFxGivenMax = 2, kFxGivenDefault = 4, kFxGivenFourth = 8 };

struct FXPARAM {
  uint32_t given = 0;
  uint8_t type = kFxNone;
  uint32_t size = 0;
  uint32_t offset = 0;  // of the value in the function's data block
  std::string label;    // at most 127 bytes
  double minimum = 0, maximum = 0, defaultValue = 0, fourth = 0;
  std::string minimumText, maximumText, defaultText, fourthText;  // at most 127 bytes each
};

struct FXFUNCTION : LISTNODE {
  static constexpr size_t kMaxDescriptor = 1023;
  int32_t effect = 0;
  std::string descriptor;
  std::vector<FXPARAM> params;
  uint32_t dataSize = 0;
  std::vector<uint8_t> data;  // dataSize + 1 bytes, zeroed, values back to back
};

class CFxFunctionList : public TLockedList<FXFUNCTION> {
 public:
  // Largest "str[n]" or "bin[n]" size a descriptor may ask for (descriptors are read
  // back from stored chains).
  static constexpr uint32_t kMaxParamSize = 65536;

  CFxFunctionList() = default;
  ~CFxFunctionList() override;

  // Appends an effect; a descriptor gives its parameters, each set to its default.
  FXFUNCTION* AddFunction(int32_t effect, const char* descriptor);

  double GetParamDefault(const FXFUNCTION* function, uint32_t index) const;
  double GetParam(const FXFUNCTION* function, uint32_t index) const;
  bool SetParam(FXFUNCTION* function, uint32_t index, double value);
  // Copies every parameter's bytes into the next output, in order; false without parameters.
  bool GetParamValues(const FXFUNCTION* function, const std::vector<void*>& outputs) const;

  // Named values that "%name" range texts refer to ("width", "height"), ignoring case.
  void SetVariable(const std::string& name, double value);
  bool GetVariable(const std::string& name, double* value) const;
  void ClearVariables() { variables_.clear(); }

  // The stored form: a configuration text, one group "F(n)" per effect.
  uint32_t ParseRaw(const uint8_t* data, uint32_t length, bool append) override;
  uint32_t SerializeRaw(uint8_t* buffer, uint32_t capacity) override;
  // The chain is never a file of its own.
  uint32_t LoadRaw(const std::string& fileName, bool append) override;
  uint32_t SaveRaw(const std::string& fileName) override;

  // Parses a descriptor into parameters (exposed for the editor and tests).
  static std::vector<FXPARAM> ParseDescriptor(const std::string& descriptor);

 private:
  std::string Serialize();
  struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  std::map<std::string, double, NoCase> variables_;
};

// The application's Effects Editor, which the user interface provides.
class IFxEditorHost {
 public:
  virtual ~IFxEditorHost() = default;
  // Closes an open editor (as its "Done" does) and opens it again bound to the chain.
  virtual void EditChain(class CImageFx* chain, void* parentWindow) = 0;
  // The chain is being destroyed (its element or device goes): an editor bound to it lets go.
  virtual void ChainDestroyed(const class CImageFx* /*chain*/) {}
};

class CImageFx {
 public:
  static constexpr size_t kMaxSourceName = 255;

  CImageFx() = default;
  virtual ~CImageFx();
  CImageFx(const CImageFx&) = delete;
  CImageFx& operator=(const CImageFx&) = delete;

  void SetSource(const char* name, int32_t width, int32_t height);
  const std::string& SourceName() const { return sourceName_; }
  int32_t SourceWidth() const { return sourceWidth_; }
  int32_t SourceHeight() const { return sourceHeight_; }

  // 1 for an empty chain or after applying every effect in order; 0 only without an image.
  int Apply(CImageWrapper* image);

  bool LoadFromConfig(CConfigFile* config, CFGGROUP* group, const char* valueName);
  bool SaveToConfig(CConfigFile* config, CFGGROUP* group, const char* valueName);
  bool LoadFromValueList(CRegValueList* list, const char* valueName);
  bool SaveToValueList(CRegValueList* list, const char* valueName);
  // Opens the Effects Editor on this chain; false when no editor host is set.
  bool Edit(void* parentWindow);
  static void SetEditorHost(IFxEditorHost* host);
  static IFxEditorHost* EditorHost();

  CFxFunctionList& Functions() { return functions_; }

 private:
  std::string Serialized();
  CFxFunctionList functions_;
  std::string sourceName_;
  int32_t sourceWidth_ = 0;
  int32_t sourceHeight_ = 0;
};

const char* GetEffectName(int32_t effect);
const char* GetEffectParams(int32_t effect);
