// Hash maps that carry their bucket array and a block of N nodes inside the
// object. A capped map holds at most N entries and never rehashes; a growable
// map spills nodes and larger bucket arrays to the heap. Neither can be copied
// or moved: the table points into the object itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers/hash_table.h"
#include "core/memory/free_list_pool.h"

namespace kel {

enum class PooledMapKind { kCapped, kGrowable };

#if MYR_POOL_PASSTHROUGH
inline constexpr bool kPooledMapInlineBuckets = false;
#else
inline constexpr bool kPooledMapInlineBuckets = true;
#endif

// InlineBuckets: how many buckets the inline buffer holds (it has one more
// entry for the end marker). A capped map's fixed count is the largest table
// prime not above N + 1; a growable map defaults to N + 1.
// Not thread-safe: used by one thread or under its owner's lock.
template <typename K, typename V, size_t N, PooledMapKind Kind = PooledMapKind::kCapped,
          size_t InlineBuckets = (Kind == PooledMapKind::kCapped ? HashPrimeAtMost(N + 1) : N + 1)>
class PooledHashMap : public HashTableBase<K, V, PooledHashMap<K, V, N, Kind, InlineBuckets>> {
    using Base = HashTableBase<K, V, PooledHashMap<K, V, N, Kind, InlineBuckets>>;
    friend Base;

public:
    using typename Base::Node;
    static constexpr size_t kCapacity = N;
    static constexpr bool kCapped = Kind == PooledMapKind::kCapped;
    static_assert(N >= 1);
    static_assert(!kCapped || InlineBuckets >= HashPrimeAtMost(N + 1));

    // A capped map ignores the hint: its bucket count is fixed. A growable map
    // starts empty below a hint of 2, else with the smallest prime >= hint.
    explicit PooledHashMap(uint64_t bucketHint = 0) {
        pool_.Init(block_, sizeof block_, sizeof(Node));
        if (kCapped) bucketHint = HashPrimeAtMost(N + 1);
        if (bucketHint >= 2) {
            uint32_t count = this->policy_.NextBucketCount(bucketHint);
            Node** buckets = TakeBuckets(count);
            if (buckets == nullptr) throw std::bad_alloc();
            this->SetBuckets(buckets);
            this->bucketCount_ = count;
        }
        if (kCapped) {
            // The threshold, 10000 x bucket count, is out of reach of N entries.
            HashRehashPolicy capped{10000.0f, 2.0f, 0};
            this->SetRehashPolicy(capped);
        }
    }

    ~PooledHashMap() {
        this->ReleaseChains();
        if (this->bucketCount_ > 1) GiveBuckets(this->Buckets());
    }

    // True when a capped map holds N entries and refuses new keys.
    bool Full() const { return kCapped && this->elementCount_ >= N; }
    bool UsesInlineBuckets() const { return this->Buckets() == bucketBuffer_; }
    bool OwnsNode(const Node* node) const { return pool_.Owns(node); }

private:
    Node* TakeNode() { return static_cast<Node*>(pool_.Allocate()); }
    void GiveNode(Node* node) { pool_.Release(node); }
    bool Refuses() const { return Full(); }

    // The inline buffer when the array fits and the buffer is not the one being
    // replaced; otherwise the heap.
    Node** TakeBuckets(uint64_t n) {
        if (kPooledMapInlineBuckets && n <= InlineBuckets && this->Buckets() != bucketBuffer_)
            return this->FillBuckets(reinterpret_cast<void**>(bucketBuffer_), n);
        return this->FillBuckets(static_cast<void**>(MemAllocAlign8((n + 1) * sizeof(Node*))), n);
    }
    void GiveBuckets(Node** buckets) {
        if (buckets != bucketBuffer_) MemFree(buckets);
    }

    FreeListPool pool_;
    Node* bucketBuffer_[InlineBuckets + 1];
    alignas(Node) unsigned char block_[N * sizeof(Node)];
};

template <typename K, typename V, size_t N>
using CappedHashMap = PooledHashMap<K, V, N, PooledMapKind::kCapped>;

template <typename K, typename V, size_t N, size_t InlineBuckets = N + 1>
using GrowableHashMap = PooledHashMap<K, V, N, PooledMapKind::kGrowable, InlineBuckets>;

}  // namespace kel
