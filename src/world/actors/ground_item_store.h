// The ground item store: the object stacks of the tiles, keyed by tile, kept
// inside the area around the loaded scene. The zone packets add objects,
// change their counts and remove them; a zone clear drops its tiles' stacks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "core/memory/shared_ref.h"
#include "world/actors/area_object_list.h"
#include "world/actors/object_stack.h"

namespace kel {

class WorldScene;

// Main thread only.
class GroundItemStore final : public AreaObjectList {
public:
    struct TileKey {
        int32_t level, x, z;
        auto operator<=>(const TileKey&) const = default;
    };

    // Stacks kept at once: a tile each for a quarter of a 256-tile area's
    // ground; every stack is a scene node and an entity.
    static constexpr size_t kMaxStacks = 16384;

    GroundItemStore() = default;
    ~GroundItemStore() override;

    // What an add did.
    enum class Added { kAdded, kOutsideArea, kStackFull, kStoreFull };
    // Adds one object to the tile's stack, making the stack when the tile
    // has none; a new stack outside the area goes with its object. A full
    // stack, or a new one past kMaxStacks, takes nothing.
    Added Add(int32_t level, int32_t x, int32_t z, int32_t id, int32_t amount);
    // Erases the first object of the id; an emptied stack goes. False when
    // the tile has no stack or the stack no such object.
    bool Remove(int32_t level, int32_t x, int32_t z, int32_t id);
    // Every object of the id with the old count gets the new one; the count
    // of objects changed.
    int32_t ChangeCount(int32_t level, int32_t x, int32_t z, int32_t id, int32_t oldCount, int32_t newCount);
    // Drops the stacks on the level inside tiles [x, x + 8) x [z, z + 8).
    void DropInZone(int32_t level, int32_t x, int32_t z);

    // Once a frame before the scene's entity update: every stack stands under
    // the scene's root and each shown object gets its own copy of its model.
    void PlaceInScene(WorldScene* scene);

    ObjectStack* Find(int32_t level, int32_t x, int32_t z) const;
    size_t Count() const { return set.size(); }

    void Clear() override;
    void EvictOutsideArea() override;

    // The scene new stacks join (may be empty) and the item values they sort by.
    SharedRef<WorldScene> (*worldOf)(void* user) = nullptr;
    void* worldUser = nullptr;
    StackItemValues itemValues;
    // The built model an object shows for its amount: ready, not yet or failed.
    std::function<LoadStatus(int32_t id, int32_t amount, SharedRef<Model>& out)> itemModel;
    std::map<TileKey, SharedRef<ObjectStack>> set;
};

}  // namespace kel
