// Growable containers on the tracked allocator. Storage never shrinks (the allocator never
// shrinks a block), so a table that grows and shrinks again costs no reallocation once it has
// reached its largest size. None is synchronised: each container belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/memory_manager.h"

namespace containers_detail {

// Grows (never shrinks) *array to hold n elements and zero-fills the slots from oldLength up,
// so slots that come back after a shrink are empty again rather than holding stale entries.
template <typename E>
void GrowTo(E** array, int32_t oldLength, int32_t n) {
  MemoryManager::ResizeField(reinterpret_cast<void**>(array), sizeof(E) * static_cast<size_t>(n),
                             __FILE__, __LINE__);
  if (n > oldLength) {
    int32_t from = oldLength < 0 ? 0 : oldLength;
    std::memset(static_cast<void*>(*array + from), 0, sizeof(E) * static_cast<size_t>(n - from));
  }
}

}  // namespace containers_detail

// An array of plain records {length, records}.
template <typename T>
struct cARRAY_STRUCTURE {
  int32_t length = 0;
  T* array = nullptr;

  cARRAY_STRUCTURE() = default;
  cARRAY_STRUCTURE(const cARRAY_STRUCTURE&) = delete;
  cARRAY_STRUCTURE& operator=(const cARRAY_STRUCTURE&) = delete;
  ~cARRAY_STRUCTURE() { SetLength(0); }

  // n > 0: storage for n records (new ones zeroed); 0 (or less): storage released.
  void SetLength(int32_t n) {
    if (n <= 0) {
      MemoryManager::Release(array);
      array = nullptr;
      length = 0;
      return;
    }
    containers_detail::GrowTo(&array, length, n);
    length = n;
  }
  int32_t Length() const { return length; }
  T& operator[](int32_t i) { return array[i]; }
  const T& operator[](int32_t i) const { return array[i]; }
  T* Data() { return array; }
};

// An array of owned tracked blocks {length, block pointers}.
template <typename T>
struct cARRAY_MEMORY {
  int32_t length = 0;
  T** array = nullptr;

  cARRAY_MEMORY() = default;
  cARRAY_MEMORY(const cARRAY_MEMORY&) = delete;
  cARRAY_MEMORY& operator=(const cARRAY_MEMORY&) = delete;
  ~cARRAY_MEMORY() { SetLength(0); }

  // n > 0: room for n block pointers (new slots null; blocks past n released, since their slots
  // come back empty); 0: every block and the array released.
  void SetLength(int32_t n) {
    if (n <= 0) {
      for (int32_t i = 0; i < length; ++i) MemoryManager::Release(array[i]);
      MemoryManager::Release(array);
      array = nullptr;
      length = 0;
      return;
    }
    for (int32_t i = n; i < length; ++i) {
      MemoryManager::Release(array[i]);
      array[i] = nullptr;
    }
    containers_detail::GrowTo(&array, length, n);
    length = n;
  }
  // Replaces the block of slot i, releasing the one it held.
  void Set(int32_t i, T* block) {
    if (array[i] != block) MemoryManager::Release(array[i]);
    array[i] = block;
  }
  int32_t Length() const { return length; }
  T*& operator[](int32_t i) { return array[i]; }
  T* const& operator[](int32_t i) const { return array[i]; }
};

// An array of owned objects {length, object pointers}; length 0 deletes every object.
template <typename T>
struct cARRAY_CLASS {
  int32_t length = 0;
  T** array = nullptr;

  cARRAY_CLASS() = default;
  cARRAY_CLASS(const cARRAY_CLASS&) = delete;
  cARRAY_CLASS& operator=(const cARRAY_CLASS&) = delete;
  ~cARRAY_CLASS() { SetLength(0); }

  void SetLength(int32_t n) {
    if (n == length) return;
    if (n <= 0) {
      for (int32_t i = 0; i < length; ++i) {
        delete array[i];
        array[i] = nullptr;
      }
      MemoryManager::Release(array);
      array = nullptr;
      length = 0;
      return;
    }
    // Objects past the new length are deleted: their slots come back empty.
    for (int32_t i = n; i < length; ++i) {
      delete array[i];
      array[i] = nullptr;
    }
    containers_detail::GrowTo(&array, length, n);
    length = n;
  }
  // Empties every slot without deleting (for arrays of references the owner does not own), then
  // releases the storage.
  void ClearReferences() {
    for (int32_t i = 0; i < length; ++i) array[i] = nullptr;
    SetLength(0);
  }
  int32_t Length() const { return length; }
  T*& operator[](int32_t i) { return array[i]; }
  T* const& operator[](int32_t i) const { return array[i]; }
};

// A set-like list of pointers {pointer array, capacity, count}: adding a pointer that is already
// present adds nothing. Starts with room for 32 and doubles when full.
template <typename T>
class List {
 public:
  static constexpr int32_t kInitialCapacity = 32;

  List() = default;
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  ~List() { MemoryManager::Release(items_); }

  // The index of p, appending it when absent.
  int32_t Add(T* p) {
    int32_t i = IndexOf(p);
    if (i >= 0) return i;
    if (count_ == capacity_) {
      int32_t grown = capacity_ * 2;
      MemoryManager::ResizeField(reinterpret_cast<void**>(&items_),
                                 sizeof(T*) * static_cast<size_t>(grown), __FILE__, __LINE__);
      capacity_ = grown;
    } else if (items_ == nullptr) {
      MemoryManager::ResizeField(reinterpret_cast<void**>(&items_),
                                 sizeof(T*) * static_cast<size_t>(capacity_), __FILE__, __LINE__);
    }
    items_[count_] = p;
    return count_++;
  }
  int32_t IndexOf(const T* p) const {
    for (int32_t i = 0; i < count_; ++i)
      if (items_[i] == p) return i;
    return -1;
  }
  // Removes entry i, keeping the order of the rest.
  void RemoveAt(int32_t i) {
    if (i < 0 || i >= count_) return;
    for (int32_t j = i + 1; j < count_; ++j) items_[j - 1] = items_[j];
    --count_;
  }
  // Count 0; the storage stays.
  void Clear() { count_ = 0; }
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  T* operator[](int32_t i) const { return items_[i]; }
  T* const* begin() const { return items_; }
  T* const* end() const { return items_ + count_; }

 private:
  T** items_ = nullptr;
  int32_t capacity_ = kInitialCapacity;
  int32_t count_ = 0;
};

template <typename T>
struct HashNode {
  HashNode* prev;
  HashNode* next;
  int32_t key;
  T* value;
};

template <typename T>
struct HashBucket {
  HashNode<T>* first;
  HashNode<T>* last;
};

// A chained hash table keyed by a 32-bit integer that owns its values. A key lives in bucket
// (key AND mask); within a bucket nodes keep insertion order. Keys may repeat: Find and Delete
// take the oldest node of a key.
template <typename T, typename Deleter = std::default_delete<T>>
class Hash {
 public:
  using Node = HashNode<T>;
  using Bucket = HashBucket<T>;

  // The bucket count is rounded up to a power of two (at least 1).
  explicit Hash(int32_t bucketCount = 512) {
    int32_t n = 1;
    while (n < bucketCount && n < (1 << 30)) n <<= 1;
    buckets_ = static_cast<Bucket*>(QV_ALLOC(sizeof(Bucket) * static_cast<size_t>(n)));
    mask_ = n - 1;
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  ~Hash() {
    Clear();
    MemoryManager::Release(buckets_);
  }

  // Appends a node at the end of the key's bucket.
  Node* Insert(int32_t key, T* value) {
    Node* node = static_cast<Node*>(QV_ALLOC(sizeof(Node)));
    node->key = key;
    node->value = value;
    Bucket& b = BucketOf(key);
    node->prev = b.last;
    node->next = nullptr;
    if (b.last != nullptr) b.last->next = node;
    else b.first = node;
    b.last = node;
    ++count_;
    return node;
  }
  Node* FindNode(int32_t key) const {
    for (Node* n = BucketOf(key).first; n != nullptr; n = n->next)
      if (n->key == key) return n;
    return nullptr;
  }
  T* Find(int32_t key) const {
    Node* n = FindNode(key);
    return n != nullptr ? n->value : nullptr;
  }
  // Unlinks the oldest node of the key and deletes its value; false when there is none.
  bool Delete(int32_t key) {
    Node* n = FindNode(key);
    if (n == nullptr) return false;
    Deleter()(Unlink(n));
    return true;
  }
  // Unlinks the oldest node of the key and hands its value back undeleted (null when absent).
  T* Remove(int32_t key) {
    Node* n = FindNode(key);
    return n != nullptr ? Unlink(n) : nullptr;
  }
  // Unlinks a node of this table, frees it and returns its value undeleted.
  T* Unlink(Node* n) {
    Bucket& b = BucketOf(n->key);
    if (n->prev != nullptr) n->prev->next = n->next;
    else b.first = n->next;
    if (n->next != nullptr) n->next->prev = n->prev;
    else b.last = n->prev;
    T* value = n->value;
    MemoryManager::Release(n);
    --count_;
    return value;
  }
  // Frees every node and deletes every value, buckets from last to first.
  void Clear() {
    for (int32_t i = mask_; i >= 0; --i) {
      Node* n = buckets_[i].first;
      buckets_[i].first = buckets_[i].last = nullptr;
      while (n != nullptr) {
        Node* next = n->next;
        Deleter()(n->value);
        MemoryManager::Release(n);
        n = next;
      }
    }
    count_ = 0;
  }

  int32_t Count() const { return count_; }
  int32_t Mask() const { return mask_; }
  int32_t BucketCount() const { return mask_ + 1; }
  Bucket* Buckets() const { return buckets_; }
  Bucket& BucketOf(int32_t key) const { return buckets_[static_cast<uint32_t>(key) & static_cast<uint32_t>(mask_)]; }

 private:
  Bucket* buckets_ = nullptr;
  int32_t mask_ = 0;
  int32_t count_ = 0;
};

// Walks a Hash bucket 0 .. mask, each chain from its oldest node to its newest. The node just
// returned may be unlinked before the next call.
template <typename T, typename Deleter = std::default_delete<T>>
class HashIterator {
 public:
  using Table = Hash<T, Deleter>;
  explicit HashIterator(const Table* table) : table_(table) {}

  // The next node, or null at the end.
  HashNode<T>* NextNode() {
    while (next_ == nullptr) {
      if (table_ == nullptr || bucket_ > table_->Mask()) return nullptr;
      next_ = table_->Buckets()[bucket_++].first;
    }
    HashNode<T>* n = next_;
    next_ = n->next;
    return n;
  }
  // The next value, or null at the end.
  T* Next() {
    HashNode<T>* n = NextNode();
    return n != nullptr ? n->value : nullptr;
  }

 private:
  const Table* table_;
  int32_t bucket_ = 0;
  HashNode<T>* next_ = nullptr;
};
