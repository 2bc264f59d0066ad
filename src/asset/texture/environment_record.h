// The environment records the renderer keeps (a default one and an indexed
// array); the texture cache's cube-map lookup reads four of their fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

struct EnvironmentRecord {
    uint8_t inUse = 0;
    uint8_t suppress = 0;
    uint8_t hasCubeMap = 0;
    int32_t cubeMapId = -1;
    int32_t ids[3] = {-1, -1, -1};
    float scales[2] = {1.0f, 1.0f};
    const void* shared = nullptr;
    uint32_t rest[6] = {};

    // Default-initialises `count` records; `shared` is the object every
    // record points at until its owner fills it.
    static void InitArray(EnvironmentRecord* records, size_t count, const void* shared = nullptr);
};

// The renderer's records, read by the texture cache through its owner.
struct EnvironmentRecordSet {
    EnvironmentRecord defaultRecord;
    std::vector<EnvironmentRecord> records;
};

}  // namespace kel
