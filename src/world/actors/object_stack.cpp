// The object stack's value order, its shown entries and its display reset.
#include "world/actors/object_stack.h"

#include <algorithm>

#include "gfx/scene/scene_node.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/world_scene.h"

namespace kel {

ObjectStack::ObjectStack(SceneNode* node, const SharedRef<WorldScene>& world, const StackItemValues* values,
                         int32_t level, int32_t x, int32_t y, int32_t z)
    : SceneEntity(node, world, kEntityZoneObject, level),
      tileLevel(level),
      tileX(x),
      tileY(y),
      tileZ(z),
      values(values) {
    entries.reserve(64);
    shown.reserve(4);
    if (node != nullptr) {
        node->localPosition[0] = static_cast<float>(x);
        node->localPosition[1] = static_cast<float>(y);
        node->localPosition[2] = static_cast<float>(z);
        SceneNode::MarkSubtreeDirty(node);
    }
    UpdateHeight();
}

void ObjectStack::UpdateHeight() {
    if (node == nullptr) return;
    int32_t height = -1;
    const WorldScene* scene = world.Get();
    const bool loaded = scene && scene->grid.GetGroundHeight(height, level, static_cast<int32_t>(node->localPosition[0]),
                                                             static_cast<int32_t>(node->localPosition[2]), false,
                                                             2) == LoadStatus::kReady;
    node->localPosition[1] = loaded ? static_cast<float>(height) : -1.0f;
    SceneNode::MarkSubtreeDirty(node);
    if (loaded && height == -1) return;
    if (loaded)
        roofLevel = scene->grid.FindRoofLevelBelow(level, static_cast<int32_t>(node->localPosition[0]) >> 9,
                                       static_cast<int32_t>(node->localPosition[2]) >> 9);
    placedHeight = -1.0f;
}

ObjectStack::~ObjectStack() = default;

bool ObjectStack::GoesBefore(const StackEntry& a, const StackEntry& b) const {
    const std::optional<StackItemValue> va = values && *values ? (*values)(a.id) : std::nullopt;
    const std::optional<StackItemValue> vb = values && *values ? (*values)(b.id) : std::nullopt;
    if (!va) return vb.has_value();
    if (!vb) return false;
    auto worth = [](const StackItemValue& v, int32_t amount) {
        return v.stackable ? static_cast<int64_t>(v.value) * (static_cast<int64_t>(amount) + 1) : v.value;
    };
    return worth(*vb, b.amount) < worth(*va, a.amount);
}

void ObjectStack::Sort() {
    std::sort(entries.begin(), entries.end(),
              [this](const StackEntry& a, const StackEntry& b) { return GoesBefore(a, b); });
    RebuildShown();
}

void ObjectStack::RebuildShown() {
    shown.clear();
    if (!entries.empty()) {
        const StackEntry& first = entries.front();
        shown.push_back(first);
        const StackEntry* second = nullptr;
        for (const StackEntry& e : entries)
            if (e.id != first.id) {
                second = &e;
                break;
            }
        if (second) {
            shown.push_back(*second);
            for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                if (it->id != first.id && it->id != second->id) {
                    shown.push_back(*it);
                    break;
                }
        }
    }
    placedHeight = -1.0f;
}

void ObjectStack::ResetDisplay() {
    entries.clear();
    shown.clear();
    if (node != nullptr) node->Detach();
    world.Reset();
    placedHeight = -1.0f;
    ready = 0;
}

bool ObjectStack::IsVisible() const {
    if (!ready || node == nullptr || node->localPosition[1] == -1.0f) return false;
    return std::any_of(shown.begin(), shown.end(), [](const StackEntry& e) { return bool(e.model); });
}

}  // namespace kel
