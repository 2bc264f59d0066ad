// The process-wide cache of symbolised frames, keyed by return address, and
// its expiry: an entry unused for 60 seconds of processor time is dropped.
// Only the back-trace symboliser touches it, holding Mutex() throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/containers/ordered_map.h"
#include "core/diag/backtrace.h"

namespace kel {

class SymbolCache {
public:
    // Processor-clock ticks (clock(), 1,000,000 a second) of 60 seconds.
    static constexpr uint64_t kStaleTicks = 60000000;
    using ClockFn = uint64_t (*)();

    // Made empty on first use, destroyed at exit.
    static SymbolCache& Instance();

    SymbolCache() = default;
    SymbolCache(const SymbolCache&) = delete;
    SymbolCache& operator=(const SymbolCache&) = delete;

    // The symboliser's mutex; the cache takes no lock of its own.
    std::mutex& Mutex() { return mutex_; }

    // Null when the address has no entry.
    FrameInfo* Find(uint64_t address);
    // Adds or replaces the entry of `frame.address`.
    void Insert(FrameInfo&& frame);
    size_t Size() const { return entries_.Size(); }
    void Clear() { entries_.Clear(); }

    // The clock the cache stamps and expires with; clock() unless a test
    // injects its own. Null restores clock().
    void SetClock(ClockFn clock) { clock_ = clock; }
    uint64_t Now() const;

    // Removes every entry whose last use lies more than kStaleTicks before
    // `now`; an entry exactly at the limit stays.
    void DropStale(uint64_t now);

private:
    std::mutex mutex_;
    OrderedMap<uint64_t, FrameInfo> entries_;
    ClockFn clock_ = nullptr;
};

// Expires the process-wide cache against its clock; the caller holds its mutex.
void PurgeSymbolCache();

}  // namespace kel
