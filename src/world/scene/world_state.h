// Not built yet: the world state. It keeps the world entries and the active
// one with its scene; nothing is streamed or built from a scene yet.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "world/scene/world_scene.h"

namespace kel {

// One world entry; its scene may be empty.
struct WorldEntry {
    std::unique_ptr<WorldScene> scene;
};

// Main thread only.
class WorldState {
public:
    virtual ~WorldState() = default;

    // The active entry, or null when there is none.
    WorldEntry* GetActiveWorld() {
        return activeIndex >= 0 && activeIndex < static_cast<int32_t>(entries.size())
                   ? &entries[static_cast<size_t>(activeIndex)]
                   : nullptr;
    }
    WorldScene* ActiveScene() {
        WorldEntry* entry = GetActiveWorld();
        return entry ? entry->scene.get() : nullptr;
    }
    void Reset() {
        entries.clear();
        activeIndex = -1;
    }
    // Resets the state and makes a scene of the definition over the squares the active entry.
    void CreateScene(int32_t regionDefinitionId, int32_t squareX1, int32_t squareZ1, int32_t squareX2,
                     int32_t squareZ2) {
        Reset();
        Append(std::make_unique<WorldScene>(regionDefinitionId, squareX1, squareZ1, squareX2, squareZ2));
    }
    // Appends an entry with the scene and makes it the active one.
    void Append(std::unique_ptr<WorldScene> scene) {
        entries.push_back(WorldEntry{std::move(scene)});
        activeIndex = static_cast<int32_t>(entries.size()) - 1;
        ++scenesMade;
    }

    std::vector<WorldEntry> entries;
    int32_t activeIndex = -1;
    uint32_t scenesMade = 0;
};

}  // namespace kel
