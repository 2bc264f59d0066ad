// Roof-region labelling and the blended colour of tile layers.
#include "world/scene/map_square_tiles.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "core/math/colour_palette.h"
#include "world/scene/map_square_decode_job.h"

namespace kel {
namespace {

// Only the square's tiles and its lower border are labelled: x and z 0..64.
constexpr int32_t kWindow = 65;
constexpr int32_t kSquareSize = 64;

// A present tile that draws nothing: a full tile whose own layer was never
// filled. A layer coloured by a definition without a texture still draws, so
// its material id says nothing here.
bool IsEmptyTile(const TileRecord& record) {
    return !record.slots[0].valid && record.slots[0].shape == 0;
}

// Blends `colour` (0xRRGGBBAA) by the layer's material; the alpha stays.
void BlendByMaterial(const MapSquareDecodeJob& tiles, int32_t materialId, uint32_t colour,
                     TileLayerInfo& out) {
    // The plain colour goes in first, so each early return leaves a usable unblended result.
    // copied, amount and brighten stay untouched on those paths, so their values are then whatever
    // the caller's struct already held.
    out.colour = colour;
    if (materialId == -1) return;
    const TileMaterialTable& materials = tiles.Materials();
    auto found = materials.find(materialId);
    if (found == materials.end() || !found->second.blend) return;
    const TileBlendMaterial& m = found->second;
    // The float form turns coverage around: 0.75 gives 0.25 * 255 = 63.75, cut to 63, while full
    // coverage gives 0 and no mix at all.
    const uint32_t amount =
        m.coverageFromFloat
            ? static_cast<uint32_t>(static_cast<int32_t>((1.0f - m.coverage) * 255.0f)) & 0xFFu
            : m.amount;
    // BlendColour works on 24 bits, so alpha is shifted out before the call and put back after it.
    // Grey 74 becomes a target of 148 per channel there: a channel of 100 with amount 63 ends at
    // 111 before brightening.
    out.colour = BlendColour(colour >> 8, 74, amount, m.brighten) << 8 | (colour & 0xFFu);
    out.copied = m.copied;
    out.amount = static_cast<uint8_t>(amount);
    out.brighten = m.brighten;
}

}  // namespace

bool MapSquareTiles::DescribeLayer(const MapSquareDecodeJob& tiles, const RgbaTileLayer& layer,
                                   TileLayerInfo& out) {
    BlendByMaterial(tiles, layer.materialId, layer.colour, out);
    out.materialId = layer.materialId;
    out.value = layer.value;
    out.baseColour = layer.colour;
    out.extra = layer.extra;
    // The layer's own flag only decides whether valueByte is passed on; the byte itself is what
    // arrives in out.flag.
    out.flag = layer.flag ? layer.valueByte : 0;
    return layer.materialId != -1;
}

bool MapSquareTiles::DescribeHslLayer(const MapSquareDecodeJob& tiles, const HslTileLayer& layer,
                                      TileLayerInfo& out, uint16_t hsl) {
    // The ground is drawn darker than the palette: lightness 127 reads as 74.
    const uint32_t lightness = (hsl & 0x7Fu) * 74u / 127u;
    // The low seven bits are lightness and are replaced by the scaled value, while the upper nine
    // pass unchanged: lightness 64 becomes 37. The result is opaque, as an HSL value carries no
    // alpha.
    const uint32_t base = HslToRgb((hsl & 0xFF80u) | lightness) << 8 | 0xFFu;
    BlendByMaterial(tiles, layer.materialId, base, out);
    out.materialId = layer.materialId;
    out.value = layer.value;
    out.baseColour = base;
    out.extra = 0;
    out.flag = layer.flag;
    return layer.materialId != -1;
}

uint8_t MapSquareTiles::IsLinked(const MapSquareDecodeJob& tiles, int32_t level, int32_t x, int32_t z) {
    return tiles.RoofCoverLevel(level, x, z) != 0 ? 1 : 0;
}

// A breadth-first flood per level. Only seeds must be enabled, in group 1 and still unnumbered;
// the flood then also numbers neighbours outside group 1, provided they are present and not empty.
void MapSquareTiles::LabelRegions(MapSquareDecodeJob& tiles) {
    // One bit per upper level; level 0 has none, so its tiles never spread.
    std::vector<uint8_t> bitmap(kWindow * kWindow, 0);
    std::deque<std::pair<int32_t, int32_t>> queue;
    for (int32_t level = 0; level < kMapSquareLevels; ++level) {
        if (!tiles.Levels()[level]) continue;
        // Numbers restart on each level, so a flood group identifies an area only together with
        // its level.
        tiles.nextFloodGroup = 2;
        uint8_t bit = level == 0 ? 0 : static_cast<uint8_t>(1u << (level - 1));
        for (int32_t x = 0; x < kWindow; ++x)
            for (int32_t z = 0; z < kWindow; ++z) {
                const TileLayer& seed = (*tiles.Levels()[level]->tileRecords)[x][z].slots[0];
                if (!seed.enabled || seed.group != 1 || seed.floodGroup != -1 ||
                    (bitmap[x * kWindow + z] & bit))
                    continue;
                int32_t labelled = 0;
                queue.assign(1, {x, z});
                while (!queue.empty()) {
                    auto [cx, cz] = queue.front();
                    queue.pop_front();
                    // Spreading depends on the level below. A tile without that link is still
                    // numbered but ends the flood there, so it forms the rim of the area.
                    bool linked = IsLinked(tiles, level - 1, cx, cz) != 0;
                    const std::shared_ptr<LevelRecord>& record = tiles.Levels()[level];
                    if (!record) continue;
                    TileRecord& tile = (*record->tileRecords)[cx][cz];
                    // A rejected neighbour keeps the bit set by push, so this level does not queue
                    // it again.
                    if (!tile.Present() || IsEmptyTile(tile)) continue;
                    tile.slots[0].floodGroup = tiles.nextFloodGroup;
                    // Needed for the seed, which enters the queue without passing through push.
                    bitmap[cx * kWindow + cz] |= bit;
                    ++labelled;
                    if (!linked) continue;
                    auto push = [&](int32_t nx, int32_t nz) {
                        if (nx < 0 || nz < 0 || nx >= kWindow || nz >= kWindow) return;
                        if (bitmap[nx * kWindow + nz] & bit) return;
                        // Marking on entry rather than on removal keeps a tile reached from two
                        // sides from being queued twice.
                        bitmap[nx * kWindow + nz] |= bit;
                        queue.emplace_back(nx, nz);
                    };
                    if (cx >= 1) push(cx - 1, cz);
                    if (cz <= kSquareSize) push(cx, cz + 1);
                    if (cx <= kSquareSize) push(cx + 1, cz);
                    if (cz >= 1) push(cx, cz - 1);
                }
                // A seed that turned out empty uses up no number, so the groups of a level stay
                // consecutive.
                if (labelled > 0) ++tiles.nextFloodGroup;
            }
    }
}

uint32_t BlendColour(uint32_t rgb, uint32_t grey, uint32_t amount, uint32_t brighten) {
    uint32_t channels[3] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
    if (amount != 0) {
        // Greys from 128 up all mix towards 255. Amounts are out of 256, so an amount byte of 255
        // still leaves 1/256 of the original channel; a larger amount than 256 would wrap the
        // unsigned subtraction.
        uint32_t target = grey < 128 ? grey * 2 : 255;
        for (uint32_t& c : channels) c = (c * (256 - amount) + target * amount) >> 8;
    }
    // The cap is applied before the shift: 200 with brighten 128 gives 76,800, is held at 65,535
    // and ends as 255, while 100 gives 150.
    if (brighten != 0)
        for (uint32_t& c : channels) c = std::min(c * (256 + brighten), 0xFFFFu) >> 8;
    return channels[0] << 16 | channels[1] << 8 | channels[2];
}

}  // namespace kel
