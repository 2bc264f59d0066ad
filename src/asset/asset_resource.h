// The base of every asset resource: one unit of streamed work that its owner
// makes on the main thread, the asset manager moves through the load states,
// and the owner takes the final value of once the state is done. The state
// and the cancelled flag cross threads; everything else is set by one side at
// a time, handed over by the state's release and acquire.
#pragma once

#include <atomic>
#include <cstdint>

#include "asset/asset_job.h"
#include "cache/load_status.h"
#include "core/memory/shared_ref.h"

namespace kel {

class DefinitionRegistry;
class Kx9Client;

// Load states, in the order a resource passes them.
enum AssetLoadState : int32_t {
    kAssetCreated = 0,     // not submitted
    kAssetQueued = 1,      // pending, its input not yet ready
    kAssetPrepared = 2,    // input ready, no job yet
    kAssetDispatched = 3,  // its pair is on the work list
    kAssetRunning = 4,     // its job has the input
    kAssetDecoded = 5,     // result and code set, waiting for the main thread
    kAssetDone = 6,        // final value set
};

// Outcomes.
enum AssetResultCode : int32_t {
    kAssetNoOutcome = -1,
    kAssetResult = 0,
    kAssetNothingToDecode = 1,
    kAssetFailed = 2,
};

// Priorities: larger is more urgent.
namespace asset_priority {
constexpr int32_t kPoseSet = 512;
constexpr int32_t kItemModel = 4096;  // item and appearance models
constexpr int32_t kLocModel = 8192;   // loc and fitted models
constexpr int32_t kEnvironmentMap = 16384;
constexpr int32_t kBoxPlacementOther = 32772;
constexpr int32_t kBoxPlacementViewerLevel = 32780;
constexpr int32_t kMapSquareLowest = 65534;
constexpr int32_t kMapSquareHighest = 65548;

// The scenery models of a square by its detail level.
constexpr int32_t SceneryModel(int32_t detailLevel) {
    if (detailLevel <= 1) return 32768;
    if (detailLevel <= 3) return 16384;
    if (detailLevel == 4) return 4096;
    return 0;
}
}  // namespace asset_priority

// Threads: the owner and the manager's main-thread pass call Cancel, Poll,
// CreateJob and Finish and read the final value, on the main thread. A worker
// writes the result and the code, then state 4 or 5 with release order; the
// main thread reads the state with acquire order before the result. The
// cancelled flag is written by any thread.
class AssetResource {
public:
    AssetResource(int32_t typeCode, int32_t priority) : typeCode_(typeCode), priority_(priority) {}
    AssetResource(const AssetResource&) = delete;
    AssetResource& operator=(const AssetResource&) = delete;
    virtual ~AssetResource();

    // Gives up the work: sets the flag and never blocks. Cancelling twice is
    // harmless.
    virtual void Cancel();
    // Whether the job's input is there: not yet (asked again next frame),
    // failed, or ready with the input set (an empty input ends the resource
    // with nothing to decode).
    virtual LoadStatus Poll(Kx9Client* cache, DefinitionRegistry* registry) = 0;
    // A new decode job of this type, with empty input and result.
    virtual SharedRef<AssetJob> CreateJob() = 0;
    // Turns the job's result into the final value, on the main thread.
    virtual SharedRef<void> Finish(const SharedRef<void>& result) = 0;
    // The address of the reference to the type's request record, the same for
    // the resource's whole life.
    virtual const void* Data() const = 0;

    int32_t Ticket() const { return ticket_; }
    int32_t TypeCode() const { return typeCode_; }
    int32_t Priority() const { return priority_; }
    bool Cancelled() const { return cancelled_.load(std::memory_order_acquire) != 0; }
    int32_t State() const { return state_.load(std::memory_order_acquire); }
    int32_t Code() const { return code_; }
    // The job's input, as the poll step left it.
    const SharedRef<void>& Input() const { return input_; }
    // The job's result, from state 5 on.
    const SharedRef<void>& Result() const { return result_; }
    // What Finish returned; empty unless the code is 0. Read from state 6 on.
    const SharedRef<void>& FinalValue() const { return finalValue_; }

protected:
    // The poll step's input for the job.
    void SetInput(const SharedRef<void>& input) { input_ = input; }

private:
    friend class AssetManager;

    void SetState(int32_t state) { state_.store(state, std::memory_order_release); }

    int32_t ticket_ = -1;
    const int32_t typeCode_;
    const int32_t priority_;
    std::atomic<uint8_t> cancelled_{0};
    std::atomic<int32_t> state_{kAssetCreated};
    int32_t code_ = kAssetNoOutcome;
    SharedRef<void> input_;
    SharedRef<void> result_;
    SharedRef<void> finalValue_;
};

}  // namespace kel
