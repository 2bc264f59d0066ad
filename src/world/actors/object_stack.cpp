// The object stack's value order, its shown entries and its display reset.
#include "world/actors/object_stack.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/math/random_state.h"
#include "gl/frame_step.h"
#include "render/passes/render_pass.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "model/model.h"
#include "world/actors/square_lighting.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/world_scene.h"

namespace kel {

// Ranks the objects of one tile by worth, picks at most three to show, and lays those out on the
// ground. The full list stays ordered by GoesBefore, and a change to it rebuilds the shown copies;
// Update then gives each copy its world transform, which the bounds and the draws read. A
// placedHeight of -1 marks the placements as stale, and Update computes them again when it finds
// it so. The node's y is -1 while no ground height is known, and ready is 0 until an entry with a
// model has been placed; both keep the pile hidden.
ObjectStack::ObjectStack(SceneNode* node, const SharedRef<WorldScene>& world, const StackItemValues* values,
                         int32_t level, int32_t x, int32_t y, int32_t z)
    : SceneEntity(node, world, kEntityZoneObject, level),
      tileLevel(level),
      tileX(x),
      tileY(y),
      tileZ(z),
      values(values) {
    // Most tiles hold an object or two.
    entries.reserve(4);
    shown.reserve(4);
    if (node != nullptr) {
        node->localPosition[0] = static_cast<float>(x);
        node->localPosition[1] = static_cast<float>(y);
        node->localPosition[2] = static_cast<float>(z);
        SceneNode::MarkSubtreeDirty(node);
    }
    UpdateHeight();
}

// Samples the ground at the node's own corner, not at the tile's centre. A square that is loaded
// but answers -1 returns early, so roofLevel and placedHeight keep their values.
void ObjectStack::UpdateHeight() {
    if (node == nullptr) return;
    int32_t height = -1;
    const WorldScene* scene = world.Get();
    const bool loaded =
        scene && scene->grid.GetGroundHeight(height, level, static_cast<int32_t>(node->localPosition[0]),
                                             static_cast<int32_t>(node->localPosition[2]), false,
                                             2) == LoadStatus::kReady;
    node->localPosition[1] = loaded ? static_cast<float>(height) : -1.0f;
    SceneNode::MarkSubtreeDirty(node);
    if (loaded && height == -1) return;
    // Fine units shifted by 9 give tiles of 512: a node at x 1536 stands on tile 3.
    if (loaded)
        roofLevel = scene->grid.FindRoofLevelBelow(level, static_cast<int32_t>(node->localPosition[0]) >> 9,
                                                   static_cast<int32_t>(node->localPosition[2]) >> 9);
    // Update goes no further on a centre height of -1, so this value differs from every height it
    // compares and forces a new placement.
    placedHeight = -1.0f;
}

ObjectStack::~ObjectStack() = default;

bool ObjectStack::GoesBefore(const StackEntry& a, const StackEntry& b) const {
    const std::optional<StackItemValue> va = values && *values ? (*values)(a.id) : std::nullopt;
    const std::optional<StackItemValue> vb = values && *values ? (*values)(b.id) : std::nullopt;
    // Two unknown objects compare as equal (false both ways), which keeps this the strict order
    // that the sort and the binary searches need.
    if (!va) return vb.has_value();
    if (!vb) return false;
    // Worked in 64 bits, as value times amount can pass 32. A stackable object of value 5 and
    // amount 10 is worth 5 * 11 = 55 and goes before a single one of value 50.
    auto worth = [](const StackItemValue& v, int32_t amount) {
        return v.stackable ? static_cast<int64_t>(v.value) * (static_cast<int64_t>(amount) + 1) : v.value;
    };
    return worth(*vb, b.amount) < worth(*va, a.amount);
}

void ObjectStack::Sort() {
    // std::sort promises no order among objects worth the same, unlike Insert and Resort, which
    // put the newcomer after its equals.
    std::sort(entries.begin(), entries.end(),
              [this](const StackEntry& a, const StackEntry& b) { return GoesBefore(a, b); });
    RebuildShown();
}

bool ObjectStack::Insert(const StackEntry& entry) {
    if (entries.size() >= kMaxEntries) return false;
    // The binary search relies on the entries already being in GoesBefore order; after an amount
    // changes, Resort or Sort has to run first.
    const auto at =
        std::upper_bound(entries.begin(), entries.end(), entry,
                         [this](const StackEntry& a, const StackEntry& b) { return GoesBefore(a, b); });
    entries.insert(at, entry);
    RebuildShown();
    return true;
}

void ObjectStack::Resort(const std::vector<size_t>& changed) {
    std::vector<StackEntry> moved;
    moved.reserve(changed.size());
    // Taken out from the back, so the lower positions still to come stay valid: for {1, 3}, entry
    // 3 goes first and then 1. What remains is unchanged and therefore still in order for the
    // searches below.
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
        moved.push_back(std::move(entries[*it]));
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*it));
    }
    // The earliest first, so changed entries worth as much keep their order.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const auto at =
            std::upper_bound(entries.begin(), entries.end(), *it,
                             [this](const StackEntry& a, const StackEntry& b) { return GoesBefore(a, b); });
        entries.insert(at, std::move(*it));
    }
    RebuildShown();
}

// The shown entries are copies, and Update writes placements and display modes to them alone, so a
// rebuild drops both and scattered objects land on new random spots. Ids 7, 7, 3, 9, 5 in value
// order show as 7, 3, 5.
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

// With the world reference gone, Update finds no scene and keeps ready at 0, so the stack stays
// hidden even if entries are added again.
void ObjectStack::ResetDisplay() {
    entries.clear();
    shown.clear();
    if (node != nullptr) node->Detach();
    world.Reset();
    placedHeight = -1.0f;
    ready = 0;
}

// Callers use the node unchecked after a true answer, so the null test here covers them too.
bool ObjectStack::IsVisible() const {
    if (!ready || node == nullptr || node->localPosition[1] == -1.0f) return false;
    return std::any_of(shown.begin(), shown.end(), [](const StackEntry& e) { return bool(e.model); });
}

namespace {

// A value in [0, 1) from the shared generator.
float UnitRandom() {
    // Whole numbers up to 65535 are exact in a float, so the largest result is 65535/65536 and
    // never rounds up to 1.
    return static_cast<float>(RandomBelow(65536)) / 65536.0f;
}

}  // namespace

// Starts from the node's world matrix, shifts it to the chosen spot, turns it if scattered and
// tilts it to the slope where that applies. The entry is written only at the end, so a false
// return leaves its former placement.
bool ObjectStack::Place(StackEntry& entry, const StackItemValue* item) {
    const WorldScene* scene = world.Get();
    Matrix4 m = node->GetWorldMatrix();
    const bool scatter = item != nullptr && item->randomPlacement;
    // 256 is the middle of a 512-unit tile; scattering moves each axis to between 192 and 320.
    float x = 256.0f, z = 256.0f;
    if (scatter) {
        x = (UnitRandom() - 0.5f) * 128.0f + 256.0f;
        z = (UnitRandom() - 0.5f) * 128.0f + 256.0f;
    }
    int32_t h = -1;
    if (scene == nullptr ||
        scene->grid.GetGroundHeight(h, level, static_cast<int32_t>(node->localPosition[0] + x),
                                    static_cast<int32_t>(node->localPosition[2] + z), false,
                                    2) != LoadStatus::kReady)
        return false;
    // The matrix already holds the node's height, so only the difference is added: ground at 130
    // under a node at 100 gives 30.
    const float o = static_cast<float>(h) - node->localPosition[1];
    // Moved along the node's own axes.
    for (int row = 0; row < 3; ++row) m.m[12 + row] += m.m[row] * x + m.m[4 + row] * o + m.m[8 + row] * z;
    if (scatter) {
        const float a = UnitRandom() * 2.0f * std::numbers::pi_v<float> - std::numbers::pi_v<float>;
        const float c = std::cos(a), s = std::sin(a);
        for (int row = 0; row < 3; ++row) {
            // Both old values are saved because each new one depends on both. The y axis and the
            // translation stay as they are, so the object turns on its spot.
            const float ax = m.m[row], az = m.m[8 + row];
            m.m[row] = ax * c - az * s;
            m.m[8 + row] = ax * s + az * c;
        }
    }
    // Where no object lifts the tile's centre, the pile lies along the
    // slope under its box rather than flat at the centre's height.
    const int32_t centreX = static_cast<int32_t>(node->localPosition[0]) + 256;
    const int32_t centreZ = static_cast<int32_t>(node->localPosition[2]) + 256;
    int32_t plain = -1;
    const BoundingBox& b = entry.model ? entry.model->bounds : BoundingBox{};
    // A box whose maximum lies below its minimum is empty and has nothing to align. The comparison
    // with placedHeight works because Update stores the new centre height before it calls Place.
    if (entry.model && b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2] &&
        scene->grid.GetGroundHeight(plain, level, centreX, centreZ, false, 0) == LoadStatus::kReady &&
        static_cast<float>(plain) == placedHeight) {
        const GroundBox box{{b.min[0], b.min[1], b.min[2]}, {b.max[0], b.max[1], b.max[2]}};
        if (!scene->grid.AlignToGround(scene->grid.RenderLevelAt(level, centreX, centreZ), box, m, 0))
            return false;
    }
    m.m[13] += 15.0f;
    std::copy(m.m, m.m + 16, entry.placement);
    return true;
}

void ObjectStack::Update(Renderer*, uint32_t, uint32_t, const Matrix4&) {
    UpdateSounds();
    if (node == nullptr) return;
    // The ground was missing at the last try, so it is asked for again on each update until it
    // answers.
    if (node->localPosition[1] == -1.0f) {
        UpdateHeight();
        if (node->localPosition[1] == -1.0f) {
            ready = 0;
            return;
        }
    }
    const WorldScene* scene = world.Get();
    int32_t centre = -1;
    if (scene == nullptr ||
        scene->grid.GetGroundHeight(centre, level, static_cast<int32_t>(node->localPosition[0]) + 256,
                                    static_cast<int32_t>(node->localPosition[2]) + 256, false,
                                    2) != LoadStatus::kReady ||
        centre == -1) {
        ready = 0;
        return;
    }
    const float b = static_cast<float>(centre);
    // Reads ready and placedHeight from the previous pass, so it has to come before both are
    // overwritten.
    const bool recompute = !ready || b != placedHeight;
    placedHeight = b;
    ready = 0;
    const FrameClock& clock = FrameClock::Instance();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        StackEntry& entry = *it;
        if (!entry.model) {
            // Leaves the pile marked as stale, so an entry whose model arrives later is still
            // given a placement.
            placedHeight = -1.0f;
            continue;
        }
        const std::optional<StackItemValue> item = values && *values ? (*values)(entry.id) : std::nullopt;
        // One failed placement hides the whole pile, including entries placed earlier in this
        // loop, and the next update starts over.
        if (recompute && !Place(entry, item ? &*item : nullptr)) {
            ready = 0;
            placedHeight = -1.0f;
            return;
        }
        // 2 means not yet chosen and stays while the definition cannot be had; a modeByte of 0
        // gives 1, and 1 gives 0.
        if (entry.displayMode == 2 && item) entry.displayMode = item->modeByte ^ 1;
        Model& model = *entry.model;
        if (model.State() == kModelReady) {
            SampleSquareLighting(world.Get(), *node, model.lighting.irradiance);
            model.UpdateAnimation(static_cast<uint32_t>(clock.currentMs / 20), clock.currentMs);
        }
        // Set even when the model is still loading, which is why SubmitDraws checks the model's
        // state again.
        ready = 1;
    }
    if (ready && recompute) FitNodeBounds();
}

void ObjectStack::CollectOnScreen(WorldScene&, const OnScreenView& view) {
    if (!IsVisible()) return;
    // The union box is in world space, while the node keeps a box around itself, hence the
    // translation back before it is stored.
    BoundingBox box = UnionBox();
    KeepScreenRect(view);
    const bool inFront = KeepScreenCircle(view, box);
    if (box.max[0] >= box.min[0]) {
        const Matrix4 w = node->GetWorldMatrix();
        const float back[3] = {-w.m[12], -w.m[13], -w.m[14]};
        BoundingBox::Translate(box, back);
        node->SetLocalBounds(box);
    }
    if (inFront) JoinVisibleList(view);
}

BoundingBox ObjectStack::UnionBox() const {
    BoundingBox box = BoundingBox::Empty();
    for (const StackEntry& entry : shown) {
        if (!entry.model) continue;
        // A copy, since the transform works in place and the model's own bounds must stay
        // untransformed for the next call.
        BoundingBox b = entry.model->bounds;
        Matrix4 m;
        std::copy(entry.placement, entry.placement + 16, m.m);
        BoundingBox::Transform(b, m);
        BoundingBox::Merge(box, b);
    }
    return box;
}

void ObjectStack::FitNodeBounds() {
    BoundingBox box = UnionBox();
    // No shown entry has a model, so the node keeps the box it had.
    if (box.max[0] < box.min[0]) return;
    const Matrix4 w = node->GetWorldMatrix();
    // With the node at x 1024, a world box from 1100 to 1200 becomes 76 to 176.
    const float back[3] = {-w.m[12], -w.m[13], -w.m[14]};
    BoundingBox::Translate(box, back);
    node->SetLocalBounds(box);
}

void ObjectStack::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list, void*) {
    // Piles are drawn for the eye alone: they cast no shadow and show in no water.
    if ((list.passMask & kShadowOrReflectionPasses) != 0) return;
    if (!IsVisible() || renderer.featureSet == nullptr) return;
    WorldScene* scene = world.Get();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        StackEntry& entry = *it;
        if (!entry.model) continue;
        const float* t = entry.placement + 12;
        // Placements start as all zeros, so a zero translation marks an entry that has not been
        // placed yet.
        if (t[0] == 0.0f && t[1] == 0.0f && t[2] == 0.0f) continue;
        if (scene != nullptr) {
            if (scene->roofHide.enabled) {
                // The tile comes from the entry's own placement: x 1300 / 512 falls on tile 2.
                if (scene->roofHide.IsHiddenChecked(level, static_cast<int32_t>(t[0] / 512.0f),
                                                    static_cast<int32_t>(t[2] / 512.0f)))
                    continue;
            } else if (roofLevel != -1 && scene->viewerLevel < level && scene->viewerLevel <= roofLevel) {
                // Hidden while the viewer is below the pile and no higher than the roof under it.
                // For a pile on level 2 with the roof at 1, viewers on levels 0 and 1 miss it;
                // with the roof at 0, a viewer on level 1 sees it.
                continue;
            }
        }
        Model& model = *entry.model;
        // The model draws with its own matrix, so the placement has to be copied in before the
        // submit.
        std::copy(entry.placement, entry.placement + 16, model.matrixA.m);
        if (model.State() == kModelReady) model.SubmitDraws(queue, renderer, list, *renderer.featureSet);
    }
}

}  // namespace kel
