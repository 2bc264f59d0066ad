// One model shown at a list of world points: the large model entity finds
// each point's ground height, and once its model is built places an attached
// entity per point, which follows its point's height from then on. Both
// stages try again on later frames until they are done. The server's tile
// entities are large model entities of one point at a tile centre; the list
// keeps what the server asked for and builds the entities in whichever scene
// is active. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "world/scene/scene_entity.h"

namespace kel {

class Model;
class LargeModelEntity;

// What the entities need of the world around them; empty functions are parts
// that are not there (no ground: heights wait; no models: nothing is placed).
struct LargeModelServices {
    // The ground at fine (x, z) on a level: ready with a height, not yet while
    // the square is not loaded.
    std::function<LoadStatus(int32_t level, int32_t x, int32_t z, int32_t& height)> groundHeight;
    // The flag byte of an absolute tile, -1 where there is none.
    std::function<int32_t(int32_t level, int32_t tileX, int32_t tileZ)> tileFlags;
    // The built model of a model id: polled once a frame until ready.
    std::function<LoadStatus(int32_t modelId, SharedRef<Model>& out)> loadModel;
    // False while the world has no active scene to place parts in.
    std::function<bool()> sceneActive;
};

struct LargeModelPoint {
    SceneNode* node = nullptr;
    // World units; y 0 or less is a height not looked up yet.
    float x = 0, y = 0, z = 0;
    SharedRef<class AttachedModelEntity> part;
};

// A copy of the owner's model at one of its points.
class AttachedModelEntity final : public SceneEntity {
public:
    AttachedModelEntity(SceneNode* node, const SharedRef<WorldScene>& world, int32_t level,
                        const LargeModelPoint* point, const float* heightOffset, SharedRef<Model> model);
    ~AttachedModelEntity() override;

    // Follows the point and its height; poses the model there.
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    bool IsReadyToDraw() override;
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;

    const LargeModelPoint* point;
    const float* heightOffset;
    SharedRef<Model> model;
};

class LargeModelEntity final : public SceneEntity {
public:
    static constexpr int32_t kKind = kEntityActorOther5;
    static constexpr int32_t kPartKind = kEntityActorOther17;

    // Under the scene's root node, at the origin: the points are world positions.
    LargeModelEntity(const SharedRef<WorldScene>& world, int32_t level, int32_t modelId,
                     std::vector<LargeModelPoint> points, float heightOffset,
                     const LargeModelServices* services);
    ~LargeModelEntity() override;

    // The heights, the model, then the parts.
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    void UpdateHeights();
    void PlaceParts();
    // Asks for the model until it is there; true once it is.
    bool RequestModel();
    // Drops the model and the parts, and leaves the scene.
    void ResetDisplay();

    std::vector<LargeModelPoint> points;
    int32_t modelId;
    float heightOffset;
    // Eighths of a turn every part is turned by.
    int32_t rotation = 0;
    SharedRef<Model> model;
    bool heightsReady = false;
    bool partsPlaced = false;
    bool modelFailed = false;
    const LargeModelServices* services;
};

// A server tile entity: a model at a tile centre, raised by a height.
struct TileEntityRecord {
    int32_t level = 0, tileX = 0, tileZ = 0;
    int32_t modelId = -1;
    int32_t height = 0;
    int32_t secondId = -1;
    int32_t rotation = 0;  // eighths of a turn
    int32_t extra = 0;     // the packet's last two bytes, kept as sent
};

class TileEntityList {
public:
    using Key = std::tuple<int32_t, int32_t, int32_t>;
    struct Entry {
        TileEntityRecord record;
        SharedRef<LargeModelEntity> entity;
    };

    // One entity a tile: a new one replaces what stood there.
    void Set(const TileEntityRecord& record);
    // False when the tile had none.
    bool Remove(int32_t level, int32_t tileX, int32_t tileZ);
    void Clear() { entries_.clear(); }
    // Once a frame: every entity stands in `scene` (made there when it does
    // not yet, or stands in another); with no scene they leave it.
    void PlaceInScene(WorldScene* scene);
    const std::map<Key, Entry>& Entries() const { return entries_; }
    const Entry* Find(int32_t level, int32_t tileX, int32_t tileZ) const;

    LargeModelServices services;

private:
    std::map<Key, Entry> entries_;
};

}  // namespace kel
