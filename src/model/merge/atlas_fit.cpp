// The atlas fit test shared by the mesh and billboard merge tests. The
// estimate is integer arithmetic over the entries' texture sizes; only
// pairs it cannot vouch for pay for a placement in the page.
#include "model/merge/atlas_fit.h"

#include <algorithm>

#include "asset/texture/texture_kind.h"
#include "gl/device/gl_device.h"

namespace kel {
namespace {

// More entries than this cannot take a settings slot each beside the
// reserved ones, so the estimate is not asked.
constexpr size_t kEstimateEntryLimit = 1763;

void CountEntryTextures(const Vector<MaterialRequest>& entries, uint32_t& count, uint32_t& largest) {
    for (const MaterialRequest& entry : entries)
        for (uint32_t size : entry.sizes)
            if (size != 0) {
                ++count;
                largest = std::max(largest, size);
            }
}

}  // namespace

bool EstimateMaterialsFit(const TextureAtlas& page, const Vector<MaterialRequest>& first,
                          const Vector<MaterialRequest>& second) {
    const AtlasParameters& p = page.parameters;
    // Three for the default textures every page holds.
    uint32_t count = 3;
    uint32_t largest = page.padding * p.cellSize;
    CountEntryTextures(first, count, largest);
    CountEntryTextures(second, count, largest);
    const bool uncompressed = (page.flags & TextureFlags::kUncompressed) != 0;
    const uint32_t border = uncompressed ? p.marginUncompressed : 2 * p.marginCompressed;
    const uint32_t footprint = border * p.cellSize + largest;
    // This device layer keeps no atlas-edge reservation: the whole row is usable.
    const uint32_t usable = p.cellsPerRow * p.cellSize;
    if (footprint == 0) return false;
    const uint32_t perRow = usable / footprint;
    return count < perRow * perRow;
}

bool TryPlaceMaterials(TextureAtlas& page, const std::vector<MaterialRequest>& entries) {
    if (page.AddMaterials(entries)) return true;
    page.cells.assign(page.cells.size(), AtlasCell{});
    page.textures.clear();
    page.materials.clear();
    page.slots.assign(static_cast<size_t>(TextureAtlas::kSettingsSlots), 0);
    page.usedSlots = 0;
    page.hint = TextureAtlas::Hint{};
    page.pendingBlocks.clear();
    page.placeholderCopies.clear();
    return false;
}

bool MaterialsFitPage(TextureAtlas& page, const Vector<MaterialRequest>& first,
                      const Vector<MaterialRequest>& second) {
    const size_t total = first.Size() + second.Size();
    if (total <= kEstimateEntryLimit && EstimateMaterialsFit(page, first, second)) return true;
    std::vector<MaterialRequest> joint;
    joint.reserve(total);
    joint.insert(joint.end(), first.begin(), first.end());
    joint.insert(joint.end(), second.begin(), second.end());
    return TryPlaceMaterials(page, joint);
}

bool DeviceCompressesAtlasTextures() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && (device->hasDxtCompression || device->hasEtc2Compression);
}

}  // namespace kel
