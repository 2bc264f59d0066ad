// How far the client has come in checking and fetching its cache, for the
// loading and login scripts. It only watches: the background download and
// the game's own requests fetch the groups; the tick counts what arrived.
// A row's "base" is the number of groups its archive index lists, "total"
// the groups found held (on disk or in memory) when the archive was counted,
// and "loaded" and "done" start from total and rise as missing groups arrive.
#pragma once

#include <cstdint>
#include <vector>

#include "cache/client/archive_table.h"

namespace kel {

class Kx9Client;

// Main thread only, like the update client it watches.
class CacheProgressTracker {
public:
    enum Phase : int32_t {
        kAwaitingMaster = 0,  // no verified master index yet
        kCounting = 1,        // the archives' indexes are counted one a tick
        kFetching = 2,        // groups still missing are watched for
        kComplete = 3,        // every group listed was found held
    };
    static constexpr uint64_t kRateSampleMs = 2500;
    // Missing groups looked at per tick, so a large cache costs little each tick.
    static constexpr size_t kChecksPerTick = 512;

    struct ArchiveRow {
        uint64_t bytes = 0;
        uint32_t loaded = 0;
        uint32_t base = 0;
        uint32_t done = 0;
        uint32_t total = 0;
        float weight = 0.0f;
    };

    // One row for every enabled archive that does not wait for a device;
    // `client` may be null (nothing is ever counted).
    CacheProgressTracker(Kx9Client* client, const ArchiveTable& table);

    // One client tick; `nowMs` is the millisecond clock of the rate.
    void Update(uint64_t nowMs);
    // Starts the counting over, as after a change of the disk cache's size.
    void Reset();

    int32_t phase = kAwaitingMaster;
    std::vector<const ArchiveDescriptor*> countingList;
    int32_t countingPosition = -1;
    float downloadRate = 0.0f;  // MiB per second
    std::vector<ArchiveRow> rows;
    uint64_t countTotal = 0;  // groups listed by the counted indexes
    // Groups missing when counted, and how many of those have arrived since.
    uint32_t secondTotal = 0;
    uint32_t secondDone = 0;
    bool scriptFlag = false;
    int32_t otherWord1 = -1;
    int32_t otherWord2 = -1;
    int64_t otherLong = 0;

private:
    // Enabled and with an index in the master index; the others hold no group.
    bool Listed(const ArchiveDescriptor& archive) const;
    bool Held(const ArchiveDescriptor& archive, uint32_t group) const;
    // False while the next archive's index is still on its way.
    bool CountNext();
    void WatchArrivals();
    void SampleRate(uint64_t nowMs);

    Kx9Client* client_;
    std::vector<std::vector<uint32_t>> missing_;  // per row
    size_t watchRow_ = 0;
    size_t watchAt_ = 0;
    bool rateStarted_ = false;
    uint64_t rateTimeMs_ = 0;
    uint64_t rateBytes_ = 0;
};

}  // namespace kel
