// A chained hash map keyed by an exact float position, for the passes that
// find vertices at one position (group welding, normal smoothing). Keys
// match on exact equality, so -0.0 and +0.0 are one position; the hash is
// the usual XOR of the coordinates scaled by three large primes.
// Nodes come from a fixed-block pool of the calling thread when one is
// given (the heap once it is spent), buckets from the heap.
#pragma once

#include <cassert>
#include <cstdint>

#include "core/containers/hash_table.h"
#include "core/memory/block_pool.h"
#include "core/memory/memory_manager.h"

namespace kel {

// Truncation toward zero as the x86 conversion gives it: values outside the
// 64-bit range (and NaN) become the lowest value instead of being undefined.
inline int64_t TruncatePositionProduct(float value) {
    if (!(value > -9.2233715e18f && value < 9.2233715e18f)) return INT64_MIN;
    return static_cast<int64_t>(value);
}

inline uint64_t HashPosition(float x, float y, float z) {
    const int64_t h = TruncatePositionProduct(x * 73856096.0f) ^ TruncatePositionProduct(y * 19349652.0f) ^
                      TruncatePositionProduct(z * 83492792.0f);
    return static_cast<uint64_t>(h);
}

// One thread's map; not shared.
template <typename Value>
class PositionHashMap {
public:
    struct Node {
        float x;
        float y;
        float z;
        Value value;
        Node* next;
    };

    // `pool` gives the nodes (null: the heap); it must outlive the map.
    explicit PositionHashMap(BlockPool* pool = nullptr) : pool_(pool) {}
    ~PositionHashMap() { Clear(); }
    PositionHashMap(const PositionHashMap&) = delete;
    PositionHashMap& operator=(const PositionHashMap&) = delete;

    uint64_t Size() const { return count_; }
    uint64_t BucketCount() const { return bucketCount_; }

    Node* Find(float x, float y, float z) const {
        for (Node* node = buckets_[HashPosition(x, y, z) % bucketCount_]; node != nullptr; node = node->next)
            if (node->x == x && node->y == y && node->z == z) return node;
        return nullptr;
    }

    // A new node for a position the caller found absent.
    Node* Insert(float x, float y, float z, const Value& value) {
        assert(Find(x, y, z) == nullptr);
        const HashRehashPolicy::Decision decision = policy_.NeedRehash(bucketCount_, count_, 1);
        if (decision.rehash) Rehash(decision.bucketCount);
        Node* node = TakeNode();
        node->x = x;
        node->y = y;
        node->z = z;
        node->value = value;
        Node*& head = buckets_[HashPosition(x, y, z) % bucketCount_];
        node->next = head;
        head = node;
        ++count_;
        return node;
    }

    // Gives every node back and returns to the shared empty bucket.
    void Clear() {
        for (uint64_t i = 0; i < bucketCount_; ++i) {
            for (Node* node = buckets_[i]; node != nullptr;) {
                Node* next = node->next;
                GiveNode(node);
                node = next;
            }
        }
        if (bucketCount_ > 1) MemFree(buckets_);
        buckets_ = reinterpret_cast<Node**>(gEmptyHashBuckets);
        bucketCount_ = 1;
        count_ = 0;
        policy_ = HashRehashPolicy{};
    }

private:
    void Rehash(uint64_t n) {
        auto** fresh = reinterpret_cast<Node**>(AllocBucketArray(n));
        if (fresh == nullptr) throw std::bad_alloc();
        for (uint64_t i = 0; i < bucketCount_; ++i) {
            for (Node* node = buckets_[i]; node != nullptr;) {
                Node* next = node->next;
                Node*& head = fresh[HashPosition(node->x, node->y, node->z) % n];
                node->next = head;
                head = node;
                node = next;
            }
        }
        if (bucketCount_ > 1) MemFree(buckets_);
        buckets_ = fresh;
        bucketCount_ = n;
    }

    Node* TakeNode() {
        void* block = pool_ != nullptr ? pool_->Allocate().address : MemAlloc(sizeof(Node));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<Node*>(block);
    }
    void GiveNode(Node* node) {
        if (pool_ != nullptr)
            pool_->ReleaseAddress(node);
        else
            MemFree(node);
    }

    BlockPool* pool_;
    // The shared one-bucket array is never written: a first insertion grows
    // the table before it links a node.
    Node** buckets_ = reinterpret_cast<Node**>(gEmptyHashBuckets);
    uint64_t bucketCount_ = 1;
    uint64_t count_ = 0;
    HashRehashPolicy policy_;
};

}  // namespace kel
