// The scenery of one block of tiles of a map square (8 x 8 or 16 x 16): its
// placements made into scenery object entities on the chunk's node, placed
// and given their models frame by frame, its still objects then drawn from a
// few merged models, one merge per detail class, and the server's changes
// applied to it: objects added, hidden by reference, turned or replaced, and
// a zone cleared back to the square's own scenery. A detail class c is shown
// at the bands 0..c only; the farther bands let its objects and merged
// models go. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/memory/shared_ref.h"
#include "world/scene/scene_entity.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/scenery_object_placement.h"

namespace kel {

class AssetResource;
class DefinitionRegistry;
class SceneryBatchEntity;
class SceneryResource;
class ModelBuildService;
struct MapSquareGrid;

// One object a server change took away or put in: its level, absolute
// tile, definition id and turn. Id -1: the zone of 8 x 8 tiles from the
// tile was cleared.
struct SceneryChangeNotice {
    int32_t level = 0;
    int32_t tileX = 0, tileZ = 0;
    int32_t id = -1;
    uint8_t rotation = 0;
};

class SceneryChunk final : public SceneEntity {
public:
    // Tiles x0..x1 and z0..z1 of square (squareX, squareZ), both ends included.
    SceneryChunk(DefinitionRegistry* definitions, SceneNode* node, const SharedRef<WorldScene>& world,
                 int32_t squareX, int32_t squareZ, int32_t tileX0, int32_t tileZ0, int32_t tileX1,
                 int32_t tileZ1, const SceneryPlacementList& placements);
    ~SceneryChunk() override;

    bool IsLeafEntity() override { return false; }
    float GetLoadProgress() override;
    void ReleaseResources() override;

    // Per frame: objects a server change added after the chunk was built
    // are placed here.
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    // One step towards the target band: the classes it shows built, farthest
    // first, those it no longer shows let go unless `keepHiddenClasses`;
    // true when every shown object is settled and each shown class's still
    // objects are merged (or will not be).
    bool Update(ModelBuildService* models, const MapSquareGrid* grid, bool keepHiddenClasses = false);

    // The detail classes 0..4: class c is shown at bands 0..c.
    static constexpr int32_t kDetailClasses = 5;
    // The class a placement of the block belongs to, by its definition's
    // class and rule, its shape and, for the larger objects, the roofs
    // around it; 6 for an object whose variant a variable picks (every band
    // shows it).
    static uint8_t DetailClassOf(const SceneryObjectPlacement& p, const MapSquareGrid* grid, int32_t squareX,
                                 int32_t squareZ);
    // Whether a class's objects are placed and drawn now.
    bool ClassShown(int32_t detailClass) const;
    bool ObjectShown(const SceneryObjectEntity& e) const;

    // Whether an absolute tile lies in the block.
    bool Contains(int32_t tileX, int32_t tileZ) const;
    // An object a server change adds; null while its definition is not
    // there (ask again) or when it never will be (logged).
    SceneryObjectEntity* AddSceneryObject(const SceneryObjectChange& change);
    // Hides every object the reference names (added ones but `keep` are
    // dropped); true when one was found.
    bool HideSceneryObject(const SceneryObjectChange& reference, const SceneryObjectEntity* keep = nullptr);
    // The hidden map object of the change's id, place and turn shown again;
    // null when there is none.
    SceneryObjectEntity* RestoreSceneryObject(const SceneryObjectChange& change);
    // A change of any kind: 4 removes, 2 and 3 replace whatever stands in the
    // layer (turned, or another id) once the new object can be drawn, or show
    // the map's own object again when they name it. False while it must be
    // asked again.
    bool ApplyChange(const SceneryObjectChange& change);
    // The zone of 8 x 8 tiles at absolute (zoneTileX, zoneTileZ) back to the
    // square's own scenery: added objects dropped, hidden ones shown.
    void ClearZone(int32_t level, int32_t zoneTileX, int32_t zoneTileZ);

    // The square's installed model maker; set once by the application.
    static void SetModelBuildService(ModelBuildService* service);
    static ModelBuildService* ModelBuilds();
    // Told of every server change that took an object away from the scene
    // or put one in (the minimap draws its area again over the object's
    // footprint), once the scene shows it.
    using ChangeListener = std::function<void(const SceneryChangeNotice&)>;
    static void SetChangeListener(ChangeListener listener);

    DefinitionRegistry* definitions;
    // In place of the registry when set.
    SceneryDefinitionLookup lookup;
    int32_t squareX, squareZ;
    int32_t tileX0, tileZ0, tileX1, tileZ1;
    uint8_t isRecorded = 0;
    SceneryPlacementList placements;
    // One entity per placement of the block, in placement order.
    std::vector<SharedRef<SceneryObjectEntity>> sceneryObjects;
    std::vector<SharedRef<SceneryObjectEntity>> addedSceneryObjects;
    enum MergeStep : uint8_t { kMergeNotAsked = 0, kMergeBuilding = 1, kMergeSettled = 2 };

    // The block's still objects baked by the scenery model jobs into merged
    // models, every class's; the members stop drawing their own while these
    // stand.
    std::vector<SharedRef<SceneryBatchEntity>> Batches() const;
    const std::vector<SharedRef<SceneryBatchEntity>>& Batches(int32_t detailClass) const {
        return classBuilds[detailClass].batches;
    }
    // Every class the target band shows has its merge settled.
    bool MergesSettled() const;
    MergeStep ClassMergeStep(int32_t detailClass) const {
        return static_cast<MergeStep>(classBuilds[detailClass].step);
    }
    // Every class's members go back to drawing their own models.
    void Unmerge();
    // A class's merge build in flight; empty when none is.
    SharedRef<AssetResource> MergeBuild(int32_t detailClass) const;
    // A class's scenery resource: the build in flight, or the finished one
    // whose entities stand; empty when there is neither.
    const SharedRef<SceneryResource>& Scenery(int32_t detailClass) const {
        const ClassBuild& b = classBuilds[detailClass];
        return b.build ? b.build : b.merged;
    }

private:
    struct MergeMember {
        SharedRef<SceneryObjectEntity> object;
        const Model* model;  // the member as baked: a new model or definition undoes the merge
        const Definition* shown;
        // The batch whose record stands for the object alone, by the key
        // its draws carry; null when another member shares the key, and
        // taking the object away then undoes the merge.
        SceneryBatchEntity* batch = nullptr;
        uint32_t key = 0;
        bool removed = false;
        // Where the object stood when baked: placed again elsewhere, it
        // undoes the merge.
        float position[3] = {0.0f, 0.0f, 0.0f};
    };
    // One detail class of the block: its merge build and what it made.
    struct ClassBuild {
        SharedRef<SceneryResource> build;
        // Kept while its batches stand: it holds their handles too.
        SharedRef<SceneryResource> merged;
        std::vector<SharedRef<SceneryObjectEntity>> candidates;  // in the request's instance order
        std::vector<MergeMember> members;
        std::vector<SharedRef<SceneryBatchEntity>> batches;
        uint8_t step = kMergeNotAsked;
        uint8_t shown = 0;
    };
    void StartMerge(int32_t detailClass, const MapSquareGrid* grid);
    // True once the build is over and taken, merged or not; false while it
    // runs, or when an object changed under it and it is to be made again.
    bool PollMerge(int32_t detailClass);
    // Started or polled once every shown object of the class is settled;
    // true once the class's merge is settled.
    bool StepMerge(int32_t detailClass, const MapSquareGrid* grid);
    bool MergeStillHolds(const ClassBuild& b) const;
    // Members away (taken by the server, or shown again and not yet placed)
    // are left out of their batch's draws; the others are drawn.
    void FlagAwayMembers();
    // The members go back to their own models, in the scene tree when
    // `reattach`.
    void Unmerge(ClassBuild& b, bool reattach);
    void UnmergeWhereChanged();
    // The class's objects and merged models let go, its objects out of the
    // scene tree; their placements stay for a later build.
    void ReleaseClass(int32_t detailClass);
    void ShowClass(int32_t detailClass);
    void MakeEntities();
    ClassBuild classBuilds[kDetailClasses];

    // The server's objects whose models are ready take their places: what
    // stood there is hidden or dropped.
    void TakePlaces();
    // Drops the added objects at the reference's place that are still
    // waiting to take it, but `keep`; true when one was dropped.
    bool DropUnreadyAdded(const SceneryObjectChange& reference, const SceneryObjectEntity* keep);
    LoadStatus Look(int32_t id, SharedRef<Definition>& out);
    SharedRef<SceneryObjectEntity> MakeEntity(const SceneryObjectPlacement* placement,
                                              const SceneryObjectChange* change,
                                              const SharedRef<Definition>& d);
    void Attach(const SharedRef<SceneryObjectEntity>& entity);
};

// The chunk holding an absolute tile in the scene, or null.
SceneryChunk* FindSceneryChunk(WorldScene& scene, int32_t tileX, int32_t tileZ);
// Applies a server change to the scene and keeps it, so that a square built
// again later shows it too; false when no built chunk holds its tile yet.
bool ApplySceneryChange(WorldScene& scene, const SharedRef<SceneryObjectChange>& change);
// The kept changes again over a chunk that has just been built.
void ReapplySceneryChanges(WorldScene& scene, SceneryChunk& chunk);
// A region the server rebuilt goes back to its map's own scenery: every
// object a change hid inside the box shows again, and the kept changes there
// are forgotten, so that a later build of its squares agrees.
void RestoreSceneryInBox(WorldScene& scene, const SceneryBoxCorner& upper, const SceneryBoxCorner& lower);

}  // namespace kel
