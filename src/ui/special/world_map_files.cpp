// The world map's overview file and tile data, decoded from their bytes.
#include "ui/special/world_map_files.h"

#include <algorithm>
#include <cstring>

#include "cache/image/image.h"
#include "cache/image/png_decoder.h"
#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"

namespace kel {

// Reads a length-prefixed PNG, then 14-byte pattern records up to the end of the data, and files
// each pattern under the 64 x 64 square it falls in. `mapWidth` is the row length that the
// records' cell indices were counted with.
void DecodeWorldMapOverview(const uint8_t* data, size_t size, int32_t mapWidth, WorldMapOverview& out) {
    ByteBuffer in(size);
    if (size > 0) std::memcpy(in.Data(), data, size);
    const uint32_t length = in.ReadU32();
    // Checked before the length sizes a buffer and drives the copy, so a bad length throws instead
    // of reading beyond the input.
    if (length > in.Remaining()) KEL_THROW("world map overview: picture of %u bytes past the end", length);
    ByteBuffer png(length);
    if (length > 0) std::memcpy(png.Data(), in.Data() + in.Position(), length);
    in.SetPosition(in.Position() + length);
    Image image;
    // A picture that does not decode keeps the previous one.
    if (DecodePngRgba(image, png) && image.width > 0 && image.height > 0) {
        out.width = image.width;
        out.height = image.height;
        out.squaresX = image.width / 64;
        out.squaresZ = image.height / 64;
        out.pixels.assign(image.pixels, image.pixels + image.ByteCount());
    }
    // Runs even when the picture did not decode: patterns of an earlier call are dropped, and the
    // new ones are sorted by the kept square counts. With no squares at all, every record below is
    // read and discarded.
    out.patterns.assign(static_cast<size_t>(std::max(0, out.squaresX * out.squaresZ)), {});
    while (in.Remaining() > 0) {
        const uint32_t index = in.ReadU32();
        const uint32_t a = in.ReadU32(), b = in.ReadU32();
        const uint8_t blend = in.ReadU8(), pattern = in.ReadU8();
        // Tested only after the whole record is read, so the loop still advances; it also keeps
        // zero out of the divisions below.
        if (mapWidth <= 0) continue;
        // The index runs row by row. With mapWidth 128, index 8330 gives x 10, z 65: square (0,
        // 1), and (10, 1) within it.
        const uint32_t x = index % static_cast<uint32_t>(mapWidth),
                       z = index / static_cast<uint32_t>(mapWidth);
        const uint32_t sx = x / 64, sz = z / 64;
        if (sx >= static_cast<uint32_t>(out.squaresX) || sz >= static_cast<uint32_t>(out.squaresZ)) continue;
        WorldMapPattern p;
        p.x = static_cast<uint8_t>(x % 64);
        p.z = static_cast<uint8_t>(z % 64);
        // 0xAARRGGBB kept as R, G, B, A.
        const uint8_t ca[4] = {uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), uint8_t(a >> 24)};
        const uint8_t cb[4] = {uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b), uint8_t(b >> 24)};
        std::memcpy(p.colourA, ca, 4);
        std::memcpy(p.colourB, cb, 4);
        p.blend = blend != 0;
        p.pattern = pattern;
        out.patterns[sz * static_cast<uint32_t>(out.squaresX) + sx].push_back(p);
    }
}

namespace {

// Reads one tile's variable-length record and keeps only its objects. Everything else must still
// be consumed exactly, since the next tile starts where this one stops.
void DecodeTileObjects(ByteBuffer& in, int32_t x, int32_t z, std::vector<WorldMapObject>& objects) {
    const uint8_t f = in.ReadU8();
    if (f & 1) {
        // Bits 1 and 2 hold the level count less one: 0x13 means two levels, each with an object
        // list (0x10) and without the 0x08 part.
        const int32_t levels = ((f >> 1) & 3) + 1;
        for (int32_t level = 0; level < levels; ++level) {
            if (in.ReadU8() & 0x80) in.ReadU8();
            if (f & 8) {
                in.ReadSignedSmart();
                in.ReadU8();
            }
            if (f & 0x10) {
                const uint8_t count = in.ReadU8();
                for (uint8_t i = 0; i < count; ++i) {
                    WorldMapObject o;
                    o.level = level;
                    o.x = x;
                    o.z = z;
                    o.id = in.ReadBigSmart();
                    o.shape = static_cast<int8_t>(in.ReadU8());
                    objects.push_back(o);
                }
            }
        }
        return;
    }
    // 250 has bit 1 set, so without this return it would consume a value that is not there.
    // Further down, 252 reads one value and 254 reads both.
    if (f == 248 || f == 250) return;
    if (f > 251) in.ReadSmart();
    if (f & 2) in.ReadSignedSmart();
}

}  // namespace

// Fills the cell flags and appends objects, both relative to the origin. If reading throws, what
// was decoded so far stays in the two vectors.
void DecodeWorldMapTiles(const uint8_t* data, size_t size, int32_t originX, int32_t originZ, int32_t cellsX,
                         int32_t cellsZ, std::vector<uint8_t>& cellFlags,
                         std::vector<WorldMapObject>& objects) {
    ByteBuffer in(size);
    if (size > 0) std::memcpy(in.Data(), data, size);
    try {
        // Two counted lists are read only to get past them.
        for (int list = 0; list < 2; ++list) {
            const uint8_t n = in.ReadU8();
            for (uint8_t i = 0; i < n; ++i) in.ReadSmart();
        }
        auto setFlag = [&](int32_t column, int32_t row, bool on) {
            // Flags outside the grid are ignored, but objects are appended whatever their tile,
            // even at negative coordinates.
            if (column < 0 || row < 0 || column >= cellsX || row >= cellsZ) return;
            const size_t i = size_t(row) * size_t(cellsX) + size_t(column);
            if (i < cellFlags.size()) cellFlags[i] = on ? 1 : 0;
        };
        while (in.Remaining() > 0) {
            const uint8_t kind = in.ReadU8();
            const int32_t sx = in.ReadU8(), sz = in.ReadU8();
            if (kind != 0) {
                const int32_t cx = in.ReadU8(), cz = in.ReadU8();
                const uint8_t flag = in.ReadU8();
                // With originX 3136, sx 50 and cx 3 give column 400 + 3 - 392 = 11, whose tiles
                // start at x 88.
                setFlag(sx * 8 + cx - originX / 8, sz * 8 + cz - originZ / 8, flag != 0);
                for (int32_t dx = 0; dx < 8; ++dx)
                    for (int32_t dz = 0; dz < 8; ++dz)
                        DecodeTileObjects(in, sx * 64 + cx * 8 + dx - originX,
                                          sz * 64 + cz * 8 + dz - originZ, objects);
            } else {
                // One byte per column, one bit per row: 0x08 in flags[2] marks column 2, row 3 of
                // the square.
                uint8_t flags[8];
                for (uint8_t& b : flags) b = in.ReadU8();
                for (int32_t c = 0; c < 8; ++c)
                    for (int32_t r = 0; r < 8; ++r)
                        setFlag(sx * 8 + c - originX / 8, sz * 8 + r - originZ / 8, (flags[c] >> r) & 1);
                // Tiles are stored column by column, so x must stay the outer loop.
                for (int32_t dx = 0; dx < 64; ++dx)
                    for (int32_t dz = 0; dz < 64; ++dz)
                        DecodeTileObjects(in, sx * 64 + dx - originX, sz * 64 + dz - originZ, objects);
            }
        }
    } catch (const KelException& error) {
        KEL_THROW("world map tile data: ends at offset %llu: %s",
                  static_cast<unsigned long long>(in.Position()), error.Message());
    }
}

}  // namespace kel
