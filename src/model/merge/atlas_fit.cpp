// The atlas fit test shared by the mesh and billboard merge tests. The
// estimate is integer arithmetic over the entries' texture sizes; only
// pairs it cannot vouch for pay for a placement in the page.
#include "model/merge/atlas_fit.h"

#include <algorithm>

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
    uint32_t count = 0, largest = 0;
    CountEntryTextures(first, count, largest);
    CountEntryTextures(second, count, largest);
    return page.EstimateFits(count, largest);
}

// A thread's trial page empties itself when a list does not fit; any other
// page is emptied here the same way.
bool TryPlaceMaterials(TextureAtlas& page, const std::vector<MaterialRequest>& entries) {
    if (page.AddMaterials(entries)) return true;
    if (!page.layoutOnly) page.ClearLayout();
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
