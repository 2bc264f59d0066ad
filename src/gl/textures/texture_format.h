// The 33 texture formats every texture, target and upload indexes: their GL
// enumerants, bits per pixel, depth bits and the byte size of one image.
// The rows are constant; a format id is an unsigned 32-bit number, 0..32.
#pragma once

#include <cstdint>

namespace kel {

struct TextureFormatRow {
    uint32_t internalFormat;
    uint32_t pixelFormat;
    uint32_t pixelType;
    uint32_t storageFormat;  // 0: immutable storage takes the internal format
    uint32_t bitsPerPixel;
};

struct TextureFormat {
    enum Id : uint32_t {
        NONE = 0,
        RGBA32F = 1,
        RGB32F = 2,
        RGBA16F = 3,
        RGB16F = 4,
        RG32F = 5,
        R11F_G11F_B10F = 6,
        RGBA8 = 7,
        SRGB8_ALPHA8 = 8,
        RG16F = 9,
        DEPTH32F = 10,
        R32F = 11,
        DEPTH32 = 12,
        R32UI = 13,
        DEPTH24_STENCIL8 = 14,
        DEPTH24 = 15,
        RGB8 = 16,
        SRGB8 = 17,
        RGB565 = 18,
        RGBA4 = 19,
        RG8 = 20,
        R16F = 21,
        DEPTH16 = 22,
        R8 = 23,
        R8_IMAGE = 24,
        DXT1 = 25,
        SRGB_DXT1 = 26,
        DXT5 = 27,
        SRGB_DXT5 = 28,
        RGB5_A1 = 29,
        BGRA8 = 30,
        ETC2_RGBA8 = 31,
        SRGB_ETC2_RGBA8 = 32,
    };
    static constexpr uint32_t kCount = 33;

    // Bytes of one w x h image; 0 for an id outside 1..32. Compressed formats
    // count whole 4 x 4 blocks, so a 2 x 2 or 1 x 1 level is one block.
    static uint32_t ByteSize(int32_t width, int32_t height, uint32_t format);
    // The 4 x 4 block formats.
    static bool IsCompressed(uint32_t format);
    // 32, 24 or 16 for the depth formats, 0 for every other id.
    static uint32_t DepthBits(uint32_t format);
    static bool IsDepth(uint32_t format) { return DepthBits(format) != 0; }
    // A copy of the format's row (the all-zero row for an id out of range).
    static TextureFormatRow GlFormatOf(uint32_t format);
    // The sized format given to glTexStorage*.
    static uint32_t StorageFormatOf(uint32_t format);
};

}  // namespace kel
