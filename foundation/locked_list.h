#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/mutex_lock.h"
#include "foundation/name_index.h"
#include "foundation/record_pool.h"

// The header of every list node. A derived list declares a node type that derives
// from LISTNODE and adds its own fields; the list creates and frees nodes of that type.
// The flag comes last: a derived node's first small field then fills the room after it.
struct LISTNODE {
  uint32_t size = 0;  // the raw record size of this list's nodes (NodeSize)
  int32_t key = 0;
  std::string name;
  LISTNODE* next = nullptr;
  LISTNODE* prev = nullptr;
  bool hasName = false;

  LISTNODE() = default;
  LISTNODE(const LISTNODE&) = default;
  LISTNODE& operator=(const LISTNODE&) = default;
  virtual ~LISTNODE() = default;

  uint32_t NameLength() const { return static_cast<uint32_t>(name.size()); }
  // Null for a node without a name.
  const char* Name() const { return hasName ? name.c_str() : nullptr; }
};

// A doubly linked list guarded by its own mutex. Locked operations wait at most
// lockTimeoutMs for the mutex and on a time-out fail as "not found" would.
// Any thread may call any operation; a node returned by a find stays valid only
// until some thread removes it.
class CLockedList {
 public:
  // Size of the header words of a raw record: size, key, name length and three
  // words that readers ignore.
  static constexpr uint32_t kRawHeaderSize = 24;

  CLockedList() = default;
  virtual ~CLockedList();
  CLockedList(const CLockedList&) = delete;
  CLockedList& operator=(const CLockedList&) = delete;

  // Adds a node at the end, copying the derived fields of `data` (a node of this
  // list's type) or default ones when data is null. nameLength 0 takes the whole name.
  virtual LISTNODE* Add(const LISTNODE* data, int32_t key = 0, const char* name = nullptr, uint32_t nameLength = 0);
  LISTNODE* Add(const LISTNODE* data, int32_t key, std::string_view name);
  LISTNODE* AddNode(const LISTNODE* data, int32_t key, const char* name, uint32_t nameLength);

  bool Link(LISTNODE* node, LISTNODE* after);
  // Unlinks the node; with deleteIt frees it. False on a lock time-out or a node that
  // is not linked here.
  virtual bool Remove(LISTNODE* node, bool deleteIt);
  virtual void Clear();
  bool MoveUp(LISTNODE* node);
  bool MoveDown(LISTNODE* node);

  virtual LISTNODE* FindByName(const char* name, uint32_t nameLength = 0);
  virtual LISTNODE* FindByKey(int32_t key);
  virtual LISTNODE* FindByNameNoCase(const char* name);
  virtual LISTNODE* GetAt(uint32_t index);
  virtual LISTNODE* Contains(const LISTNODE* node);

  // The raw list image; derived lists replace these with their own formats.
  virtual uint32_t LoadRaw(const std::string& fileName, bool append);
  virtual uint32_t ParseRaw(const uint8_t* data, uint32_t length, bool append);
  virtual uint32_t SaveRaw(const std::string& fileName);
  virtual uint32_t SerializeRaw(uint8_t* buffer, uint32_t capacity);

  // Re-fills a node (also one that stays linked) from a record of this list's type.
  bool InitNode(LISTNODE* node, const LISTNODE* data, int32_t key, const char* name, uint32_t nameLength);

  uint32_t Count() const { return count_; }
  LISTNODE* First() const { return first_; }
  LISTNODE* Last() const { return last_; }
  CMutexLock& Mutex() { return lock_; }
  uint32_t LockTimeoutMs() const { return lockTimeoutMs_; }
  void SetLockTimeoutMs(uint32_t ms) { lockTimeoutMs_ = ms; }

 protected:
  // A new node of this list's type, copied from `data` when given.
  virtual LISTNODE* NewNode(const LISTNODE* data);
  // Frees a node NewNode made (after OnDelete, or when OnAdd refused it).
  virtual void FreeNode(LISTNODE* node) { delete node; }
  // Called for every node before it is linked; false discards it.
  virtual bool OnAdd(LISTNODE* node);
  // Called before a node is freed.
  virtual void OnDelete(LISTNODE* node);
  // The raw record size of this list's nodes, header included.
  virtual uint32_t NodeSize() const { return kRawHeaderSize; }
  // The derived fields of a raw record (NodeSize() - kRawHeaderSize bytes).
  virtual void WriteRawFields(const LISTNODE* node, uint8_t* out) const;
  virtual void ReadRawFields(LISTNODE* node, const uint8_t* in) const;

  void DeleteNode(LISTNODE* node);
  void ClearNodes();

 private:
  uint32_t count_ = 0;
  uint32_t lockTimeoutMs_ = CMutexLock::kDefaultTimeoutMs;
  LISTNODE* first_ = nullptr;
  LISTNODE* last_ = nullptr;
  CMutexLock lock_;
};

// CLockedList with a CRC-32 index over node names for case-sensitive lookups by name.
class CHashedList : public CLockedList {
 public:
  CHashedList() = default;
  ~CHashedList() override;

  LISTNODE* FindByName(const char* name, uint32_t nameLength = 0) override;
  void Clear() override;

  // The bucket a name falls in: CRC-32 of its bytes masked to the bucket count.
  static uint32_t BucketOf(const char* name, uint32_t length, uint32_t mask);
  // The index's hash of a name: its whole CRC-32.
  static uint32_t NameHash(std::string_view name) {
    return BucketOf(name.data(), static_cast<uint32_t>(name.size()), 0xFFFFFFFFu);
  }
  // Starts the read of the index's place for a name of this hash; a load calls it while it
  // reads the rest of a line, before the name is looked up.
  void PrefetchName(uint32_t hash) const { index_.Prefetch(hash); }
  // The index's slots: none while the list holds one named node or none, kFirstBuckets from
  // the second on; doubles whenever the named nodes would fill more than half of it,
  // however long the list grows.
  uint32_t BucketCount() const { return index_.SlotCount(); }
  static constexpr uint32_t kFirstBuckets = CNameIndex::kFirstSlots;

 protected:
  bool OnAdd(LISTNODE* node) override;
  void OnDelete(LISTNODE* node) override;
  // FindByName and Add for a name whose NameHash the caller has, so that a find and the
  // add after it hash the name once.
  LISTNODE* FindHashed(std::string_view name, uint32_t hash);
  LISTNODE* AddHashed(const LISTNODE* data, int32_t key, std::string_view name, uint32_t hash);

 private:
  // The NameHash of the node AddHashed is adding (0: OnAdd hashes the name itself). In
  // the room at the end of the list's own fields.
  uint32_t addHash_ = 0;
  // The named nodes by the CRC of their names. A key tree has a value list for every key,
  // most of them with one value or a few, so the index makes no table for one.
  TNameIndex<LISTNODE> index_;
};

// Typed access for a list whose nodes are all of type Node.
template <typename Node, typename Base = CLockedList>
class TLockedList : public Base {
  static_assert(std::is_base_of_v<LISTNODE, Node>);

 public:
  Node* AddItem(const Node* data, int32_t key = 0, const char* name = nullptr, uint32_t nameLength = 0) {
    return static_cast<Node*>(this->Add(data, key, name, nameLength));
  }
  Node* AddItem(const Node* data, int32_t key, std::string_view name) {
    return static_cast<Node*>(this->Add(data, key, name));
  }
  Node* FirstItem() const { return static_cast<Node*>(this->First()); }
  Node* LastItem() const { return static_cast<Node*>(this->Last()); }
  static Node* NextItem(const Node* node) { return static_cast<Node*>(node->next); }
  Node* ItemAt(uint32_t index) { return static_cast<Node*>(this->GetAt(index)); }
  Node* ItemByName(const char* name, uint32_t len = 0) { return static_cast<Node*>(this->FindByName(name, len)); }
  Node* ItemByNameNoCase(const char* name) { return static_cast<Node*>(this->FindByNameNoCase(name)); }
  Node* ItemByKey(int32_t key) { return static_cast<Node*>(this->FindByKey(key)); }

 protected:
  LISTNODE* NewNode(const LISTNODE* data) override {
    if constexpr (std::is_copy_constructible_v<Node>) {
      if (data) return new Node(static_cast<const Node&>(*data));
    }
    return new Node();
  }
};

// A TLockedList whose nodes are made from a pool of its own (see TRecordPool): a list of
// many nodes makes a few allocations for them and frees them as a few blocks, and the
// first InlineNodes nodes lie in the list itself. A node that Remove unlinks without
// freeing it stays the list's: it is linked again or freed by DeleteNode, never by delete.
template <typename Node, typename Base = CLockedList, size_t InlineNodes = 0>
class TPooledList : public TLockedList<Node, Base> {
 public:
  TPooledList() = default;
  // Frees the nodes while this list's FreeNode still applies.
  ~TPooledList() override {
    if (this->First()) this->ClearNodes();
  }

  // A list filled again after a clear lays its nodes out afresh, in the order they come.
  void Clear() override {
    Base::Clear();
    pool_.ReleaseIfUnused();
  }

 protected:
  LISTNODE* NewNode(const LISTNODE* data) override {
    if constexpr (std::is_copy_constructible_v<Node>) {
      if (data) return pool_.New(static_cast<const Node&>(*data));
    }
    return pool_.New();
  }
  void FreeNode(LISTNODE* node) override { pool_.Delete(static_cast<Node*>(node)); }

 private:
  TRecordPool<Node, InlineNodes> pool_;
};
