// The merged models of a square's scenery groups: every member's copy is
// turned, fitted and moved into the square's frame before it joins the merge
// plan, so one model draws the whole group. The source models are shared
// with other builds and are only ever copied.
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "core/math/matrix4.h"
#include "core/math/quaternion.h"
#include "model/jobs/scenery_build_result.h"
#include "model/jobs/scenery_model_job.h"
#include "model/jobs/scenery_placement_steps.h"
#include "model/jobs/scenery_resource_state.h"
#include "model/merge/mesh_merge_plan.h"
#include "model/model.h"

namespace kel {
namespace {

// Each target mesh reserved once for its bucket's totals, then its members appended.
void CompleteBuckets(MeshMergePlan& plan) {
    // Both loops work the same way: with a seed mesh present, storage grows to the bucket's totals
    // first, so that appending many members does not reallocate again and again.
    for (MeshMergeBucket& b : plan.meshBuckets) {
        if (b.seed == nullptr) continue;
        MeshGeometry& g = b.seed->Geometry();
        for (Vector<uint16_t>& list : g.indexLists)
            if (list.Capacity() < b.indexTotal) list.Reserve(b.indexTotal);
        // Three indices make one face, so a total of 300 indices needs room for 100 colours and
        // 100 alphas.
        if (g.faceColours.Capacity() < b.indexTotal / 3) g.faceColours.Reserve(b.indexTotal / 3);
        if (g.faceAlpha.Capacity() < b.indexTotal / 3) g.faceAlpha.Reserve(b.indexTotal / 3);
        if (g.attributes.Capacity() < b.vertexTotal) g.attributes.Reserve(b.vertexTotal);
        if (g.positions.Capacity() < b.vertexTotal) g.positions.Reserve(b.vertexTotal);
        for (const ModelMesh* member : b.members) b.seed->MergeFrom(*member, b.keepGroups != 0);
        b.Reset();
    }
    for (MeshMergeBucket& b : plan.billboardBuckets) {
        if (b.billboardSeed == nullptr) continue;
        BillboardGeometry& g = b.billboardSeed->Geometry();
        if (g.indices.Capacity() < b.indexTotal) g.indices.Reserve(b.indexTotal);
        // A billboard quad takes six indices: a total of 60 makes 10 quads.
        if (g.quadColours.Capacity() < b.indexTotal / 6) g.quadColours.Reserve(b.indexTotal / 6);
        if (g.quadAlpha.Capacity() < b.indexTotal / 6) g.quadAlpha.Reserve(b.indexTotal / 6);
        if (g.vertices.Capacity() < b.vertexTotal) g.vertices.Reserve(b.vertexTotal);
        for (const BillboardMesh* member : b.billboardMembers)
            b.billboardSeed->MergeFrom(*member, b.keepGroups != 0);
        b.Reset();
    }
}

// Positions match by exact float comparison, with no tolerance: two vertices that differ by a
// rounding step count as separate points.
struct PositionKey {
    float x, y, z;
    bool operator==(const PositionKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
// Each coordinate is multiplied before it is truncated, so fractions still spread the hash: (0.5,
// 0, 0) gives 36928048. Both 0 and -0 give 0, which keeps keys that compare equal on the same
// hash.
struct PositionKeyHash {
    size_t operator()(const PositionKey& k) const {
        const auto scaled = [](float v, float f) { return static_cast<int64_t>(v * f); };
        return static_cast<size_t>(scaled(k.x, 73856096.0f) ^ scaled(k.y, 19349652.0f) ^
                                   scaled(k.z, 83492792.0f));
    }
};
// Holds the plain sum while vertices are gathered, then the unit normal once SmoothMergedNormals
// has scaled it in place.
struct NormalSum {
    uint32_t count = 0;
    float n[3] = {0.0f, 0.0f, 0.0f};
};

// The same test guards the gathering and the writing pass, so a mesh that adds nothing to the sums
// is not changed by them either.
bool Smoothed(const ModelMesh& mesh) {
    const MeshGeometry& g = mesh.Geometry();
    return g.smoothNormals != 0 && g.cpuOnly == 0;
}

}  // namespace

// Vertices that meet at one position across the group's members share one
// averaged normal, so seams between neighbouring objects do not show; flat
// faces keep theirs.
void SmoothMergedNormals(Model& model) {
    // Works in three passes: sum, normalise, write back. The sums must be complete over every mesh
    // before the first write, because normals are read from and written to the same attributes.
    std::unordered_map<PositionKey, NormalSum, PositionKeyHash> sums;
    for (const ModelMeshPtr& mesh : model.meshes) {
        if (!Smoothed(*mesh)) continue;
        const MeshGeometry& g = mesh->Geometry();
        for (size_t v = 0; v < g.positions.Size() && v < g.attributes.Size(); ++v) {
            NormalSum& s = sums[{g.positions[v].x, g.positions[v].y, g.positions[v].z}];
            ++s.count;
            // The factor is 1/127, so a stored byte of 127 counts as about 1.0.
            for (int i = 0; i < 3; ++i)
                s.n[i] += static_cast<float>(g.attributes[v].normal[i]) * 0.007874016f;
        }
    }
    for (auto& [key, s] : sums) {
        if (s.count <= 1) continue;
        const float l = s.n[0] * s.n[0] + s.n[1] * s.n[1] + s.n[2] * s.n[2];
        // Opposite normals can cancel out, such as 127 and -127 on one axis. The sum then stays
        // zero, which avoids a division by zero and tells the last pass to leave those vertices
        // alone.
        if (l == 0.0f) continue;
        float r = 1.0f / std::sqrt(l);
        // One Newton step refines the reciprocal root. With l = 4 and r = 0.5 the factor is (3 -
        // 1) * 0.5 = 1, so an exact root stays as it is.
        r = r * (3.0f - l * r * r) * 0.5f;
        for (float& c : s.n) c *= r;
    }
    for (const ModelMeshPtr& mesh : model.meshes) {
        if (!Smoothed(*mesh)) continue;
        MeshGeometry& g = mesh->Geometry();
        // Flat triangles are found before any normal of this mesh is written, since smoothed
        // corners would upset the comparison. The mark is per vertex: one shared by a flat and a
        // curved triangle keeps its normal too.
        std::vector<uint8_t> flat(g.attributes.Size(), 0);
        const Vector<uint16_t>& list = g.indexLists[0];
        for (size_t t = 0; t + 2 < list.Size(); t += 3) {
            const uint16_t a = list[t], b = list[t + 1], c = list[t + 2];
            if (a >= flat.size() || b >= flat.size() || c >= flat.size()) continue;
            const int8_t* na = g.attributes[a].normal;
            if (std::memcmp(na, g.attributes[b].normal, 3) == 0 &&
                std::memcmp(na, g.attributes[c].normal, 3) == 0)
                flat[a] = flat[b] = flat[c] = 1;
        }
        for (size_t v = 0; v < g.positions.Size() && v < g.attributes.Size(); ++v) {
            if (flat[v]) continue;
            auto found = sums.find({g.positions[v].x, g.positions[v].y, g.positions[v].z});
            if (found == sums.end() || found->second.count < 2) continue;
            const float* n = found->second.n;
            if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) continue;
            // The cast cuts towards zero: 0.6 * 127 = 76.2 is stored as 76.
            for (int i = 0; i < 3; ++i)
                g.attributes[v].normal[i] = static_cast<int8_t>(static_cast<int32_t>(n[i] * 127.0f));
        }
    }
}

namespace {

// One member's copy in the square's frame, or empty when it is skipped.
SharedRef<Model> PlaceMember(const SceneryResourceState& request, SceneryInstance& p, float placed[3]) {
    // An empty return makes Build pass over the member, although Run has already counted its
    // indices in the group's total.
    if (p.flag1 && p.ambient.None()) return {};
    const SceneryModelEntry* found = request.Find(p.ModelKey());
    if (found == nullptr || !found->model) return {};
    SharedRef<Model> copy = ModelPool::AcquireCopy(*found->model, 1);
    if (!copy) return {};
    Model& m = *copy;
    TagWithPlacement(m, p.PlacementCode(p.merged != 0), p.ModelKey());
    // The order matters: scale, turn, ground fit, shape offset, the placement's own quaternion,
    // then the move. Scaling and turning act about the model's origin, so an earlier move would be
    // scaled or swung round as well.
    m.Scale(p.scale[0], p.scale[1], p.scale[2]);

    float angle = 0.0f;
    int32_t dx = 0, dz = 0;
    SceneryShapeOffset(angle, dx, dz, p);
    // Exact comparison works here because SceneryShapeOffset starts from this same expression; an
    // angle the installed function leaves alone takes the quarter-turn path below.
    if (angle != static_cast<float>(p.rotation) * 1.5707964f) {
        // The diagonal shapes carry an extra eighth of a turn.
        const Quaternion turn{0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)};
        m.ApplyTransform(turn);
    } else if (p.rotation != 0) {
        for (ModelMeshPtr& mesh : m.meshes) mesh->RotateQuarterTurns(p.rotation, true);
        for (BillboardMeshPtr& billboard : m.billboards) billboard->RotateQuarterTurns(p.rotation, false);
        for (SharedRef<ModelEmitter>& e : m.triangleEmitters) e->RotateQuarterTurns(p.rotation, false);
        for (SharedRef<ModelEmitter>& e : m.pointEmitters) e->RotateQuarterTurns(p.rotation, false);
    }
    if (FitsTerrain(p)) {
        if (p.terrainFitMode == 3) {
            Matrix4 tilt;
            TiltOfParameter(tilt, p, 0);  // the copy is turned already
            for (ModelMeshPtr& mesh : m.meshes) mesh->ApplyMatrix(tilt);
            for (BillboardMeshPtr& billboard : m.billboards) billboard->ApplyMatrix(tilt);
            for (SharedRef<ModelEmitter>& e : m.triangleEmitters) e->ApplyMatrix(tilt);
            for (SharedRef<ModelEmitter>& e : m.pointEmitters) e->ApplyMatrix(tilt);
        } else {
            // Scaling and turning have changed the copy, so its bounds are renewed before the fit.
            // The rotation passed is 0 because the turn is already in the vertices.
            m.ComputeBounds();
            m.FitToTerrain(p.terrainFitMode, static_cast<int32_t>(p.terrainFitParameter), p.footprintWidth,
                           p.footprintDepth, 0, HeightsOrNone(p.heightsA), HeightsOrNone(p.heightsB),
                           p.positionY);
        }
    }
    m.Translate(static_cast<float>(dx), 0.0f, static_cast<float>(dz));
    const Quaternion q{p.rotationQuaternion[0], p.rotationQuaternion[1], p.rotationQuaternion[2],
                       p.rotationQuaternion[3]};
    // Applied after the shape offset, so this rotation swings the offset round too.
    m.ApplyTransform(q);
    placed[0] = static_cast<float>(p.positionX) + p.translation[0];
    placed[1] = static_cast<float>(p.positionY) + static_cast<float>(p.modelOffsetY) + p.translation[1];
    placed[2] = static_cast<float>(p.positionZ) + p.translation[2];
    m.Translate(placed[0], placed[1], placed[2]);
    // A tile is 512 units, so a footprint of 1024 covers 2 tiles. The sizes need no swap on odd
    // turns, unlike in PrepareStandalone, because this copy is already turned.
    m.TileLocalLighting(
        p.renderLevel, p.originTileX, p.originTileZ, static_cast<uint8_t>(p.originTileX + p.tileX),
        static_cast<uint8_t>(p.originTileZ + p.tileZ), static_cast<uint8_t>(p.footprintWidth / 512),
        static_cast<uint8_t>(p.footprintDepth / 512));
    m.SetMeshDirtyFlag(1);
    // Must follow the last move: MergedPlacementOf stores these bounds, and they have to be in the
    // square's frame.
    m.ComputeBounds();
    return copy;
}

// Keeps what belongs to one member, since the merged model has a single set of bounds for the
// whole group. Call it only with a copy and a `placed` that PlaceMember has filled.
SceneryMergedPlacement MergedPlacementOf(const SceneryInstance& p, const Model& copy, const float placed[3]) {
    SceneryMergedPlacement r;
    r.placementCode = p.PlacementCode(p.merged != 0);
    r.level = p.level;
    r.renderLevel = p.renderLevel;
    r.roofLevel = p.roofLevel;
    r.standHeightA = p.standHeightA;
    r.standHeightB = p.standHeightB;
    r.absoluteTileX = p.absoluteTileX;
    r.absoluteTileZ = p.absoluteTileZ;
    for (int i = 0; i < 3; ++i) r.placementTranslation[i] = placed[i];
    r.tilesWide = p.footprintWidth / 512;
    r.tilesDeep = p.footprintDepth / 512;
    r.bounds = copy.bounds;
    r.linkFlag = p.linkFlag;
    r.locId = p.locId;
    r.shape = p.shape;
    r.rotation = p.rotation;
    for (int i = 0; i < 4; ++i) {
        r.rotationQuaternion[i] = p.rotationQuaternion[i];
        r.translation[i] = p.translation[i];
        r.scale[i] = p.scale[i];
    }
    r.mergeKeyB = p.mergeKeyB;
    r.flag1 = p.flag1;
    r.wallOffset = p.wallOffset;
    r.extraFlag = p.extraFlag;
    return r;
}

}  // namespace

void SceneryModelJob::Build(SceneryResourceState& request, SceneryBuildResult& result) {
    // This is an upper limit: a group whose members are all skipped gives no output, so positions
    // in outputs need not match those in groups.
    result.outputs.reserve(result.groups.size());
    MeshMergePlan plan;
    for (const SceneryMergeGroup& group : result.groups) {
        std::vector<SceneryMergedPlacement> placements;
        placements.reserve(group.members.size());
        // The copies stay alive until the buckets are merged: the plan
        // points into their meshes.
        std::vector<SharedRef<Model>> copies;
        SharedRef<Model> merged;
        for (SceneryInstance* p : group.members) {
            float placed[3] = {0.0f, 0.0f, 0.0f};
            SharedRef<Model> copy = PlaceMember(request, *p, placed);
            if (!copy) continue;
            // The target is made only when a first member yields a copy. The shared plan is
            // cleared and aimed at it before anything is added, so nothing carries over from the
            // group before.
            if (!merged) {
                merged = MakeShared<Model>();
                plan.Clear();
                plan.target = merged.Get();
            }
            plan.AddModel(copy.Get(), request.atlas, request.compressedAtlas != 0);
            // The placement reads the copy's bounds, so it is recorded before the copy is moved
            // into the list.
            placements.push_back(MergedPlacementOf(*p, *copy, placed));
            copies.push_back(std::move(copy));
        }
        if (!merged) continue;
        // The buckets come first because smoothing needs the vertices of all members in the merged
        // meshes. The plan is cleared while the copies and the merged model it refers to are still
        // alive.
        CompleteBuckets(plan);
        SmoothMergedNormals(*merged);
        merged->SortDrawBatches();
        QuantiseAll(*merged);
        plan.Clear();
        SceneryGroupOutput& out = result.outputs.emplace_back();
        out.mergeKeyA = group.mergeKeyA;
        out.mergeKeyB = group.mergeKeyB;
        out.placements = std::move(placements);
        out.ambientSounds = group.ambientSounds;
        out.model = std::move(merged);
    }
}

}  // namespace kel
