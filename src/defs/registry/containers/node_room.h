// Room for a fixed number of equal-sized container nodes, either inside the
// owner or taken from the heap once when the owner is made. A node past that
// room, or a bigger block (a hash map's buckets), comes from the heap; freed
// nodes of the room are handed out again most recent first.
#pragma once

#include <cstddef>

#include "core/memory/memory_manager.h"

namespace kel {

// `Nodes` nodes inside the owner.
template <size_t Nodes, size_t NodeBytes>
class InlineNodeStorage {
public:
    unsigned char* Data() { return bytes_; }
    const unsigned char* Data() const { return bytes_; }
    size_t Count() const { return Nodes; }

private:
    alignas(16) unsigned char bytes_[Nodes * NodeBytes];
};

// A node count chosen at run time, taken from the heap once.
template <size_t NodeBytes>
class HeapNodeStorage {
public:
    explicit HeapNodeStorage(size_t nodes)
        : bytes_(static_cast<unsigned char*>(nodes != 0 ? MemAlloc(nodes * NodeBytes) : nullptr)),
          count_(bytes_ != nullptr ? nodes : 0) {}
    ~HeapNodeStorage() { MemFree(bytes_); }
    HeapNodeStorage(const HeapNodeStorage&) = delete;
    HeapNodeStorage& operator=(const HeapNodeStorage&) = delete;

    unsigned char* Data() { return bytes_; }
    const unsigned char* Data() const { return bytes_; }
    size_t Count() const { return count_; }

private:
    unsigned char* bytes_;
    size_t count_;
};

template <size_t NodeBytes, typename Storage>
class NodeRoom {
public:
    template <typename... Args>
    explicit NodeRoom(Args... args) : storage_(args...) {}
    NodeRoom(const NodeRoom&) = delete;
    NodeRoom& operator=(const NodeRoom&) = delete;

    void* Take(size_t bytes) {
        if (bytes <= NodeBytes) {
            if (free_ != nullptr) {
                FreeNode* node = free_;
                free_ = node->next;
                return node;
            }
            if (used_ < storage_.Count()) return storage_.Data() + NodeBytes * used_++;
        }
        return MemAlloc(bytes);
    }
    void Give(void* p) {
        if (Holds(p)) {
            auto* node = static_cast<FreeNode*>(p);
            node->next = free_;
            free_ = node;
            return;
        }
        MemFree(p);
    }
    bool Holds(const void* p) const {
        const auto* b = static_cast<const unsigned char*>(p);
        const unsigned char* data = storage_.Data();
        return data != nullptr && b >= data && b < data + storage_.Count() * NodeBytes;
    }

private:
    struct FreeNode {
        FreeNode* next;
    };
    Storage storage_;
    size_t used_ = 0;
    FreeNode* free_ = nullptr;
};

}  // namespace kel
