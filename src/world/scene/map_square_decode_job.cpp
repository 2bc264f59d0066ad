// Building a map square's level records from its parsed files. The height
// reference, the water on upper levels and the covers without a mesher are
// the readings this file settles; each lives in one function below.
#include "world/scene/map_square_decode_job.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/math/colour_palette.h"
#include "world/scene/map_square_tiles.h"
#include "world/scene/terrain/terrain_level_mesh.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

template <typename T>
std::shared_ptr<TileGrid<T>> MakeGrid() {
    return std::make_shared<TileGrid<T>>(kTileGridSide, std::vector<T>(kTileGridSide, T{}));
}

const TileEntry* EntryAt(const TileLevelGrid& grid, int32_t x, int32_t z) {
    if (x < 0 || z < 0 || static_cast<size_t>(x) >= grid.size() || static_cast<size_t>(z) >= grid[x].size())
        return nullptr;
    return &grid[x][z];
}

// A zone's local tile (a, b) turned by r quarter turns, as the first and
// second axis offsets inside the source zone. A corner turns about the
// zone's far edge, where 7 - v becomes 8 - v.
std::pair<int32_t, int32_t> TurnedLocal(int32_t a, int32_t b, uint32_t r, bool corner) {
    auto flip = [corner](int32_t v) { return corner ? (v == 0 ? 7 : 8 - v) : 7 - v; };
    switch (r & 3) {
        case 1:
            return {flip(b), a};
        case 2:
            return {flip(a), flip(b)};
        case 3:
            return {b, flip(a)};
        default:
            return {a, b};
    }
}

// What a first visit gives a record: present, no layers, the full-tile shape.
void InitialiseRecord(TileRecord& record) {
    record = TileRecord{};
    TileLayer& whole = record.slots[0];
    whole.enabled = 1;
    whole.material.textureScale = -1.0f;
    whole.shape = 0;
}

// A layer takes its definition's material and a colour blended by that
// material's record (0xRRGGBBAA): a base's from the tile's packed colour, a
// cover's as defined.
void FillLayer(TileLayer& layer, const TileGroundDefinition& definition, const TileLayerInfo& info) {
    layer.material.materialId = info.materialId;
    layer.material.textureScale = info.value;
    layer.material.colour = info.colour;
    layer.material.secondColour = info.baseColour;
    layer.material.flagByte = info.flag;
    layer.material.extra = info.extra;
    layer.material.materialByte = info.copied;
    layer.material.blendAmount = info.amount;
    layer.material.brighten = info.brighten;
    layer.valid = 1;
    layer.blend = definition.blend;
    layer.blendPriority = definition.blendPriority;
}

void FillBase(const MapSquareDecodeJob& job, TileLayer& layer, const TileGroundDefinition& base,
              uint16_t baseColour) {
    TileLayerInfo info;
    MapSquareTiles::DescribeHslLayer(job, {base.materialId, base.textureScale, base.mark}, info, baseColour);
    FillLayer(layer, base, info);
}

void FillCover(const MapSquareDecodeJob& job, TileLayer& layer, const TileGroundDefinition& cover) {
    TileLayerInfo info;
    MapSquareTiles::DescribeLayer(
        job, {cover.colour, cover.materialId, cover.textureScale, cover.extra, cover.valueByte, cover.mark}, info);
    FillLayer(layer, cover, info);
}

}  // namespace

MapSquareDecodeJob::MapSquareDecodeJob() {
    HslToRgb(0);
}

MapSquareDecodeJob::MapSquareDecodeJob(const SharedRef<MapSquareLoadData>& loadData) : loadData_(loadData) {
    HslToRgb(0);
}

const TileMaterialTable& MapSquareDecodeJob::Materials() const {
    static const TileMaterialTable kNone;
    return loadData_ ? loadData_->materials : kNone;
}

LoadStatus MapSquareDecodeJob::Run(void*) {
    // The manager's prepare step hands the resource's load data as the input.
    if (!loadData_ && Input()) loadData_ = AssetRefCast<MapSquareLoadData>(Input());
    if (!loadData_) {
        SetResult(nullptr);
        return LoadStatus::kReady;
    }
    // A damaged file fails this square alone; the others decode on.
    if (!Parse()) {
        SetResult(nullptr);
        return LoadStatus::kFailed;
    }
    // A second run reuses the levels of the first.
    if (!built_) {
        BuildLevels();
        MapSquareTiles::LabelRegions(*this);
        built_ = true;
    }
    SharedRef<MapSquareDecodeResult> result = MakePooledShared<MapSquareDecodeResultPool>();
    if (!result) return LoadStatus::kFailed;
    result->levels = levels_;
    for (int32_t level = 0; level < kMapSquareLevels; ++level)
        if (levels_[level])
            result->terrain[level] = BuildTerrainLevelResult(*levels_[level], level, *loadData_);
    if (result->terrain[0]) result->water = BuildWaterMesh(*result->terrain[0], *levels_[0], *loadData_);
    SetResult(result);
    return LoadStatus::kReady;
}

bool MapSquareDecodeJob::Parse() {
    if (!loadData_) return false;
    if (parsedSquares_.size() == loadData_->files.size()) return true;
    tilesASide_ = 64;
    step_ = 1;
    parsedSquares_.assign(loadData_->files.size(), SquareTileData{});
    for (size_t i = 0; i < loadData_->files.size(); ++i) {
        MapSquareFile& file = loadData_->files[i];
        try {
            ReadTileFile(file.bytes, parsedSquares_[i], file.group);
        } catch (const KelException& error) {
            Logger::Instance().Log("%s", error.Message());
            parsedSquares_.clear();
            return false;
        }
    }
    return true;
}

// A level over missing lower levels counts 960 for each of them, level 0
// included: a level-1 tile over a square without level 0 stands on 960, as
// the terrain build makes up a missing level from the one below plus 960. The
// reference is 0 only for level 0 itself.
int32_t MapSquareDecodeJob::ReferenceHeight(int32_t level, int32_t x, int32_t z) const {
    int32_t skipped = 0;
    for (int32_t below = level - 1; below >= 0; --below) {
        const std::shared_ptr<LevelRecord>& record = levels_[below];
        if (!record) {
            skipped += kLevelHeight;
            continue;
        }
        const auto& grid = below == 0 ? *record->waterSurface : *record->groundHeights;
        return skipped + grid[x][z];
    }
    return skipped;
}

int32_t MapSquareDecodeJob::RelativeHeight(int32_t level, int32_t x, int32_t z, uint8_t heightByte) const {
    int32_t above = heightByte == 0 ? kLevelHeight : heightByte == 1 ? 0 : heightByte * kHeightStep;
    return ReferenceHeight(level, x, z) + above;
}

int32_t MapSquareDecodeJob::GroundHeight(int32_t level, int32_t x, int32_t z, uint8_t heightByte,
                                         uint8_t waterFlag) const {
    if (waterFlag) return heightByte * kHeightStep;
    return RelativeHeight(level, x, z, heightByte);
}

int32_t MapSquareDecodeJob::WaterHeight(int32_t level, int32_t x, int32_t z, uint8_t waterHeightByte) const {
    return RelativeHeight(level, x, z, waterHeightByte);
}

SideHeight MapSquareDecodeJob::GetSideHeight(const TileGrid<int32_t>& grid, int32_t x, int32_t z) {
    constexpr int32_t cell = 512;
    if (grid.empty()) return {0, 0};
    int32_t last = static_cast<int32_t>(grid.size()) - 1;
    int32_t r = std::min(std::max(x / cell + 1, 0), last);
    int32_t r1 = r + 1 > last ? last : r + 1;
    if (r + 1 > last) r = last;
    int32_t lastColumn = static_cast<int32_t>(std::min(grid[r].size(), grid[r1].size())) - 1;
    if (lastColumn < 0) return {0, 0};
    int32_t c = std::min(std::max(z / cell + 1, 0), lastColumn);
    int32_t c1 = c + 1 > lastColumn ? lastColumn : c + 1;
    int32_t fx = x & (cell - 1);
    int32_t fz = z & (cell - 1);
    int32_t result = (cell - fz) * ((grid[r][c] * (cell - fx) + fx * grid[r1][c]) / cell) +
                     fz * ((fx * grid[r1][c1] + (cell - fx) * grid[r][c1]) / cell);
    return {result / cell, result % cell};
}

uint8_t MapSquareDecodeJob::RoofCoverLevel(int32_t level, int32_t x, int32_t z) const {
    if (level < 0 || level >= kMapSquareLevels) return 0;
    auto roofed = [&](int32_t l) {
        return l >= 0 && levels_[l] && HasTileFlag((*levels_[l]->tileFlags)[x][z], TileFlag::Roof);
    };
    int32_t roofLevel = -1;
    if (roofed(level))
        roofLevel = level;
    else if (roofed(level - 1))
        roofLevel = level - 1;
    else if (level >= 2 && roofed(0))
        roofLevel = 0;
    if (roofLevel < 0) return 0;
    for (int32_t above : {roofLevel + 1, roofLevel + 2, 3}) {
        if (above >= kMapSquareLevels || !levels_[above]) continue;
        return (*levels_[above]->tileRecords)[x][z].slots[0].enabled;
    }
    return 0;
}

std::shared_ptr<TileGroundDefinition> MapSquareDecodeJob::FindDefinition(
    const std::vector<std::shared_ptr<TileGroundDefinition>>& list, int32_t id) const {
    for (const auto& definition : list)
        if (definition && definition->id == id) return definition;
    return nullptr;
}

MapSquareDecodeJob::PointSources MapSquareDecodeJob::FindSources(int32_t level, int32_t x, int32_t z) const {
    PointSources sources;
    if (parsedSquares_.empty()) return sources;
    const SquareZoneMap* map = loadData_ ? loadData_->zoneLayout.Get() : nullptr;
    if (map == nullptr) {
        sources.height = sources.tile = EntryAt(parsedSquares_[0].levels[level], x, z);
        return sources;
    }
    const bool fromRecord = map->fromZoneRecord;
    const int32_t lo = fromRecord ? 7 : 8, hi = fromRecord ? 72 : 71;
    // An area-built square reads its border from the tiles next to the source zone.
    const int32_t bx = fromRecord ? 0 : x == 0 ? -1 : x == kTileGridSide - 1 ? 1 : 0;
    const int32_t bz = fromRecord ? 0 : z == 0 ? -1 : z == kTileGridSide - 1 ? 1 : 0;
    const int32_t cx = std::clamp(x + 7, lo, hi), cz = std::clamp(z + 7, lo, hi);
    const ZoneMapEntry* entry = map->Find(level, cx >> 3, cz >> 3);
    // An empty zone, or one naming what no file holds, has no source.
    if (entry == nullptr || entry->level < 0 || entry->level >= kMapSquareLevels || entry->sourceIndex < 0 ||
        static_cast<size_t>(entry->sourceIndex) >= parsedSquares_.size())
        return sources;
    const TileLevelGrid& grid = parsedSquares_[static_cast<size_t>(entry->sourceIndex)].levels[entry->level];
    const int32_t zx = entry->zoneX * 8, zz = entry->zoneZ * 8, a = cx & 7, b = cz & 7;
    const uint32_t r = entry->rotation & 3u;
    auto at = [&](std::pair<int32_t, int32_t> local) {
        return EntryAt(grid, ((zx + local.first) & 63) + 1 + bx, ((zz + local.second) & 63) + 1 + bz);
    };
    sources.tile = at(TurnedLocal(a, b, r, false));
    sources.height = at(TurnedLocal(a, b, r, true));
    sources.rotation = r;
    return sources;
}

void MapSquareDecodeJob::CloseSeams() {
    const SquareZoneMap* map = loadData_ ? loadData_->zoneLayout.Get() : nullptr;
    if (map == nullptr || !map->fromZoneRecord) return;
    constexpr int32_t kLast = kTileGridSide - 1;
    for (int32_t level = 0; level < kMapSquareLevels; ++level) {
        if (!levels_[level]) continue;
        std::vector<TileGrid<int32_t>*> grids{levels_[level]->groundHeights.get()};
        if (level == 0 && levels_[0]->waterSurface) grids.push_back(levels_[0]->waterSurface.get());
        auto empty = [&](int32_t i, int32_t j) {
            const ZoneMapEntry* entry = map->Find(level, i, j);
            return entry == nullptr || entry->level < 0;
        };
        for (TileGrid<int32_t>* grid : grids) {
            TileGrid<int32_t>& h = *grid;
            // Zone i (1..8) covers grid points (i - 1) * 8 + 1 .. i * 8.
            for (int32_t i = 1; i <= 8; ++i)
                for (int32_t j = 1; j <= 8; ++j) {
                    if (!empty(i, j)) continue;
                    const int32_t x0 = (i - 1) * 8 + 1, x1 = i * 8, z0 = (j - 1) * 8 + 1, z1 = j * 8;
                    for (int32_t k = 0; k < 8; ++k) {
                        if (i < 8 && !empty(i + 1, j)) h[x1][z0 + k] = h[x1 + 1][z0 + k];
                        if (i > 1 && !empty(i - 1, j)) h[x0][z0 + k] = h[x0 - 1][z0 + k];
                        if (j < 8 && !empty(i, j + 1)) h[x0 + k][z1] = h[x0 + k][z1 + 1];
                        if (j > 1 && !empty(i, j - 1)) h[x0 + k][z0] = h[x0 + k][z0 - 1];
                    }
                }
            for (int32_t i = 1; i <= 64; ++i) {
                h[kLast][i] = h[64][i];
                h[i][kLast] = h[i][64];
            }
            h[kLast][kLast] = h[64][64];
        }
    }
}

void MapSquareDecodeJob::FillTileRecord(int32_t level, int32_t x, int32_t z, const TileEntry& tile,
                                        const TileEntry& corner, uint32_t zoneRotation, TileRecord& record) {
    TileLayer& whole = record.slots[0];
    whole.group = 0;
    for (int32_t below = 0; below < level; ++below)
        if (levels_[below] && HasTileFlag((*levels_[below]->tileFlags)[x][z], TileFlag::Roof))
            whole.group = 1;
    whole.height = (*levels_[level]->groundHeights)[x][z];
    if (corner.waterFlag) {
        whole.waterHeight = WaterHeight(level, x, z, corner.waterHeightByte);
        whole.waterFlag = 1;
    }
    // The tile's own words every layer it draws carries: its flags, and
    // whether it lies in water (interpolated into a shore value).
    whole.attributeWord = tile.tileFlags;
    whole.attributeFloat = corner.waterFlag ? 1.0f : 0.0f;

    auto find = [&](const std::vector<std::shared_ptr<TileGroundDefinition>>& list, int32_t id,
                    bool& missing) {
        if (id == -1) return std::shared_ptr<TileGroundDefinition>{};
        auto definition = FindDefinition(list, id);
        if (!definition) missing = true;
        return definition;
    };
    bool missing = false;
    auto base = find(loadData_->baseDefinitions, tile.baseId, missing);
    auto waterBase = find(loadData_->baseDefinitions, tile.waterBaseId, missing);
    auto cover = find(loadData_->coverDefinitions, tile.coverId, missing);
    auto waterCover = find(loadData_->coverDefinitions, tile.waterCoverId, missing);
    if (missing) return;
    // Definitions are shared with other threads; the mark is written without
    // a lock, as every square of the same load writes the same byte.
    for (TileGroundDefinition* definition : {base.get(), waterBase.get(), cover.get(), waterCover.get()})
        if (definition) definition->mark = loadData_->mark;
    whole.baseId = tile.baseId;

    if (waterCover) {
        TileLayer& water = record.slots[3];
        water.material.colour = waterCover->colour;
        water.material.secondColour = waterCover->colour;
        water.enabled = 1;
        water.valid = 1;
    }
    // A cover whose shape number has no mesher is drawn as its base alone: the
    // record keeps the full-tile shape, so no step ever asks for a missing one.
    bool shaped = cover && tile.coverShape != kNoTileShape;
    // The border points repeat the neighbours' tiles: only the square's own count.
    if (cover && !shaped && x >= 1 && x <= 64 && z >= 1 && z <= 64) ++unshapedCovers_;
    if (!shaped) {
        if (base) FillBase(*this, whole, *base, tile.baseColour);
        return;
    }
    whole.shape = tile.coverShape;
    if (tile.coverShape == 0) {
        FillCover(*this, whole, *cover);
        return;
    }
    record.slots[1] = TileLayer{};
    record.slots[2] = TileLayer{};
    // A zone copied with a turn turns its covers with it.
    whole.turn = (zoneRotation + tile.coverRotation) & 3u;
    TileLayer& shapedPart = record.slots[1];
    TileLayer& rest = record.slots[2];
    shapedPart.enabled = 1;
    if (!base) {
        FillCover(*this, shapedPart, *cover);
    } else if (!waterBase) {
        FillCover(*this, shapedPart, *cover);
        FillBase(*this, rest, *base, tile.baseColour);
        rest.enabled = 1;
    } else {
        FillBase(*this, shapedPart, *waterBase, tile.baseColour);
        FillBase(*this, rest, *base, tile.baseColour);
        rest.enabled = 1;
    }
    for (TileLayer* layer : {&shapedPart, &rest}) {
        layer->attributeWord = whole.attributeWord;
        layer->attributeFloat = whole.attributeFloat;
    }
}

void MapSquareDecodeJob::SplitTriangles(LevelRecord& level) {
    const TileGrid<TileRecord>& records = *level.tileRecords;
    if (records.size() < 3) return;
    for (int32_t x = 1; x <= 64; ++x)
        for (int32_t z = 1; z <= 64; ++z) {
            TileLayer& whole = (*level.tileRecords)[x][z].slots[0];
            if (!whole.enabled || whole.shape != 0) continue;
            auto s = [&](int32_t dx, int32_t dz) {
                return records[x + dx][z + dz].slots[0].baseId == whole.baseId ? 1 : -1;
            };
            int32_t k1 = s(-1, -1) + s(0, -1) + s(-1, 0);
            int32_t k2 = s(1, -1) + s(0, -1) + s(1, 0);
            int32_t k3 = s(-1, 1) + s(0, 1) + s(-1, 0);
            int32_t k4 = s(1, 1) + s(1, 0) + s(0, 1);
            int32_t d1 = std::abs(k1 - k4);
            int32_t d2 = std::abs(k2 - k3);
            if (d1 == d2) {
                auto h = [&](int32_t dx, int32_t dz) { return records[x + dx][z + dz].slots[0].height; };
                d1 = std::abs(h(0, 0) - h(1, 1));
                d2 = std::abs(h(1, 0) - h(0, 1));
            }
            whole.turn = d1 < d2 ? 1 : 0;
        }
}

void MapSquareDecodeJob::BuildLevels() {
    unshapedCovers_ = 0;
    for (int32_t level = 0; level < kMapSquareLevels; ++level) {
        auto record = std::make_shared<LevelRecord>();
        levels_[level] = record;
        record->tileRecords = MakeGrid<TileRecord>();
        record->groundHeights = MakeGrid<int32_t>();
        record->tileFlags = MakeGrid<uint8_t>();
        if (level == 0) {
            record->waterSurface = MakeGrid<int32_t>();
            record->waterMask = MakeGrid<uint8_t>();
        }
        // The reference of this level must not see the level itself as a
        // lower level: it reads levels_[below] only.
        for (int32_t x = 0; x < kTileGridSide; ++x)
            for (int32_t z = 0; z < kTileGridSide; ++z) {
                TileRecord& tileRecord = (*record->tileRecords)[x][z];
                bool fill = !tileRecord.Present();
                if (fill) InitialiseRecord(tileRecord);
                const PointSources sources = FindSources(level, x, z);
                const TileEntry* tile = sources.tile;
                const TileEntry* corner = sources.height;
                if (tile == nullptr || corner == nullptr) continue;
                int32_t ground = GroundHeight(level, x, z, corner->heightByte, corner->waterFlag);
                (*record->tileFlags)[x][z] = tile->tileFlags;
                // Water on a level above 0 has no surface grid: its ground still
                // lies the depth below its surface, and only level 0 keeps the
                // surface and the mask.
                if (corner->waterFlag) {
                    int32_t surface = WaterHeight(level, x, z, corner->waterHeightByte);
                    ground = surface - ground;
                    if (level == 0) {
                        (*record->waterSurface)[x][z] = surface;
                        (*record->waterMask)[x][z] = 1;
                    }
                } else if (level == 0) {
                    (*record->waterSurface)[x][z] = ground;
                }
                (*record->groundHeights)[x][z] = ground;
                if (fill) FillTileRecord(level, x, z, *tile, *corner, sources.rotation, tileRecord);
                record->hasData = true;
            }
        SplitTriangles(*record);
        if (!record->hasData) levels_[level].reset();
    }
    CloseSeams();
    if (unshapedCovers_ > 0) {
        int32_t group = loadData_ && !loadData_->files.empty() ? loadData_->files[0].group : -1;
        Logger::Instance().Log(
            "map square archive %d group %d: %d tiles have a cover shape without a mesher "
            "(12..63); drawn as their base",
            kMapSquareArchive, group, unshapedCovers_);
    }
}

}  // namespace kel
