// The kinds and request flags of material textures. Both take part in the
// texture cache's keys, so their numeric values are fixed.
#pragma once

#include <cstdint>

namespace kel {

enum class TextureKind : uint32_t { Plain = 0, Cube = 1, Image = 2 };

// One container-and-format choice plus options; the first format bit in the
// order Bc1, Bc3, Etc2, Rgb8, Rgba8, R8 wins.
struct TextureFlags {
    static constexpr uint32_t Bc1 = 0x01;
    static constexpr uint32_t Bc3 = 0x02;
    static constexpr uint32_t Etc2 = 0x04;
    static constexpr uint32_t R8 = 0x08;
    static constexpr uint32_t Rgb8 = 0x10;
    static constexpr uint32_t Rgba8 = 0x20;
    static constexpr uint32_t Srgb = 0x80;
    static constexpr uint32_t kFormatBits = Bc1 | Bc3 | Etc2 | R8 | Rgb8 | Rgba8;
    static constexpr uint32_t kUncompressed = R8 | Rgb8 | Rgba8;
};

// The container a request reads, from the low three flag bits alone.
enum class TextureContainer { Raw, Dds, Ktx };
inline TextureContainer ContainerOf(uint32_t flags) {
    if ((flags & 7) == 0) return TextureContainer::Raw;
    if (flags & TextureFlags::Etc2) return TextureContainer::Ktx;
    return TextureContainer::Dds;
}

// Cache archives of the containers; group = texture id, file 0.
inline constexpr uint32_t kDdsArchive = 52;
inline constexpr uint32_t kRawTextureArchive = 54;
inline constexpr uint32_t kKtxArchive = 55;
inline constexpr uint32_t kImageArchive = 8;

}  // namespace kel
