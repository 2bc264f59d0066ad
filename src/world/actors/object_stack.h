// The objects lying on one tile, shown as one world entity: every object of
// the tile in a list sorted by value, and the (at most three) that are
// shown, the most valuable first. The ground item store owns the stacks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cache/load_status.h"
#include "core/math/scene_bounds.h"
#include "core/memory/shared_ref.h"
#include "world/scene/scene_entity.h"

namespace kel {

class Model;

// What the sort needs of an item definition.
struct StackItemValue {
    int32_t value = 0;
    bool stackable = false;
    bool randomPlacement = false;  // scattered near the centre, turned at random
    uint8_t modeByte = 0;
};
// Nullopt while the item's definition cannot be had.
using StackItemValues = std::function<std::optional<StackItemValue>(int32_t id)>;

struct StackEntry {
    int32_t id = 0;
    int32_t amount = 0;
    SharedRef<Model> model;  // the instance drawn; empty until built
    float placement[16] = {};
    int32_t displayMode = 2;  // replaced by the definition's mode on first use
};

class ObjectStack final : public SceneEntity {
public:
    static constexpr size_t kShownMax = 3;
    // The objects one tile holds: the server decides how many it sends.
    static constexpr size_t kMaxEntries = 256;

    // The node's position becomes the tile's corner at height y.
    ObjectStack(SceneNode* node, const SharedRef<WorldScene>& world, const StackItemValues* values,
                int32_t level, int32_t x, int32_t y, int32_t z);
    ~ObjectStack() override;

    // Sorts the entries by value, then rebuilds the shown ones.
    void Sort();
    // Puts an entry at its place in the value order (after those worth as
    // much), then rebuilds the shown ones; false, and nothing added, when
    // the stack holds kMaxEntries.
    bool Insert(const StackEntry& entry);
    // Moves the entries at these positions (ascending) to their places in
    // the value order after their amounts changed.
    void Resort(const std::vector<size_t>& changed);
    // The first entry, the first after it with another id, and the last
    // whose id differs from both.
    void RebuildShown();
    void ClearShown() { shown.clear(); }
    // Empties both lists, leaves the scene, forgets the placement.
    void ResetDisplay();
    bool IsVisible() const;
    // Places the shown entries on the ground of the tile once its square is
    // loaded, again when the ground moves, and advances their models.
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    bool IsReadyToDraw() override { return IsVisible(); }
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;
    // The node's box into the label rectangle, the union box into the screen
    // circle and the node's local box; a pile in front of the camera joins
    // the visible list.
    void CollectOnScreen(WorldScene& scene, const OnScreenView& view) override;
    // The node stands on the ground of its tile's corner once the square
    // under it is loaded (height -1 until then); the roof level follows.
    void UpdateHeight();
    // True when a goes before b: the higher value first (value times the
    // amount plus one for stackable objects); unknown objects first.
    bool GoesBefore(const StackEntry& a, const StackEntry& b) const;

    float placedHeight = -1.0f;
    std::vector<StackEntry> entries;
    int32_t tileLevel, tileX, tileY, tileZ;  // the creation record: fine units
    // The entry's world transform on the ground of the tile; false while
    // the square under it is not loaded.
    bool Place(StackEntry& entry, const StackItemValue* item);
    // The shown models' boxes at their placements, in world space.
    BoundingBox UnionBox() const;
    // The node's local box becomes the union box around the node.
    void FitNodeBounds();
    std::vector<StackEntry> shown;
    const StackItemValues* values;
    uint8_t placementValid = 0;
    uint8_t ready = 0;
};

}  // namespace kel
