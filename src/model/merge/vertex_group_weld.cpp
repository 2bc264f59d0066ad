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

constexpr uint16_t kNoGroupLabel = 0xFFFF;
constexpr uint64_t kWeldNodeBlocks = 4352;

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
    for (const ModelMeshPtr& mesh : meshes) {
        MeshGeometry& g = mesh->Geometry();
        const GroupLabelTable labels(g.vertexGroupMap);
        for (GeometryVertex& vertex : g.positions) {
            WeldMap::Node* first = seen.Find(vertex.x, vertex.y, vertex.z);
            if (first == nullptr) {
                const int32_t label = vertex.vertexGroup == 0 ? -1 : labels.labels[vertex.vertexGroup];
                seen.Insert(vertex.x, vertex.y, vertex.z,
                            label < 0 ? kNoGroupLabel : static_cast<uint16_t>(label));
                continue;
            }
            if (first->value == kNoGroupLabel) {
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
