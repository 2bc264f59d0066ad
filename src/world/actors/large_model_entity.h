// One model shown at a list of world points: the large model entity finds
// each point's ground height, and once its model is built places an attached
// entity per point, which follows its point's height from then on. Both
// stages try again on later frames until they are done. The server's tile
// paths are large model entities with a point a tile of the path; the
// displays build them in whichever scene is active. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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
    // New points in place of the old, whose parts go; the model stays.
    void ReplacePoints(std::vector<LargeModelPoint> newPoints);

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

// The tiles of one tile path the server draws and the model drawn on each.
struct TilePath {
    struct Point {
        float x, height, z;  // height -1 until the ground there is known
    };
    int32_t modelId = -1;
    int32_t level = 0;
    bool ready = false;
    std::vector<Point> points;
    // Counts the packets that rebuilt the points.
    uint32_t revision = 0;
    // The scene the path was made in; compared only, never followed.
    const void* scene = nullptr;
};

// The tile paths shown: a large model entity a path slot, at the path's
// tiles. A path built again keeps its entity and its loaded model when the
// model is the same. Main thread only.
class TilePathDisplays {
public:
    static constexpr size_t kSlots = 8;

    // Once a frame: every path has its entity in `scene`; emptied slots and
    // a missing scene let theirs go.
    void Place(const std::array<std::unique_ptr<TilePath>, kSlots>& paths, WorldScene* scene);
    void Clear();
    const LargeModelEntity* Find(size_t slot) const { return slot < kSlots ? shown_[slot].entity.Get() : nullptr; }

    LargeModelServices services;

private:
    struct Shown {
        const TilePath* path = nullptr;
        uint32_t revision = 0;
        SharedRef<LargeModelEntity> entity;
    };
    std::array<Shown, kSlots> shown_;
};

}  // namespace kel
