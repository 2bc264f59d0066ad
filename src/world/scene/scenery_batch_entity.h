// A batch of a block's still scenery objects drawn as one model: the
// scenery model job baked their copies into the block's frame, so the whole
// batch costs one set of draws. The objects themselves stay in the block for
// sounds, picking and server changes; they only stop drawing their own
// models while the batch stands, and one the server takes away is left out
// of the batch's draws by its record's flag. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "model/draw/draw_range_list.h"
#include "model/jobs/scenery_build_result.h"
#include "world/scene/map_square_flag_list.h"
#include "world/scene/scene_entity.h"

namespace kel {

class Model;

class SceneryBatchEntity final : public SceneEntity {
public:
    // `model` is finished (texture sets, buffers, ready); its vertices are in
    // the frame of `node`, which sits at the block's first tile. `drawLevel`
    // limits its point lights as a single object's level does. One record
    // per object baked in, keyed by the code its draw batches carry.
    SceneryBatchEntity(SceneNode* node, const SharedRef<WorldScene>& world, SharedRef<Model> model,
                       int32_t drawLevel, int32_t firstTileX, int32_t firstTileZ, int32_t tilesX,
                       int32_t tilesZ, std::vector<SceneryMergedPlacement> records);
    ~SceneryBatchEntity() override;

    bool IsReadyToDraw() override;
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;

    const SharedRef<Model>& GetModel() const { return model; }
    size_t MemberCount() const { return records.size(); }
    const std::vector<SceneryMergedPlacement>& Records() const { return records; }
    // Whether a record of the batch has this key.
    bool HasRecord(uint32_t key) const;
    // The record's object left out of the draws, or drawn again; true when
    // its flag changed.
    bool RemoveRecord(uint32_t key);
    bool RestoreRecord(uint32_t key);
    const MapSquareFlagList& MainList() const { return mainList; }

private:
    SharedRef<Model> model;
    int32_t firstTileX, firstTileZ;  // absolute, for the square's light
    std::vector<SceneryMergedPlacement> records;
    MapSquareFlagList mainList;
    // The main list as the model's draws read it, made again when the list
    // is dirty; the queued draws keep pointing into it until the frame ends.
    std::vector<PartVisibility> drawnVisibility;
};

}  // namespace kel
