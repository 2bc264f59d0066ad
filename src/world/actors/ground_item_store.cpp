// The ground item store's tile map and the object counts of its stacks.
#include "world/actors/ground_item_store.h"

#include <algorithm>
#include <vector>

#include "core/memory/shared_block.h"
#include "scene_draw/scene_node.h"
#include "model/model.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

// Without a node pool the stack gets a null node. It still holds its objects, and PlaceInScene
// passes over it.
SceneNode* MakeStackNode() {
    return SceneNode::nodePool != nullptr ? SceneNode::Create(*SceneNode::nodePool, 8) : nullptr;
}

}  // namespace

GroundItemStore::~GroundItemStore() {
    Clear();
}

void GroundItemStore::PlaceInScene(WorldScene* scene) {
    const SharedRef<WorldScene> sceneRef = scene != nullptr ? scene->selfRef.Lock() : SharedRef<WorldScene>();
    if (!sceneRef || scene->rootNode == nullptr) return;
    for (auto& [key, stack] : set) {
        ObjectStack& s = *stack;
        if (s.node == nullptr) continue;
        // A stack made without a scene, or in an earlier one, joins this scene here; its height is
        // worked out again because the ground belongs to the scene.
        if (s.world.Get() != scene) {
            s.world = sceneRef;
            s.ready = 0;
            s.UpdateHeight();
        }
        if (s.node->parent != scene->rootNode) {
            // The node leaves its old parent before it is added to the new root, so that it is not
            // a child of both.
            if (s.node->parent != nullptr) s.node->Detach();
            scene->rootNode->AddChild(s.node);
        }
        if (!itemModel) continue;
        for (StackEntry& entry : s.shown) {
            if (entry.model) continue;
            SharedRef<Model> built;
            // A model that is not ready, or failed, leaves the entry empty, and the next call asks
            // again. Entries that have their model are not asked for.
            if (itemModel(entry.id, entry.amount, built) != LoadStatus::kReady || !built) continue;
            entry.model = ModelPool::AcquireCopy(*built, 2);
            s.ready = 0;
        }
    }
}

ObjectStack* GroundItemStore::Find(int32_t level, int32_t x, int32_t z) const {
    auto it = set.find({level, x, z});
    return it == set.end() ? nullptr : it->second.Get();
}

GroundItemStore::Added GroundItemStore::Add(int32_t level, int32_t x, int32_t z, int32_t id, int32_t amount) {
    const TileKey key{level, x, z};
    SharedRef<ObjectStack> stack;
    // A tile that already has a stack skips both the area test and the store limit; these only
    // decide whether a new stack may be made.
    if (auto it = set.find(key); it != set.end()) {
        stack = it->second;
    } else {
        // Outside the area the new stack is not kept, and its object goes with it.
        if (!AreaTestOff() && !InArea(x, z)) return Added::kOutsideArea;
        if (set.size() >= kMaxStacks) return Added::kStoreFull;
        const SharedRef<WorldScene> world = worldOf ? worldOf(worldUser) : SharedRef<WorldScene>();
        stack = MakeShared<ObjectStack>(MakeStackNode(), world, &itemValues, level, x * 512, 0, z * 512);
        if (!stack) return Added::kStoreFull;
        stack->ownsNode = true;
        // The weak self reference needs the shared one to exist, so it is set after MakeShared and
        // not in the constructor.
        stack->selfRef = WeakRef<SceneEntity>(stack);
        set.emplace(key, stack);
    }
    StackEntry entry;
    entry.id = id;
    entry.amount = amount;
    // An insert at its place, not a sort of the whole pile.
    if (!stack->Insert(entry)) return Added::kStackFull;
    stack->placementValid = 0;
    return Added::kAdded;
}

bool GroundItemStore::Remove(int32_t level, int32_t x, int32_t z, int32_t id) {
    auto it = set.find({level, x, z});
    if (it == set.end()) return false;
    ObjectStack& stack = *it->second;
    auto entry = std::find_if(stack.entries.begin(), stack.entries.end(),
                              [id](const StackEntry& e) { return e.id == id; });
    if (entry == stack.entries.end()) return false;
    // One object goes per call: of two objects with the same id the first in the pile's order is
    // erased and the second stays.
    stack.entries.erase(entry);
    if (stack.entries.empty()) {
        // Erasing from the map drops only the store's reference. The display is reset first, so
        // that a stack someone else still holds does not go on showing.
        stack.ResetDisplay();
        set.erase(it);
        return true;
    }
    // The rest keep their order.
    stack.placementValid = 0;
    stack.RebuildShown();
    return true;
}

int32_t GroundItemStore::ChangeCount(int32_t level, int32_t x, int32_t z, int32_t id, int32_t oldCount,
                                     int32_t newCount) {
    ObjectStack* stack = Find(level, x, z);
    if (!stack) return 0;
    // The amounts are changed in place and the indices collected, so the pile is sorted again
    // once, after the loop. With amounts 5, 5 and 7 of one id, a change from 5 to 9 touches two
    // entries and returns 2.
    std::vector<size_t> changed;
    for (size_t i = 0; i < stack->entries.size(); ++i) {
        StackEntry& e = stack->entries[i];
        if (e.id == id && e.amount == oldCount) {
            e.amount = newCount;
            changed.push_back(i);
        }
    }
    if (!changed.empty()) {
        stack->placementValid = 0;
        stack->Resort(changed);
    }
    return static_cast<int32_t>(changed.size());
}

void GroundItemStore::DropInZone(int32_t level, int32_t x, int32_t z) {
    // The tree runs by level, then x, then z: a column of the zone at a time.
    for (int32_t column = x; column < x + 8; ++column) {
        // Both bounds are lower bounds, so z + 8 itself stays: for z = 24 the rows 24 to 31 go.
        // Erasing from a map leaves other iterators valid, so `end` can be found once per column.
        auto it = set.lower_bound({level, column, z});
        const auto end = set.lower_bound({level, column, z + 8});
        while (it != end) {
            it->second->ResetDisplay();
            it = set.erase(it);
        }
    }
}

void GroundItemStore::Clear() {
    for (auto& [key, stack] : set) stack->ResetDisplay();
    set.clear();
}

void GroundItemStore::EvictOutsideArea() {
    // The area is brought up to date first, since InArea below tests against it. Only x and z are
    // tested, so a tile's stacks on all levels stay or go together.
    UpdateAreaFromCamera();
    if (AreaTestOff()) return;
    for (auto it = set.begin(); it != set.end();) {
        if (!InArea(it->first.x, it->first.z)) {
            it->second->ResetDisplay();
            it = set.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace kel
