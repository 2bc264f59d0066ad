// A set of callables offered one kind of input event until one consumes it.
// The set holds pointers only: each callable lives in the object that
// registered it, which must remove it (or clear the set) before it dies.
#pragma once
#include <cassert>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/containers/hash_table.h"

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
    ~SubscriberSet() = default;

    // Registers a callable; one that is present already stays as it is. The
    // table keys it by address and puts it at the front of its bucket.
    void Add(Callable* callable) {
        assert(callable != nullptr);
        std::lock_guard<std::mutex> lock(mutex_);
        callables_.FindOrInsert(callable);
    }

    // Unregisters a callable; true when it was present.
    bool Remove(Callable* callable) {
        std::lock_guard<std::mutex> lock(mutex_);
        return callables_.EraseKey(callable) != 0;
    }

    bool Contains(Callable* callable) {
        std::lock_guard<std::mutex> lock(mutex_);
        return callables_.Find(callable) != nullptr;
    }

    uint64_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return callables_.Size();
    }

    // Frees every element and the bucket array, back to the shared empty table.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        callables_.ClearAndFree();
    }

    // Offers the event in bucket order, each bucket front to back; true when
    // a callable consumed it. An empty callable throws std::bad_function_call
    // and the lock is released as it leaves.
    bool Offer(Args... args) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& node : callables_)
            if ((*node.key)(args...)) return true;
        return false;
    }

    // The pointer-position offer, for the sets that take (x, y).
    bool OfferPoint(float x, float y) requires(sizeof...(Args) == 2) { return Offer(x, y); }

    // Lets a caller that must hold the set across several steps lock it.
    std::mutex& Mutex() { return mutex_; }

private:
    std::mutex mutex_;
    HashSet<Callable*> callables_;
};

}  // namespace kel
