// What one NPC instance changes of its definition's model: its own part
// list, per-part values, and replacement colours and materials. An empty list
// leaves the definition's in force; the key tells the builds apart in the
// NPC list's model caches.
#pragma once

#include <cstdint>
#include <vector>

#include "defs/types/models/model_build_params.h"

namespace kel {

struct NpcModelOverride {
    uint64_t key = 0;
    // The per-part values below are kept (one entry per part).
    bool hasTransforms = false;
    std::vector<int32_t> modelIds;
    std::vector<float> partValues;
    std::vector<Float3> partVectorsA;
    std::vector<Float3> partVectorsB;
    std::vector<uint16_t> recolourReplace;
    std::vector<uint16_t> retextureReplace;
};

}  // namespace kel
