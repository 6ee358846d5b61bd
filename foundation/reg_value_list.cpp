/*
 * Stores typed values as raw byte blocks under their names and converts them on the way in and
 * out. The setters, the copying operations and the group import turn their input into bytes and
 * end in SetValueHashed, where a node is found or added and its block rewritten. The readers look
 * a node up and convert by its type, so a number can be read as text and a text as a number.
 * Operations of several steps hold the list's lock while calling methods that take it again, so
 * the mutex must allow nested locking by one thread.
 */
#include "foundation/reg_value_list.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "foundation/config_file.h"
#include "foundation/store_text.h"

uint32_t REGVALUE::DwordValue() const {
  // Data shorter than 4 bytes counts as 0. Bytes past the fourth, such as padding to the minimum
  // size, are ignored: 10 27 00 00 gives 0x2710, or 10000.
  if (data.size() < 4) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

CRegValueList::~CRegValueList() { CHashedList::Clear(); }

REGVALUE* CRegValueList::FindValue(const char* name) {
  return static_cast<REGVALUE*>(FindByName(name ? name : "", 0));
}

REGVALUE* CRegValueList::SetValue(uint32_t type, const char* name, const void* data, uint32_t size) {
  const std::string_view wanted = name ? name : "";
  return SetValueHashed(type, wanted, NameHash(wanted), data, size);
}

// The hash must be the NameHash of this very name, since both the lookup and the append rely on
// it. Null means that the lock timed out or no node could be added.
REGVALUE* CRegValueList::SetValueHashed(uint32_t type, std::string_view name, uint32_t hash, const void* data,
                                        uint32_t size) {
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return nullptr;
  // Lookup and append share one lock, so two threads setting the same new name cannot both append
  // it.
  auto* value = static_cast<REGVALUE*>(FindHashed(name, hash));
  if (!value) {
    value = static_cast<REGVALUE*>(AddHashed(nullptr, 0, name, hash));
    if (!value) return nullptr;
  }
  value->type = type;
  value->data.clear();
  if (size > 0 || minValueSize_ > 0) {
    // With size 3 and a minimum of 8 the block gets 8 bytes, 3 copied and 5 zero, and Size() then
    // reports 8.
    value->data.assign(std::max(size, minValueSize_), '\0');
    if (data && size > 0) std::memcpy(value->data.data(), data, size);
  }
  return value;
}

REGVALUE* CRegValueList::SetString(const char* name, const char* text) {
  if (!text) text = "";
  return SetValue(kRegText, name, text, static_cast<uint32_t>(std::strlen(text)));
}

// Text with a NUL inside is stored whole, but readers that go through c_str() see only the part
// before it.
REGVALUE* CRegValueList::SetString(const char* name, std::string_view text) {
  return SetValue(kRegText, name, text.data(), static_cast<uint32_t>(text.size()));
}

REGVALUE* CRegValueList::SetDword(const char* name, uint32_t number) {
  // Shifting fixes the byte order whatever the processor: 0x12345678 is stored as 78 56 34 12,
  // which DwordValue reverses.
  const uint8_t le[4] = {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)};
  return SetValue(kRegDword, name, le, 4);
}

REGVALUE* CRegValueList::FindDword(const char* name, uint32_t* out) {
  if (!name || !out) return nullptr;
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return nullptr;
  REGVALUE* value = FindValue(name);
  if (!value) return nullptr;
  if (value->type == kRegDword) {
    *out = value->DwordValue();
    return value;
  }
  // Text without leading digits still counts as found: "12abc" gives 12 and "abc" gives 0, both
  // with the node returned.
  if (value->type == kRegText && value->HasData()) {
    *out = ParseUlong32(value->data.c_str(), 10);
    return value;
  }
  *out = 0;
  return nullptr;
}

uint32_t CRegValueList::GetDword(const char* name, uint32_t def) {
  // Starting from def works because FindDword leaves the number alone when the name is missing or
  // the lock times out.
  uint32_t out = def;
  FindDword(name, &out);
  return out;
}

REGVALUE* CRegValueList::GetString(const char* name, char* buffer, size_t size) {
  if (!name || !buffer || size == 0) return nullptr;
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return nullptr;
  REGVALUE* value = FindValue(name);
  if (!value) return nullptr;
  std::string text;
  if (value->type == kRegDword) {
    text = std::to_string(value->DwordValue());
  } else if (value->type == kRegText) {
    // Copying through c_str() stops at the first NUL, which drops the zeros that a minimum value
    // size adds.
    text = value->data.c_str();
  } else {
    buffer[0] = '\0';
    return nullptr;
  }
  // One byte is kept for the NUL: "12345" into a buffer of 4 becomes "123". The node is returned
  // all the same, so the result does not reveal a cut.
  const size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return value;
}

bool CRegValueList::GetString(const char* name, std::string& out) {
  if (!name) return false;
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return false;
  const REGVALUE* value = FindValue(name);
  if (!value) return false;
  if (value->type == kRegDword) {
    out = std::to_string(value->DwordValue());
  } else if (value->type == kRegText) {
    out = value->data.c_str();
  } else {
    out.clear();
    return false;
  }
  return true;
}

// A DWORD without data gives def here, whereas both GetString overloads render it as "0".
const char* CRegValueList::GetNodeText(const REGVALUE* value, const char* def) {
  if (!def) def = "";
  if (!value || !value->HasData()) return def;
  if (value->type == kRegText) return value->data.c_str();
  if (value->type == kRegDword) {
    // to_chars writes no terminator, so one byte is held back for it. The longest number,
    // 4294967295, takes 10 of the 12 bytes. The next DWORD rendered by this list overwrites the
    // result.
    const auto written = std::to_chars(numberBuffer_.data(), numberBuffer_.data() + numberBuffer_.size() - 1,
                                       value->DwordValue());
    *written.ptr = '\0';
    return numberBuffer_.data();
  }
  return def;
}

const char* CRegValueList::GetText(const char* name, const char* def) { return GetNodeText(FindValue(name), def); }

uint32_t CRegValueList::GetSize(const char* name) {
  const REGVALUE* value = name ? FindValue(name) : nullptr;
  if (!value) return 0;
  // A DWORD padded to a larger minimum size still reports 4; other types report their size with
  // the padding.
  return value->type == kRegDword ? 4 : value->Size();
}

const char* CRegValueList::GetData(const char* name) {
  const REGVALUE* value = name ? FindValue(name) : nullptr;
  return value && value->HasData() ? value->data.data() : nullptr;
}

bool CRegValueList::RemoveValue(const char* name) {
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return false;
  // A null name removes nothing, unlike in SetValue; the default value is removed by passing "".
  REGVALUE* value = name ? FindValue(name) : nullptr;
  return value && Remove(value, true);
}

bool CRegValueList::CopyFrom(const CRegValueList* other, bool merge) {
  if (!other) return false;
  // Without this test, copying a list onto itself without merge would clear the very values to be
  // copied.
  if (other == this) return true;
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return false;
  if (!merge) Clear();
  for (const REGVALUE* v = other->FirstItem(); v; v = NextItem(v)) {
    SetValue(v->type, v->name.c_str(), v->data.data(), v->Size());
  }
  return true;
}

bool CRegValueList::UpdateFrom(const CRegValueList* other) {
  if (!other) return false;
  if (other == this) return true;
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return false;
  // The cast is needed because FindValue is not a const method.
  auto* source = const_cast<CRegValueList*>(other);
  for (REGVALUE* v = FirstItem(); v; v = NextItem(v)) {
    const REGVALUE* from = source->FindValue(v->name.c_str());
    // The name is known to exist here, so SetValue rewrites the node in place and the walk over
    // the list can go on from it.
    if (from) SetValue(from->type, v->name.c_str(), from->data.data(), from->Size());
  }
  return true;
}

// Nothing is cleared first: values of the same name are overwritten and the others stay. A double
// shorter than 8 bytes is skipped.
bool CRegValueList::ImportGroup(const CConfigFile* configFile, const char* groupName) {
  if (!configFile || !groupName) return false;
  const CFGGROUP* group = configFile->FindGroup(groupName);
  if (!group) return false;
  for (const CFGVALUE* v = group->firstValue; v; v = v->next) {
    const char* name = v->name.c_str();
    if (v->type == kCfgString) {
      // An empty string stays an empty text rather than turning into the number 0.
      SetString(name, std::string_view(v->data));
    } else if (v->type == kCfgNumber || !v->HasData()) {
      SetDword(name, v->number);
    } else if (v->type == kCfgBinary || v->type == kCfgUntyped) {
      SetValue(kRegBinary, name, v->data.data(), v->Length());
    } else if (v->type == kCfgDouble && v->Length() >= 8) {
      // Shown as the configuration file's own GetText renders a double.
      uint64_t bits = 0;
      // Going from byte 7 down to 0 reads the data as little-endian: six zero bytes, then F8 3F,
      // give 0x3FF8000000000000, which is 1.5 and becomes "1.500000".
      for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<uint8_t>(v->data[static_cast<size_t>(i)]);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      // "%f" writes the largest double with 309 digits before the point, so 512 bytes hold any
      // result.
      char text[512];
      std::snprintf(text, sizeof text, "%f", d);
      SetString(name, text);
    }
  }
  return true;
}
