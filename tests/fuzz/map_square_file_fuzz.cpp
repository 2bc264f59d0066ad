// Map-square terrain files from outside: the reader and the id scan over any
// bytes. A damaged file must throw, never read past its end or index a level
// grid that does not exist.
#include <cstddef>
#include <cstdint>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "world/scene/map_square_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer buffer(size);
    if (size > 0) buffer.WriteBytes(data, size);
    kel::SquareTileData tiles;
    bool read = true;
    try {
        kel::ReadTileFile(buffer, tiles, 1);
    } catch (const kel::KelException&) {
        read = false;
    }
    kel::MapSquareFileIds ids;
    try {
        kel::ScanTileFileIds(buffer, ids, 1);
        // The scan walks the same layout: it may not accept what the reader refused.
        if (!read) __builtin_trap();
    } catch (const kel::KelException&) {
        if (read) __builtin_trap();
    }
    return 0;
}
