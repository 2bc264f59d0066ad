// The header test reads the signature and the IHDR chunk's first fields only;
// everything past them is libpng's to check.
#include "asset/image/web_image_decoder.h"

#include <cstring>

#include "cache/image/image.h"
#include "cache/image/png_decoder.h"
#include "core/text/byte_buffer.h"

namespace kel {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t ReadBigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

bool DecodeWebImage(const uint8_t* bytes, uint64_t size, Image& out) {
    out.Clear();
    // Signature, IHDR length and type, then width and height.
    if (size < 24 || size > kWebImageMaxBytes || std::memcmp(bytes, kPngSignature, 8) != 0 ||
        std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t width = ReadBigEndian32(bytes + 16);
    const uint32_t height = ReadBigEndian32(bytes + 20);
    if (width == 0 || height == 0 || width > uint32_t(kWebImageMaxSide) || height > uint32_t(kWebImageMaxSide))
        return false;
    ByteBuffer in(size);
    in.WriteBytes(bytes, size);
    in.SetPosition(0);
    if (!DecodePngRgba(out, in)) return false;
    if (out.width <= 0 || out.height <= 0) {
        out.Clear();
        return false;
    }
    return true;
}

}  // namespace kel
