// The cache progress tracker; see cache_progress_tracker.h. Counting walks
// the archives in table order, one a tick, so the loading percentage moves
// while the indexes arrive; the weights follow each counted archive's size.
#include "cache/cache_progress_tracker.h"

#include "cache/background_download.h"
#include "cache/client/archive_index.h"
#include "cache/client/group_cache.h"
#include "cache/client/master_index.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "platform/socket/net_stats.h"

namespace kel {

// Builds one row per counted archive. countingList, rows and missing_ share one index from here on
// and are never resized again, so a row number found in one is valid in the others. The list keeps
// bare pointers, so the descriptors must outlive the tracker.
CacheProgressTracker::CacheProgressTracker(Kx9Client* client, const ArchiveTable& table) : client_(client) {
    for (size_t id = 0; id < table.descriptors.Size(); ++id) {
        const ArchiveDescriptor* a = table.descriptors[id];
        // Token 3 archives wait for a device that may never come; counting
        // them would hold the progress short of complete.
        if (a == nullptr || !a->enabled || a->defaultPriority == 3) continue;
        countingList.push_back(a);
    }
    rows.resize(countingList.size());
    missing_.resize(countingList.size());
}

bool CacheProgressTracker::Listed(const ArchiveDescriptor& archive) const {
    // An entry without a CRC stands for an archive the server has no index of.
    const MasterIndexEntry* entry = client_->Master()->Entry(archive.id);
    // An entry with a zero CRC but a nonzero version still counts as listed; only both being zero,
    // or no entry at all, rules an archive out.
    return archive.enabled && entry != nullptr && (entry->crc != 0 || entry->version != 0);
}

bool CacheProgressTracker::Held(const ArchiveDescriptor& archive, uint32_t group) const {
    if (DiskCache* disk = client_->Disk())
        if (disk->StateOf(static_cast<int32_t>(archive.id), static_cast<int32_t>(group)) == kDiskPresent)
            return true;
    GroupCache* groups = client_->Groups();
    return groups && groups->Lookup(archive.id, group, client_->IndexOf(archive.id));
}

// Counts the archive after countingPosition. Update calls it only while such an archive exists,
// since the index into countingList is not checked here.
bool CacheProgressTracker::CountNext() {
    const size_t next = static_cast<size_t>(countingPosition + 1);
    const ArchiveDescriptor& a = *countingList[next];
    ArchiveRow& row = rows[next];
    std::vector<uint32_t>& missing = missing_[next];
    missing.clear();
    row = ArchiveRow{};
    if (Listed(a)) {
        const LoadStatus status = client_->GetArchiveIndexStatus(a);
        // The position has not moved yet, so the next tick retries the same archive. An archive
        // that is unlisted, or whose status is neither kNotYet nor kReady, passes on with a row of
        // zeros and cannot stall the counting.
        if (status == LoadStatus::kNotYet) return false;
        if (status == LoadStatus::kReady) {
            const ArchiveIndex& index = client_->IndexOf(a.id);
            row.bytes = index.totalSize > 0 ? static_cast<uint64_t>(index.totalSize)
                                            : BackgroundDownload::FallbackSize(a.masterValue1, a.masterValue2);
            row.base = index.groupCount;
            for (uint32_t i = 0; i < index.groupCount; ++i) {
                const uint32_t group = i < index.groupIds.Count() ? index.groupIds[i] : i;
                if (!Held(a, group)) missing.push_back(group);
            }
            // With 100 groups listed and 10 not held, base is 100 and total 90, and secondTotal
            // grows by 10 below.
            row.total = row.base - static_cast<uint32_t>(missing.size());
        }
    }
    row.loaded = row.total;
    row.done = row.total;
    countTotal += row.base;
    secondTotal += row.base - row.total;
    countingPosition = static_cast<int32_t>(next);

    std::vector<uint64_t> sizes;
    // All weights are worked out again after each archive, because one more size changes every
    // share. On the first pass the rows not yet counted enter with 0 bytes.
    std::vector<float> weights(rows.size(), 0.0f);
    for (const ArchiveRow& r : rows) sizes.push_back(r.bytes);
    BackgroundDownload::ComputeWeights(sizes.data(), sizes.size(), weights.data(),
                                       BackgroundDownload::WeightBase::kSumOfKiB);
    for (size_t i = 0; i < rows.size(); ++i) rows[i].weight = weights[i];
    return true;
}

void CacheProgressTracker::WatchArrivals() {
    size_t checks = 0;
    bool anyMissing = false;
    // One visit more than there are rows lets a scan that resumes in the middle of a row come back
    // to the start of that row after wrapping round. The check budget usually ends a large scan
    // first, and watchRow_ and watchAt_ carry the place over to the next tick.
    for (size_t visited = 0; visited <= rows.size() && checks < kChecksPerTick; ++visited) {
        if (watchRow_ >= rows.size()) {
            watchRow_ = 0;
            watchAt_ = 0;
        }
        if (rows.empty()) break;
        std::vector<uint32_t>& missing = missing_[watchRow_];
        while (watchAt_ < missing.size() && checks < kChecksPerTick) {
            ++checks;
            if (!Held(*countingList[watchRow_], missing[watchAt_])) {
                ++watchAt_;
                continue;
            }
            // Order does not matter: the last one takes its place.
            missing[watchAt_] = missing.back();
            missing.pop_back();
            ArchiveRow& row = rows[watchRow_];
            ++row.loaded;
            ++row.done;
            ++secondDone;
        }
        if (!missing.empty()) anyMissing = true;
        if (watchAt_ >= missing.size()) {
            ++watchRow_;
            watchAt_ = 0;
        }
    }
    // The budget may have run out before the other rows were visited, so the phase turns complete
    // only after every missing list is seen to be empty.
    if (!anyMissing) {
        for (const std::vector<uint32_t>& m : missing_)
            if (!m.empty()) return;
        phase = kComplete;
    }
}

void CacheProgressTracker::SampleRate(uint64_t nowMs) {
    const uint64_t bytes = NetStats::Instance().bytesReceived.load(std::memory_order_relaxed);
    // The first call only sets the baseline, as a rate needs two samples.
    if (!rateStarted_) {
        rateStarted_ = true;
        rateTimeMs_ = nowMs;
        rateBytes_ = bytes;
        return;
    }
    if (nowMs - rateTimeMs_ < kRateSampleMs) return;
    const uint64_t elapsed = nowMs - rateTimeMs_;
    downloadRate = 0.0f;
    // 5242880 bytes in 2500 ms give 5 MiB / 2.5 s = 2.0. Without a running worker the rate is 0,
    // yet the baseline below still moves, so bytes received meanwhile do not inflate a later
    // sample.
    if (client_ && client_->WorkerRunning())
        downloadRate = static_cast<float>(static_cast<double>(bytes - rateBytes_) / 1048576.0 /
                                          (static_cast<double>(elapsed) / 1000.0));
    rateTimeMs_ = nowMs;
    rateBytes_ = bytes;
}

void CacheProgressTracker::Update(uint64_t nowMs) {
    SampleRate(nowMs);
    if (client_ == nullptr) return;
    if (phase == kAwaitingMaster) {
        const MasterIndex* master = client_->Master();
        if (master == nullptr || !master->Verified()) return;
        countTotal = 0;
        secondTotal = 0;
        secondDone = 0;
        countingPosition = -1;
        // Falls through, so the first archive is tried in the same tick that finds the master
        // index verified.
        phase = kCounting;
    }
    if (phase == kCounting) {
        // An empty list skips both returns and goes straight on to fetching, where the next tick
        // finds nothing missing and completes.
        if (static_cast<size_t>(countingPosition + 1) < countingList.size() && !CountNext()) return;
        if (static_cast<size_t>(countingPosition + 1) < countingList.size()) return;
        phase = kFetching;
        watchRow_ = 0;
        watchAt_ = 0;
        return;
    }
    if (phase == kFetching) WatchArrivals();
}

void CacheProgressTracker::Reset() {
    phase = kAwaitingMaster;
    countingPosition = -1;
    otherWord1 = -1;
    otherWord2 = -1;
    otherLong = 0;
    secondDone = 0;
    // Until an archive is counted again its row reads as finished: 90 held of 100 listed becomes
    // 90 of 90. countTotal and secondTotal keep their old values until Update next leaves
    // kAwaitingMaster.
    for (ArchiveRow& row : rows) {
        row.loaded = row.total;
        row.base = row.total;
        row.done = row.total;
    }
}

}  // namespace kel
