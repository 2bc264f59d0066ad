// The background download; see background_download.h. The archive order and
// the walk over each archive's groups are the prefetch cursor's: it enters an
// archive only once its disk cache file is open and verified.
#include "cache/background_download.h"

#include <cassert>

#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "cache/prefetch/prefetch_cursor.h"
#include "platform/socket/net_stats.h"

namespace kel {

BackgroundDownload::BackgroundDownload() = default;

BackgroundDownload::BackgroundDownload(Kx9Client& client, const ArchiveTable& table) {
    Attach(client, table);
}

BackgroundDownload::~BackgroundDownload() = default;

void BackgroundDownload::Attach(Kx9Client& client, const ArchiveTable& table) {
    client_ = &client;
    cursor_ = std::make_unique<PrefetchCursor>(client, table);
    entries.Clear();
    for (size_t i = 0; i < cursor_->archives.Size(); ++i) entries.PushBack(ArchiveEntry{});
    inFlight.Clear();
    state = kSizing;
    baseTaken_ = -1;
    totalGroups = 0;
    groupsDone = 0;
    totalBytes = 0;
    speedTime = 0;
    speedBytes = 0;
    speed = 0.0f;
}

void BackgroundDownload::Restart() {
    state = kSizing;
    baseTaken_ = -1;
    if (cursor_) cursor_->Reset();
    groupsDone = 0;
    totalBytes = 0;
    for (ArchiveEntry& e : entries) {
        e.groupsDone = e.baseCount;
        e.groups = e.baseCount;
        e.networkCount = e.baseCount;
    }
}

const ArchiveDescriptor& BackgroundDownload::ArchiveAt(size_t i) const {
    assert(cursor_ && i < cursor_->archives.Size());
    return *cursor_->archives[i];
}

bool BackgroundDownload::Listed(const ArchiveDescriptor& archive) {
    return archive.enabled && archive.masterValue2 != 0;
}

void BackgroundDownload::ComputeWeights(const uint64_t* sizes, size_t count, float* weights, WeightBase base) {
    if (count == 0) return;
    uint64_t totalBytes = 0;
    uint64_t sumOfKiB = 0;
    for (size_t i = 0; i < count; ++i) {
        totalBytes += sizes[i];
        sumOfKiB += sizes[i] / 1024;
    }
    // Over the whole download's KiB, the parts left over below a KiB go to
    // the last archive with the remainder.
    const uint64_t totalKiB = base == WeightBase::kWholeKiB ? totalBytes / 1024 : sumOfKiB;
    // Below 1 KiB in all, the shares go by bytes, and with nothing at all in
    // equal parts: the KiB total would be a division by zero.
    double sum = 0.0;
    for (size_t i = 0; i + 1 < count; ++i) {
        double w;
        if (totalKiB != 0)
            w = static_cast<double>(sizes[i] / 1024) * (1.0 / static_cast<double>(totalKiB));
        else if (totalBytes != 0)
            w = static_cast<double>(sizes[i]) / static_cast<double>(totalBytes);
        else
            w = 1.0 / static_cast<double>(count);
        weights[i] = static_cast<float>(w);
        sum += weights[i];
    }
    // The last archive takes the remainder, so rounding never leaves the
    // total short of 1.
    weights[count - 1] = static_cast<float>(1.0 - sum);
}

void BackgroundDownload::Size() {
    for (size_t i = 0; i < entries.Size(); ++i) {
        const ArchiveDescriptor& a = *cursor_->archives[i];
        if (!Listed(a)) continue;
        if (client_->GetArchiveIndexStatus(a) != LoadStatus::kReady) return;  // again next tick
    }
    totalGroups = 0;
    totalBytes = 0;
    Vector<uint64_t> sizes;
    for (size_t i = 0; i < entries.Size(); ++i) {
        const ArchiveDescriptor& a = *cursor_->archives[i];
        ArchiveEntry& e = entries[i];
        e.size = 0;
        e.groups = 0;
        if (Listed(a)) {
            const ArchiveIndex& index = client_->IndexOf(a.id);
            e.size = index.totalSize > 0 ? static_cast<uint64_t>(index.totalSize)
                                         : FallbackSize(a.masterValue1, a.masterValue2);
            e.groups = index.groupCount;
        }
        e.groupsDone = e.baseCount;
        e.networkCount = e.baseCount;
        totalGroups += e.groups;
        totalBytes += e.size;
        sizes.PushBack(e.size);
    }
    Vector<float> weights;
    for (size_t i = 0; i < entries.Size(); ++i) weights.PushBack(0.0f);
    ComputeWeights(sizes.Data(), sizes.Size(), weights.Data());
    for (size_t i = 0; i < entries.Size(); ++i) entries[i].weight = weights[i];
    speed = 0.0f;
    state = kChoosing;
}

void BackgroundDownload::SampleSpeed(uint64_t nowMs) {
    if (nowMs - speedTime <= 2499) return;
    const uint64_t elapsed = nowMs - speedTime;
    speed = 0.0f;
    speedTime = nowMs;
    if (!client_->WorkerRunning()) return;
    const uint64_t bytes = NetStats::Instance().bytesReceived.load(std::memory_order_relaxed);
    speed = static_cast<float>(static_cast<double>(bytes - speedBytes) / 1048576.0 /
                               (static_cast<double>(elapsed) / 1000.0));
    speedBytes = bytes;
}

void BackgroundDownload::TakeBaseCount(size_t i) {
    const ArchiveDescriptor& a = *cursor_->archives[i];
    DiskCache* disk = client_->Disk();
    if (!disk || a.id >= DiskCache::kArchives) return;
    const DiskCacheStore& store = disk->StoreOf(static_cast<int32_t>(a.id));
    // A file still being verified has no settled count yet.
    if (!store.openOk.load() || store.verifyPending.load()) return;
    if (a.masterValue1 == 0 || (a.masterValue2 != 0 && a.masterValue1 > a.masterValue2)) return;
    const int32_t missing = disk->missingCount[a.id].load();
    entries[i].baseCount = missing > 0 ? static_cast<uint32_t>(missing) : 0;
}

void BackgroundDownload::CountDone(const InFlight& request) {
    ArchiveEntry& e = entries[request.entry];
    ++e.groupsDone;
    if (request.network && e.baseCount != 0) ++e.networkCount;
    ++groupsDone;
}

void BackgroundDownload::Step(uint64_t nowMs) {
    if (!client_ || !enabled || parallelLimit <= 0 || state == kDone) return;

    for (size_t i = 0; i < inFlight.Size();) {
        InFlight& r = inFlight[i];
        bool queued = false;
        if (client_->PrefetchGroup(*r.archive, r.group, queued) == LoadStatus::kNotYet) {
            r.network |= queued ? 1 : 0;
            ++i;
            continue;
        }
        CountDone(r);
        inFlight.Erase(inFlight.begin() + i);
    }

    SampleSpeed(nowMs);

    if (state == kDraining) {
        if (inFlight.Empty()) state = kDone;
        return;
    }
    const size_t limit = static_cast<size_t>(parallelLimit);
    while (inFlight.Size() < limit) {
        switch (state) {
            case kSizing:
                if (!client_->Master()) return;
                Size();
                if (state == kSizing) return;
                break;
            case kChoosing:
                // The cursor waits at an archive until its file is open;
                // the open scans are driven here so that it can move on.
                for (size_t i = 0; i < entries.Size(); ++i) {
                    const ArchiveDescriptor& a = *cursor_->archives[i];
                    if (!entries[i].opened && Listed(a)) entries[i].opened = client_->PollArchiveOpen(a);
                }
                state = kNextGroup;
                break;
            case kNextGroup:
                if (cursor_->Advance()) {
                    // The cursor enters an archive only once its file is open
                    // and settled, which is when its base is known.
                    if (cursor_->currentArchive != baseTaken_) {
                        baseTaken_ = cursor_->currentArchive;
                        TakeBaseCount(static_cast<size_t>(baseTaken_));
                    }
                    state = kRequesting;
                    break;
                }
                if (cursor_->Finished()) {
                    state = inFlight.Empty() ? kDone : kDraining;
                    return;
                }
                // Nothing yet: an archive file still opening.
                state = kChoosing;
                return;
            case kRequesting: {
                InFlight r;
                r.archive = &cursor_->Archive();
                r.group = cursor_->Group();
                r.archiveIndex = cursor_->currentArchive;
                r.entry = static_cast<uint32_t>(cursor_->currentArchive);
                bool queued = false;
                const LoadStatus s = client_->PrefetchGroup(*r.archive, r.group, queued);
                r.network = queued ? 1 : 0;
                if (s == LoadStatus::kNotYet)
                    inFlight.PushBack(r);
                else
                    CountDone(r);
                state = kNextGroup;
                break;
            }
            default:
                return;
        }
    }
}

}  // namespace kel
