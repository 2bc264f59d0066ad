// Point-light index maps: which lights reach which tiles of a square (its
// own and its neighbours'), the texel buffer and its GL texture, and the
// square's published record.
#include "world/scene/point_light_index.h"

#include <algorithm>
#include <cstring>

#include "core/memory/shared_block.h"
#include "gl/textures/texture.h"
#include "gl/textures/texture_format.h"
#include "scene_draw/scene_node.h"
#include "world/scene/light_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

using PointLightRecordPool = SharedObjectPool<PointLightRecord, PointLightRecord::kPoolSlots>;

// The two tables are read in parallel. Entries four apart are opposite: 2 is (1, 0) and 6 is (-1,
// 0), which BuildPointLightIndices uses to find the list a neighbour keeps for this square.
constexpr int32_t kDirectionDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int32_t kDirectionDz[8] = {1, 1, 0, -1, -1, -1, 0, 1};

// Spreads a 32-bit integer over the four channels of one texel, red holding the top byte: 300
// becomes 0, 0, 1, 44. Negative values keep their two's complement bits.
void PutBigEndian(uint8_t* texel, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    texel[0] = static_cast<uint8_t>(v >> 24);
    texel[1] = static_cast<uint8_t>(v >> 16);
    texel[2] = static_cast<uint8_t>(v >> 8);
    texel[3] = static_cast<uint8_t>(v);
}

uint8_t* Texel(uint8_t* texels, int32_t column, int32_t row) {
    return texels + (static_cast<size_t>(row) * PointLightIndexMap::kWidth + static_cast<size_t>(column)) * 4;
}

// The direction of a tile outside the square, -1 inside it.
int32_t DirectionOfTile(int32_t x, int32_t z) {
    // The numbers must match the direction tables: tile (70, -3) gives 3, whose offset is (1, -1).
    if (z < 0) return x < 0 ? 5 : x < 64 ? 4 : 3;
    if (z < 64) return x < 0 ? 6 : x < 64 ? -1 : 2;
    return x < 0 ? 7 : x < 64 ? 0 : 1;
}

}  // namespace

PointLightRecord::PointLightRecord(Renderer* renderer) {
    (void)renderer;
    lightData.reserve(64);
}

PointLightRecord::~PointLightRecord() {
    lightData.clear();
    indexTexture.Reset();
}

// The limits lie half a tile inside the square, which is 64 * 512 = 32,768 units wide. For square
// 50 that is 1,638,656 to 1,670,912.
void PointLightRecord::SetClampLimits(int32_t squareX, int32_t squareZ) {
    clampLimits[0] = static_cast<float>(squareX * 32768 + 256);
    clampLimits[1] = static_cast<float>(squareZ * 32768 + 256);
    clampLimits[2] = static_cast<float>((squareX + 1) * 32768 - 256);
    clampLimits[3] = static_cast<float>((squareZ + 1) * 32768 - 256);
}

SharedRef<PointLightRecord> MakePointLightRecord(Renderer* renderer) {
    return MakePooledShared<PointLightRecordPool>(renderer);
}

namespace PointLightIndexMap {

void DirectionOffset(int32_t d, int32_t& dx, int32_t& dz) {
    dx = kDirectionDx[d & 7];
    dz = kDirectionDz[d & 7];
}

// Expands the record's row spans into an n by n grid, row by row, n being the number of spans. The
// light must have a record.
std::vector<uint8_t> FootprintMask(const LightEntity& light) {
    const SquareLight& record = *light.record;
    const int32_t n = static_cast<int32_t>(record.spans.size());
    std::vector<uint8_t> mask(static_cast<size_t>(n) * static_cast<size_t>(n), 0);
    for (int32_t r = 0; r < n; ++r) {
        const int32_t span = record.spans[static_cast<size_t>(r)];
        // A span holds its first column in bits 8 to 15 and its length in the low byte: 0x0203
        // marks columns 2, 3 and 4. The end is clipped to n so that a long span cannot run into
        // the next row.
        const int32_t start = span >> 8 & 0xFF;
        const int32_t end = std::min(start + (span & 0xFF), n);
        for (int32_t i = start; i < end; ++i) mask[static_cast<size_t>(r * n + i)] = 1;
    }
    return mask;
}

// Writes two things into one texel buffer: per level and tile the numbers of the lights reaching
// it, and beside them a table of the lights' values. The buffer must hold kBytes.
void Fill(uint8_t* texels, const std::vector<PlacedLight>& lights) {
    std::memset(texels, 0, kBytes);
    int32_t k = 0;
    for (const PlacedLight& placed : lights) {
        if (k == kMaxLights) break;
        // Numbering starts at 1 because 0 marks a free slot in a tile's texel.
        ++k;
        const LightEntity& light = *placed.light;
        const SquareLight& record = *light.record;
        const std::vector<uint8_t> mask = FootprintMask(light);
        const int32_t n = static_cast<int32_t>(record.spans.size());
        // Brings a neighbour's light into this square's tiles. With squareDx -1, tile 62 becomes
        // -2; a mask of 5 then starts at -4, and only its last column falls on tile 0.
        const int32_t tileX = (static_cast<int32_t>(record.x) >> 9) + 64 * placed.squareDx;
        const int32_t tileZ = (static_cast<int32_t>(record.z) >> 9) + 64 * placed.squareDz;
        const int32_t ox = tileX - n / 2;
        const int32_t oz = tileZ - n / 2;
        const int32_t x0 = std::max(ox, 0), x1 = std::min(tileX + n / 2, 63);
        const int32_t z0 = std::max(oz, 0), z1 = std::min(tileZ + n / 2, 63);
        for (int32_t level = record.FirstLitLevel(); level <= record.LastLitLevel(); ++level) {
            // The four levels lie two by two in blocks of 64: level 3 starts at column 64, row 64.
            const int32_t blockColumn = 64 * (level & 1);
            const int32_t blockRow = 64 * (level >> 1);
            for (int32_t z = z0; z <= z1; ++z)
                for (int32_t x = x0; x <= x1; ++x) {
                    if (!mask[static_cast<size_t>((z - oz) * n + (x - ox))]) continue;
                    uint8_t* texel = Texel(texels, blockColumn + x, blockRow + z);
                    // The light takes the first free channel. Once kLightsPerTile are taken it is
                    // left out of that tile, so lights earlier in the list win.
                    for (int32_t slot = 0; slot < kLightsPerTile; ++slot)
                        if (texel[slot] == 0) {
                            texel[slot] = static_cast<uint8_t>(k);
                            break;
                        }
                }
        }
        // Light 1 has its values at column 128, row 1, and light 130 at column 192, row 2. Each
        // takes five texels: x, y, z and radius as whole numbers, then the colour.
        const int32_t row = k & 127;
        const int32_t column = k < 128 ? 128 : 192;
        PutBigEndian(Texel(texels, column, row), static_cast<int32_t>(light.worldPosition[0]));
        PutBigEndian(Texel(texels, column + 1, row), static_cast<int32_t>(light.worldPosition[1]));
        PutBigEndian(Texel(texels, column + 2, row), static_cast<int32_t>(light.worldPosition[2]));
        PutBigEndian(Texel(texels, column + 3, row), static_cast<int32_t>(light.radius));
        uint8_t* colour = Texel(texels, column + 4, row);
        colour[0] = static_cast<uint8_t>(light.outputColour >> 16);
        colour[1] = static_cast<uint8_t>(light.outputColour >> 8);
        colour[2] = static_cast<uint8_t>(light.outputColour);
        colour[3] = 255;
    }
}

}  // namespace PointLightIndexMap

// Sorts the square's lights into those for its own index map and those each neighbour borrows, and
// drops lights that miss the square. The lists number the lights for the next build, so
// BuildPointLightIndices has to follow before the refreshed data matches the index map again.
void MapSquare::CollectPointLights() {
    ownLights.clear();
    for (auto& list : neighbourLightLists) list.clear();
    std::vector<SharedRef<LightEntity>> kept;
    kept.reserve(lights.size());
    for (SharedRef<LightEntity>& light : lights) {
        if (!light || !light->record) continue;
        const SquareLight& record = *light->record;
        const int32_t r = static_cast<int32_t>(light->radius);
        // First tile of the footprint: x 2816 (the middle of tile 5) with radius 768 gives 2304 >>
        // 9 = 4, so the light spans tiles 4 to 6.
        const int32_t x0 = static_cast<int32_t>(record.x + 256.0f - static_cast<float>(r)) >> 9;
        const int32_t z0 = static_cast<int32_t>(record.z + 256.0f - static_cast<float>(r)) >> 9;
        const float xEnd = record.x + static_cast<float>(r) - 256.0f;
        const int32_t z1 = static_cast<int32_t>(record.z + static_cast<float>(r) - 256.0f) >> 9;
        if (!(x0 < 64 && z0 < 64 && xEnd >= 0.0f && z1 >= 0)) {
            // Only a node hanging directly under this square's node is detached. The handle in
            // `lights` still holds the light at this point.
            if (light->node != nullptr && light->node->parent == node && node != nullptr)
                node->RemoveChild(light->node);
            continue;
        }
        const std::vector<uint8_t> mask = PointLightIndexMap::FootprintMask(*light);
        const int32_t n = static_cast<int32_t>(record.spans.size());
        bool flagged[8] = {};
        bool inside = false;
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i) {
                if (!mask[static_cast<size_t>(j * n + i)]) continue;
                // The bounding test above is only coarse; the mask decides tile by tile, and a
                // light at a corner can flag several directions.
                const int32_t d = DirectionOfTile(x0 + i, z0 + j);
                if (d < 0)
                    inside = true;
                else
                    flagged[d] = true;
            }
        // Neighbours are offered a light only when it also covers a tile in here. One that covers
        // none stays in `lights` but enters no list.
        if (inside) {
            ownLights.push_back(light);
            for (int32_t d = 0; d < 8; ++d)
                if (flagged[d]) neighbourLightLists[static_cast<size_t>(d)].push_back(light);
        }
        kept.push_back(light);
    }
    // Replaced only after the loop, which is still walking the old vector.
    lights = std::move(kept);
}

// Gathers own and borrowed lights, writes the texels, renews the texture and publishes it through
// the square's record. The order of gathering fixes the light numbers, and RefreshPointLightData
// repeats that order.
void MapSquare::BuildPointLightIndices(Renderer* renderer, bool notifyNeighbours, int32_t value) {
    pointLightBuildValue = value;
    const uint32_t selfKey = static_cast<uint32_t>(squareX) << 16 | static_cast<uint32_t>(squareZ);
    // The square first signs off from the lights it borrowed last time, even when there is no
    // world; those still in reach are signed on again below.
    for (SharedRef<LightEntity>& light : borrowedLights) {
        std::vector<uint32_t>& users = light->lightUsers;
        users.erase(std::remove(users.begin(), users.end(), selfKey), users.end());
    }
    if (!world) return;
    WorldScene& scene = *world;
    // Holds bare pointers; the handles in ownLights and `borrowed` keep the lights alive while
    // Fill reads them.
    std::vector<PointLightIndexMap::PlacedLight> build;
    std::vector<SharedRef<LightEntity>> borrowed;
    for (const SharedRef<LightEntity>& light : ownLights) build.push_back({light.Get(), 0, 0});
    MapSquare* neighbours[8] = {};
    for (int32_t d = 0; d < 8; ++d) {
        int32_t dx, dz;
        PointLightIndexMap::DirectionOffset(d, dx, dz);
        MapSquare* other = scene.GetSquareCell(squareX + dx, squareZ + dz).square.Get();
        neighbours[d] = other;
        if (other == nullptr) continue;
        // The neighbour's list for the opposite direction is the one meant for this square: from
        // the neighbour at direction 2, list 6 is read.
        for (const SharedRef<LightEntity>& light : other->neighbourLightLists[static_cast<size_t>((d + 4) & 7)]) {
            build.push_back({light.Get(), dx, dz});
            borrowed.push_back(light);
            std::vector<uint32_t>& users = light->lightUsers;
            if (std::find(users.begin(), users.end(), selfKey) == users.end()) users.push_back(selfKey);
        }
    }
    if (build.empty()) return;
    pointLightTexels.resize(PointLightIndexMap::kBytes);
    uint8_t* texels = pointLightTexels.data();
    PointLightIndexMap::Fill(texels, build);
    // Without a renderer (a scene of a test) only the texels are kept.
    if (scene.renderer == nullptr) {
    } else if (!pointLightIndexTexture)
        pointLightIndexTexture = MakeShared<Texture2D>();
    else
        pointLightIndexTexture->Destroy();
    if (scene.renderer != nullptr) {
    TextureDesc desc;
    desc.width = PointLightIndexMap::kWidth;
    desc.height = PointLightIndexMap::kHeight;
    desc.format = TextureFormat::RGBA8;
    desc.levels = 1;
    TextureLevelList levels;
    levels.Add(texels);
    // The texture object is kept between builds and filled anew, and the sampler is set only once
    // creation has succeeded.
    if (pointLightIndexTexture->Create(desc, &levels, PointLightIndexMap::kBytes)) {
        // Tile cells are looked up, never blended.
        SamplerState sampler;
        sampler.filterMode = 0;
        pointLightIndexTexture->ApplySampler(sampler);
    }
    }
    // The record is made once per square, as its clamp limits depend only on the square's
    // position. Later builds just exchange the texture.
    if (!pointLightRecord) {
        pointLightRecord = MakePointLightRecord(renderer);
        pointLightRecord->SetClampLimits(squareX, squareZ);
        // This key has z in the upper part, unlike selfKey, and shifts by 8: square (50, 51) is
        // 13,106. The two are not interchangeable.
        scene.pointLightRecords[static_cast<uint32_t>(squareZ) << 8 | static_cast<uint32_t>(squareX)] =
            pointLightRecord;
    }
    pointLightRecord->indexTexture = pointLightIndexTexture;
    borrowedLights = std::move(borrowed);
    // One state per light, own lights first. Growing keeps the existing entries and adds zeros.
    lightStates.resize(ownLights.size() + borrowedLights.size(), 0);
    if (notifyNeighbours)
        for (int32_t d = 0; d < 8; ++d)
            if (!neighbourLightLists[static_cast<size_t>(d)].empty() && neighbours[d] != nullptr)
                neighbours[d]->MarkPointLightsDirty();
}

// Rewrites the shader's light values from the current positions and colours without touching the
// index texels. `spheres` is optional and is emptied even when there is no record, so the caller
// never keeps old entries.
void MapSquare::RefreshPointLightData(std::vector<float>* spheres) {
    if (spheres != nullptr) spheres->clear();
    if (!pointLightRecord) return;
    std::vector<float>& data = pointLightRecord->lightData;
    data.clear();
    int32_t count = 0;
    auto add = [&](const LightEntity* light) {
        // Lights past the limit are left out of both outputs, so entry i of `spheres` describes
        // the same light as entry i of the data.
        if (count >= PointLightIndexMap::kShaderLights) return;
        ++count;
        const float radius = static_cast<float>(light->radius);
        const uint32_t c = light->outputColour;
        // Position, radius, the colour scaled to 0..1 and a final 1.0; a channel of 0x80 becomes
        // about 0.502.
        const float entry[PointLightIndexMap::kShaderFloatsPerLight] = {
            light->worldPosition[0], light->worldPosition[1], light->worldPosition[2], radius,
            static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>(c & 0xFF) / 255.0f, 1.0f};
        data.insert(data.end(), entry, entry + PointLightIndexMap::kShaderFloatsPerLight);
        if (spheres != nullptr)
            spheres->insert(spheres->end(), {light->worldPosition[0], light->worldPosition[1],
                                             light->worldPosition[2], radius});
    };
    // The numbering of the last build: its own lights, then the borrowed ones.
    for (const SharedRef<LightEntity>& light : ownLights)
        if (light) add(light.Get());
    // Borrowed lights must come second: light number k of the index map is then entry k - 1 here.
    for (const SharedRef<LightEntity>& light : borrowedLights)
        if (light) add(light.Get());
}

}  // namespace kel
