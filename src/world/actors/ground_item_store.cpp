// The ground item store's tile map and the object counts of its stacks.
#include "world/actors/ground_item_store.h"

#include <algorithm>

#include "core/memory/shared_block.h"
#include "gfx/scene/scene_node.h"
#include "model/model.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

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
        if (s.world.Get() != scene) {
            s.world = sceneRef;
            s.ready = 0;
            s.UpdateHeight();
        }
        if (s.node->parent != scene->rootNode) {
            if (s.node->parent != nullptr) s.node->Detach();
            scene->rootNode->AddChild(s.node);
        }
        if (!itemModel) continue;
        for (StackEntry& entry : s.shown) {
            if (entry.model) continue;
            SharedRef<Model> built;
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

void GroundItemStore::Add(int32_t level, int32_t x, int32_t z, int32_t id, int32_t amount) {
    const TileKey key{level, x, z};
    SharedRef<ObjectStack> stack;
    if (auto it = set.find(key); it != set.end()) {
        stack = it->second;
    } else {
        const SharedRef<WorldScene> world = worldOf ? worldOf(worldUser) : SharedRef<WorldScene>();
        stack = MakeShared<ObjectStack>(MakeStackNode(), world, &itemValues, level, x * 512, 0, z * 512);
        if (!stack) return;
        stack->ownsNode = true;
        stack->selfRef = WeakRef<SceneEntity>(stack);
        // Outside the area the new stack is not kept, and its object goes with it.
        if (!AreaTestOff() && !InArea(x, z)) return;
        set.emplace(key, stack);
    }
    StackEntry entry;
    entry.id = id;
    entry.amount = amount;
    stack->entries.push_back(entry);
    stack->placementValid = 0;
    stack->Sort();
}

bool GroundItemStore::Remove(int32_t level, int32_t x, int32_t z, int32_t id) {
    auto it = set.find({level, x, z});
    if (it == set.end()) return false;
    ObjectStack& stack = *it->second;
    auto entry = std::find_if(stack.entries.begin(), stack.entries.end(),
                              [id](const StackEntry& e) { return e.id == id; });
    if (entry == stack.entries.end()) return false;
    stack.entries.erase(entry);
    if (stack.entries.empty()) {
        stack.ResetDisplay();
        set.erase(it);
        return true;
    }
    stack.placementValid = 0;
    stack.Sort();
    return true;
}

int32_t GroundItemStore::ChangeCount(int32_t level, int32_t x, int32_t z, int32_t id, int32_t oldCount,
                                     int32_t newCount) {
    ObjectStack* stack = Find(level, x, z);
    if (!stack) return 0;
    int32_t changed = 0;
    for (StackEntry& e : stack->entries) {
        if (e.id == id && e.amount == oldCount) {
            e.amount = newCount;
            ++changed;
        }
    }
    if (changed) {
        stack->placementValid = 0;
        stack->Sort();
    }
    return changed;
}

void GroundItemStore::DropInZone(int32_t level, int32_t x, int32_t z) {
    for (auto it = set.begin(); it != set.end();) {
        const TileKey& k = it->first;
        if (k.level == level && x <= k.x && k.x < x + 8 && z <= k.z && k.z < z + 8) {
            it->second->ResetDisplay();
            it = set.erase(it);
        } else {
            ++it;
        }
    }
}

void GroundItemStore::Clear() {
    for (auto& [key, stack] : set) stack->ResetDisplay();
    set.clear();
}

void GroundItemStore::EvictOutsideArea() {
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
