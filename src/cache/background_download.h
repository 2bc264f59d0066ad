// The background download: while the client is idle, every archive flagged
// for it is fetched group by group into the disk cache, never more than the
// parallel limit at once so the game's own requests keep the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cache/client/archive_table.h"
#include "core/containers/vector.h"

namespace kel {

class Kx9Client;
class PrefetchCursor;

// Main thread only, like the client it drives.
class BackgroundDownload {
public:
    enum State : uint32_t {
        kSizing = 0,
        kChoosing = 1,
        kNextGroup = 2,
        kRequesting = 3,
        kDraining = 4,
        kDone = 5,
    };

    struct ArchiveEntry {
        uint64_t size = 0;
        uint32_t groupsDone = 0;
        uint32_t groups = 0;
        uint32_t networkCount = 0;
        uint32_t baseCount = 0;
        float weight = 0.0f;
        // The disk cache file's open scan has finished.
        bool opened = false;
    };

    struct InFlight {
        const ArchiveDescriptor* archive = nullptr;
        uint32_t group = 0;
        uint32_t entry = 0;
        int32_t archiveIndex = 0;
        uint8_t network = 0;
    };

    // Holds nothing until Attach.
    BackgroundDownload();
    // Takes the archives flagged for the download that do not wait for a device.
    BackgroundDownload(Kx9Client& client, const ArchiveTable& table);
    ~BackgroundDownload();
    BackgroundDownload(const BackgroundDownload&) = delete;
    BackgroundDownload& operator=(const BackgroundDownload&) = delete;

    // Starts over for `client`; the parallel limit and the enabled flag stay.
    void Attach(Kx9Client& client, const ArchiveTable& table);
    Kx9Client* Client() const { return client_; }
    // Starts the walk and the sizing over with the same archives, as after a
    // change of the texture archives; what is in flight is still counted.
    void Restart();

    // One idle tick's work; `nowMs` is the millisecond clock.
    void Step(uint64_t nowMs);

    // What an archive's whole KiB are divided by: the whole download's KiB
    // (the download's own weights), or the sum of every archive's whole KiB
    // (the loading progress's rows).
    enum class WeightBase { kWholeKiB, kSumOfKiB };
    // Each archive's share, by KiB; the last takes the remainder, so they add
    // up to 1.
    static void ComputeWeights(const uint64_t* sizes, size_t count, float* weights,
                               WeightBase base = WeightBase::kWholeKiB);
    // The size an archive counts with when its index gives none: 0 when A is
    // 0, else B when B is set, else A.
    static uint64_t FallbackSize(uint32_t a, uint32_t b) { return a == 0 ? 0 : (b != 0 ? b : a); }

    size_t ArchiveCount() const { return entries.Size(); }
    const ArchiveDescriptor& ArchiveAt(size_t i) const;

    int32_t parallelLimit = 0;
    uint8_t enabled = 1;
    uint32_t state = kSizing;
    uint32_t totalGroups = 0;
    uint32_t groupsDone = 0;
    uint64_t totalBytes = 0;
    uint64_t speedTime = 0;
    uint64_t speedBytes = 0;
    float speed = 0.0f;  // MiB per second
    Vector<ArchiveEntry> entries;
    Vector<InFlight> inFlight;

private:
    // Enabled and listed by the master index; the others are never asked for.
    static bool Listed(const ArchiveDescriptor& archive);
    void Size();
    void SampleSpeed(uint64_t nowMs);
    void CountDone(const InFlight& request);
    // The disk cache's count of the groups it still misses for archive `i`,
    // when the descriptor's value A is set and not above B (or B is 0).
    void TakeBaseCount(size_t i);

    Kx9Client* client_ = nullptr;
    // Keeps the archive order and the group walk.
    std::unique_ptr<PrefetchCursor> cursor_;
    // The archive whose base count was last taken.
    int32_t baseTaken_ = -1;
};

}  // namespace kel
