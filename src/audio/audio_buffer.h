// Sample buffers: the ring buffer every block of audio lives in, the read
// cursor that lets many voices share one decoded sound, and MixChannel, the
// one routine that adds a channel into another with gain, pan and rate change.
// A buffer has no lock: each one is written by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"

namespace kel {

// One static descriptor per format, compared by address.
struct SampleFormat {
    uint32_t id;
    uint32_t bytesPerSample;
    uint32_t shift;
    uint8_t interleaved;
    uint8_t encoded;

    static const SampleFormat kNone;
    static const SampleFormat kS8Planar, kS8Interleaved, kU8Planar, kU8Interleaved;
    static const SampleFormat kS16Planar, kS16Interleaved, kU16Planar, kU16Interleaved;
    static const SampleFormat kF32Planar, kF32Interleaved;
    static const SampleFormat kVorbis;
    // What decoded sounds, chunks, voice buffers and the master bus use.
    static const SampleFormat& Mixer() { return kF32Planar; }
};

// The readable and free counts are atomics so that the device's output
// buffers can be refilled by the mixer thread and drained by SDL's callback
// without either undoing the other's update.
class AudioBuffer {
public:
    struct ChannelRecord {
        std::vector<uint8_t> storage;
        uint32_t writePos = 0;
        uint32_t readPos = 0;
        std::atomic<uint32_t> freeBytes{0};
        std::atomic<uint32_t> filledBytes{0};
        float* Floats() { return reinterpret_cast<float*>(storage.data()); }
        int16_t* Shorts() { return reinterpret_cast<int16_t*>(storage.data()); }
    };

    AudioBuffer(uint32_t frames, uint32_t channels, uint32_t rate, const SampleFormat& format);
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;
    virtual ~AudioBuffer() = default;

    virtual uint32_t FramesReadable(uint32_t channel) const;
    virtual uint32_t Channels() const { return channels_; }
    virtual bool HasChannel(uint32_t channel) const { return channel < channels_; }
    virtual uint32_t Rate() const { return rate_; }
    virtual float ReadSample(uint32_t channel, uint32_t frameOffset, bool normalise) const;
    virtual void SetPitch(int32_t p);
    // The channel's storage seen as floats.
    virtual float* ChannelData(uint32_t channel);
    virtual uint32_t ReadPosition(uint32_t channel) const;
    virtual uint32_t CapacityFrames() const { return capacityFrames_; }

    void Consume(uint32_t frames, bool zeroFill);
    void CommitWritten(uint32_t frames);
    void Reset();

    uint32_t FramesFree(uint32_t channel) const;
    uint32_t WritePosition(uint32_t channel) const;
    const SampleFormat& Format() const { return *format_; }
    uint32_t CapacityBytes() const { return capacityBytes_; }
    uint32_t BaseRate() const { return baseRate_; }
    void SetRate(uint32_t rate) { rate_ = rate; }
    ChannelRecord& Record(uint32_t channel) { return records_[format_->interleaved ? 0 : channel]; }
    const ChannelRecord& Record(uint32_t channel) const { return records_[format_->interleaved ? 0 : channel]; }
    uint8_t* Bytes() { return records_[0].storage.data(); }

private:
    uint32_t UsedRecords() const { return format_->interleaved ? 1 : channels_; }

    const SampleFormat* format_;
    ChannelRecord records_[2];
    uint32_t capacityBytes_;
    uint32_t channels_;
    uint32_t rate_;
    uint32_t baseRate_;
    uint32_t capacityFrames_;
};

// A read cursor over a shared decoded sound; offset counts frames played.
class BufferCursor final : public AudioBuffer {
public:
    BufferCursor(const SharedRef<AudioBuffer>& buffer, int32_t offset, int32_t rate);

    uint32_t FramesReadable(uint32_t channel) const override;
    uint32_t Channels() const override { return buffer_->Channels(); }
    bool HasChannel(uint32_t channel) const override { return buffer_->HasChannel(channel); }
    uint32_t Rate() const override { return static_cast<uint32_t>(rate); }
    float ReadSample(uint32_t channel, uint32_t frameOffset, bool normalise) const override;
    void SetPitch(int32_t p) override;
    float* ChannelData(uint32_t channel) override { return buffer_->ChannelData(channel); }
    uint32_t ReadPosition(uint32_t) const override { return static_cast<uint32_t>(offset); }
    uint32_t CapacityFrames() const override { return buffer_->CapacityFrames(); }

    const SharedRef<AudioBuffer>& Buffer() const { return buffer_; }

    int32_t offset;
    int32_t rate;

private:
    SharedRef<AudioBuffer> buffer_;
};

struct MixResult {
    uint32_t framesWritten = 0;
    uint32_t framesConsumed = 0;
};

// Adds one planar float channel of `source` into `destination` from its write
// position on, converting the rate; pan -1 is all left (channel 0). A silent
// mix reports the same counts without writing.
void MixChannel(AudioBuffer& destination, AudioBuffer& source, uint32_t sourceChannel,
                uint32_t destinationChannel, float gain, float pan, bool silent, MixResult& out);

}  // namespace kel
