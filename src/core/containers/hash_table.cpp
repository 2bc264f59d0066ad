// The rehash policy, the shared empty bucket array and bucket-array allocation
// shared by every hash table kind.
#include "core/containers/hash_table.h"

#include <cmath>
#include <functional>

namespace kel {

void* gEmptyHashBuckets[2] = {nullptr, reinterpret_cast<void*>(~uintptr_t{0})};

namespace {

// A threshold beyond 32 bits can never be reached by a 32-bit element count.
uint32_t CeilToCount(float value) {
    float rounded = std::ceil(value);
    if (!(rounded < 4294967296.0f)) return UINT32_MAX;
    return static_cast<uint32_t>(rounded);
}

uint32_t TruncateToCount(float value) {
    if (!(value < 4294967296.0f)) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

}  // namespace

HashRehashPolicy::Decision HashRehashPolicy::NeedRehash(uint64_t bucketCount, uint64_t elementCount,
                                                        uint64_t adding) {
    uint32_t total = static_cast<uint32_t>(elementCount) + static_cast<uint32_t>(adding);
    if (total <= nextResize) return {false, 0};
    float current = bucketCount == 1 ? 0.0f : static_cast<float>(static_cast<uint32_t>(bucketCount));
    float need = static_cast<float>(total) / maxLoad;
    if (need > current) {
        float target = current * growth;
        if (need > target) target = need;
        uint32_t count = HashPrimeAtLeast(TruncateToCount(target));
        nextResize = CeilToCount(maxLoad * static_cast<float>(count));
        return {true, count};
    }
    nextResize = CeilToCount(current * maxLoad);
    return {false, 0};
}

uint32_t HashRehashPolicy::NextBucketCount(uint64_t n) {
    uint32_t count = HashPrimeAtLeast(n);
    nextResize = CeilToCount(static_cast<float>(count) * maxLoad);
    return count;
}

void** AllocBucketArray(uint64_t n) {
    auto** array = static_cast<void**>(MemAllocAlign8((n + 1) * sizeof(void*)));
    if (array == nullptr) return nullptr;
    for (uint64_t i = 0; i < n; ++i) array[i] = nullptr;
    array[n] = reinterpret_cast<void*>(~uintptr_t{0});
    return array;
}

void HashCombineFloat(uint64_t& seed, float value) {
    uint64_t h = (value < 0.0f || value > 0.0f) ? std::hash<float>{}(value) : 0;
    seed ^= h + 0x9e3779b9u + (seed << 6) + (seed >> 2);
}

}  // namespace kel
