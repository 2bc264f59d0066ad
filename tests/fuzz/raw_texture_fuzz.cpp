// Texture containers of raw RGBA chains from the cache: any bytes must give
// a pixel block that fits what was read, or fail cleanly; a flat block the
// upload accepts never asks for storage beyond the texels it holds. The first
// byte chooses a flat texture (bit 0 clear) or a cube map.
#include <cstddef>
#include <cstdint>

#include "asset/texture/texture_containers.h"
#include "core/diag/kel_exception.h"
#include "gl/textures/texture_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const kel::TextureKind kind = (data[0] & 1) ? kel::TextureKind::Cube : kel::TextureKind::Plain;
    kel::TexturePixels out;
    try {
        kel::ParseRawTexture(data + 1, size - 1, kind, out);
    } catch (const kel::KelException&) {
        return 0;
    }
    if (out.data.size() < out.byteSize || out.width > kel::kMaxTextureSide ||
        out.height > kel::kMaxTextureSide)
        __builtin_trap();
    if (kind == kel::TextureKind::Plain &&
        kel::FlatUploadProblem(out, kel::TextureFormat::RGBA8) == nullptr &&
        uint64_t{out.width} * out.height * 4 > out.data.size())
        __builtin_trap();
    return 0;
}
