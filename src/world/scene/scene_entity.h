// The base of every object that lives in the world scene: it ties one scene
// node to the scene, carries the object's kind, level and detail bands, its
// screen-projection caches and a sound emitter, and defines the operations
// through which the scene, drawing, picking and audio talk to any object.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/matrix4.h"
#include "core/math/vec3f.h"
#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"
#include "render/render_submitters.h"
#include "scene_draw/bounding_sphere_projection.h"
#include "scene_draw/scene_node_owner.h"
#include "world/scene/sound_emitter.h"

namespace kel {

class ActorClassInfo;
class DrawQueue;
class Renderer;
class SceneNode;
class SceneEntity;
class WorldScene;
class WorldView;
struct PickRay;

// Kind numbers of the entity classes; the kind also picks the sound priority
// and category.
enum SceneEntityKind : int32_t {
    kEntityScript = -1,
    kEntitySceneryObject = 0,
    kEntityNpc = 1,
    kEntityPlayer = 2,
    kEntityZoneObject = 3,
    kEntitySpotEffect = 4,
    kEntityActorOther5 = 5,
    kEntityTerrain = 6,
    kEntityWaterBody = 7,
    kEntitySceneryBatch = 8,
    kEntitySceneryChunk = 9,
    kEntityMapSquare = 10,
    kEntityLight = 11,
    kEntityBatchedSceneryObject = 12,
    kEntityActorOther13 = 13,
    kEntityActorOther14 = 14,
    kEntityWaterBodySet = 15,
    kEntityActorOther17 = 17,
    kEntityActorOther18 = 18,
};

// Detail band meaning nothing is built.
constexpr uint8_t kNoDetailBand = 6;

// Bits of the scene's per-frame load option word that make kinds count.
enum LoadWeightOption : uint64_t {
    kWeighPlayers = 0x01,
    kWeighNpcs = 0x02,
    kWeighSceneryChunks = 0x04,
};

// Plays a sound at its entity; bound at construction. The six values are
// the sound id, a second value, the volume, a volume percentage (-1 none),
// a force value and a sixth value.
class SoundTrigger {
public:
    explicit SoundTrigger(SceneEntity* entity) : entity_(entity) {}
    void operator()(int32_t& soundId, int32_t& second, int32_t& volume, int32_t& percentage, int32_t& force,
                    int32_t& sixth) const;
    SceneEntity* Entity() const { return entity_; }

private:
    SceneEntity* entity_;
};

// A projected screen rectangle or point, written by CollectOnScreen.
struct LabelRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t size = 0;
    uint8_t valid = 0;
};
struct LabelPoint {
    int32_t x = 0, y = 0;
    int32_t size = 0;
    uint8_t valid = 0;
};

// The entities of the viewer's level found on screen this frame. Its room is
// fixed: once full, later entities are left out, never added by growing.
struct VisibleEntities {
    explicit VisibleEntities(size_t capacity) : capacity(capacity) { items.reserve(capacity); }
    bool Add(SharedRef<SceneEntity> entity) {
        if (items.size() >= capacity) return false;
        items.push_back(std::move(entity));
        return true;
    }
    std::vector<SharedRef<SceneEntity>> items;
    size_t capacity;
};

// The main view an entity projects itself into: its matrices, its size in
// pixels, the viewer's level and the list the visible entities join.
struct OnScreenView {
    const Matrix4* projection = nullptr;
    const Matrix4* viewProjection = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    const Matrix4* view = nullptr;
    int32_t level = 0;
    VisibleEntities* visible = nullptr;
};

class SceneEntity : public SceneNodeOwner, public SoundEmitter, public RenderEntity {
public:
    // The creator made the node and attaches it; the entity names itself its owner.
    SceneEntity(SceneNode* node, const SharedRef<WorldScene>& world, int32_t kind, int32_t level);
    ~SceneEntity() override;
    SceneEntity(const SceneEntity&) = delete;
    SceneEntity& operator=(const SceneEntity&) = delete;

    // The operations, in slot order after the destructor.
    virtual bool IsBuilt() { return built != 0; }
    virtual bool IsLeafEntity() { return true; }
    virtual bool IsActor() { return false; }
    virtual bool RayHitsBox(const PickRay& ray) {
        (void)ray;
        return false;
    }
    // Raises the current band unless a rebuild is pending, and passes the
    // change up to the parent node's entity; returns the band.
    virtual int32_t Invalidate(SceneNode* reached, int32_t value, SceneNode* child);
    virtual void RefreshContents() {}
    virtual void ClearContents() {}
    float GetLoadWeight() override;
    float GetLoadProgress() override { return 1.0f; }
    virtual void SetPosition(const Vec3f& position);
    virtual Vec3f& GetPosition();
    virtual void SetHeight(float y);
    virtual bool PicksByModel() { return false; }
    virtual bool RayHitsModel(const PickRay& ray) {
        (void)ray;
        return false;
    }
    virtual Vec3f GetVisualPosition();
    virtual Vec3f GetWorldPosition();
    virtual void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) {
        (void)renderer;
        (void)frameLow;
        (void)frameHigh;
        (void)world;
        UpdateSounds();
    }
    virtual void SetHighlighted(bool on) { (void)on; }
    virtual bool IsHighlighted() { return false; }
    virtual void SubmitDraws(Renderer* renderer, WorldView* view, SceneNode* node, int32_t pass,
                             DrawQueue* queue) {
        (void)renderer;
        (void)view;
        (void)node;
        (void)pass;
        (void)queue;
    }
    // What the world view gathered queues its draws for the list's passes;
    // an entity that draws nothing queues nothing.
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override {
        (void)queue;
        (void)renderer;
        (void)userData;
        (void)list;
        (void)sceneRoot;
    }
    virtual void CollectOnScreen(WorldScene& scene, const OnScreenView& view) {
        (void)scene;
        (void)view;
    }
    // The node's world box projected into the label rectangle; false (and
    // the rectangle marked invalid) when the box is behind the camera.
    bool KeepScreenRect(const OnScreenView& view);
    // The sphere around `box` (world space) projected into the screen
    // circle; false when it lies behind the camera.
    bool KeepScreenCircle(const OnScreenView& view, BoundingBox& box);
    // Joins the view's visible list when on the view's level and while the
    // entity is still held somewhere.
    void JoinVisibleList(const OnScreenView& view);
    virtual int32_t GetHeight();
    virtual const ActorClassInfo* GetClassInfo() { return nullptr; }
    virtual void ReleaseResources() {}
    virtual void IdleHook() {}
    virtual int32_t GetActorValue() { return 0; }
    virtual int32_t GetTargetType() { return -1; }
    virtual int32_t GetIndex() { return 0; }
    virtual int32_t GetSoundSourceId() { return -1; }
    bool IsReadyToDraw() override { return true; }
    virtual int32_t GetSoundPriority() { return SoundPriorityOfKind(kind); }
    virtual int32_t GetSoundCategory() { return SoundCategoryOfKind(kind); }

    // The emitter's position is the node's world position.
    void GetPosition(Vec3f& out) override { out = GetWorldPosition(); }

    static int32_t SoundPriorityOfKind(int32_t kind) {
        return kind == 0 ? 11 : kind == 1 ? 10 : kind == 2 ? 9 : 12;
    }
    static int32_t SoundCategoryOfKind(int32_t kind) { return kind == 0 ? 4 : kind == 4 ? 7 : 5; }

    int32_t Kind() const { return kind; }
    int32_t Level() const { return level; }
    const SharedRef<WorldScene>& World() const { return world; }
    SceneNode* Node() const { return node; }

    SceneNode* node;
    int32_t kind;
    int32_t level;
    int32_t roofLevel = -1;
    uint8_t currentBand = kNoDetailBand;
    uint8_t targetBand = kNoDetailBand;
    uint8_t built = 0;
    LabelRect labelRect;
    LabelPoint labelPoint;
    ScreenCircle screenCircle;
    // Set by whoever makes the entity shared; empty for entities held otherwise.
    WeakRef<SceneEntity> selfRef;
    int32_t lightCheckStamp = 0;
    uint8_t nearWater = 1;
    SoundTrigger soundTrigger;
    SharedRef<WorldScene> world;
    // The parts the world scene makes give their node back to its pool when
    // they go; an entity on a creator's node leaves it to the creator.
    bool ownsNode = false;
};

}  // namespace kel
