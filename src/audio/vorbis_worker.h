// Vorbis decoding on the six "VorbisWorker" threads, one per decoder slot:
// a claimant sends encoded segments as open and continue commands, the worker
// decodes them with stb_vorbis's push-data decoder and posts each decoded
// frame back to the main thread, where the claimant's result callback runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "core/threads/worker_job.h"

struct stb_vorbis;

namespace kel {

class ThreadRegistry;

inline constexpr uint8_t kVorbisOpen = 0;
inline constexpr uint8_t kVorbisContinue = 10;
inline constexpr uint8_t kResultConsumed = 2;
inline constexpr uint8_t kResultFrame = 20;

// The two process-wide pools the messages' shared blocks come from: a few
// commands are ever in flight, the results of six streams many more. Either
// falls back to the heap when full.
struct VorbisCommandTag {};
struct VorbisResultTag {};
using VorbisCommandPool = SharedObjectPool<ByteBuffer, 8, VorbisCommandTag>;
using VorbisResultPool = SharedObjectPool<ByteBuffer, 2048, VorbisResultTag>;
// A message of `size` bytes whose block is taken from its pool.
SharedRef<ByteBuffer> MakeCommandMessage(uint64_t size);
SharedRef<ByteBuffer> MakeResultMessage(uint64_t size);

// Threads: the decoder and the input blocks belong to the worker's thread.
// A worker that was never started may be driven by hand on one thread
// (OnMessage, DecodeStep); it then delivers its results at once.
// The callback and the accepted-open mark cross under callbackMutex_; results
// reach the main thread through the registry's completion queue.
class VorbisWorker final : public WorkerJob {
public:
    using ResultCallback = std::function<void(ByteBuffer&)>;

    VorbisWorker();
    ~VorbisWorker() override;

    void HandleMessage(ByteBuffer& message) override;
    void Tick(uint64_t nowNs, float dt) override;
    void HandleMainThreadMessage(ByteBuffer& message) override;

    // Results out at once: a worker with this many posted and not given
    // back decodes nothing more until one comes back, so a long segment is
    // decoded as fast as it is played, not into memory all at once. The
    // mixer's look-ahead of queued chunks.
    static constexpr int32_t kLookAhead = 50;

    void OnMessage(ByteBuffer& message);
    // Decodes what was received, one result message per decoded frame,
    // while fewer than kLookAhead results are out.
    void DecodeStep();
    // Main thread: hands a result to the installed callback.
    void DeliverResult(ByteBuffer& message);

    // Any thread; results of opens sent before this call are dropped. Each
    // result is given back when the callback returns.
    void SetResultCallback(ResultCallback callback);
    // The same, but the callback's owner keeps the results it takes and gives
    // each back with ReleaseResult once done with it (a voice: once played).
    void SetHoldingResultCallback(ResultCallback callback);
    // Any thread: one result is done with.
    void ReleaseResult();
    // Any thread, before posting an open.
    void CountOpenSent();

    // Tests: results posted, and those not given back yet.
    uint64_t ResultsPosted() const { return resultsPosted_.load(); }
    int32_t ResultsOut() const { return resultsOut_.load(); }

private:
    void Post(const SharedRef<ByteBuffer>& message);
    void PostConsumed();

    struct InputBlock {
        std::vector<uint8_t> bytes;
        size_t position = 0;
        // Leading bytes already reported consumed with an earlier block.
        size_t counted = 0;
    };
    static int32_t Uncounted(InputBlock& block, int bytes);

    // Worker thread only.
    int32_t consumedBytes_ = 0;
    stb_vorbis* decoder_ = nullptr;
    std::vector<InputBlock> inputBlocks_;
    // A packet's start left at the end of the last segment, for the next.
    std::vector<uint8_t> carry_;
    uint32_t opensHandled_ = 0;
    int32_t sampleRate_ = 0;

    std::mutex callbackMutex_;
    ResultCallback resultCallback_;
    bool callbackHolds_ = false;
    uint32_t acceptFromOpen_ = 0;
    uint32_t opensSent_ = 0;
    // The open each posted result belongs to, in posting order.
    std::deque<uint32_t> postedStamps_;
    std::atomic<uint64_t> resultsPosted_{0};
    // Posted results not given back: by delivery (dropped, or a callback that
    // does not hold them) or by the holder's ReleaseResult.
    std::atomic<int32_t> resultsOut_{0};
};

// One decoder slot of the device: the handle on one worker.
class DecoderSlot {
public:
    explicit DecoderSlot(const SharedRef<VorbisWorker>& worker) : worker_(worker) {}
    DecoderSlot(const DecoderSlot&) = delete;
    DecoderSlot& operator=(const DecoderSlot&) = delete;
    // Stops the worker: stop flag, wake, join.
    virtual ~DecoderSlot();

    void Open(const uint8_t* data, int32_t offset, int32_t size);
    void Continue(const uint8_t* data, int32_t offset, int32_t size);
    void SetResultCallback(VorbisWorker::ResultCallback callback);
    void SetHoldingResultCallback(VorbisWorker::ResultCallback callback);
    void ReleaseResults(size_t count);
    VorbisWorker& Worker() const { return *worker_; }

private:
    void Send(uint8_t command, const uint8_t* data, int32_t offset, int32_t size);

    SharedRef<VorbisWorker> worker_;
};

// Makes a worker and starts its thread as "VorbisWorker"; null when the
// thread could not be started.
std::unique_ptr<DecoderSlot> StartDecoderSlot(ThreadRegistry& registry);

}  // namespace kel
