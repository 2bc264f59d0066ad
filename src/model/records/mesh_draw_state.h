// The draw-state block of a mesh or billboard: what drawing reads, on top of
// the pipeline's seven per-pass program requests. A mesh pass record is the
// pipeline's `ProgramRequest` (requested features, effective features, the
// program's record); there is one kind of it, used under both names.
#pragma once

#include <cstdint>

#include "asset/texture/texture_atlas_set.h"
#include "core/memory/shared_ref.h"
#include "render/material_records.h"
#include "render/pass_draw_states.h"
#include "render/program_request.h"
#include "model/records/alpha_mode.h"

namespace kel {

using MeshPassRecord = ProgramRequest;

// Render flag bits of a mesh.
constexpr uint64_t kMeshFlagDefault = 1u << 7;   // set at construction
constexpr uint64_t kMeshFlagCpuOnly = 1u << 10;  // body had format flag 0x10
constexpr uint64_t kMeshFlagFeature46 = 1u << 11;

// The material record meshes point at until a material is applied.
const MaterialRecord* DefaultMeshMaterialRecord();

// Main thread once the model is handed over; the building thread before.
class MeshDrawState : public PassDrawStates {
public:
    MeshDrawState() = default;
    ~MeshDrawState() override = default;

    // Copies every field, adding a reference to each program and to the
    // material entry.
    void CopyFrom(const MeshDrawState& other);

    uint64_t renderFlags = kMeshFlagDefault;
    const AlphaMode* alphaMode = &AlphaMode::Opaque;
    const MaterialRecord* materialRecord = DefaultMeshMaterialRecord();
    uint8_t alphaCutoff = 0;
    // requests[0..6] of the base are the pass records.
    uint32_t passMask = 0;
    SharedRef<TextureSet> materialEntry;
};

// The billboard's block: the same layout, its own kind.
class BillboardDrawState : public MeshDrawState {
public:
    BillboardDrawState() = default;
    ~BillboardDrawState() override = default;
};

}  // namespace kel
