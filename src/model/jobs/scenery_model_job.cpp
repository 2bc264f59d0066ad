// The scenery model job's run: first-fit grouping of the square's objects
// and the standalone copies. The merged models are made by Build, in
// scenery_model_build.cpp.
#include "model/jobs/scenery_model_job.h"

#include <atomic>

#include "core/math/matrix4.h"
#include "model/edit/ground_tilt.h"
#include "model/edit/terrain_height_field.h"
#include "model/jobs/scenery_build_result.h"
#include "model/jobs/scenery_placement_steps.h"
#include "model/jobs/scenery_resource_state.h"
#include "model/model.h"

namespace kel {
namespace {

// Release on the store and acquire on the load let a worker see whatever was written before the
// function was installed.
std::atomic<SceneryShapeOffsetFn> installedShapeOffset{nullptr};

// Counts the first index list of each mesh; billboards do not count towards a group's limit.
uint32_t IndexCount(const Model& model) {
    uint32_t n = 0;
    for (const ModelMeshPtr& mesh : model.meshes)
        n += static_cast<uint32_t>(mesh->Geometry().indexLists[0].Size());
    return n;
}

// A set key of -1 on either side matches everything: a group with key 7 takes objects with 7 or -1
// and refuses 9. The index sum is widened to 64 bits so that it cannot wrap, and it must stay
// below the limit, not reach it.
bool Joins(const SceneryMergeGroup& g, int32_t setKey, const SceneryInstance& p, uint32_t indices) {
    return g.members.size() < SceneryMergeGroup::kMaxMembers &&
           (setKey == -1 || g.setKey == -1 || g.setKey == setKey) && g.mergeKeyA == p.mergeKeyA &&
           g.mergeKeyB == p.mergeKeyB && uint64_t{g.indexTotal} + indices < SceneryMergeGroup::kMaxIndices;
}

void AppendAmbient(std::vector<SceneryAmbientSound>& sounds, const SceneryInstance& p) {
    if (!p.ambient.Kept()) return;
    // Works on a copy, so the instance's own ambient data stays unchanged.
    SceneryAmbientSound s = p.ambient;
    // The list's delay bounds and byte come only with a list.
    if (s.soundIds.empty()) {
        s.listValues[0] = s.listValues[1] = 0;
        s.listByte = 0;
    }
    // The sound sits at the centre of the footprint: tile 3 with a width of 1024 gives 3 * 512 +
    // 512 = 2048.
    s.position[0] = static_cast<float>(p.absoluteTileX * 512 + p.footprintWidth / 2);
    s.position[1] = 0.0f;
    s.position[2] = static_cast<float>(p.absoluteTileZ * 512 + p.footprintDepth / 2);
    s.level = p.level;
    sounds.push_back(std::move(s));
}

}  // namespace

void InstallSceneryShapeOffset(SceneryShapeOffsetFn fn) {
    installedShapeOffset.store(fn, std::memory_order_release);
}

void SceneryShapeOffset(float& angle, int32_t& dx, int32_t& dz, const SceneryInstance& p) {
    // The defaults are written first, so they stand when no function is installed or when it
    // leaves a value alone.
    angle = static_cast<float>(p.rotation) * 1.5707964f;
    dx = 0;
    dz = 0;
    // The pointer is loaded once into a local, so the function tested is also the one called, even
    // if another is installed in between.
    if (SceneryShapeOffsetFn fn = installedShapeOffset.load(std::memory_order_acquire))
        fn(angle, dx, dz, p.shape, p.rotation, p.wallOffset, p.wallOffsetFlag, p.scale);
}

const TerrainHeightField& HeightsOrNone(const std::shared_ptr<const TerrainHeightField>& field) {
    class NoHeights final : public TerrainHeightField {
    public:
        int32_t SampleRotated(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) const override {
            return kNoTerrainHeight;
        }
    };
    static const NoHeights none;
    return field ? *field : none;
}

bool FitsTerrain(const SceneryInstance& p) {
    // One of the two fields is enough; HeightsOrNone fills in for the absent one.
    return p.skipTerrainFit == 0 && p.terrainFitMode != 0 && (p.heightsA || p.heightsB);
}

void TiltOfParameter(Matrix4& out, const SceneryInstance& p, uint8_t rotation) {
    // Four bytes are unpacked from the lowest up, the first two times 16 and the last two times 4:
    // 0x02030405 gives 80, 64, 12 and 8.
    const uint32_t u = p.terrainFitParameter;
    TiltToGroundSlope(out, static_cast<int32_t>((u & 0xFF) * 16),
                      static_cast<int32_t>(((u >> 8) & 0xFF) * 16),
                      static_cast<int32_t>(((u >> 16) & 0xFF) * 4), static_cast<int32_t>((u >> 24) * 4),
                      rotation, HeightsOrNone(p.heightsA), p.positionY);
}

// Batches with an id other than the copy's keep it. The copy's own id is replaced only after the
// loops, because they compare against the old one.
void TagWithPlacement(Model& copy, uint32_t code, uint32_t key) {
    const int32_t c = static_cast<int32_t>(code);
    for (ModelMeshPtr& mesh : copy.meshes)
        for (DrawBatch& batch : mesh->drawBatches)
            if (batch.modelId == copy.modelId) batch.modelId = c;
    for (BillboardMeshPtr& billboard : copy.billboards)
        for (DrawBatch& batch : billboard->drawBatches)
            if (batch.modelId == copy.modelId) batch.modelId = c;
    for (SharedRef<ModelEmitter>& e : copy.triangleEmitters) e->modelId = code;
    for (SharedRef<ModelEmitter>& e : copy.pointEmitters) e->modelId = code;
    copy.modelId = c;
    copy.sceneryKey = static_cast<int32_t>(key);
}

// Run this after the last change to positions, as both callers do, or the quantisation would
// describe older vertices.
void QuantiseAll(Model& model) {
    for (ModelMeshPtr& mesh : model.meshes) mesh->Geometry().ComputePositionQuantisation();
}

LoadStatus SceneryModelJob::Run(void*) {
    if (!Input()) {
        SetResult(SharedRef<void>());
        return LoadStatus::kReady;
    }
    SceneryResourceState& request = *static_cast<SceneryResourceState*>(Input().Get());
    std::lock_guard<std::mutex> hold(request.mutex);
    SharedRef<SceneryBuildResult> result = MakePooledShared<SceneryBuildResultPool>();
    std::vector<SceneryInstance*> standalone;
    // The groups and the standalone list store pointers into this vector, so it must not grow or
    // shrink while they are in use.
    for (SceneryInstance& p : request.instances) {
        SceneryModelEntry& entry = request.EntryFor(p.ModelKey());
        // An object without its model fails the square; the entry the lookup
        // made stays, as the request's other users expect of the map.
        if (!entry.model) return LoadStatus::kFailed;
        const int32_t setKey = entry.singleSet ? entry.setKey : -1;
        const uint32_t n = IndexCount(*entry.model);
        p.merged = 1;
        // An animated object, or one whose model has several texture sets, stays out of the groups
        // and is copied after Build. The cleared flag also changes its placement code.
        if (p.animated || entry.severalSets) {
            p.merged = 0;
            standalone.push_back(&p);
            continue;
        }
        SceneryMergeGroup* taker = nullptr;
        // The groups are tried in the order they were made and the first that fits wins, so the
        // order of the instances decides the grouping.
        for (SceneryMergeGroup& g : result->groups)
            if (Joins(g, setKey, p, n)) {
                taker = &g;
                break;
            }
        // The index limit is tested only when joining, so an object too large for any existing
        // group still gets one of its own.
        if (taker == nullptr) {
            taker = &result->groups.emplace_back();
            taker->setKey = setKey;
            taker->mergeKeyA = p.mergeKeyA;
            taker->mergeKeyB = p.mergeKeyB;
        } else if (taker->setKey == -1) {
            // A group opened with -1 takes on the first real key that joins it, and from then on
            // refuses other real keys.
            taker->setKey = setKey;
        }
        taker->indexTotal += n;
        taker->members.push_back(&p);
        AppendAmbient(taker->ambientSounds, p);
    }
    Build(request, *result);
    for (SceneryInstance* p : standalone) PrepareStandalone(request, *p, *result);
    SetResult(SharedRef<void>(result));
    return LoadStatus::kReady;
}

// Unlike PlaceMember, this bakes in no scale, turn or position; those values go into the placement
// record beside the copy.
void SceneryModelJob::PrepareStandalone(const SceneryResourceState& request, SceneryInstance& p,
                                        SceneryBuildResult& result) {
    const SceneryModelEntry* found = request.Find(p.ModelKey());
    if (found == nullptr || !found->model) return;
    SharedRef<Model> copy = ModelPool::AcquireCopy(*found->model, 1);
    if (!copy) return;
    Model& m = *copy;
    TagWithPlacement(m, p.PlacementCode(false), p.ModelKey());
    if (FitsTerrain(p)) {
        if (p.terrainFitMode == 3) {
            // The tilt gets the real rotation here, because the copy's vertices are unturned, and
            // it is kept in the model's matrices instead of being applied to the meshes.
            TiltOfParameter(m.matrixC, p, p.rotation);
            Matrix4Multiply(m.matrixA, m.matrixC, m.matrixB);
        } else {
            m.ComputeBounds();
            m.FitToTerrain(p.terrainFitMode, static_cast<int32_t>(p.terrainFitParameter), p.footprintWidth,
                           p.footprintDepth, p.rotation, HeightsOrNone(p.heightsA), HeightsOrNone(p.heightsB),
                           p.positionY);
        }
    }
    // The copy is still in its unturned frame, so an odd turn swaps the tiles.
    uint8_t wide = static_cast<uint8_t>(p.footprintWidth / 512);
    uint8_t deep = static_cast<uint8_t>(p.footprintDepth / 512);
    // With rotation 1, a footprint of 1024 by 512 becomes 1 tile wide and 2 deep for the lighting.
    // The placement record below keeps the unswapped 2 by 1.
    if (p.rotation == 1 || p.rotation == 3) std::swap(wide, deep);
    m.TileLocalLighting(p.renderLevel, p.originTileX, p.originTileZ,
                        static_cast<uint8_t>(p.originTileX + p.tileX),
                        static_cast<uint8_t>(p.originTileZ + p.tileZ), wide, deep);
    m.SetMeshDirtyFlag(1);
    m.ComputeBounds();
    QuantiseAll(m);

    SceneryStandalonePlacement& s = result.standalone.emplace_back();
    s.level = p.level;
    s.roofLevel = p.roofLevel;
    s.locId = p.locId;
    s.mergeKeyB = p.mergeKeyB;
    s.shape = p.shape;
    s.rotation = p.rotation;
    for (int i = 0; i < 4; ++i) {
        s.rotationQuaternion[i] = p.rotationQuaternion[i];
        s.translation[i] = p.translation[i];
        s.scale[i] = p.scale[i];
    }
    s.variantBit = p.variantBit;
    s.wallOffset = p.wallOffset;
    s.wallOffsetFlag = p.wallOffsetFlag;
    s.absoluteTileX = p.absoluteTileX;
    s.absoluteTileZ = p.absoluteTileZ;
    s.tilesWide = p.footprintWidth / 512;
    s.tilesDeep = p.footprintDepth / 512;
    s.objectByte = p.objectByte;
    s.model = std::move(copy);
}

SharedRef<AssetJob> MakeSceneryModelDecodeJob() {
    return MakePooledShared<SceneryModelJobPool>();
}

}  // namespace kel
