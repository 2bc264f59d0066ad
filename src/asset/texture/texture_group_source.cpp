// The texture cache's questions put to the update client: presence at
// priority token 2, the file itself at token 1, taken out of the group cache
// since the texture cache keeps its own decoded copy.
#include "asset/texture/texture_group_source.h"

#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"

namespace kel {

LoadStatus Kx9TextureSource::EnsureGroupLoaded(uint32_t archive, uint32_t group) {
    const ArchiveDescriptor* descriptor = table_.Get(archive);
    if (descriptor == nullptr) return LoadStatus::kFailed;
    return client_.EnsureGroupLoaded(*descriptor, group, 2, true);
}

LoadStatus Kx9TextureSource::RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group) {
    const ArchiveDescriptor* descriptor = table_.Get(archive);
    if (descriptor == nullptr) return LoadStatus::kFailed;
    return client_.RequestGroup(out, *descriptor, group, 0, 1, true, false);
}

}  // namespace kel
