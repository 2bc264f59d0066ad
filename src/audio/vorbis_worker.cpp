// The "VorbisWorker" job: stb_vorbis's push-data decoder fed from input
// blocks, one result message per decoded frame.
#include "audio/vorbis_worker.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <algorithm>
#include <cstring>

#include "audio/vorbis_header_check.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "platform/crash_guard.h"

namespace kel {

namespace {

// Empty tag that carries no data; messages and ticks both pass it to RunGuarded as the template
// argument.
struct VorbisStepSite {};

// The stream's first page: the capture pattern with the beginning-of-stream
// flag.
bool StartsStream(const uint8_t* bytes, int size) {
    // In an Ogg page header byte 5 holds the flags, so the length test has to come first: with
    // fewer than six bytes that read would go past the end.
    return size >= 6 && std::memcmp(bytes, "OggS", 4) == 0 && (bytes[5] & 0x02) != 0;
}

// Most significant byte first whatever the host's order: 1024 is written as 00 00 04 00.
void PutResultU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

SharedRef<ByteBuffer> MakeCommandMessage(uint64_t size) {
    return MakePooledShared<VorbisCommandPool>(size);
}

SharedRef<ByteBuffer> MakeResultMessage(uint64_t size) {
    return MakePooledShared<VorbisResultPool>(size);
}

VorbisWorker::VorbisWorker() {
    inputBlocks_.reserve(8);
}

VorbisWorker::~VorbisWorker() {
    // Null when no open has arrived or the last one was refused.
    if (decoder_) stb_vorbis_close(decoder_);
}

void VorbisWorker::HandleMessage(ByteBuffer& message) {
    RunGuarded<VorbisStepSite>([&] { OnMessage(message); });
}

void VorbisWorker::Tick(uint64_t, float) {
    RunGuarded<VorbisStepSite>([&] { DecodeStep(); });
}

void VorbisWorker::OnMessage(ByteBuffer& message) {
    if (message.Length() < 1) return;
    const uint8_t command = message.Data()[0];
    const uint8_t* bytes = message.Data() + 1;
    const int size = static_cast<int>(message.Length() - 1);
    if (command == kVorbisOpen) {
        SetTickPeriod(4);
        // Worker-side twin of opensSent_. It goes up before anything below can post, so even the
        // consumed report of a refused stream is stamped with the new open and not the previous
        // one.
        ++opensHandled_;
        if (decoder_) stb_vorbis_close(decoder_);
        decoder_ = nullptr;
        // Whatever is left of the previous stream goes, its unreported byte count and its carried
        // packet start included; a kept carry would be put in front of the new stream's next
        // segment.
        inputBlocks_.clear();
        consumedBytes_ = 0;
        carry_.clear();
        int used = 0;
        int error = 0;
        // The decoder trusts its headers' counts; only checked ones reach it.
        try {
            CheckVorbisHeaders(bytes, static_cast<size_t>(size));
            decoder_ = stb_vorbis_open_pushdata(bytes, size, &used, &error, nullptr);
        } catch (const KelException& e) {
            Logger::Instance().Log("audio: a stream is not decoded: %s", e.Message());
        }
        if (!decoder_) used = 0;
        sampleRate_ = decoder_ ? static_cast<int32_t>(stb_vorbis_get_info(decoder_).sample_rate) : 0;
        InputBlock block;
        block.bytes.assign(bytes, bytes + size);
        // The headers are already read, so decoding starts behind them, and their bytes are
        // counted as consumed here.
        block.position = static_cast<size_t>(used);
        inputBlocks_.push_back(std::move(block));
        consumedBytes_ += used;
    } else if (command == kVorbisContinue) {
        // A segment that starts the stream again (a repeat from segment 0)
        // resynchronises past its headers. One that follows on carries on
        // where the last ended: a resync would drop its first page.
        const bool restarts = StartsStream(bytes, size);
        InputBlock block;
        if (!restarts && !carry_.empty()) {
            block.bytes = std::move(carry_);
            // The carried bytes were reported with the segment they came from; marking them keeps
            // them from being reported a second time.
            block.counted = block.bytes.size();
        }
        carry_.clear();
        block.bytes.insert(block.bytes.end(), bytes, bytes + size);
        inputBlocks_.push_back(std::move(block));
        if (decoder_ && restarts) stb_vorbis_flush_pushdata(decoder_);
    }
    // A stream the decoder refused is counted as consumed, so its claimant
    // walks to its end and gives the slot back instead of waiting for ever.
    if (!decoder_ && !inputBlocks_.empty()) {
        for (const InputBlock& b : inputBlocks_)
            consumedBytes_ += static_cast<int32_t>(b.bytes.size() - b.position);
        inputBlocks_.clear();
        PostConsumed();
    }
}

// Takes `bytes` off the block's already counted lead and answers only the rest. With counted at
// 300, a use of 200 answers 0 and leaves 100; a further use of 250 then answers 150 and leaves 0.
int32_t VorbisWorker::Uncounted(InputBlock& block, int bytes) {
    // Bytes carried over from the last segment were counted there.
    const size_t already = std::min(block.counted, static_cast<size_t>(bytes));
    block.counted -= already;
    return bytes - static_cast<int32_t>(already);
}

// Reports consumption that no frame message carries. The count is what was used since the last
// message, so it is zeroed on each send, and nothing is posted when there is nothing to report.
void VorbisWorker::PostConsumed() {
    if (consumedBytes_ <= 0) return;
    SharedRef<ByteBuffer> m = MakeResultMessage(5);
    m->Data()[0] = kResultConsumed;
    PutResultU32(m->Data() + 1, static_cast<uint32_t>(consumedBytes_));
    consumedBytes_ = 0;
    Post(m);
}

void VorbisWorker::DecodeStep() {
    // Each pass posts at most one message, so the window is tested again before every decode. When
    // it is full the blocks stay queued and a later tick goes on from the same position.
    while (!inputBlocks_.empty() && decoder_ && resultsOut_.load(std::memory_order_acquire) < kLookAhead) {
        InputBlock& block = inputBlocks_.front();
        const int left = static_cast<int>(block.bytes.size() - block.position);
        int channels = 0;
        float** output = nullptr;
        int samples = 0;
        // Nothing is left when an open's headers filled its whole segment; the block is then
        // dropped below without a decoder call, and its bytes are still reported.
        const int used = left > 0
                             ? stb_vorbis_decode_frame_pushdata(decoder_, block.bytes.data() + block.position,
                                                                left, &channels, &output, &samples)
                             : 0;
        block.position += static_cast<size_t>(used);
        consumedBytes_ += Uncounted(block, used);
        bool usedUp = block.position >= block.bytes.size();
        // Bytes used without samples are progress too, and the loop simply calls again; only a
        // call that gave neither means the decoder needs more data.
        if (used == 0 && samples == 0 && !usedUp) {
            // No progress: the rest is a packet that goes on past this block.
            // It waits for the next segment, in front of its bytes; it counts
            // as consumed now, or its voice would never hand that segment over.
            consumedBytes_ += Uncounted(block, left);
            if (inputBlocks_.size() > 1) {
                InputBlock& next = inputBlocks_[1];
                next.bytes.insert(next.bytes.begin(),
                                  block.bytes.begin() + static_cast<ptrdiff_t>(block.position),
                                  block.bytes.end());
                // If 300 bytes move over, the next block's first 300 used bytes add nothing to the
                // consumed count.
                next.counted += static_cast<size_t>(left);
            } else {
                carry_.assign(block.bytes.begin() + static_cast<ptrdiff_t>(block.position),
                              block.bytes.end());
            }
            // The position has not reached the end, so the block must be marked by hand; otherwise
            // the loop would offer the decoder the same bytes for ever.
            usedUp = true;
        }
        // This ends the life of `block`, which must not be touched below. `output` stays good: it
        // points into the decoder's own buffers, valid until the next decode call.
        if (usedUp) inputBlocks_.erase(inputBlocks_.begin());
        if (samples > 0 && channels > 0 && output) {
            const uint32_t frames = static_cast<uint32_t>(samples);
            const uint32_t ch = static_cast<uint32_t>(channels);
            // Sixteen header bytes, then the samples as floats: 1024 stereo frames take 16 + 1024
            // * 2 * 4 = 8208 bytes.
            SharedRef<ByteBuffer> m = MakeResultMessage(16 + static_cast<uint64_t>(frames) * ch * 4);
            uint8_t* p = m->Data();
            p[0] = kResultFrame;
            PutResultU32(p + 1, static_cast<uint32_t>(consumedBytes_));
            PutResultU32(p + 5, frames);
            p[9] = static_cast<uint8_t>(ch);
            PutResultU32(p + 10, static_cast<uint32_t>(sampleRate_));
            p[14] = 0;
            p[15] = 0;
            float* out = reinterpret_cast<float*>(p + 16);
            // The decoder gives one array per channel and the message interleaves them: in stereo,
            // frame 3 of channel 1 lands at index 3 * 2 + 1 = 7.
            for (uint32_t j = 0; j < frames; ++j)
                for (uint32_t c = 0; c < ch; ++c) std::memcpy(&out[j * ch + c], &output[c][j], 4);
            consumedBytes_ = 0;
            Post(m);
        } else if (usedUp) {
            // The block ended without a frame to carry its count, and the next frame may need a
            // segment that is sent only after this report.
            PostConsumed();
        }
    }
}

void VorbisWorker::Post(const SharedRef<ByteBuffer>& message) {
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        // Stamps travel beside the messages, not in them, so results must be delivered in the
        // order they were posted.
        postedStamps_.push_back(opensHandled_);
    }
    resultsPosted_.fetch_add(1);
    // Counted before delivery: a release that came first would find zero, do nothing, and leave
    // this result out for good.
    resultsOut_.fetch_add(1, std::memory_order_acq_rel);
    // A worker driven by hand, without its thread, delivers at once.
    if (Registry() == nullptr) {
        DeliverResult(*message);
        return;
    }
    PostToMainThread(message);
}

void VorbisWorker::HandleMainThreadMessage(ByteBuffer& message) {
    DeliverResult(message);
}

void VorbisWorker::DeliverResult(ByteBuffer& message) {
    ResultCallback callback;
    bool holds = false;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        uint32_t stamp = 0;
        // The stamp is taken before the test below, so a dropped result uses up its own and the
        // later ones still match.
        if (!postedStamps_.empty()) {
            stamp = postedStamps_.front();
            postedStamps_.pop_front();
        }
        // A dropped result is given back too, or kLookAhead of them would stop the decoding.
        if (!resultCallback_ || stamp < acceptFromOpen_) {
            ReleaseResult();
            return;
        }
        // Callback and holding flag are copied under one lock, so they belong together even if
        // another callback is installed during the call.
        callback = resultCallback_;
        holds = callbackHolds_;
    }
    // Called without the lock: the callback takes the voice lock, under which
    // the mixer installs callbacks.
    message.SetPosition(0);
    callback(message);
    if (!holds) ReleaseResult();
}

void VorbisWorker::SetResultCallback(ResultCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    resultCallback_ = std::move(callback);
    callbackHolds_ = false;
    // With 3 opens sent the mark becomes 4, so results of opens 1 to 3 are dropped. A callback
    // therefore has to be installed before the open whose results it wants.
    acceptFromOpen_ = opensSent_ + 1;
}

void VorbisWorker::SetHoldingResultCallback(ResultCallback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    resultCallback_ = std::move(callback);
    callbackHolds_ = resultCallback_ != nullptr;
    acceptFromOpen_ = opensSent_ + 1;
}

void VorbisWorker::ReleaseResult() {
    // A release the count never saw (a holder giving back twice) must not
    // open the window for good.
    int32_t out = resultsOut_.load(std::memory_order_relaxed);
    // A failed exchange reloads `out`, so the test for zero is repeated: of two releases racing
    // for a count of 1, one takes it to 0 and the other stops.
    while (out > 0 && !resultsOut_.compare_exchange_weak(out, out - 1, std::memory_order_acq_rel)) {
    }
}

void VorbisWorker::CountOpenSent() {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    ++opensSent_;
}

DecoderSlot::~DecoderSlot() {
    if (worker_) {
        // Cleared before the stop, so results still on their way are dropped instead of reaching
        // the old callback.
        SetResultCallback(nullptr);
        if (ThreadRegistry* registry = worker_->Registry())
            registry->StopAndJoin(*worker_);
        else
            worker_->RequestStop();
    }
}

void DecoderSlot::Open(const uint8_t* data, int32_t offset, int32_t size) {
    Send(kVorbisOpen, data, offset, size);
}

void DecoderSlot::Continue(const uint8_t* data, int32_t offset, int32_t size) {
    Send(kVorbisContinue, data, offset, size);
}

void DecoderSlot::Send(uint8_t command, const uint8_t* data, int32_t offset, int32_t size) {
    // Nothing is sent or counted for empty input, so the two open counts stay in step.
    if (data == nullptr || size <= 0) return;
    SharedRef<ByteBuffer> m = MakeCommandMessage(static_cast<uint64_t>(size) + 1);
    m->Data()[0] = command;
    std::memcpy(m->Data() + 1, data + offset, static_cast<size_t>(size));
    // Counted before it is queued, so a callback installed from then on already treats this open's
    // results as old.
    if (command == kVorbisOpen) worker_->CountOpenSent();
    worker_->Enqueue(m);
}

void DecoderSlot::SetResultCallback(VorbisWorker::ResultCallback callback) {
    worker_->SetResultCallback(std::move(callback));
}

void DecoderSlot::SetHoldingResultCallback(VorbisWorker::ResultCallback callback) {
    worker_->SetHoldingResultCallback(std::move(callback));
}

void DecoderSlot::ReleaseResults(size_t count) {
    for (size_t i = 0; i < count; ++i) worker_->ReleaseResult();
}

std::unique_ptr<DecoderSlot> StartDecoderSlot(ThreadRegistry& registry) {
    SharedRef<VorbisWorker> worker = MakeShared<VorbisWorker>();
    try {
        StartNamedWorkerThread(registry, "VorbisWorker", worker);
    } catch (const std::exception&) {
        // A failed thread start reaches the caller as null, not as an exception.
        return nullptr;
    }
    return std::make_unique<DecoderSlot>(worker);
}

}  // namespace kel
