// The model-wide merge: every pair of meshes, and of billboards, that may
// share one draw is merged, earliest first. A merged-away part is destroyed
// and the last part of the list takes its place, so the order afterwards is
// not the file order.
#include "model/merge/atlas_fit.h"
#include "model/model.h"

namespace kel {
namespace {

template <typename List>
void MergeMeshList(List& list, TextureAtlas& page) {
    for (size_t i = 0; i + 1 < list.Size(); ++i) {
        size_t j = i + 1;
        while (j < list.Size()) {
            if (!list[i]->CanMergeWith(*list[j], true, true, page) || !list[i]->MergeFrom(*list[j], true)) {
                ++j;
                continue;
            }
            // The entry moved into j is tested next, so j stays.
            list[j].Reset();
            if (j + 1 != list.Size()) list[j] = std::move(list.Back());
            list.PopBack();
        }
    }
}

}  // namespace

void Model::MergeCompatibleMeshes(TextureAtlasSet& textures) {
    if (meshes.Size() < 2 && billboards.Size() < 2) return;
    // Unlike slot assignment, the key does not look at the texture memory tier.
    const int32_t key = prefersUncompressed ? kUncompressedAtlasKey : kCompressedAtlasKey;
    const bool compression = textures.textureCompression && DeviceCompressesAtlasTextures();
    TextureAtlas& page = TextureAtlas::ForThread(textures.parameters, key, compression);
    MergeMeshList(meshes, page);
    MergeMeshList(billboards, page);
}

}  // namespace kel
