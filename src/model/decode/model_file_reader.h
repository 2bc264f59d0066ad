// The bounds-checked little-endian reader of model files. Every read and every
// count is checked against the bytes left before anything is sized; a read
// past the end throws kel::KelException naming the model id, what was read
// and the offset. The file's one big-endian field, the texture coordinates,
// is read in one place here.
#pragma once

#include <cstdint>
#include <cstring>

namespace kel {

// One decode at a time; not shared.
class ModelFileReader {
public:
    ModelFileReader(const uint8_t* data, uint64_t length, uint64_t position, int32_t modelId)
        : data_(data), length_(length), position_(position), modelId_(modelId) {}

    uint64_t Position() const { return position_; }
    uint64_t Remaining() const { return position_ < length_ ? length_ - position_ : 0; }
    int32_t ModelId() const { return modelId_; }

    // Throws unless count elements of elementSize bytes remain.
    void Require(uint64_t count, uint64_t elementSize, const char* what) const;
    // The next bytes of count elements, checked, and the position moved past them.
    const uint8_t* Take(uint64_t count, uint64_t elementSize, const char* what) {
        Require(count, elementSize, what);
        const uint8_t* at = data_ + position_;
        position_ += count * elementSize;
        return at;
    }
    void Skip(uint64_t bytes, const char* what) { Take(bytes, 1, what); }

    uint8_t U8(const char* what) { return *Take(1, 1, what); }
    uint16_t U16(const char* what) { return LoadU16(Take(1, 2, what)); }
    uint32_t U32(const char* what) { return LoadU32(Take(1, 4, what)); }
    int16_t I16(const char* what) { return static_cast<int16_t>(U16(what)); }
    float F32(const char* what) {
        const uint32_t bits = U32(what);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Little-endian loads from bytes already checked.
    static uint16_t LoadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
    static uint32_t LoadU32(const uint8_t* at) {
        return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
               (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
    }
    static float LoadF32(const uint8_t* at) {
        const uint32_t bits = LoadU32(at);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Throws the reader's error for a malformed value at the current offset.
    [[noreturn]] void Fail(const char* what) const;

private:
    const uint8_t* data_;
    uint64_t length_;
    uint64_t position_;
    int32_t modelId_;
};

// The half-float bits (host order) of one vertex's four texture coordinate
// bytes: u is stored high byte first, v low byte first, so bytes 3C 00 00 38
// are u = 1.0 and v = 0.5. Both readings live here and nowhere else; the
// game data builder writes the same way.
constexpr uint16_t TextureU(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}
constexpr uint16_t TextureV(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
}

}  // namespace kel
