// The scenery objects of the world scene: the abstract scenery entity, the
// individual scenery object with its own model, the change records of the
// server's scenery object packets, the shape rules by which a change finds
// its object, the wall decoration offsets, and the restore of hidden objects
// inside a rebuilt box. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/matrix4.h"
#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"
#include "defs/types/models/asset_handle.h"
#include "world/scene/scene_entity.h"
#include "world/scene/scenery_object_placement.h"
#include "world/scene/zone_scenery_target.h"

namespace kel {

class AnimationAssetOwner;
class AssetResource;
class BatchedSceneryObjectEntity;
class DefinitionRegistry;
class Model;
class ModelBuildService;
class ParticleSystem;
class SceneryAnimationSet;
class SceneryChunk;
class SceneryDefinition;
struct MapSquareGrid;

class SceneryEntity : public SceneEntity {
public:
    enum SceneryClass : int32_t { kObject = 1, kBatch = 2, kBatched = 3 };

    SceneryEntity(SceneNode* node, const SharedRef<WorldScene>& world, int32_t kind, int32_t level,
                  int32_t sceneryClass)
        : SceneEntity(node, world, kind, level), sceneryClass(sceneryClass) {}

    virtual int32_t GetSceneryObjectId() = 0;
    virtual bool IsSceneryObjectEntity() = 0;
    virtual uint8_t GetShape() = 0;
    virtual uint8_t GetRotation() = 0;
    virtual SceneryObjectTransform GetTransform() = 0;
    virtual int32_t GetSizeZ() = 0;
    virtual int32_t GetSizeX() = 0;
    virtual int32_t GetDecorationOffset() = 0;

    WeakRef<SceneryEntity> self;
    int32_t lastUpdateTime = 0;
    int32_t sceneryClass;
};

// The angle (radians) and the offset from the tile (dx, dz) a shape gives a
// placement; wall decorations stand off their wall.
void SceneryObjectShapePlacementOffset(float& angle, int32_t& dx, int32_t& dz, uint8_t shape,
                                       uint8_t rotation, int32_t offset, uint8_t half, const float scale[3]);

class SceneryObjectEntity final : public SceneryEntity {
public:
    // From a placement of square (squareX, squareZ) in a chunk whose first
    // tile is (chunkTileX, chunkTileZ).
    SceneryObjectEntity(SceneNode* node, const SharedRef<WorldScene>& world, const SceneryObjectPlacement& p,
                        int32_t squareX, int32_t squareZ, int32_t chunkTileX, int32_t chunkTileZ);
    // From a server change that adds an object.
    SceneryObjectEntity(SceneNode* node, const SharedRef<WorldScene>& world,
                        const SceneryObjectChange& change, const SharedRef<Definition>& definition,
                        int32_t chunkTileX, int32_t chunkTileZ);
    ~SceneryObjectEntity() override;

    int32_t GetSceneryObjectId() override { return sceneryObjectId; }
    bool IsSceneryObjectEntity() override { return true; }
    uint8_t GetShape() override { return shape; }
    uint8_t GetRotation() override { return rotation; }
    SceneryObjectTransform GetTransform() override { return transform; }
    int32_t GetSizeZ() override;
    int32_t GetSizeX() override;
    int32_t GetDecorationOffset() override { return decorationOffset; }

    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    bool IsReadyToDraw() override;
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;
    // The model's draws alone, without its particles and on every level:
    // what a view drawn once and kept (the minimap's) takes of the object.
    void SubmitModelDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list);
    void ReleaseResources() override;
    // Left out of the main passes: with its roof while roofs are hidden,
    // else by the level rule above the level shown.
    bool HiddenInMainPasses() const;
    void CollectOnScreen(WorldScene& scene, const OnScreenView& view) override {
        (void)scene;
        if (IsReadyToDraw()) KeepScreenRect(view);
    }

    // One step of the placement: stand height, node transform, roof level and
    // the model; true once settled (a model that fails settles it too).
    bool Place(ModelBuildService* models, const MapSquareGrid* grid);
    // Starts fitting the model to the ground by the shown definition's
    // contour mode; true when the model is to be shown as it is (no mode,
    // or a flat footprint for modes 1 to 3), false while the fitting waits
    // or runs.
    bool StartFitting(const MapSquareGrid* grid);
    // Takes the fitted model once its job is done; false while it runs or
    // after it failed (dropped, to be started again).
    bool TakeFittedModel();
    // Limits the model's point lights to the level it stands on (one up on
    // a bridge) and to the tiles its placed footprint covers.
    void SetModelFootprint(Model& model, const MapSquareGrid* grid);
    // Adds (mode 1) or removes (mode 2) what the object raises the ground
    // by over its footprint; false while its model is still loading.
    bool UpdateStandHeight(int32_t mode);
    // Shown again after a server change had removed it.
    void Restore();
    // Taken out of the scene by a server change; kept to be restored.
    void Hide();

    // The looping sound of the shown definition's sound record, kept playing
    // while in hearing; false without an audio system.
    bool UpdateSounds() override;
    // Counts the timer down by the time since the last update and, once it
    // has run out and no random ambient sound plays, starts one.
    void UpdateAmbientSound(int32_t time);
    // The sound types the emitter's slots tell the two sounds apart by.
    static constexpr int32_t kLoopSoundType = 1;
    static constexpr int32_t kAmbientSoundType = 2;

    const SceneryDefinition* Shown() const;
    // The shown definition gives the object sounds of its own.
    bool HasSounds() const;

    // The server's animation in place of the definition's (id -1: none),
    // with the server cycle its start waits for, the packet's value and the
    // client tick it came at; the next update starts it.
    void SetAnimationOverride(int32_t animationId, int32_t cycle, int32_t value, int32_t tick);
    // The override when one waits, else a weighted pick from the shown
    // definition's animations, else from the base's; -1 for none. Not kept:
    // callers apply it only to an empty slot.
    int32_t PickRandomAnimation() const;
    // The one animation of a list of one entry, the shown definition's
    // before the base's; -1 otherwise.
    int32_t SingleAnimation() const;
    // Whether the object plays animations: its definition has some, or the
    // server gave it one.
    bool Animated() const;
    // The shown definition keeps the base channel empty: its animations
    // play only as actions (the definition's list or the server's).
    bool SkipsBaseChannel() const;
    // The object's animation, if it has one, has been applied for the
    // current tick (or there is none to wait for).
    bool ChangeAnimationApplied();
    // A server's object whose model is built and whose animation has taken
    // its first pose: it may now replace what stands at its place.
    bool ReadyToTakePlace();
    // Makes or refreshes the animation set once the animated model is
    // built; false while that build waits.
    bool SetUpAnimation(Renderer* renderer, DefinitionRegistry* definitions, AnimationAssetOwner* owner);
    // What is drawn: the set's posed copy once it shows one, else the
    // static model.
    Model* DrawnModel() const;
    // Where the model is drawn: the node's matrix after a tilt's turn.
    Matrix4 DrawMatrix() const;
    // Places the emitters of the set's posed model on its particles.
    void AttachAnimationEmitters(uint32_t cycle);
    // The particles of the set's posed model; null while it has none.
    ParticleSystem* AnimationParticles() const;

    int32_t sceneryObjectId;
    uint8_t detailClass = kUnsetDetailClass;
    SharedRef<Definition> baseDefinition;
    SharedRef<Definition> shownDefinition;
    uint8_t shape = 0;
    uint8_t rotation = 0;
    SceneryObjectTransform transform;
    uint8_t modelOption = 0;
    uint8_t underwater = 0;
    int32_t tileX, tileZ;
    int32_t localTileX, localTileZ;
    int32_t standHeight = -1;
    int32_t decorationOffset = -1;
    uint8_t halfOffset = 0;
    uint8_t hidden = 0;
    // The stand height still to add (1) once the model is placed, and
    // whether it stands added now: only what was added is taken away.
    int32_t standHeightRequest = 1;
    int32_t standHeightApplied = 0;
    // Made by a server change that is not done yet: the object waits to be
    // drawn until its model is built and its animation has been applied, so
    // that it never shows its rest pose first, and the object it replaces
    // stands until then.
    uint8_t changePending = 0;
    // The change that made it, until it takes its place (the chunk then
    // hides or drops what stood there).
    SharedRef<SceneryObjectChange> pendingChange;
    uint8_t settled = 0;
    uint8_t modelFinished = 0;
    // Drawn inside its block's merged model, not on its own.
    uint8_t merged = 0;
    // What stands for it in the scene while it is merged: its own node is
    // then out of the scene tree, kept where it stood. Null otherwise.
    BatchedSceneryObjectEntity* standIn = nullptr;
    // The model as built, before its positions were packed for the GPU: the
    // block's merges copy from it. Only objects that may merge keep one.
    SharedRef<Model> mergeSource;
    int32_t ambientTimer = 0;
    AssetHandle<Model> model;
    // Set when the ground under the footprint is level and a contoured
    // model stands unfitted.
    uint8_t isFlat = 0;
    // The fitting job while it runs; the model it copies stays in `model`.
    SharedRef<AssetResource> fitJob;
    // A tilted model's turn onto the slope, applied before the node's.
    uint8_t attached = 0;
    Matrix4 attachment = Matrix4::Identity;
    // The smoke, sparks and the like of a model with emitter points.
    ParticleSystem* particles = nullptr;
    // The animation set of an animated object, its own build of the model
    // it poses, and the server's override (id, cycle, value, tick) waiting
    // for the set; null, empty and -1 for a still object.
    std::unique_ptr<SceneryAnimationSet> animation;
    AssetHandle<Model> animationModel;
    int32_t animationOverride[4] = {-1, 0, 0, 0};

private:
    // Keeps the particle system's emitters on the model's points while it
    // is shown; gives the system back once it is not.
    void UpdateParticles(Renderer* renderer);
    void ReleaseParticles();
    void UpdateAnimation(Renderer* renderer);
    void ReleaseAnimation();
};

// Shows again every hidden object of the list inside the level range and the
// world x/z box, all bounds included; y is not used.
struct SceneryBoxCorner {
    int32_t level = 0;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
class SceneryObjectEntityList {
public:
    static void RestoreInBox(const std::vector<SharedRef<SceneryObjectEntity>>& list,
                             const SceneryBoxCorner& upper, const SceneryBoxCorner& lower);
};

// Whether a change names an object: the same tile and level, the same layer,
// the same rotation when asked, and shapes 23/24 only for each other.
class SceneryObjectReference {
public:
    static bool Matches(const SceneryObjectChange& reference, SceneryEntity& entry, bool checkRotation);
};

}  // namespace kel
