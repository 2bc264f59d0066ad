// A batch of a block's still scenery objects drawn as one model: the
// scenery model job baked their copies into the block's frame, so the whole
// batch costs one set of draws. Each object baked in keeps a record, and a
// lightweight entity on a node of its own under the batch's node stands for
// it in the scene (picking, labels, what is on screen); the record's flags
// leave it out of the draws: taken away by the server, hidden with its roof
// or above the level shown. One flag list per family of passes (main,
// secondary, views) keeps those flags. The batch also plays its members'
// sounds, each at its member's place. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/memory/shared_ref.h"
#include "model/draw/part_visibility.h"
#include "model/jobs/scenery_build_result.h"
#include "world/scene/map_square_flag_list.h"
#include "world/scene/scenery_entity.h"

namespace kel {

class BatchedSceneryObjectEntity;
class Definition;
class Model;

class SceneryBatchEntity final : public SceneryEntity {
public:
    // The families of passes, each with a flag list of its own.
    enum PassFamily : uint8_t { kMainPasses = 0, kSecondaryPasses = 1, kViewPasses = 2 };

    // `model` is finished (texture sets, buffers, ready); its vertices are in
    // the frame of `node`, which sits at the block's first tile. `drawLevel`
    // limits its point lights as a single object's level does. One record
    // per object baked in, keyed by the code its draw batches carry; a record
    // whose `definitionOf` gives a definition gets its own entity.
    SceneryBatchEntity(
        SceneNode* node, const SharedRef<WorldScene>& world, SharedRef<Model> model, int32_t drawLevel,
        int32_t firstTileX, int32_t firstTileZ, int32_t tilesX, int32_t tilesZ,
        std::vector<SceneryMergedPlacement> records,
        const std::function<SharedRef<Definition>(const SceneryMergedPlacement&)>& definitionOf = {});
    ~SceneryBatchEntity() override;

    int32_t GetSceneryObjectId() override { return -1; }
    bool IsSceneryObjectEntity() override { return false; }
    uint8_t GetShape() override { return 0; }
    uint8_t GetRotation() override { return 0; }
    SceneryObjectTransform GetTransform() override { return {}; }
    int32_t GetSizeZ() override { return 0; }
    int32_t GetSizeX() override { return 0; }
    int32_t GetDecorationOffset() override { return -1; }

    bool IsReadyToDraw() override;
    // The frame's step: the members' loops, then their random sounds.
    void Update(Renderer* renderer, uint32_t cycle, uint32_t time, const Matrix4& world) override;
    // Keeps every member's loop playing at its own place.
    bool UpdateSounds() override;
    // The merged objects' sounds, handed over once the batch is made; each
    // entry's random sound is due at once.
    void TakeAmbientSounds(std::vector<SceneryAmbientSound> sounds);
    const std::vector<SceneryAmbientSound>& AmbientSounds() const { return ambientSounds; }

    static constexpr int32_t kLoopSoundType = 1;
    static constexpr int32_t kRandomSoundType = 2;
    // The main passes, or the secondary ones for a list drawn for the light
    // or for water.
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;
    // A view drawn once and kept (the minimap's): its own list, every level.
    void SubmitViewDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list);

    // Brings a family's hidden records up to date for a pass with level
    // limit `limit`; `mainPass` applies roof hiding and the level rule's
    // hold on the records' own entities.
    void UpdateHiddenRecords(PassFamily family, int32_t limit, bool mainPass);

    const SharedRef<Model>& GetModel() const { return model; }
    size_t MemberCount() const { return records.size(); }
    const std::vector<SceneryMergedPlacement>& Records() const { return records; }
    // The record's own entity, by the record's index; null when it has none.
    BatchedSceneryObjectEntity* OwnEntity(size_t index) const;
    const std::vector<SharedRef<BatchedSceneryObjectEntity>>& OwnEntities() const { return own; }
    // Whether a record of the batch has this key.
    bool HasRecord(uint32_t key) const;
    // The record's object left out of the draws, or drawn again; true when
    // its flag changed.
    bool RemoveRecord(uint32_t key);
    bool RestoreRecord(uint32_t key);
    const MapSquareFlagList& MainList() const { return lists[kMainPasses]; }
    const MapSquareFlagList& List(PassFamily family) const { return lists[family]; }

private:
    // Per record: whether it is hidden under the rule the pass applies.
    bool HiddenByRoof(const SceneryMergedPlacement& r) const;
    bool HiddenByLevel(const SceneryMergedPlacement& r, int32_t limit) const;
    void SetOwnHidden(size_t index, bool hidden);
    void Draw(RenderQueue& queue, Renderer& renderer, const RenderList& list, PassFamily family);

    SharedRef<Model> model;
    int32_t firstTileX, firstTileZ;  // absolute, for the square's light
    std::vector<SceneryMergedPlacement> records;
    std::vector<SharedRef<BatchedSceneryObjectEntity>> own;  // by record index
    MapSquareFlagList lists[3];
    // Each list as the model's draws read it, made again when the list is
    // dirty. Its room is kept for one entry a record, so the queued draws
    // keep pointing into it until the frame ends.
    std::vector<PartVisibility> drawnVisibility[3];
    std::vector<SceneryAmbientSound> ambientSounds;
    std::vector<int32_t> ambientTimers;  // by entry: time left to its next random sound
};

}  // namespace kel
