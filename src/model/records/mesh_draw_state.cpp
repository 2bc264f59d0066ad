// The draw-state block's copy and the default material record.
#include "model/records/mesh_draw_state.h"

namespace kel {

const MaterialRecord* DefaultMeshMaterialRecord() {
    static const MaterialRecord record{};
    return &record;
}

void MeshDrawState::CopyFrom(const MeshDrawState& other) {
    renderFlags = other.renderFlags;
    alphaMode = other.alphaMode;
    materialRecord = other.materialRecord;
    alphaCutoff = other.alphaCutoff;
    for (int32_t i = 0; i < kPassCount; ++i) requests[i] = other.requests[i];
    passMask = other.passMask;
    materialEntry = other.materialEntry;
}

}  // namespace kel
