// The light step of a square's build: the light builder's records become
// the square's light entities (shared through the scene's light map), then
// the lights are sorted and the index map is built.
#include <memory>

#include "core/memory/shared_block.h"
#include "scene_draw/scene_node.h"
#include "world/scene/light_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"

namespace kel {

// Answers false while a light file is loading and keeps the builder, so the next call resumes
// where this one stopped.
bool MapSquare::BuildLights(WorldScene& scene, int32_t pass2) {
    if (!lightBuilder) lightBuilder = std::make_shared<SquareLights>(squareX, squareZ, zoneMap);
    if (!SquareLights::Build(*lightBuilder, scene.cache, TerrainData::MapArchive(), &scene.grid)) return false;
    // The records are moved out before the reset, which releases the builder and its file lists.
    std::vector<SharedRef<SquareLight>> records = std::move(lightBuilder->output);
    lightBuilder.reset();
    lights.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // The key comes from the square and the record's index, so reuse relies on the builder
        // giving the same order for the same square.
        const uint32_t key = LightMapKey(squareX, squareZ, static_cast<int32_t>(i));
        auto found = scene.lightMap.find(key);
        if (found != scene.lightMap.end() && found->second) {
            SharedRef<LightEntity> light = found->second;
            // A shared light's node is attached only while it has no parent, so a node that
            // already hangs in a tree stays there.
            if (light->node != nullptr && light->node->parent == nullptr && node != nullptr)
                node->AddChild(light->node);
            lights.push_back(light);
            continue;
        }
        if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
        SceneNode* lightNode = SceneNode::Create(*SceneNode::nodePool, 0);
        // Without a node the record is skipped, so an index in lights need not equal the index in
        // the key.
        if (lightNode == nullptr) continue;
        SharedRef<LightEntity> light =
            MakeShared<LightEntity>(lightNode, world, records[i], static_cast<int32_t>(key), scene.definitions);
        light->ownsNode = true;
        const SquareLight& record = *records[i];
        lightNode->localPosition[0] = record.x;
        lightNode->localPosition[1] = record.y;
        lightNode->localPosition[2] = record.z;
        // Node positions are relative to the square and world positions are not: x 1300 in square
        // 50 becomes 1638400 + 1300 = 1639700.
        light->worldPosition[0] = static_cast<float>(squareX) * 32768.0f + record.x;
        light->worldPosition[1] = record.y;
        light->worldPosition[2] = static_cast<float>(squareZ) * 32768.0f + record.z;
        light->FitBoundsToRadius();
        SceneNode::MarkSubtreeDirty(lightNode);
        if (node != nullptr) node->AddChild(lightNode);
        // The map takes its copy before the next line moves the reference away.
        scene.lightMap[key] = light;
        lights.push_back(std::move(light));
    }
    // Both steps need the finished light list, so they follow the loop.
    CollectPointLights();
    BuildPointLightIndices(scene.renderer, true, pass2);
    lightsBuilt = 1;
    return true;
}

}  // namespace kel
