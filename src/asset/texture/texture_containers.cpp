// Parsing of the raw, DDS and KTX texture containers. Header fields are read
// at fixed offsets of the published layouts; every offset is checked against
// the fetched length first, since a damaged file must fail, not be read past.
#include "asset/texture/texture_containers.h"

#include <algorithm>
#include <cstring>

#include "core/diag/kel_exception.h"
#include "gl/textures/texture_format.h"

namespace kel {
namespace {

// Turns fetched container bytes into a TexturePixels block and tells how many bytes a block of a
// given format must hold. Each parser reads its header, passes sides and level count through
// CheckSides, proves that the levels fit the bytes at hand and ends by setting the fields of
// `out`. The KTX parser can still throw after it has replaced out.data, so `out` is meaningful
// only after a normal return. FlatUploadProblem judges a filled block against an upload format
// through ChainBytes.
uint32_t BigU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reads fields inside the DDS and KTX files; BigU32 reads the archive's own fields around them.
// Each byte is widened first, since 128 or more shifted by 24 would overflow a signed int.
uint32_t LittleU32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The level limit keeps the parsers' shifts by a level index below 32, and the side limit keeps
// their 64-bit sums far from wrapping: a raw level of 16384 a side takes 2^30 bytes. Zero sides
// and zero levels pass here.
void CheckSides(const char* container, uint32_t width, uint32_t height, uint32_t levels) {
    if (width > kMaxTextureSide || height > kMaxTextureSide)
        KEL_THROW("%s texture of %u x %u is larger than %u a side", container, width, height, kMaxTextureSide);
    if (levels > kMaxTextureLevels) KEL_THROW("%s texture has %u levels, more than %u", container, levels,
                                              kMaxTextureLevels);
}

}  // namespace

// Halves each side on its own and stops at 1, so 8 x 2 with four levels is summed as 8 x 2, 4 x 1,
// 2 x 1 and 1 x 1.
uint64_t ChainBytes(const TexturePixels& pixels, uint32_t format, uint32_t faces) {
    uint64_t total = 0;
    uint32_t w = pixels.width, h = pixels.height;
    for (uint32_t l = 0; l < std::max(pixels.levelCount, 1u); ++l) {
        total += TextureFormat::ByteSize(static_cast<int32_t>(w), static_cast<int32_t>(h), format);
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    return total * faces;
}

const char* FlatUploadProblem(const TexturePixels& pixels, uint32_t format) {
    // ChainBytes counts zero levels as one, so that case needs its own test.
    if (pixels.levelCount == 0) return "it holds no levels";
    if (ChainBytes(pixels, format, 1) > pixels.data.size())
        return "its levels are shorter than the format asks";
    return nullptr;
}

uint64_t BlockLevelBytes(uint32_t width, uint32_t height, uint32_t flags) {
    uint64_t blockBytes = 0;
    if (flags & TextureFlags::Bc1)
        blockBytes = 8;
    else if (flags & (TextureFlags::Bc3 | TextureFlags::Etc2))
        blockBytes = 16;
    else
        return 0;
    // A level narrower than a block still takes a whole block.
    const uint64_t bw = (uint64_t{width} + 3) / 4, bh = (uint64_t{height} + 3) / 4;
    // 10 x 6 in Bc1 is 3 x 2 blocks of 8 bytes, 48 in all. A zero side counts as one block.
    return (bw == 0 ? 1 : bw) * (bh == 0 ? 1 : bh) * blockBytes;
}

void ParseRawTexture(const uint8_t* bytes, size_t size, TextureKind kind, TexturePixels& out) {
    if (size < 9) KEL_THROW("raw texture of %zu bytes is shorter than its 9-byte header", size);
    const uint32_t levels = bytes[0];
    const uint32_t width = BigU32(bytes + 1);
    const uint32_t height = BigU32(bytes + 5);
    CheckSides("raw", width, height, levels);
    // The chain is square: the height is kept but does not enter the size.
    uint64_t chain = 0;
    // A width of 4 with three levels gives 64 + 16 + 4 = 84 bytes, or 504 for a cube. Once the
    // shift brings the side to 0, further levels add nothing.
    for (uint32_t i = 0; i < levels; ++i) {
        const uint64_t side = width >> i;
        chain += side * side * 4;
    }
    const uint64_t total = kind == TextureKind::Cube ? chain * 6 : chain;
    if (total > size - 9)
        KEL_THROW("raw texture of %u x %u with %u levels needs %llu bytes, the file holds %zu", width, height, levels,
                  static_cast<unsigned long long>(total), size - 9);
    out.data.assign(bytes + 9, bytes + 9 + total);
    out.byteSize = static_cast<uint32_t>(total);
    out.levelCount = levels;
    out.width = width;
    out.height = height;
}

void ParseDdsTexture(const uint8_t* bytes, size_t size, TextureKind kind, uint32_t flags, TexturePixels& out) {
    constexpr size_t kHeader = 128;  // the magic and the 124-byte header
    if (size < 5 + kHeader) KEL_THROW("DDS texture of %zu bytes is shorter than its header", size);
    const uint32_t length = BigU32(bytes + 1);
    // The lower bound keeps length - kHeader from wrapping, the upper one keeps the copy inside
    // the fetched bytes.
    if (length < kHeader || length > size - 5)
        KEL_THROW("DDS texture gives a file of %u bytes, the container holds %zu", length, size - 5);
    const uint8_t* dds = bytes + 5;
    if (std::memcmp(dds, "DDS ", 4) != 0) KEL_THROW("DDS texture does not start with the DDS magic");
    const uint32_t height = LittleU32(dds + 12);
    const uint32_t width = LittleU32(dds + 16);
    const uint32_t levels = LittleU32(dds + 28);
    CheckSides("DDS", width, height, levels);
    if (width == 0 || height == 0) KEL_THROW("DDS texture of %u x %u is empty", width, height);
    // Every level of every face must be there as whole 4 x 4 blocks.
    const uint32_t faces = kind == TextureKind::Cube ? 6 : 1;
    uint64_t needed = 0;
    // A level count of 0 is checked as one level yet stored as 0, which FlatUploadProblem refuses.
    // 8 x 8 in Bc1 with four levels needs 32 + 8 + 8 + 8 = 56 bytes.
    for (uint32_t l = 0; l < (levels == 0 ? 1 : levels); ++l) {
        const uint32_t w = width >> l, h = height >> l;
        needed += BlockLevelBytes(w == 0 ? 1 : w, h == 0 ? 1 : h, flags);
    }
    needed *= faces;
    const uint64_t data = length - kHeader;
    if (needed > data)
        KEL_THROW("DDS texture of %u x %u with %u levels needs %llu bytes of blocks, the file holds %llu", width,
                  height, levels, static_cast<unsigned long long>(needed), static_cast<unsigned long long>(data));
    out.data.assign(dds + kHeader, dds + length);
    out.byteSize = static_cast<uint32_t>(data);
    out.levelCount = levels;
    out.width = width;
    out.height = height;
}

void ParseKtxTexture(const uint8_t* bytes, size_t size, TextureKind kind, TexturePixels& out) {
    constexpr uint32_t kHeader = 64;
    if (size < 1) KEL_THROW("KTX texture is empty");
    const uint32_t files = bytes[0];
    if (files == 0 || files > 6) KEL_THROW("KTX texture holds %u files, not 1 to 6", files);
    if (kind == TextureKind::Cube && files != 6) KEL_THROW("KTX cube map holds %u files, not 6", files);
    size_t at = 1;
    uint32_t width = 0, height = 0, levels = 0, keyBytes = 0;
    uint64_t bufferSize = 0, filled = 0;
    for (uint32_t f = 0; f < files; ++f) {
        if (size - at < 4) KEL_THROW("KTX texture ends before the length of file %u", f);
        const uint32_t length = BigU32(bytes + at);
        at += 4;
        if (length > size - at)
            KEL_THROW("KTX file %u gives %u bytes, the container holds %zu more", f, length, size - at);
        const uint8_t* file = bytes + at;
        if (f == 0) {
            if (length < kHeader) KEL_THROW("KTX file 0 of %u bytes is shorter than its header", length);
            width = LittleU32(file + 36);
            height = LittleU32(file + 40);
            levels = LittleU32(file + 56);
            keyBytes = LittleU32(file + 60);
            CheckSides("KTX", width, height, levels);
            // Summed in 64 bits, since keyBytes comes straight from the file and could wrap a
            // 32-bit sum.
            const uint64_t overhead = uint64_t{kHeader} + keyBytes + uint64_t{4} * levels;
            if (overhead > length)
                KEL_THROW("KTX file 0 gives %u bytes of key/value data, its length is %u", keyBytes, length);
            // What file 0 has left after its header, key/value data and one 4-byte size per level
            // is taken as each file's share. A 152-byte file with no key data and two levels
            // leaves 152 - 72 = 80 bytes, so a cube gets 480.
            bufferSize = uint64_t{files} * (length - overhead);
            out.data.assign(bufferSize, 0);
        }
        // Later files are taken to share the first one's header.
        if (uint64_t{kHeader} + keyBytes > length)
            KEL_THROW("KTX file %u of %u bytes is shorter than its header", f, length);
        // The check above also keeps this 32-bit sum from wrapping. From here pos walks pairs of a
        // 4-byte size and that many bytes.
        uint64_t pos = kHeader + keyBytes;
        for (uint32_t l = 0; l < levels; ++l) {
            if (length - pos < 4) KEL_THROW("KTX file %u ends before the size of level %u", f, l);
            const uint32_t imageSize = LittleU32(file + pos);
            pos += 4;
            if (imageSize > length - pos)
                KEL_THROW("KTX file %u level %u gives %u bytes, the file holds %llu more", f, l, imageSize,
                          static_cast<unsigned long long>(length - pos));
            // A later file may be longer than file 0, which sized the buffer, so its own length is
            // not enough of a bound.
            if (imageSize > bufferSize - filled)
                KEL_THROW("KTX file %u level %u runs past the texture's %llu bytes", f, l,
                          static_cast<unsigned long long>(bufferSize));
            // With no level bytes at all the vector may be empty and its data() null, which memcpy
            // must not get.
            if (imageSize != 0) std::memcpy(out.data.data() + filled, file + pos, imageSize);
            filled += imageSize;
            pos += imageSize;
        }
        at += length;
    }
    out.byteSize = static_cast<uint32_t>(bufferSize);
    out.levelCount = levels;
    out.width = width;
    out.height = height;
}

}  // namespace kel
