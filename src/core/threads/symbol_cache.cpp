// Symbol cache storage and expiry.
#include "core/threads/symbol_cache.h"

#include <ctime>

namespace kel {

SymbolCache& SymbolCache::Instance() {
    static SymbolCache cache;
    return cache;
}

FrameInfo* SymbolCache::Find(uint64_t address) {
    auto it = entries_.Find(address);
    return it == entries_.end() ? nullptr : &it->value;
}

void SymbolCache::Insert(FrameInfo&& frame) {
    uint64_t address = frame.address;
    entries_.FindOrInsert(address).position->value = std::move(frame);
}

uint64_t SymbolCache::Now() const {
    if (clock_ != nullptr) return clock_();
    return static_cast<uint64_t>(clock());
}

void SymbolCache::DropStale(uint64_t now) {
    // During the first 60 seconds of processor time nothing can be stale yet;
    // an unsigned limit below zero would wrap and empty the cache each time.
    if (now < kStaleTicks) return;
    uint64_t limit = now - kStaleTicks;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->value.lastUse < limit) {
            it = entries_.Erase(it);
        } else {
            ++it;
        }
    }
}

void PurgeSymbolCache() {
    SymbolCache& cache = SymbolCache::Instance();
    cache.DropStale(cache.Now());
}

}  // namespace kel
