// The atlases' size record: nine values copied into each new atlas. The
// renderer picks one of its rows for the device and puts it in the texture
// cache, where every atlas made afterwards reads it.
#pragma once

#include <cstdint>

namespace kel {

struct AtlasParameters {
    uint32_t cellSize = 64;
    uint32_t cellsPerRow = 32;
    uint32_t marginUncompressed = 1;
    uint32_t marginCompressed = 1;
    uint32_t limitA[2] = {7, 7};  // uncompressed, compressed; counted in levels
    uint32_t limitB[2] = {1, 1};
    uint32_t skippedLevels = 0;

    // The nine values in this order: cell size, cells a row, the two margins,
    // the two pairs of level limits, the skipped levels.
    static AtlasParameters FromValues(const int32_t (&values)[9]) {
        AtlasParameters p;
        uint32_t* fields[9] = {&p.cellSize,         &p.cellsPerRow, &p.marginUncompressed,
                               &p.marginCompressed, &p.limitA[0],   &p.limitA[1],
                               &p.limitB[0],        &p.limitB[1],   &p.skippedLevels};
        for (int i = 0; i < 9; ++i) *fields[i] = static_cast<uint32_t>(values[i]);
        return p;
    }
};

}  // namespace kel
