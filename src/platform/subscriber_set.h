// A set of callables offered one kind of input event until one consumes it.
// The set holds pointers only: each callable lives in the object that
// registered it, which must remove it (or clear the set) before it dies.
#pragma once
#include <cassert>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/containers/hash_table.h"
#include "core/memory/memory_manager.h"

namespace kel {

// Threads: any thread may Add, Remove or Clear; offers run on the main thread.
// Every operation holds mutex_, and an offer holds it while the callables
// run, so a callable must not change the set that is calling it.
template <typename... Args>
class SubscriberSet {
public:
    using Callable = std::function<bool(Args...)>;

    SubscriberSet() = default;
    SubscriberSet(const SubscriberSet&) = delete;
    SubscriberSet& operator=(const SubscriberSet&) = delete;
    ~SubscriberSet() { ClearLocked(); }

    // Registers a callable; one that is present already stays as it is.
    void Add(Callable* callable) {
        assert(callable != nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        if (FindLocked(callable)) return;
        if (count_ + 1 > bucketCount_) Grow(count_ + 1);
        Node* node = static_cast<Node*>(MemAllocAlign8(sizeof(Node)));
        node->callable = callable;
        Node*& head = Buckets()[BucketOf(callable)];
        node->next = head;
        head = node;
        ++count_;
    }

    // Unregisters a callable; true when it was present.
    bool Remove(Callable* callable) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Node** link = &Buckets()[BucketOf(callable)]; *link != nullptr; link = &(*link)->next) {
            if ((*link)->callable != callable) continue;
            Node* gone = *link;
            *link = gone->next;
            MemFree(gone);
            --count_;
            return true;
        }
        return false;
    }

    bool Contains(Callable* callable) {
        std::lock_guard<std::mutex> lock(mutex_);
        return FindLocked(callable);
    }

    uint64_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        ClearLocked();
    }

    // Offers the event in bucket order, each bucket front to back; true when
    // a callable consumed it. An empty callable throws std::bad_function_call
    // and the lock is released as it leaves.
    bool Offer(Args... args) {
        std::lock_guard<std::mutex> lock(mutex_);
        Node** buckets = Buckets();
        for (uint64_t b = 0; b < bucketCount_; ++b)
            for (Node* node = buckets[b]; node != nullptr; node = node->next)
                if ((*node->callable)(args...)) return true;
        return false;
    }

    // The pointer-position offer, for the sets that take (x, y).
    bool OfferPoint(float x, float y) requires(sizeof...(Args) == 2) { return Offer(x, y); }

    // Lets a caller that must hold the set across several steps lock it.
    std::mutex& Mutex() { return mutex_; }

private:
    struct Node {
        Node* next;
        Callable* callable;
    };

    Node** Buckets() { return buckets_ != nullptr ? buckets_ : &single_; }
    uint64_t BucketOf(const Callable* callable) const {
        return reinterpret_cast<uintptr_t>(callable) % bucketCount_;
    }

    bool FindLocked(const Callable* callable) {
        for (Node* node = Buckets()[BucketOf(callable)]; node != nullptr; node = node->next)
            if (node->callable == callable) return true;
        return false;
    }

    // Load factor 1.0, growth factor 2.0, prime bucket counts as the hash
    // tables use; every element is re-linked into the new buckets.
    void Grow(uint64_t needed) {
        uint64_t target = bucketCount_ * 2 > needed ? bucketCount_ * 2 : needed;
        uint32_t count = HashPrimeAtLeast(target);
        Node** fresh = static_cast<Node**>(MemAllocAlign8(count * sizeof(Node*)));
        for (uint32_t i = 0; i < count; ++i) fresh[i] = nullptr;
        Node** old = Buckets();
        for (uint64_t b = 0; b < bucketCount_; ++b) {
            Node* node = old[b];
            while (node != nullptr) {
                Node* next = node->next;
                Node*& head = fresh[reinterpret_cast<uintptr_t>(node->callable) % count];
                node->next = head;
                head = node;
                node = next;
            }
        }
        if (buckets_ != nullptr) MemFree(buckets_);
        buckets_ = fresh;
        single_ = nullptr;
        bucketCount_ = count;
    }

    void ClearLocked() {
        Node** buckets = Buckets();
        for (uint64_t b = 0; b < bucketCount_; ++b) {
            Node* node = buckets[b];
            while (node != nullptr) {
                Node* next = node->next;
                MemFree(node);
                node = next;
            }
        }
        if (buckets_ != nullptr) MemFree(buckets_);
        buckets_ = nullptr;
        single_ = nullptr;
        bucketCount_ = 1;
        count_ = 0;
    }

    std::mutex mutex_;
    Node* single_ = nullptr;    // the one initial bucket, before the first growth
    Node** buckets_ = nullptr;  // null while single_ serves
    uint64_t bucketCount_ = 1;
    uint64_t count_ = 0;
};

}  // namespace kel
