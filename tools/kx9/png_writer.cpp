// PNG chunks with their CRC-32, the pixel rows deflated by zlib.
#include "kx9/png_writer.h"

#include <zlib.h>

#include "kx9/peer_digests.h"

namespace kel::kx9peer {

namespace {

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
    PutU32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    PutBytes(out, reinterpret_cast<const uint8_t*>(type), 4);
    PutBytes(out, data);
    // The chunk CRC covers the type and the data, not the length.
    PutU32(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

Bytes EncodePngRgba(uint32_t width, uint32_t height, const Bytes& rgba) {
    if (width == 0 || height == 0 || rgba.size() != size_t(width) * height * 4)
        KEL_THROW("png: %u x %u pixels need %zu bytes, %zu given", width, height, size_t(width) * height * 4,
                  rgba.size());
    Bytes rows;
    rows.reserve(rgba.size() + height);
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back(0);  // filter type none
        PutBytes(rows, rgba.data() + size_t(y) * width * 4, size_t(width) * 4);
    }
    uLongf packedSize = compressBound(rows.size());
    Bytes packed(packedSize);
    if (compress(packed.data(), &packedSize, rows.data(), rows.size()) != Z_OK)
        KEL_THROW("png: deflate failed");
    packed.resize(packedSize);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    PutU32(header, width);
    PutU32(header, height);
    PutU8(header, 8);  // bit depth
    PutU8(header, 6);  // colour type RGBA
    PutU8(header, 0);
    PutU8(header, 0);
    PutU8(header, 0);
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", {});
    return out;
}

Bytes EncodeImageSet(const std::vector<std::vector<Bytes>>& images) {
    if (images.size() > 255) KEL_THROW("image set: %zu images, at most 255", images.size());
    Bytes out;
    PutU8(out, static_cast<uint32_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        if (images[i].empty() || images[i].size() > 255)
            KEL_THROW("image set: image %zu has %zu levels, 1 to 255 allowed", i, images[i].size());
        PutU8(out, static_cast<uint32_t>(images[i].size()));
        for (const Bytes& level : images[i]) {
            PutU32(out, static_cast<uint32_t>(level.size()));
            PutBytes(out, level);
        }
    }
    return out;
}

}  // namespace kel::kx9peer
