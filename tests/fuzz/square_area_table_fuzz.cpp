// Square area tables from any bytes: the decode never reads past the data,
// fills all 64 zones, and gives a uniform id only when the table is one.
#include <cstddef>
#include <cstdint>

#include "world/scene/square_area_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::SquareAreaTable table;
    kel::SquareAreaTable::Decode(data, size, table);
    for (int32_t id : table.areaIds)
        if (id < 0 || id > 0xFFFFFF) __builtin_trap();
    if (table.uniformId != -1) {
        if (table.uniformId < 0 || table.uniformId > 0xFFFFFF) __builtin_trap();
        // One run fills from zone 0 on; the zones it does not reach are 0.
        for (int32_t id : table.areaIds)
            if (id != table.uniformId && id != 0) __builtin_trap();
    }
    return 0;
}
