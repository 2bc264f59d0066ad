// Packing of the settings blocks. Every conversion truncates toward zero and
// clamps first where a range is given; 16-bit values go high byte first.
#include "asset/texture/material_settings_block.h"

#include <algorithm>

namespace kel {
namespace {

// Only the low 16 bits are kept, so callers clamp to 65535 first.
void Put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// The clamp must come before the cast, because converting a negative or too large double to
// uint32_t is undefined.
uint32_t Truncate(double v, double top) {
    return static_cast<uint32_t>(std::clamp(v, 0.0, top));
}

// A mirrored axis sets no bit, and one missing mode drops the bits of both axes. Clamp on S with
// Repeat on T gives 1 | 8 = 9.
uint8_t WrapBits(const MaterialDefinition& d) {
    if (d.wrapS == TextureWrap::Missing || d.wrapT == TextureWrap::Missing) return 0;
    auto clamps = [](TextureWrap w) { return w == TextureWrap::Clamp || w == TextureWrap::ClampToEdge; };
    uint8_t bits = 0;
    if (clamps(d.wrapS)) bits |= 1;
    if (clamps(d.wrapT)) bits |= 2;
    if (d.wrapS == TextureWrap::Repeat) bits |= 4;
    if (d.wrapT == TextureWrap::Repeat) bits |= 8;
    return bits;
}

// Speeds from -2 to 2 fill the 16-bit range, as 4 * 16383.75 is 65535. A speed of 0 therefore
// packs as 32767, not as 0.
void PutUvAnimation(uint8_t* word, const MaterialDefinition& d) {
    Put16(word, Truncate((double{d.uvSpeedU} + 2.0) * 16383.75, 65535.0));
    Put16(word + 2, Truncate((double{d.uvSpeedV} + 2.0) * 16383.75, 65535.0));
}

// The same value is stored over three ranges: 0 to 1, 1 to 3 and 0 to 10. A value of 2.0 gives
// 255, 127 and 13107.
void PutRefraction(uint8_t* word, float r) {
    word[0] = static_cast<uint8_t>(r >= 1.0f ? 255 : r > 0.0f ? Truncate(double{r} * 255.0, 255.0) : 0);
    word[1] = static_cast<uint8_t>(r >= 3.0f ? 255 : r > 1.0f ? Truncate((double{r} - 1.0) * 127.5, 255.0) : 0);
    Put16(word + 2, r >= 10.0f ? 65535 : r > 0.0f ? Truncate(double{r} * 6553.5, 65535.0) : 0);
}

uint32_t NormalScale(float n) {
    return Truncate((double{n} + 8.0) * 2550.0, 65535.0);
}

}  // namespace

// The pointer leads into the table itself, so it goes stale when records is resized. A negative id
// takes the default record.
const MaterialDefinition* MaterialDefinitionTable::Find(int32_t id) const {
    if (records.empty()) return nullptr;
    if (id >= 0 && static_cast<size_t>(id) < records.size() && records[static_cast<size_t>(id)].present)
        return &records[static_cast<size_t>(id)].definition;
    return defaultRecord.present ? &defaultRecord.definition : nullptr;
}

void MaterialSettingsBlock::FromDefinition(const MaterialDefinition* d) {
    std::fill(std::begin(texels), std::end(texels), 0);
    positionsSet = false;
    // A null definition leaves threeTextures as it was, which is the two-texture layout for a
    // fresh block.
    if (d == nullptr) return;
    threeTextures = d->threeTextures != 0;
    const uint8_t wrap = WrapBits(*d);
    if (!threeTextures) {
        Word(1)[3] = wrap;
        PutUvAnimation(Word(2), *d);
        // The default specular of 0 is raised to 5 and stored as 1275.
        Put16(Word(3), Truncate(std::clamp(double{d->specular}, 5.0, 32.0) * 255.0, 65535.0));
        Put16(Word(3) + 2, NormalScale(d->normalScale));
        PutRefraction(Word(4), d->refraction);
        return;
    }
    // A scale of 32 reaches 65535 and 1.0 gives 2047. Bytes 0 and 1 of this word stay free for the
    // third texture's position.
    const double emissive = d->emissiveScale <= 0.0f ? 0.0 : std::min(double{d->emissiveScale}, 32.0) * 2047.96875;
    Put16(Word(1) + 2, Truncate(emissive, 65535.0));
    Word(2)[3] = wrap;
    PutUvAnimation(Word(3), *d);
    Put16(Word(4), Truncate(std::clamp(double{d->specularScale}, 0.01, 8192.0) * 7.999878, 65535.0));
    Put16(Word(4) + 2, NormalScale(d->normalScale));
    const uint32_t c = d->emissiveColour & 0xFFFFFF;
    Word(5)[0] = static_cast<uint8_t>(c >> 16);
    Word(5)[1] = static_cast<uint8_t>(c >> 8);
    Word(5)[2] = static_cast<uint8_t>(c);
    Word(5)[3] = c == 0 ? 0 : 255;
    PutRefraction(Word(6), d->refraction);
    const float m = d->nonMetalSpecular;
    Word(7)[0] = static_cast<uint8_t>(m >= 1.0f ? 255 : m > 0.0f ? Truncate(double{m} * 255.0, 255.0) : 0);
    const float f = d->fresnelExponent;
    Put16(Word(7) + 1, f >= 10.0f ? 65535 : f > 0.0f ? Truncate(double{f} * 6553.5, 65535.0) : 0);
}

// The values are OR-ed in, so this must run once after each FromDefinition, which zeroes the bytes
// and picks the layout.
void MaterialSettingsBlock::SetTexturePositions(const int32_t x[3], const int32_t y[3], const uint32_t sizes[3]) {
    auto low = [](int32_t v) { return static_cast<uint8_t>(v & 0xFF); };
    uint8_t high = 0;
    const int roles = threeTextures ? 3 : 2;
    for (int r = 0; r < roles; ++r) {
        // A position takes nine bits: x[1] = 300 stores 44 as its low byte and sets bit 2 here.
        if (x[r] >= 256) high |= static_cast<uint8_t>(1 << (2 * r));
        if (y[r] >= 256) high |= static_cast<uint8_t>(1 << (2 * r + 1));
    }
    Word(0)[0] |= low(x[0]);
    Word(0)[1] |= low(y[0]);
    Word(0)[2] |= low(x[1]);
    Word(0)[3] |= low(y[1]);
    if (!threeTextures) {
        Word(1)[0] |= static_cast<uint8_t>(sizes[0]);
        Word(1)[1] |= static_cast<uint8_t>(sizes[1]);
        Word(1)[2] |= high;
    } else {
        Word(1)[0] |= low(x[2]);
        Word(1)[1] |= low(y[2]);
        Word(2)[0] |= static_cast<uint8_t>(sizes[0]);
        Word(2)[1] |= static_cast<uint8_t>(sizes[1]);
        Word(2)[2] |= static_cast<uint8_t>(sizes[2]);
        Word(7)[3] |= high;
    }
    positionsSet = true;
}

}  // namespace kel
