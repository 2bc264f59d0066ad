// Comparing uniform values with what was last sent, word for word.
#include "gl/device/uniform_cache.h"

namespace kel {

namespace {

// Tells a caller whether a uniform has to be sent: Update cuts the value into pieces of up to four
// words, finds or creates the cache entry for each, and overwrites the pieces that differ.
UniformWords& EntryOf(UniformValueCache& cache, int64_t key) {
    const uint64_t k = static_cast<uint64_t>(key);
    if (UniformWords* found = cache.Find(k)) return *found;
    UniformWords fresh;
    for (uint32_t& w : fresh.words) w = kUnsetUniformWord;
    return cache.Insert(k, fresh);
}

// Bit comparison: -0.0 and 0.0 differ, as do two NaNs of other patterns.
bool StoreIfDifferent(uint32_t* slot, const uint32_t* words, uint32_t n) {
    if (std::memcmp(slot, words, n * sizeof(uint32_t)) == 0) return false;
    std::memcpy(slot, words, n * sizeof(uint32_t));
    return true;
}

}  // namespace

bool UniformCache::Update(UniformValueCache& cache, int32_t location, uint32_t count, const uint32_t* words,
                          bool flag) {
    bool changed = false;
    // Six words count as two vec3s and land in words 0-2 and 4-6 of the entry; twelve, being
    // divisible by four, take the packed loop below.
    if (!flag && count % 4 != 0 && count % 3 == 0) {
        for (uint32_t i = 0; i < count / 3; ++i) {
            UniformWords& entry = EntryOf(cache, int64_t{location} + i / 4);
            changed |= StoreIfDifferent(entry.words + (i % 4) * 4, words + i * 3, 3);
        }
        return changed;
    }
    for (uint32_t k = 0; k < count; k += 4) {
        UniformWords& entry = EntryOf(cache, int64_t{location} + k / 16);
        const uint32_t n = count - k < 4 ? count - k : 4;
        // `|=` still makes the call after a difference is found, so later pieces are stored too.
        changed |= StoreIfDifferent(entry.words + k % 16, words + k, n);
    }
    return changed;
}

}  // namespace kel
