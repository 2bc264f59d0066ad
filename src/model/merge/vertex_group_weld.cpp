// Vertex group welding: across all meshes of a model, every vertex takes
// the group label of the first vertex seen at its exact position, so that
// coincident vertices of different parts move alike under a pose. The group
// vertex lists are rebuilt later, when the draw batches are sorted.
#include "core/memory/block_pool.h"
#include "model/merge/group_renumbering.h"
#include "model/merge/merge_limits.h"
#include "model/merge/position_hash_map.h"
#include "model/model.h"

namespace kel {
namespace {

constexpr uint16_t kWeldNoGroupLabel = 0xFFFF;
constexpr uint64_t kWeldNodeBlocks = 4352;
constexpr size_t kLookAhead = 8;

using WeldMap = PositionHashMap<uint16_t>;

// The calling thread's node pool, made on its first weld and kept for every
// later one; it goes with the thread.
BlockPool* WeldNodePool() {
    struct Holder {
        BlockPool pool;
        bool ready = false;
        ~Holder() {
            if (ready) pool.Destroy();
        }
    };
    thread_local Holder holder;
    if (!holder.ready) {
        holder.pool.Init(kWeldNodeBlocks, sizeof(WeldMap::Node), 0, alignof(WeldMap::Node));
        holder.ready = true;
    }
    return &holder.pool;
}

}  // namespace

void Model::WeldVertexGroups() {
    bool grouped = false;
    for (const ModelMeshPtr& mesh : meshes) grouped = grouped || mesh->Geometry().nextVertexGroup >= 2;
    if (!grouped) return;

    WeldMap seen(WeldNodePool());
    uint64_t vertices = 0;
    for (const ModelMeshPtr& mesh : meshes) vertices += mesh->Geometry().positions.Size();
    seen.Reserve(vertices);
    for (const ModelMeshPtr& mesh : meshes) {
        MeshGeometry& g = mesh->Geometry();
        const GroupLabelTable labels(g.vertexGroupMap);
        // Hashes run a few vertices ahead of the lookups, so that each
        // lookup finds its bucket already fetched.
        const size_t count = g.positions.Size();
        uint64_t ahead[kLookAhead];
        for (size_t i = 0; i < kLookAhead && i < count; ++i) {
            const GeometryVertex& later = g.positions[i];
            ahead[i] = HashPosition(later.x, later.y, later.z);
            seen.PrefetchBucket(ahead[i]);
        }
        for (size_t i = 0; i < count; ++i) {
            GeometryVertex& vertex = g.positions[i];
            const uint64_t hash = ahead[i % kLookAhead];
            if (i + kLookAhead < count) {
                const GeometryVertex& later = g.positions[i + kLookAhead];
                ahead[i % kLookAhead] = HashPosition(later.x, later.y, later.z);
                seen.PrefetchBucket(ahead[i % kLookAhead]);
            }
            // The label this vertex leaves for later ones if it is the first.
            const int32_t own = vertex.vertexGroup == 0 ? -1 : labels.labels[vertex.vertexGroup];
            bool inserted = false;
            WeldMap::Node* first =
                seen.FindOrInsertHashed(hash, vertex.x, vertex.y, vertex.z,
                                        own < 0 ? kWeldNoGroupLabel : static_cast<uint16_t>(own), inserted);
            if (inserted) continue;
            if (first->value == kWeldNoGroupLabel) {
                vertex.vertexGroup = 0;
                continue;
            }
            const auto known = g.vertexGroupMap.Find(first->value);
            if (known != g.vertexGroupMap.end()) {
                vertex.vertexGroup = static_cast<uint8_t>(known->value);
            } else if (g.nextVertexGroup < kMergeMaxVertexGroups) {
                g.vertexGroupMap.FindOrInsert(first->value, g.nextVertexGroup);
                vertex.vertexGroup = g.nextVertexGroup++;
            }
            // A full map leaves the vertex in the group it had.
        }
    }
}

}  // namespace kel
