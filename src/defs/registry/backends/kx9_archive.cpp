// The update client's archive as the definition back-ends reach it. Taking a
// group moves it out of the group cache, so the back-end holds the only copy.
#include "cache/kx9_client.h"
#include "defs/registry/backends/definition_archive.h"

namespace kel {

LoadStatus Kx9Archive::IndexStatus() {
    return client_.GetArchiveIndexStatus(descriptor_);
}

const ArchiveIndex& Kx9Archive::Index() const {
    return client_.IndexOf(descriptor_.id);
}

bool Kx9Archive::PollOpen() {
    return client_.PollArchiveOpen(descriptor_);
}

// The index is checked first because it tells a group that does not exist, which is failed, from
// one still on its way, which is not yet. A call that misses the group cache asks for the group
// again, so the caller repeats the call until it gets ready.
LoadStatus Kx9Archive::TakeGroup(SharedRef<ByteBuffer>& out, uint32_t group, uint8_t priority) {
    const LoadStatus status = client_.GetArchiveIndexStatus(descriptor_);
    if (status != LoadStatus::kReady) return status;
    const ArchiveIndex& index = client_.IndexOf(descriptor_.id);
    if (!index.GroupExists(group)) return LoadStatus::kFailed;
    if (GroupCache* cache = client_.Groups()) {
        if (SharedRef<CachedGroup> cached = cache->Lookup(descriptor_.id, group, index)) {
            // out takes its own reference before the entry is erased, so the bytes outlive the
            // entry. An entry without data still gives ready with an empty out, which is why
            // callers test both.
            out = cached->data;
            if (out) out->SetPosition(0);
            cache->Erase(GroupCache::KeyOf(descriptor_.id, group));
            return LoadStatus::kReady;
        }
    }
    // The client's queue is used only when the disk cache request returns false.
    if (!client_.RequestFromDiskCache(descriptor_, static_cast<int32_t>(group), priority, true))
        client_.QueueRequest(descriptor_, group, priority, true);
    return LoadStatus::kNotYet;
}

LoadStatus Kx9Archive::RequestFile(SharedRef<ByteBuffer>& out, uint32_t group, uint32_t file, uint8_t priority,
                                   bool urgent) {
    const LoadStatus status = client_.GetArchiveIndexStatus(descriptor_);
    if (status != LoadStatus::kReady) return status;
    return client_.RequestFileStatus(out, descriptor_, group, file, priority, urgent, false, false);
}

}  // namespace kel
