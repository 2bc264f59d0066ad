// The terrain build of a map square: request the square's resource, wait for
// its decode, then take the levels over on the main thread: the drawables
// with their GPU buffers and feature masks, the grids the ground queries
// read, made-up heights for missing upper levels, and the water drawable.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "asset/asset_manager.h"
#include "asset/asset_resource.h"
#include "core/diag/logger.h"
#include "defs/registry/definition_registry.h"
#include "render/renderer.h"
#include "render/terrain_drawable.h"
#include "scene_draw/water_body_drawable.h"
#include "world/scene/map_square_decode_job.h"
#include "world/scene/map_square_resource.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/water_body_list.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

const ArchiveDescriptor* gMapArchive = nullptr;

using HeightGrid = TerrainGrids::HeightGrid;

// n rows, each an empty row of heights.
std::shared_ptr<HeightGrid> MakeRowGrid(size_t n) {
    return std::make_shared<HeightGrid>(n);
}

// The draw records' feature masks of a level drawable.
void SetDrawRecordFeatures(TerrainDrawable& drawable) {
    const ShaderFeatureBits lit = WithoutFeature(
        WithoutFeature(
            ShaderFeaturesFromIndices({0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 14, 15, 17, 16, 65,
                                       67, 85, 53, 27, 19, 20, 21, 22, 23, 24, 28, 29, 30, 31, 32, 33,
                                       34, 26, 42, 44, 89, 47, 54, 51, 58, 74, 38, 52, 59, 94}),
            53),
        24);
    ShaderFeatureBits clipped = lit;
    clipped.Set(72);
    drawable.drawRecords[0].features = ShaderFeaturesFromIndices({65});
    drawable.drawRecords[1].features = clipped;
    drawable.drawRecords[2].features =
        WithoutFeature(ShaderFeaturesFromIndices({65, 53, 51, 58, 59, 94}), 53);
    drawable.drawRecords[3].features = lit;
    drawable.drawRecords[4].features =
        WithoutFeature(ShaderFeaturesFromIndices({0,  1,  2,  3,  4,  6,  8,  10, 11, 15, 17, 16,
                                                  65, 67, 53, 27, 20, 21, 22, 23, 57, 52, 59}),
                       53);
    drawable.drawRecordsInUse = 0x1F;
}

// A level drawable from a decoded level; its streams and materials move in.
TerrainDrawable* MakeLevelDrawable(int32_t level, TerrainLevelResult& decoded, const float* transform,
                                   const float* transition, const LightingParams& lighting) {
    auto* drawable = new TerrainDrawable();
    drawable->level = level;
    drawable->gridExtent = decoded.tilesASide;
    drawable->tileSize = decoded.cellSize;
    for (int32_t v = 0; v < TerrainDrawable::kLightingVectors; ++v)
        std::copy(std::begin(lighting.coefficients[static_cast<size_t>(v)].v),
                  std::end(lighting.coefficients[static_cast<size_t>(v)].v), drawable->lighting[v]);
    drawable->transform = transform;
    drawable->transition = transition;
    drawable->surfaceVertexCount = decoded.VertexCount();
    drawable->triangleCount = drawable->surfaceVertexCount / 3;
    drawable->surfaceStream.swap(decoded.surfaceStream);
    drawable->positionStream.swap(decoded.positionStream);
    drawable->materials.reserve(decoded.materials.size());
    drawable->materials.swap(decoded.materials);
    for (const TerrainGroupRange& group : decoded.groups)
        drawable->patchTable.push_back(TerrainPatch{group.group, group.tileCount, group.x0, group.x1,
                                                    group.z0, group.z1, group.firstVertex,
                                                    group.vertexCount});
    // The mesh lies 16383 units off the square's corner; the node's box does not.
    const float centre[3] = {16383.0f, 0.0f, 16383.0f};
    for (int i = 0; i < 3; ++i) {
        drawable->boxMin[i] = decoded.bounds.min[i] + centre[i];
        drawable->boxMax[i] = decoded.bounds.max[i] + centre[i];
    }
    SetDrawRecordFeatures(*drawable);
    drawable->textureSet = decoded.textureSet;
    drawable->UploadBuffers();
    return drawable;
}

}  // namespace

void TerrainData::SetMapArchive(const ArchiveDescriptor* archive) {
    gMapArchive = archive;
}

const ArchiveDescriptor* TerrainData::MapArchive() {
    return gMapArchive;
}

uint8_t TerrainData::BuildStep(int32_t selector, AssetManager& assets, int32_t ringDistance,
                               DefinitionRegistry& registry) {
    if (!pendingJob) {
        const int32_t priority =
            MapSquareRequest::PriorityOf(selector == nodeSelector, ringDistance, targetBand > builtState);
        MapSquareRequestArgs args;
        args.squareX = static_cast<int32_t>(squareX);
        args.squareZ = static_cast<int32_t>(squareZ);
        args.targetByte = targetBand;
        args.zoneLayout = zoneMap;
        args.passThrough = buildReference;
        args.passThroughFlag = sceneSwitch;
        // The square's materials and their textures come from the scene's renderer.
        MapSquareMaterials materials;
        if (world && world->renderer) {
            materials.records = &world->renderer->materialTable;
            materials.atlases = world->renderer->atlases.get();
        }
        pendingJob = MapSquareRequest::Submit(assets, priority, gMapArchive, args, materials);
        if (pendingJob) requestedState = targetBand;
        return 0;
    }
    if (pendingJob->Cancelled()) {
        pendingJob.Reset();
        return 0;
    }
    if (pendingJob->State() != kAssetDone) return 0;
    if (pendingJob->Code() == kAssetFailed) {
        // A square that cannot be decoded counts as built, without terrain.
        pendingJob.Reset();
        ReleaseResources();
        UpdateBounds();
        return 1;
    }
    if (pendingJob->Code() != kAssetResult) {
        pendingJob.Reset();
        return 0;
    }
    // The registry's default water must be there before the water is made;
    // one the registry can never give leaves the water its built-in values.
    if (!registry.IsReady()) return 0;
    std::array<uint32_t, kWaterParameters> water{};
    if (world && world->waterLookup && world->waterLookup(-1, water) == LoadStatus::kNotYet) return 0;
    TakeDecodedResult(AssetRefCast<MapSquareDecodeResult>(pendingJob->FinalValue()),
                      WaterBodyList::DrawableParams(water));
    pendingJob.Reset();
    if (targetBand != requestedState) return 0;
    UpdateBounds();
    return 1;
}

void TerrainData::TakeDecodedResult(const SharedRef<MapSquareDecodeResult>& result) {
    TakeDecodedResult(result, WaterDrawableParams{});
}

void TerrainData::TakeDecodedResult(const SharedRef<MapSquareDecodeResult>& result,
                                    const WaterDrawableParams& water) {
    if (!result) {
        // The square's ground is missing: the previous terrain stays as it is.
        noData = 1;
        empty = 1;
    } else {
        ReleaseResources();
        for (TerrainDrawable* drawable : drawables) TerrainDrawable::Delete(drawable);
        drawables.assign(kLevels, nullptr);
        waterMask.reset();
        int32_t levelCount = 0;
        for (int32_t level = 0; level < kLevels; ++level) {
            const size_t l = static_cast<size_t>(level);
            TerrainLevelResult* decoded = result->terrain[l].Get();
            if (decoded != nullptr) {
                if (!decoded->surfaceStream.empty())
                    drawables[l] = MakeLevelDrawable(level, *decoded, worldMatrix, &fade, lightingDefaults);
                grids.heightGrids[l] = decoded->groundHeights;
                grids.tileFlagGrids[l] = decoded->tileFlags;
                if (level == 0) {
                    grids.waterSurface = decoded->waterSurface;
                    waterMask = decoded->waterMask;
                }
                std::swap(patchGrids[l], decoded->patchGrid);
                levelCount = level + 1;
                continue;
            }
            grids.tileFlagGrids[l].reset();
            if (level == 0) {
                grids.heightGrids[0].reset();
                grids.waterSurface.reset();
                continue;
            }
            // A level without data stands 960 over the one below, so that
            // things placed on it are never under the lower ground.
            const std::shared_ptr<const HeightGrid>& lowerGrid = grids.heightGrids[l - 1];
            if (!lowerGrid) {
                grids.heightGrids[l].reset();
                continue;
            }
            const HeightGrid* below = level == 1 ? grids.waterSurface.get() : lowerGrid.get();
            std::shared_ptr<HeightGrid> made = MakeRowGrid(kTileGridSide);
            for (auto& row : *made) row.resize(kTileGridSide, 0);
            for (size_t x = 1; x <= 64; ++x)
                for (size_t z = 1; z <= 64; ++z)
                    (*made)[x][z] = noData             ? kLevelHeight
                                    : below != nullptr ? (*below)[x][z] + kLevelHeight
                                                       : kLevelHeight - 1;
            grids.heightGrids[l] = std::move(made);
            levelCount = level + 1;
        }
        grids.levelCount = levelCount;
        // Four entries, index = level, a level that draws nothing null: a
        // square whose ground makes no surface (open water) still draws its water.
        if (result->water && !result->water->indices.empty()) {
            WaterMesh& mesh = *result->water;
            std::vector<uint8_t> bytes(mesh.vertices.size() * sizeof(WaterVertex));
            if (!bytes.empty()) std::memcpy(bytes.data(), mesh.vertices.data(), bytes.size());
            BoundingBox box = mesh.bounds;
            for (int i : {0, 2}) {
                box.min[i] += 16383.0f;
                box.max[i] += 16383.0f;
            }
            waterDrawable = MakeWaterBodyDrawable(renderer, std::move(bytes), std::move(mesh.indices), box,
                                                  water, worldMatrix);
        }
    }
    buildStamp = frameClock;
    fadeStart = frameClock;
    fade = -1.0f;
    fadeActive = 1;
    builtOnce = 1;
    builtState = targetBand;
}

}  // namespace kel
