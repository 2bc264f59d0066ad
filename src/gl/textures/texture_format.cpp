// The texture format rows and the sizes derived from them.
#include "gl/textures/texture_format.h"

#include "gl/device/gl_format_tables.h"

namespace kel {

namespace {

// Answers size and GL enumerant queries by indexing this bit table and the GL format tables, all
// in the order of TextureFormat::Id, with ids outside the range answered by zeros or false before
// a lookup.
constexpr uint32_t kBitsPerPixel[TextureFormat::kCount] = {
    0,  128, 96, 64, 48, 64, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 24,
    24, 16,  16, 16, 16, 16, 8,  8,  4,  4,  8,  8,  16, 32, 8,  8,
};

// Stops the build when the GL tables and the enum differ in length. The bit table has no such
// guard: an initialiser left out for a new id silently becomes 0.
static_assert(kTextureFormatCount == static_cast<int>(TextureFormat::kCount));

}  // namespace

uint32_t TextureFormat::ByteSize(int32_t width, int32_t height, uint32_t format) {
    if (format == NONE || format >= kCount) return 0;
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(height);
    if (IsCompressed(format)) {
        // GL wants whole blocks: a level narrower than a block still takes one.
        const uint32_t blockBytes = 16u * kBitsPerPixel[format] / 8u;
        // DXT1 has 4 bits per pixel, so 8 bytes a block: a 10 x 6 level takes 3 x 2 blocks, 48
        // bytes.
        return ((w + 3u) / 4u) * ((h + 3u) / 4u) * blockBytes;
    }
    return w * h * (kBitsPerPixel[format] / 8u);
}

bool TextureFormat::IsCompressed(uint32_t format) {
    switch (format) {
        case DXT1:
        case SRGB_DXT1:
        case DXT5:
        case SRGB_DXT5:
        case ETC2_RGBA8:
        case SRGB_ETC2_RGBA8:
            return true;
        default:
            return false;
    }
}

uint32_t TextureFormat::DepthBits(uint32_t format) {
    switch (format) {
        case DEPTH32F:
        case DEPTH32:
            return 32;
        case DEPTH24_STENCIL8:
        case DEPTH24:
            return 24;
        case DEPTH16:
            return 16;
        default:
            return 0;
    }
}

TextureFormatRow TextureFormat::GlFormatOf(uint32_t format) {
    if (format >= kCount) return TextureFormatRow{0, 0, 0, 0, 0};
    // NONE passes the range check and takes row 0, with a bit count of 0.
    const TextureFormatEntry& e = TextureFormatTable[format];
    return TextureFormatRow{e.internalFormat, e.pixelFormat, e.pixelType, e.storageFormat, kBitsPerPixel[format]};
}

uint32_t TextureFormat::StorageFormatOf(uint32_t format) {
    if (format >= kCount) return 0;
    return TextureStorageFormat(static_cast<int>(format));
}

}  // namespace kel
