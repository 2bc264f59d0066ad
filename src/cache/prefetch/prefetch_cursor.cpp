// The background prefetch's walk; see prefetch_cursor.h. The cursor never
// moves past an archive whose disk cache file is not open, verified and
// scanned yet: a verification still running would otherwise race the
// prefetch's writes, and a row not yet read might be damaged.
#include "cache/prefetch/prefetch_cursor.h"

#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"

namespace kel {

PrefetchCursor::PrefetchCursor(Kx9Client& owner, const ArchiveTable& table) : client(owner) {
    for (const ArchiveDescriptor* d : table.descriptors) {
        if (!d || !d->prefetch || d->defaultPriority >= 3) continue;
        // Insertion keeps equal priorities in table order; nothing relies on it.
        size_t at = archives.Size();
        while (at > 0 && archives[at - 1]->defaultPriority > d->defaultPriority) --at;
        archives.Insert(archives.begin() + at, d);
    }
}

void PrefetchCursor::Reset() {
    currentArchive = -1;
    groupList.Resize(0);
    hasGroupList = false;
    indexWanted = false;
    position = 0;
    stage = 0;
    total = 0;
    done = 0;
}

bool PrefetchCursor::Walked(const ArchiveDescriptor& archive) const {
    if (!archive.enabled || archive.masterValue2 == 0) return false;
    // An index that arrived with no group at all has nothing to prefetch; its
    // file is never verified (there is nothing to check it against), so
    // waiting for that would stop the walk for good.
    return client.StateOf(archive.id) != Kx9Client::kIndexHeld ||
           !client.IndexOf(archive.id).groupIds.Empty();
}

void PrefetchCursor::Finish() {
    stage = kStageFinished;
    done = total;
    hasGroupList = false;
    indexWanted = false;
}

bool PrefetchCursor::Advance() {
    if (stage == kStageFinished) return false;
    if (hasGroupList && position + 1 < groupList.Count()) {
        ++position;
        return true;
    }
    for (;;) {
        if (!indexWanted) {
            hasGroupList = false;
            // The master index, which says which archives are walked, comes
            // with the disk cache: until then there is nothing to decide.
            DiskCache* disk = client.Disk();
            if (!disk || !client.Master()) return false;
            // The next archive that will be walked: enabled and listed by the
            // master index. Archives passed over are not waited for, so one
            // whose file is never opened cannot hold the walk up.
            int32_t next = currentArchive + 1;
            while (next < static_cast<int32_t>(archives.Size()) &&
                   !Walked(*archives[static_cast<size_t>(next)]))
                ++next;
            if (next >= static_cast<int32_t>(archives.Size())) {
                Finish();
                return false;
            }
            DiskCacheStore& store =
                disk->StoreOf(static_cast<int32_t>(archives[static_cast<size_t>(next)]->id));
            if (!store.openOk || store.verifyPending.load()) return false;
            // The verification passes a row on its CRC alone; only the open
            // scan reads the bytes, so until it has, a damaged row would be
            // counted as held and never fetched again.
            if (disk->ScanState(static_cast<int32_t>(archives[static_cast<size_t>(next)]->id)) < 3) return false;
            currentArchive = next;
            indexWanted = true;
        }
        const ArchiveDescriptor& archive = *archives[static_cast<size_t>(currentArchive)];
        if (client.GetArchiveIndexStatus(archive) != LoadStatus::kReady) return false;
        indexWanted = false;
        groupList.Assign(client.IndexOf(archive.id).groupIds);
        hasGroupList = true;
        position = 0;
        if (!groupList.Empty()) return true;
    }
}

}  // namespace kel
