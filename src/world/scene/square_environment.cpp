// The environment record's stream and its default record.
#include "world/scene/square_environment.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"

namespace kel {

namespace {

// Decodes an environment record from a byte stream whose field order is fixed by the order of the
// reads, then lays it out as a ZoneEnvironment for use elsewhere. Decode starts from a default
// record, so whatever the stream does not carry keeps its default. Switched-off groups are still
// read, to keep the position right, and then neutralised. Packed colours lose their top byte and
// gain a full last one: 0x00123456 becomes 0x123456FF.
uint32_t Rgba(uint32_t value) {
    return value << 8 | 0xFFu;
}

// Takes red from bits 16 to 23 and ignores the top byte: 0xFF8000 gives 1.0, about 0.502 and 0.0.
void RgbFloats(uint32_t value, float* out) {
    out[0] = static_cast<float>(value >> 16 & 0xFF) / 255.0f;
    out[1] = static_cast<float>(value >> 8 & 0xFF) / 255.0f;
    out[2] = static_cast<float>(value & 0xFF) / 255.0f;
}

bool Flag(ByteBuffer& s) {
    // Only the value 1 means true; 2 or 255 reads as false.
    return s.ReadU8() == 1;
}

void Floats(ByteBuffer& s, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = s.ReadFloat();
}

}  // namespace

SquareEnvironment::SquareEnvironment() {
    const float f[6] = {0.01f, 1.5f, 0.55f, 0.0f, 3.0f, 0.5f};
    for (int i = 0; i < 6; ++i) animatedF[static_cast<size_t>(i)].value = f[i];
}

void SquareEnvironment::Decode(SquareEnvironment& r, ByteBuffer& s) {
    r = SquareEnvironment();
    s.SetPosition(0);
    r.colourA = Rgba(s.ReadU32());
    r.directionA[0] = static_cast<float>(static_cast<int16_t>(s.ReadU16()));
    // The cast to int16_t restores the sign before the negation: 0xFF9C is -100 and is stored as
    // 100.
    r.directionA[1] = -static_cast<float>(static_cast<int16_t>(s.ReadU16()));
    r.directionA[2] = static_cast<float>(static_cast<int16_t>(s.ReadU16()));
    // Fixed point with eight fraction bits: 384 gives 1.5.
    for (float& f : r.factorsA) f = static_cast<float>(s.ReadU16()) / 256.0f;
    r.scaleA = s.ReadFloat();
    r.colourB = Rgba(s.ReadU32());
    r.valueB = s.ReadU16();
    r.enabledB = Flag(s);
    Floats(s, r.parametersB, 4);
    if (!r.enabledB) {
        r.valueB = 0;
        // The largest finite float; ToZoneEnvironment hands it on as the fog distance.
        r.parametersB[0] = 3.4028235e38f;
    }
    r.enabledC = Flag(s);
    Floats(s, r.parametersC, 4);
    Floats(s, r.vector3, 3);
    Floats(s, r.vector1, 3);
    Floats(s, r.vector2, 3);
    // Only these values are cleared; `vector3` keeps what was read and still reaches the zone as
    // its tint.
    if (!r.enabledC) {
        r.parametersC[0] = 0.0f;
        for (int i = 0; i < 3; ++i) r.vector1[i] = r.vector2[i] = 0.0f;
    }
    Floats(s, r.parametersD, 8);
    RgbFloats(s.ReadU32(), r.colourE1);
    RgbFloats(s.ReadU32(), r.colourE2);
    r.enabledF = Flag(s);
    r.valueF = s.ReadU8();
    // Index 3 is not in the stream and stays at the constructor's 0.0.
    for (int i : {0, 1, 2, 4, 5}) r.animatedF[static_cast<size_t>(i)].value = s.ReadFloat();
    float g[6];
    Floats(s, g, 6);
    // A NaN b counts as 0.0: the a value stands.
    for (int i = 0; i < 3; ++i) r.valuesG[i] = (g[3 + i] != 0.0f && !std::isnan(g[3 + i])) ? g[3 + i] : g[i];
    r.idH1 = static_cast<int16_t>(s.ReadU16());
    r.idH2 = static_cast<int16_t>(s.ReadU16());
    r.enabledH = Flag(s);
    // Two (id, weight) pairs, both for element 0: the second wins.
    for (int pair = 0; pair < 2; ++pair) {
        r.ids[0] = static_cast<int16_t>(s.ReadU16());
        r.weights[0] = s.ReadFloat();
    }
}

ZoneEnvironment ToZoneEnvironment(const SquareEnvironment& r) {
    ZoneEnvironment z;
    z.sunColour = r.colourA;
    std::copy(r.directionA, r.directionA + 3, z.sunDirection);
    z.ambientIntensity = r.factorsA[0];
    z.sunIntensity = r.factorsA[1];
    z.carriedFloat = r.factorsA[2];
    z.shadowParameter = r.scaleA;
    z.fogColour = r.colourB;
    z.fogStartFactor = r.valueB;
    z.fogDistance = r.parametersB[0];
    z.fogU = r.parametersB[1];
    z.fogPower = r.parametersB[2];
    z.fogR = r.parametersB[3];
    // The record keeps V1, V2, V3: outscattering, inscattering, tint.
    std::copy(r.vector1, r.vector1 + 3, z.outscattering);
    std::copy(r.vector2, r.vector2 + 3, z.inscattering);
    std::copy(r.vector3, r.vector3 + 3, z.tint);
    std::copy(r.parametersC, r.parametersC + 4, z.scattering);
    z.scatteringEnabled = r.enabledC ? 1 : 0;
    std::copy(r.parametersD, r.parametersD + 8, z.volumetric);
    std::copy(r.colourE1, r.colourE1 + 3, z.volumetricColours[0]);
    std::copy(r.colourE2, r.colourE2 + 3, z.volumetricColours[1]);
    z.postFlag = r.enabledF ? 1 : 0;
    z.postMode = static_cast<uint32_t>(r.valueF);
    for (size_t i = 0; i < 6; ++i) z.post[i] = r.animatedF[i].value;
    z.postFlag2 = r.flag ? 1 : 0;
    std::copy(r.valuesG, r.valuesG + 3, z.exposure);
    z.skyboxModelId = r.idH1;
    z.environmentTextureId = r.idH2;
    z.textureByte = r.enabledH ? 1 : 0;
    // Decode fills element 0 alone, so after it the other two lookups carry the record's defaults.
    for (size_t i = 0; i < 3; ++i) z.lookups[i] = {r.ids[i], r.weights[i]};
    return z;
}

const SharedRef<SquareEnvironment>& DefaultSquareEnvironment() {
    // Made on the first call and shared from then on: a change made through one handle shows to
    // every holder.
    static const SharedRef<SquareEnvironment> record = MakeShared<SquareEnvironment>();
    return record;
}

}  // namespace kel
