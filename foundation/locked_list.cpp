/*
 * Keeps nodes in a doubly linked list under one lock, with a hashed name index layered on top. An
 * add fills in the node, runs OnAdd and only then links it; a delete runs OnDelete before freeing,
 * which is how the index follows the list. Methods call one another with the lock held, so it must
 * be recursive. When it cannot be had in time they return null, false or 0, but a clear goes
 * ahead. Raw images are runs of equal-sized records whose extra fields come from two hooks.
 */
#include "foundation/locked_list.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "foundation/byte_order.h"
#include "platform/files.h"

namespace {

bool SameName(const LISTNODE* node, const char* name, uint32_t length) {
  if (length == 0) return node->name.empty();
  return node->name.size() == length && std::memcmp(node->name.data(), name, length) == 0;
}

}  // namespace

// No other thread may use a list being destroyed, so an empty one is left without taking
// its lock: a lock is a fence, and a cleared tree destroys a list for every key.
CLockedList::~CLockedList() {
  // Virtual calls here no longer reach a derived class, so a list whose OnDelete has work to do
  // must clear itself in its own destructor, as CHashedList does.
  if (first_) ClearNodes();
}

LISTNODE* CLockedList::NewNode(const LISTNODE* data) {
  return data ? new LISTNODE(*data) : new LISTNODE();
}

bool CLockedList::OnAdd(LISTNODE*) { return true; }

// An override that needs the name must use it before calling this, since it is gone afterwards.
void CLockedList::OnDelete(LISTNODE* node) {
  node->name.clear();
  node->hasName = false;
}

void CLockedList::WriteRawFields(const LISTNODE*, uint8_t*) const {}
void CLockedList::ReadRawFields(LISTNODE*, const uint8_t*) const {}

LISTNODE* CLockedList::Add(const LISTNODE* data, int32_t key, const char* name, uint32_t nameLength) {
  return AddNode(data, key, name, nameLength);
}

LISTNODE* CLockedList::Add(const LISTNODE* data, int32_t key, std::string_view name) {
  // An explicit empty name is still a name.
  if (name.empty()) {
    // An empty view may hold a null pointer, which InitNode would take as no name at all; this
    // pointer makes it set hasName.
    static const char kEmpty[] = "";
    return Add(data, key, kEmpty, 0);
  }
  // The length is given, so the name needs no terminator of its own.
  return Add(data, key, name.data(), static_cast<uint32_t>(name.size()));
}

LISTNODE* CLockedList::AddNode(const LISTNODE* data, int32_t key, const char* name, uint32_t nameLength) {
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard) return nullptr;
  LISTNODE* node = NewNode(data);
  if (!node) return nullptr;
  // NewNode may have copied these from data, where the links belong to another node's place.
  node->next = node->prev = nullptr;
  node->hasName = false;
  node->name.clear();
  if (!InitNode(node, data, key, name, nameLength)) return nullptr;  // InitNode freed it
  // OnAdd has already run by now, so a failed link goes through DeleteNode, whose OnDelete undoes
  // it.
  if (!Link(node, nullptr)) {
    DeleteNode(node);
    return nullptr;
  }
  return node;
}

bool CLockedList::InitNode(LISTNODE* node, const LISTNODE* /*data*/, int32_t key, const char* name,
                           uint32_t nameLength) {
  node->size = NodeSize();
  if (name) {
    const uint32_t length = nameLength ? nameLength : static_cast<uint32_t>(std::strlen(name));
    node->name.assign(name, length);
    node->hasName = true;
  } else {
    node->name.clear();
    node->hasName = false;
  }
  node->key = key;
  // The hook runs after the name is set because CHashedList indexes by it; when it refuses, the
  // node is freed without OnDelete.
  if (!OnAdd(node)) {
    FreeNode(node);
    return false;
  }
  return true;
}

// Inserts behind `after`, or at the end when that is null. Only an empty list still has no `after`
// then and takes the else branch, where the node becomes both first and last.
bool CLockedList::Link(LISTNODE* node, LISTNODE* after) {
  if (!node) return false;
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard) return false;
  if (!after) after = last_;
  node->prev = after;
  if (after) {
    node->next = after->next;
    if (after->next) after->next->prev = node;
    after->next = node;
  } else {
    node->next = first_;
    if (first_) first_->prev = node;
    first_ = node;
  }
  if (after == last_) last_ = node;
  ++count_;
  return true;
}

bool CLockedList::Remove(LISTNODE* node, bool deleteIt) {
  if (!node) return false;
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard) return false;
  // A node of another list would corrupt both.
  const bool linkedHere = node->prev ? node->prev->next == node : first_ == node;
  if (!linkedHere) return false;
  if (node->prev) node->prev->next = node->next; else first_ = node->next;
  if (node->next) node->next->prev = node->prev; else last_ = node->prev;
  node->next = node->prev = nullptr;
  if (count_ > 0) --count_;
  if (deleteIt) DeleteNode(node);
  return true;
}

void CLockedList::DeleteNode(LISTNODE* node) {
  OnDelete(node);
  FreeNode(node);
}

void CLockedList::Clear() { ClearNodes(); }

void CLockedList::ClearNodes() {
  // Taken when it can be had; a clear proceeds regardless, as callers clear only
  // lists that no other thread uses.
  CMutexGuard guard(lock_, lockTimeoutMs_);
  LISTNODE* node = first_;
  count_ = 0;
  first_ = last_ = nullptr;
  while (node) {
    LISTNODE* next = node->next;
    DeleteNode(node);
    node = next;
  }
}

// Swaps the node with its predecessor by relinking, so pointers to both stay valid: in A B C,
// moving C up makes B the last node and gives A C B.
bool CLockedList::MoveUp(LISTNODE* node) {
  if (!node) return false;
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard || !node->prev) return false;
  LISTNODE* before = node->prev;
  // Unlink node, then insert it before `before`.
  before->next = node->next;
  if (node->next) node->next->prev = before; else last_ = before;
  node->prev = before->prev;
  if (before->prev) before->prev->next = node; else first_ = node;
  node->next = before;
  before->prev = node;
  return true;
}

bool CLockedList::MoveDown(LISTNODE* node) {
  if (!node) return false;
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard || !node->next) return false;
  return MoveUp(node->next);
}

// The lock is released on return, so a caller that uses the node while other threads may remove it
// must hold the lock itself.
LISTNODE* CLockedList::FindByName(const char* name, uint32_t nameLength) {
  if (!name) return nullptr;
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard) return nullptr;
  const uint32_t length = nameLength ? nameLength : static_cast<uint32_t>(std::strlen(name));
  for (LISTNODE* node = first_; node; node = node->next) {
    if (SameName(node, name, length)) return node;
  }
  return nullptr;
}

LISTNODE* CLockedList::FindByNameNoCase(const char* name) {
  if (!name) return nullptr;
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard) return nullptr;
  for (LISTNODE* node = first_; node; node = node->next) {
    if (!node->hasName) return nullptr;
    if (strcasecmp(node->name.c_str(), name) == 0) return node;
  }
  return nullptr;
}

LISTNODE* CLockedList::FindByKey(int32_t key) {
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard) return nullptr;
  for (LISTNODE* node = first_; node; node = node->next) {
    if (node->key == key) return node;
  }
  return nullptr;
}

LISTNODE* CLockedList::GetAt(uint32_t index) {
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard || index >= count_) return nullptr;
  LISTNODE* node = first_;
  while (node && index--) node = node->next;
  return node;
}

// Compares addresses without reading through the pointer, so it can be asked about a node that may
// have left the list.
LISTNODE* CLockedList::Contains(const LISTNODE* node) {
  if (!node) return nullptr;
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard) return nullptr;
  for (LISTNODE* n = first_; n; n = n->next) {
    if (n == node) return n;
  }
  return nullptr;
}

uint32_t CLockedList::SerializeRaw(uint8_t* buffer, uint32_t capacity) {
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard) return 0;
  const uint32_t recordSize = NodeSize();
  uint32_t total = 0;
  for (LISTNODE* node = first_; node; node = node->next) {
    if (buffer) {
      // Stops before a record that would not fit whole: with 40-byte records and a capacity of
      // 100, two are written and 80 is returned.
      if (capacity - total < recordSize || total > capacity) break;
      uint8_t* out = buffer + total;
      std::memset(out, 0, recordSize);
      WriteLe32(out, recordSize);
      WriteLe32(out + 4, static_cast<uint32_t>(node->key));
      // Only the name's length goes into the record, not its characters, so an image cannot bring
      // names back.
      WriteLe32(out + 8, node->NameLength());
      WriteRawFields(node, out + kRawHeaderSize);
    }
    total += recordSize;
  }
  return total;
}

uint32_t CLockedList::SaveRaw(const std::string& fileName) {
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard) return 0;
  std::vector<uint8_t> image(SerializeRaw(nullptr, 0));
  if (image.empty()) return 0;  // an empty list writes nothing and reports 0
  const uint32_t size = SerializeRaw(image.data(), static_cast<uint32_t>(image.size()));
  if (!platform::AtomicReplaceFile(fileName, image.data(), size, platform::FileAccess::kPrivate)) return 0;
  return size;
}

uint32_t CLockedList::LoadRaw(const std::string& fileName, bool append) {
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard) return 0;
  // Cleared before the file is read, so a failed load leaves the list empty.
  if (!append) Clear();
  std::vector<uint8_t> data;
  if (!platform::ReadWholeFile(fileName, data, 0x7FFFFFFF) || data.empty()) return 0;
  const uint32_t size = static_cast<uint32_t>(data.size());
  data.push_back(0);
  return ParseRaw(data.data(), size, append) ? size : 0;
}

uint32_t CLockedList::ParseRaw(const uint8_t* data, uint32_t length, bool append) {
  if (!data || length == 0) return 0;
  CMutexGuard guard(lock_, lockTimeoutMs_);
  if (!guard) return 0;
  if (!append) Clear();
  const uint32_t recordSize = NodeSize();
  uint32_t offset = 0;
  while (length - offset >= 4) {
    const uint32_t size = ReadLe32(data + offset);
    // A size of 0 would keep the walk in place for ever, and one larger than the remaining bytes
    // would read past the data.
    if (size < kRawHeaderSize || size > length - offset) break;
    // A record of another size is stepped over rather than ending the parse, and still counts in
    // the returned offset.
    if (size == recordSize) {
      LISTNODE* node = Add(nullptr, 0, nullptr, 0);
      if (node) ReadRawFields(node, data + offset + kRawHeaderSize);
    }
    offset += size;
  }
  return offset;
}

// ---- CHashedList ----

CHashedList::~CHashedList() {
  // Free the nodes while this object's OnDelete still applies; the index goes first, so
  // that no node is looked for in it on the way.
  index_.Clear();
  if (First()) CLockedList::Clear();
}

// Keeps the low bits of the name's CRC-32, so the mask should be a power of two less one:
// "123456789" has the CRC 0xCBF43926, and mask 0xFF gives bucket 0x26.
uint32_t CHashedList::BucketOf(const char* name, uint32_t length, uint32_t mask) {
  if (!name || length == 0) return 0;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(name), length);
  return static_cast<uint32_t>(crc) & mask;
}

bool CHashedList::OnAdd(LISTNODE* node) {
  if (!node) return false;
  // A node without a name is never found by one: kept out of the index, it costs nothing
  // to add or remove however many there are (a graph's event markers).
  if (node->hasName) index_.Add(addHash_ ? addHash_ : NameHash(node->name), node);
  return true;
}

// The hash reaches OnAdd through addHash_, so the lock is held until that is reset, or another
// thread's add could pick it up. It must equal NameHash(name), which OnDelete computes again to
// find the entry.
LISTNODE* CHashedList::AddHashed(const LISTNODE* data, int32_t key, std::string_view name, uint32_t hash) {
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return nullptr;
  addHash_ = hash;
  LISTNODE* node = Add(data, key, name);
  // OnAdd takes 0 as no hash given and works it out itself, so a name that really hashes to 0 is
  // merely hashed twice.
  addHash_ = 0;
  return node;
}

void CHashedList::OnDelete(LISTNODE* node) {
  // Must come before the base call, which clears the name. After Clear has emptied the index, the
  // count test saves hashing each name.
  if (node->hasName && index_.Count()) index_.Remove(NameHash(node->name), node);
  CLockedList::OnDelete(node);
}

LISTNODE* CHashedList::FindByName(const char* name, uint32_t nameLength) {
  if (!name) return nullptr;
  const std::string_view wanted(name, nameLength ? nameLength : std::strlen(name));
  return FindHashed(wanted, NameHash(wanted));
}

LISTNODE* CHashedList::FindHashed(std::string_view name, uint32_t hash) {
  // The empty name also matches nodes without a name, which the index does not hold: the
  // first of either in list order.
  if (name.empty()) return CLockedList::FindByName("", 0);
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return nullptr;
  const auto length = static_cast<uint32_t>(name.size());
  return index_.Find(hash, [&name, length](const LISTNODE* node) { return SameName(node, name.data(), length); });
}

void CHashedList::Clear() {
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  // Emptied before the nodes go, so that OnDelete skips a removal for each of them.
  index_.Clear();
  CLockedList::Clear();
}
