/*
 * Folds a record's fields one after another into a 64-bit hash and derives two further keys by
 * mixing more values into such a hash. Each step depends on the seed left by the one before, so
 * reordering, adding or dropping a step changes the resulting keys. Records that differ only in
 * fields left out of the sequence hash alike.
 */
#include "render/zone_environment.h"

#include <cstring>

namespace kel {
namespace {

void Mix(uint64_t& seed, uint64_t value) {
    seed ^= value + 0x9E3779B9u + (seed << 6) + (seed >> 2);
}

// 0.0 and -0.0 hash alike.
void MixFloat(uint64_t& seed, float value) {
    uint32_t bits = 0;
    if (value != 0.0f) std::memcpy(&bits, &value, sizeof bits);
    Mix(seed, bits);
}

void MixFloats(uint64_t& seed, const float* values, int count) {
    for (int i = 0; i < count; ++i) MixFloat(seed, values[i]);
}

}  // namespace

uint64_t ZoneEnvironment::Hash(const ZoneEnvironment& r) {
    uint64_t h = 0;
    Mix(h, r.sunColour);
    MixFloats(h, r.sunDirection, 3);
    MixFloat(h, r.ambientIntensity);
    MixFloat(h, r.sunIntensity);
    MixFloat(h, r.carriedFloat);
    MixFloat(h, r.shadowParameter);
    Mix(h, r.carriedByte);
    Mix(h, r.fogColour);
    // The cast keeps a negative value within 32 bits instead of letting it sign-extend to 64.
    Mix(h, static_cast<uint32_t>(r.fogStartFactor));
    MixFloat(h, r.fogDistance);
    MixFloat(h, r.fogU);
    MixFloat(h, r.fogPower);
    MixFloat(h, r.fogR);
    MixFloats(h, r.outscattering, 3);
    MixFloats(h, r.inscattering, 3);
    MixFloats(h, r.tint, 3);
    MixFloats(h, r.scattering, 4);
    Mix(h, r.scatteringEnabled);
    Mix(h, r.postFlag);
    Mix(h, r.postMode);
    MixFloats(h, r.post, 6);
    MixFloats(h, r.exposure, 3);
    Mix(h, static_cast<uint32_t>(r.skyboxModelId));
    Mix(h, static_cast<uint32_t>(r.environmentTextureId));
    Mix(h, r.textureByte);
    MixFloat(h, r.textureFloat);
    for (const Lookup& l : r.lookups) {
        Mix(h, static_cast<uint32_t>(l.id));
        MixFloat(h, l.weight);
    }
    return h;
}

// An offset of zero still goes through a mixing step, so the result is not interchangeable with
// the bare record hash.
uint64_t LightKey(uint64_t recordHash, float brightnessOffset) {
    uint64_t k = recordHash;
    MixFloat(k, brightnessOffset);
    return k;
}

uint64_t CaptureKey(uint64_t recordHash, int32_t x, int32_t z) {
    uint64_t k = recordHash;
    Mix(k, static_cast<uint32_t>(x));
    Mix(k, static_cast<uint32_t>(z));
    return k;
}

}  // namespace kel
