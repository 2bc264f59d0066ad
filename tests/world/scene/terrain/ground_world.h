// A world scene over the default world's 3 x 3 squares (49..51) whose cells
// the ground tests fill by hand: squares with settled terrain from the map
// builder's files or from typed files, squares without terrain, terrains
// still building or rebuilding. No renderer, cache or asset manager: the
// ground queries read only the cells and the terrain grids. A square is a GL
// owner, so a device (without a context) is made when none exists.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "gl/device/gl_device.h"
#include "scene_draw/scene_node.h"
#include "world/scene/map_square.h"
#include "world/scene/map_square_pools.h"
#include "world/scene/terrain/default_world_levels.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"
#include "world/scene/zone_record.h"

namespace kel::test {

using TypedRecords = std::map<std::pair<int, int>, Bytes>;

class GroundWorld {
public:
    static constexpr int32_t kMin = 49;
    static constexpr int32_t kMax = 51;

    GroundWorld() {
        if (GlDevice::Get() == nullptr) device_ = std::make_unique<GlDevice>();
        scene_ = MakeShared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        SharedRef<WorldAreaDefinition>(), 0, kMin, kMin, kMax, kMax,
                                        SharedRef<ZoneRecord>());
        scene_->selfRef = WeakRef<WorldScene>(scene_);
    }
    ~GroundWorld() {
        // The squares hold the scene: the cells go first, as a reset does.
        for (auto& row : scene_->cells)
            for (SquareCell& cell : row) cell.square = SharedRef<MapSquare>();
        scene_.Reset();
    }
    GroundWorld(const GroundWorld&) = delete;
    GroundWorld& operator=(const GroundWorld&) = delete;

    WorldScene& Scene() { return *scene_; }
    MapSquareGrid& Grid() { return scene_->grid; }
    TerrainGrids& Grids(int32_t x, int32_t z) { return Square(x, z).terrain->grids; }
    MapSquare& Square(int32_t x, int32_t z) { return *scene_->GetSquareCell(x, z).square; }

    void LoadAll() {
        for (int32_t x = kMin; x <= kMax; ++x)
            for (int32_t z = kMin; z <= kMax; ++z) Load(x, z);
    }
    // A square with a settled terrain of the default world's square (x, z).
    void Load(int32_t x, int32_t z) { LoadLevels(x, z, DefaultWorldLevels().at({x, z})); }
    // A square with a settled terrain of a typed level-0 file.
    void LoadTyped(int32_t x, int32_t z, const TypedRecords& records) {
        LoadLevels(x, z, DecodeTerrainFile(Section(0, records)));
    }
    // The same with several typed levels.
    void LoadTypedLevels(int32_t x, int32_t z, const std::vector<std::pair<uint8_t, TypedRecords>>& levels) {
        Bytes file;
        for (const auto& [level, records] : levels) {
            const Bytes section = Section(level, records);
            file.insert(file.end(), section.begin(), section.end());
        }
        LoadLevels(x, z, DecodeTerrainFile(file));
    }
    void AddSquareWithoutTerrain(int32_t x, int32_t z, LoadStatus status = LoadStatus::kNotYet) {
        SquareCell& cell = scene_->GetSquareCell(x, z);
        ASSERT_FALSE(cell.square) << "square " << x << "_" << z << " twice";
        SceneNode* node = NewNode();
        SharedRef<MapSquare> square = MakeShared<MapSquare>(node, scene_, x, z, SharedRef<SquareZoneMap>());
        square->ownsNode = true;
        cell.square = square;
        cell.status = status;
    }
    // A square whose terrain exists but has not settled.
    void AddBuildingTerrain(int32_t x, int32_t z) {
        AddSquareWithoutTerrain(x, z);
        AddTerrain(x, z, {});
    }
    // The current terrain moves to the previous slot and a new one starts building.
    void StartRebuild(int32_t x, int32_t z) {
        Square(x, z).MoveTerrainToPrevious();
        AddTerrain(x, z, {});
    }
    void SetStatus(int32_t x, int32_t z, LoadStatus status) { scene_->GetSquareCell(x, z).status = status; }

private:
    static SceneNode* NewNode() {
        if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
        return SceneNode::Create(*SceneNode::nodePool, 8);
    }

    void LoadLevels(int32_t x, int32_t z, const SquareLevels& levels) {
        ASSERT_TRUE(levels[0]) << "square " << x << "_" << z << " decodes";
        AddSquareWithoutTerrain(x, z, LoadStatus::kReady);
        TerrainData& terrain = AddTerrain(x, z, levels);
        terrain.currentBand = 0;
        terrain.targetBand = 0;
    }

    TerrainData& AddTerrain(int32_t x, int32_t z, const SquareLevels& levels) {
        MapSquare& square = Square(x, z);
        SceneNode* partNode = NewNode();
        TerrainDataConfig config;
        config.squareX = x;
        config.squareZ = z;
        config.zoneMap = &square.zoneMap;
        config.waterBodyRecords = &square.waterBodyRecords;
        square.terrain =
            PartPool<TerrainData, 32>::Make(square.terrainTag, partNode, scene_, config, nullptr);
        square.terrain->ownsNode = true;
        square.node->AddChild(partNode);
        square.terrain->grids.TakeLevels(levels);
        square.terrain->targetBand = 0;
        return *square.terrain;
    }

    std::unique_ptr<GlDevice> device_;
    SharedRef<WorldScene> scene_;
};

}  // namespace kel::test
