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

// Remainders by one bucket count without a division each: the count's
// 128-bit reciprocal (the "direct remainder" method) gives exactly n % d
// for every 64-bit n.
class BucketRemainder {
public:
    explicit BucketRemainder(uint64_t d = 1) : d_(d), m_(~static_cast<unsigned __int128>(0) / d + 1) {}

    uint64_t Of(uint64_t n) const {
        const unsigned __int128 low = m_ * n;
        const unsigned __int128 bottom = ((low & ~uint64_t{0}) * d_) >> 64;
        return static_cast<uint64_t>((bottom + (low >> 64) * d_) >> 64);
    }

private:
    uint64_t d_;
    unsigned __int128 m_;
};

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

    uint64_t BucketOf(float x, float y, float z) const { return remainder_.Of(HashPosition(x, y, z)); }

    Node* Find(float x, float y, float z) const {
        for (Node* node = buckets_[BucketOf(x, y, z)]; node != nullptr; node = node->next)
            if (node->x == x && node->y == y && node->z == z) return node;
        return nullptr;
    }

    // The node of the position, made with `value` when absent; `inserted`
    // says which.
    Node* FindOrInsert(float x, float y, float z, const Value& value, bool& inserted) {
        return FindOrInsertHashed(HashPosition(x, y, z), x, y, z, value, inserted);
    }

    // The same with the position's hash computed beforehand, so that a walk
    // over many positions can fetch the buckets of later ones early.
    void PrefetchBucket(uint64_t hash) const { __builtin_prefetch(&buckets_[remainder_.Of(hash)]); }
    Node* FindOrInsertHashed(uint64_t hash, float x, float y, float z, const Value& value, bool& inserted) {
        for (Node* node = buckets_[remainder_.Of(hash)]; node != nullptr; node = node->next)
            if (node->x == x && node->y == y && node->z == z) {
                inserted = false;
                return node;
            }
        inserted = true;
        return Link(hash, x, y, z, value);
    }

    // A new node for a position the caller found absent.
    Node* Insert(float x, float y, float z, const Value& value) {
        assert(Find(x, y, z) == nullptr);
        return Link(HashPosition(x, y, z), x, y, z, value);
    }

    // Room for `elements` positions without growing again: one bucket
    // array for a count known beforehand instead of a doubling for each.
    void Reserve(uint64_t elements) {
        const uint32_t count = policy_.NextBucketCount(static_cast<uint64_t>(elements / policy_.maxLoad));
        if (count > bucketCount_) Rehash(count);
    }

    // Gives every node back and returns to the shared empty bucket.
    void Clear() {
        if (pool_ != nullptr && count_ == slabNodes_ && pool_->used == slabNodes_) {
            // Every node lies in the slab and every block the pool has out
            // is one of them: the pool's own map of blocks in use names them
            // in address order, with no walk over the chains.
            ReleaseWholeSlab();
        } else {
            for (uint64_t i = 0; i < bucketCount_; ++i) {
                for (Node* node = buckets_[i]; node != nullptr;) {
                    Node* next = node->next;
                    GiveNode(node);
                    node = next;
                }
            }
        }
        slabNodes_ = 0;
        if (bucketCount_ > 1) MemFree(buckets_);
        buckets_ = reinterpret_cast<Node**>(gEmptyHashBuckets);
        bucketCount_ = 1;
        remainder_ = BucketRemainder(1);
        count_ = 0;
        policy_ = HashRehashPolicy{};
    }

private:
    Node* Link(uint64_t hash, float x, float y, float z, const Value& value) {
        const HashRehashPolicy::Decision decision = policy_.NeedRehash(bucketCount_, count_, 1);
        if (decision.rehash) Rehash(decision.bucketCount);
        Node* node = TakeNode();
        node->x = x;
        node->y = y;
        node->z = z;
        node->value = value;
        Node*& head = buckets_[remainder_.Of(hash)];
        node->next = head;
        head = node;
        ++count_;
        return node;
    }

    void Rehash(uint64_t n) {
        auto** fresh = reinterpret_cast<Node**>(AllocBucketArray(n));
        if (fresh == nullptr) throw std::bad_alloc();
        for (uint64_t i = 0; i < bucketCount_; ++i) {
            for (Node* node = buckets_[i]; node != nullptr;) {
                Node* next = node->next;
                Node*& head = fresh[HashPosition(node->x, node->y, node->z) % n];  // once per node and growth
                node->next = head;
                head = node;
                node = next;
            }
        }
        if (bucketCount_ > 1) MemFree(buckets_);
        buckets_ = fresh;
        bucketCount_ = n;
        remainder_ = BucketRemainder(n);
    }

    // Past the pool's slab the nodes come straight from the general
    // allocator, not through the pool's own record of heap blocks.
    Node* TakeNode() {
        void* block;
        if (pool_ != nullptr && pool_->used < pool_->blockCount) {
            block = pool_->Allocate().address;
            ++slabNodes_;
        } else {
            block = MemAlloc(sizeof(Node));
        }
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<Node*>(block);
    }
    void GiveNode(Node* node) {
        if (pool_ != nullptr && pool_->SlabHolds(node))
            pool_->ReleaseSlabBlock(node, pool_->BlockIndex(node));
        else
            MemFree(node);
    }
    void ReleaseWholeSlab() {
        BlockPool& pool = *pool_;
        for (uint64_t w = 0; w < pool.bitmapWordCount; ++w) {
            for (uint32_t word = pool.bitmap[w]; word != 0; word &= word - 1) {
                const uint64_t index = 32 * w + static_cast<uint64_t>(__builtin_ctz(word));
                pool.ReleaseSlabBlock(pool.slabStart + index * pool.blockSize, index);
            }
        }
    }

    BlockPool* pool_;
    // The shared one-bucket array is never written: a first insertion grows
    // the table before it links a node.
    Node** buckets_ = reinterpret_cast<Node**>(gEmptyHashBuckets);
    uint64_t bucketCount_ = 1;
    BucketRemainder remainder_;
    uint64_t count_ = 0;
    uint64_t slabNodes_ = 0;  // nodes taken from the pool's slab
    HashRehashPolicy policy_;
};

}  // namespace kel
