// A small cache of at most N entries: a capped pooled map whose values sit on
// an intrusive list from most to least recently used. When full, a new key
// pushes out the least recently used one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers/pooled_hash_map.h"

namespace kel {

// Not thread-safe: used by one thread or under its owner's lock.
template <typename K, typename T, size_t N>
class LruHashCache {
public:
    struct Entry {
        T value{};
        uint32_t lastUse = 0;
        Entry* prev = nullptr;
        Entry* next = nullptr;
        K key{};  // lets the least recently used entry be found in the map
    };

    LruHashCache() { head_.prev = head_.next = &head_; }
    ~LruHashCache() = default;
    LruHashCache(const LruHashCache&) = delete;
    LruHashCache& operator=(const LruHashCache&) = delete;

    // The value every miss returns; callers treat it as "not cached".
    static const T& Empty() {
        static const T empty{};
        return empty;
    }

    // The stamp that touched and inserted entries receive.
    void SetStamp(uint32_t stamp) { stamp_ = stamp; }
    uint32_t Stamp() const { return stamp_; }

    uint64_t Size() const { return map_.Size(); }

    // The cached value of `key`, now the most recently used; Empty() on a miss,
    // which changes nothing.
    const T& Touch(K key) {
        typename Map::Node* node = map_.Find(key);
        if (node == nullptr) return Empty();
        return Refresh(node->value).value;
    }

    // The value slot of `key`, made the most recently used. A new key in a full
    // cache first pushes out the least recently used entry.
    T& Insert(K key) {
        if (typename Map::Node* node = map_.Find(key)) return Refresh(node->value).value;
        if (map_.Full()) Erase(head_.prev->key);
        Entry& entry = map_.FindOrInsert(key).node->value;
        entry.key = key;
        entry.lastUse = stamp_;
        LinkFront(entry);
        return entry.value;
    }

    bool Erase(K key) {
        typename Map::Node* node = map_.Find(key);
        if (node == nullptr) return false;
        Unlink(node->value);
        map_.EraseKey(key);
        return true;
    }

    // Looks without touching; null on a miss.
    const Entry* Peek(K key) const {
        const typename Map::Node* node = map_.Find(key);
        return node == nullptr ? nullptr : &node->value;
    }

    // The least recently used entry, or null when empty.
    const Entry* Oldest() const { return head_.prev == &head_ ? nullptr : head_.prev; }

private:
    using Map = CappedHashMap<K, Entry, N>;

    static void Unlink(Entry& entry) {
        entry.prev->next = entry.next;
        entry.next->prev = entry.prev;
    }
    void LinkFront(Entry& entry) {
        entry.prev = &head_;
        entry.next = head_.next;
        head_.next->prev = &entry;
        head_.next = &entry;
    }
    // A hit: the entry takes the current stamp and becomes the most recently used.
    Entry& Refresh(Entry& entry) {
        Unlink(entry);
        entry.lastUse = stamp_;
        LinkFront(entry);
        return entry;
    }

    Map map_;
    Entry head_;  // sentinel: next is the most recently used, prev the least
    uint32_t stamp_ = 0;
};

}  // namespace kel
