// Building the per-part poses of a multi-part model.
#include "model/anim/pose_set.h"

#include <algorithm>

#include "asset/asset_resources.h"
#include "model/model.h"

namespace kel {

// Splits a whole model's pose into one pose per part and hands the finished set to its owner.
// BuildStep turns untyped handles into models and calls Build, which walks the parts with a
// running bone total and lets each pose copy its own stretch of the source. The built mark is set
// last, and Poll accepts a product by that mark.
uint32_t PartBoneCount(const Model& part) {
    uint64_t bones = 0;
    for (const ModelMeshPtr& mesh : part.meshes) {
        if (!mesh || !mesh->geometry) continue;
        const MeshGeometry& geometry = mesh->Geometry();
        // The highest key decides, not the number of groups: keys 0, 2 and 7 give 8 bones.
        for (auto it = geometry.groupVertices.begin(); it != geometry.groupVertices.end(); ++it)
            bones = std::max<uint64_t>(bones, uint64_t{it->key} + 1);
    }
    return static_cast<uint32_t>(bones);
}

uint8_t Pose::InitForPart(const Model* part, uint32_t end, const Pose* source) {
    const uint32_t bones = part != nullptr ? PartBoneCount(*part) : 0;
    Release();
    if (bones == 0) return 0;
    // After the Release above this allocates afresh and fills in identity, which is what bones
    // beyond the source keep.
    Reserve(bones, 0, 0);
    // A part that names more bones than its count starts at bone 0.
    const uint32_t first = end >= bones ? end - bones : 0;
    // With counts 5 and 4, the second part ends at 9; if it names 4 bones, it copies source bones
    // 5 to 8.
    if (source != nullptr)
        for (uint32_t i = 0; i < bones; ++i)
            if (first + i < source->boneCount) matrices[i] = source->matrices[first + i];
    return 1;
}

void PoseSet::Build(PoseSet& set, std::span<const SharedRef<Model>> parts, std::span<const uint32_t> counts,
                    const Pose* source, const SharedRef<void>& base) {
    set.poses.clear();
    set.partCounts.assign(counts.begin(), counts.end());
    set.flags = 0;
    uint64_t running = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        // A part without a count of its own ends at the same total as the part before it.
        if (i < counts.size()) running += counts[i];
        SharedRef<Pose> pose = MakeShared<Pose>();
        const uint8_t flag = pose->InitForPart(parts[i].Get(), static_cast<uint32_t>(running), source);
        set.flags |= flag;
        if (flag != 0) set.hasBase = base ? 1 : 0;
        set.poses.push_back(std::move(pose));
    }
    // Counts beyond the parts still add to the total.
    for (size_t i = parts.size(); i < counts.size(); ++i) running += counts[i];
    set.total = static_cast<int32_t>(running);
    set.base = base;
    set.built = 1;
}

bool PoseSetHandle::Poll() {
    if (pending) {
        if (pending->Cancelled()) {
            value.Reset();
            pending.Reset();
            return false;
        }
        // Until the build is done, a set received earlier stays in use.
        if (pending->State() != kAssetDone) return static_cast<bool>(value);
        SharedRef<PoseSet> built = AssetRefCast<PoseSet>(pending->Product());
        if (built && built->built != 0) value = std::move(built);
        pending.Reset();
    }
    return static_cast<bool>(value);
}

void PoseSet::BuildStep(const SharedRef<void>& set, std::span<const SharedRef<void>> parts,
                        std::span<const uint32_t> counts, const SharedRef<void>& source,
                        const SharedRef<void>& base) {
    auto* target = static_cast<PoseSet*>(set.Get());
    if (target == nullptr) return;
    std::vector<SharedRef<Model>> models;
    models.reserve(parts.size());
    for (const SharedRef<void>& part : parts) {
        ControlBlock* block = part.Block();
        // Adopt takes over a reference without adding one, so it's added here; otherwise the
        // temporary list would release references that the request still holds.
        if (block != nullptr) block->AddRef();
        models.push_back(SharedRef<Model>::Adopt(block, static_cast<Model*>(part.Get())));
    }
    Build(*target, models, counts, static_cast<const Pose*>(source.Get()), base);
}

}  // namespace kel
