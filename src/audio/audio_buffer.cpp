// Sample buffers, the shared-sound cursor and the channel mix.
#include "audio/audio_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kel {

// Keeps audio in rings whose positions and counts are bytes per channel, whatever the layout:
// planar formats use one record per channel, interleaved ones a single record for both. A writer
// fills samples and then calls CommitWritten; a reader checks FramesReadable, reads and then calls
// Consume. MixChannel only adds samples and reports counts, so its caller moves both rings
// afterwards. BufferCursor reads another buffer's storage from its own offset, leaving that
// buffer's positions alone.
const SampleFormat SampleFormat::kNone{0, 0, 0, 0, 0};
const SampleFormat SampleFormat::kS8Planar{1, 1, 0, 0, 0};
const SampleFormat SampleFormat::kS8Interleaved{1, 1, 0, 1, 0};
const SampleFormat SampleFormat::kU8Planar{2, 1, 0, 0, 0};
const SampleFormat SampleFormat::kU8Interleaved{2, 1, 0, 1, 0};
const SampleFormat SampleFormat::kS16Planar{3, 2, 1, 0, 0};
const SampleFormat SampleFormat::kS16Interleaved{3, 2, 1, 1, 0};
const SampleFormat SampleFormat::kU16Planar{4, 2, 1, 0, 0};
const SampleFormat SampleFormat::kU16Interleaved{4, 2, 1, 1, 0};
const SampleFormat SampleFormat::kF32Planar{5, 4, 2, 0, 0};
const SampleFormat SampleFormat::kF32Interleaved{5, 4, 2, 1, 0};
const SampleFormat SampleFormat::kVorbis{6, 1, 0, 0, 1};

// Capacity is counted per channel and only the storage grows with interleaving: 1024 frames of
// stereo 16-bit interleaved give capacityBytes_ 2048 and 4096 bytes in record 0. Channel counts
// are clamped to 1 or 2, matching the two records.
AudioBuffer::AudioBuffer(uint32_t frames, uint32_t channels, uint32_t rate, const SampleFormat& format)
    : format_(&format),
      capacityBytes_(frames * format.bytesPerSample),
      channels_(std::clamp<uint32_t>(channels, 1, 2)),
      rate_(rate),
      baseRate_(rate),
      capacityFrames_(frames) {
    for (uint32_t i = 0; i < UsedRecords(); ++i) {
        ChannelRecord& r = records_[i];
        r.storage.assign(static_cast<size_t>(capacityBytes_) * (format.interleaved ? channels_ : 1), 0);
        r.freeBytes.store(capacityBytes_);
    }
}

uint32_t AudioBuffer::FramesReadable(uint32_t channel) const {
    if (channel >= channels_ || format_->bytesPerSample == 0) return 0;
    // Acquire pairs with the release in CommitWritten, so samples that are counted here are also
    // visible here.
    return Record(channel).filledBytes.load(std::memory_order_acquire) / format_->bytesPerSample;
}

uint32_t AudioBuffer::FramesFree(uint32_t channel) const {
    if (channel >= channels_ || format_->bytesPerSample == 0) return 0;
    return Record(channel).freeBytes.load(std::memory_order_acquire) / format_->bytesPerSample;
}

uint32_t AudioBuffer::WritePosition(uint32_t channel) const {
    if (format_->bytesPerSample == 0) return 0;
    // An index in samples, not bytes, into the record's storage. The shift turns per-channel bytes
    // into frames, and interleaved data needs the channel factor: byte 8 of 16-bit stereo is frame
    // 4, sample 8.
    return (Record(channel).writePos >> format_->shift) * (format_->interleaved ? channels_ : 1);
}

// Reads relative to the read position without consuming and without checking the filled count; an
// offset past the written frames wraps round and returns whatever the ring holds there.
float AudioBuffer::ReadSample(uint32_t channel, uint32_t frameOffset, bool normalise) const {
    if (channel >= channels_ || capacityBytes_ == 0) return 0.0f;
    const ChannelRecord& r = Record(channel);
    const uint32_t bps = format_->bytesPerSample;
    size_t index;
    if (format_->interleaved) {
        const uint64_t total = static_cast<uint64_t>(capacityBytes_) * channels_;
        // For 16-bit stereo with readPos 4, frame offset 1 and channel 1 this is (4 + 2) * 2 + 2 =
        // 14, the right sample of frame 3.
        index = static_cast<size_t>(((static_cast<uint64_t>(r.readPos) + frameOffset * bps) * channels_ + channel * bps) % total);
    } else {
        index = static_cast<size_t>((static_cast<uint64_t>(r.readPos) + static_cast<uint64_t>(frameOffset) * bps) % capacityBytes_);
    }
    const uint8_t* p = r.storage.data() + index;
    switch (format_->id) {
        case 5: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case 3: {
            int16_t s;
            std::memcpy(&s, p, 2);
            // The factor is 1/32767, so 32767 maps to about 1 while -32768 lands slightly below
            // -1.
            return normalise ? s * 0.00003051851f : static_cast<float>(s);
        }
        case 1:
            return normalise ? static_cast<int8_t>(*p) / 127.0f : static_cast<float>(static_cast<int8_t>(*p));
        case 2:
            // Unsigned formats are silent at their midpoint, 128 here and 32768 for 16 bits; it is
            // subtracted only when normalising.
            return normalise ? (*p - 128) / 127.0f : static_cast<float>(*p);
        case 4: {
            uint16_t s;
            std::memcpy(&s, p, 2);
            return normalise ? (s - 32768) * 0.00003051851f : static_cast<float>(s);
        }
        default:
            return 0.0f;
    }
}

void AudioBuffer::SetPitch(int32_t p) {
    // Pitch is in 256ths and applies to baseRate_, so repeated calls don't add up: 512 on a 44100
    // buffer gives 88200 each time. Values below 1 count as 1.
    rate_ = static_cast<uint32_t>(static_cast<float>(std::max(p, 1)) * (1.0f / 256.0f) * static_cast<float>(baseRate_));
}

float* AudioBuffer::ChannelData(uint32_t channel) {
    // A channel beyond the last falls back to the last, so a mono buffer serves channel 0 for
    // either side.
    return Record(std::min(channel, channels_ - 1)).Floats();
}

uint32_t AudioBuffer::ReadPosition(uint32_t channel) const {
    if (format_->bytesPerSample == 0) return 0;
    return (Record(channel).readPos >> format_->shift) * (format_->interleaved ? channels_ : 1);
}

// The caller must not pass more frames than are readable: the counts are unsigned and unchecked,
// so filledBytes would wrap to a huge value.
void AudioBuffer::Consume(uint32_t frames, bool zeroFill) {
    if (capacityBytes_ == 0) return;
    const uint32_t bytes = frames * format_->bytesPerSample;
    const uint32_t stride = format_->interleaved ? channels_ : 1;
    for (uint32_t i = 0; i < UsedRecords(); ++i) {
        ChannelRecord& r = records_[i];
        if (zeroFill) {
            // Splits the clearing where the ring wraps: with capacity 4096, readPos 4000 and 200
            // bytes, 96 are cleared at the end and 104 at the start. It comes before the counts
            // change, so room is already silent when it is offered as free.
            const uint32_t first = std::min(bytes, capacityBytes_ - r.readPos);
            std::memset(r.storage.data() + static_cast<size_t>(r.readPos) * stride, 0, static_cast<size_t>(first) * stride);
            if (bytes > first) std::memset(r.storage.data(), 0, static_cast<size_t>(bytes - first) * stride);
        }
        r.readPos = (r.readPos + bytes) % capacityBytes_;
        // The filled count last: a writer waiting for an empty buffer may
        // reset the record as soon as it sees it reach 0.
        r.freeBytes.fetch_add(bytes, std::memory_order_acq_rel);
        r.filledBytes.fetch_sub(bytes, std::memory_order_acq_rel);
    }
}

// Publishes frames already stored from the write position on. They must fit in the free count,
// which isn't checked here.
void AudioBuffer::CommitWritten(uint32_t frames) {
    if (capacityBytes_ == 0) return;
    const uint32_t bytes = frames * format_->bytesPerSample;
    for (uint32_t i = 0; i < UsedRecords(); ++i) {
        ChannelRecord& r = records_[i];
        r.writePos = (r.writePos + bytes) % capacityBytes_;
        r.freeBytes.fetch_sub(bytes, std::memory_order_acq_rel);
        // Release: the samples are in place before a reader sees them counted.
        r.filledBytes.fetch_add(bytes, std::memory_order_release);
    }
}

void AudioBuffer::Reset() {
    for (uint32_t i = 0; i < UsedRecords(); ++i) {
        ChannelRecord& r = records_[i];
        r.readPos = r.writePos = 0;
        r.filledBytes.store(0);
        r.freeBytes.store(capacityBytes_);
        // MixChannel adds to what is there, so an empty buffer has to hold zeros.
        std::fill(r.storage.begin(), r.storage.end(), 0);
    }
}

// The base part gets zero frames and owns no samples. Consume and CommitWritten therefore do
// nothing on a cursor, and FramesFree is 0, so it can't serve as a mix destination; playback
// advances by changing offset. The buffer reference must not be empty.
BufferCursor::BufferCursor(const SharedRef<AudioBuffer>& buffer, int32_t offsetFrames, int32_t rateHz)
    : AudioBuffer(0, buffer->Channels(), static_cast<uint32_t>(rateHz), buffer->Format()),
      offset(offsetFrames),
      rate(rateHz),
      buffer_(buffer) {}

uint32_t BufferCursor::FramesReadable(uint32_t) const {
    // Signed 64-bit arithmetic lets an offset past the end come out negative and be reported as 0.
    const int64_t n = static_cast<int64_t>(buffer_->FramesReadable(0)) - offset;
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

float BufferCursor::ReadSample(uint32_t channel, uint32_t frameOffset, bool normalise) const {
    return buffer_->ReadSample(channel, frameOffset + static_cast<uint32_t>(offset), normalise);
}

void BufferCursor::SetPitch(int32_t p) {
    // Scales the current rate, so calls compound, unlike the base class: 44100 with 512 twice
    // becomes 176400.
    rate = static_cast<int32_t>(static_cast<float>(rate) * static_cast<float>(p) / 256.0f);
}

namespace {

// dst[k] += src[k] * g over n samples, four at a time. The optimiser leaves
// the plain loop scalar (its trip count is unknown), and this is the mixer's
// whole cost; every lane rounds the product and the sum as the scalar loop
// does, so the samples are the same.
void AddScaled(float* __restrict dst, const float* __restrict src, uint32_t n, float g) {
    typedef float Lanes __attribute__((vector_size(16)));
    const Lanes gain = {g, g, g, g};
    uint32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        Lanes d, s;
        // Copying through memcpy allows any alignment, which ring positions need.
        std::memcpy(&d, dst + k, sizeof d);
        std::memcpy(&s, src + k, sizeof s);
        d += s * gain;
        std::memcpy(dst + k, &d, sizeof d);
    }
    for (; k < n; ++k) dst[k] += src[k] * g;
}

}  // namespace

void MixChannel(AudioBuffer& destination, AudioBuffer& source, uint32_t sourceChannel,
                uint32_t destinationChannel, float gain, float pan, bool silent, MixResult& out) {
    const uint32_t free = destination.FramesFree(destinationChannel);
    const uint32_t avail = source.FramesReadable(sourceChannel);
    const float dstRate = static_cast<float>(destination.Rate());
    const float srcRate = static_cast<float>(source.Rate());
    // Leaves out untouched, so the caller's initial values stand.
    if (free == 0 || avail == 0 || dstRate <= 0.0f || srcRate <= 0.0f) return;
    uint32_t n;
    const bool equal = destination.Rate() == source.Rate();
    const float ratio = dstRate / srcRate;
    if (equal) {
        n = std::min(avail, free);
    } else {
        // Counted in destination frames: 441 readable frames at 22050 make up to 882 at 44100.
        n = std::min(static_cast<uint32_t>(static_cast<float>(avail) * ratio), free);
        // The rest of the source is too short for one output frame. Reporting it as consumed keeps
        // it from staying readable forever.
        if (n == 0) {
            out.framesWritten = 0;
            out.framesConsumed = avail;
            return;
        }
    }
    if (!silent) {
        // Maps pan -1..1 to 0..pi/2 for an equal-power pan: the centre gives both sides about
        // 0.707, and -1 gives 1 on the left and 0 on the right.
        const float angle = (pan + 1.0f) * 0.7853982f;
        const float panGain = (destinationChannel & 1) == 0 ? std::cos(angle) : std::sin(angle);
        const float g = panGain * gain;
        float* dst = destination.ChannelData(destinationChannel);
        const uint32_t dstPos = destination.WritePosition(destinationChannel);
        const uint32_t dstCap = destination.CapacityFrames();
        float* src = source.ChannelData(sourceChannel);
        const uint32_t srcPos = source.ReadPosition(sourceChannel);
        const uint32_t srcCap = source.CapacityFrames();
        if (dstCap == 0 || srcCap == 0) return;
        if (equal) {
            // In runs that wrap neither ring, so the loop holds no division.
            for (uint32_t i = 0; i < n;) {
                const uint32_t d = (dstPos + i) % dstCap, s = (srcPos + i) % srcCap;
                // With d at 1000 in a ring of 1024, the run stops after at most 24 frames and the
                // next one starts at index 0.
                const uint32_t run = std::min({n - i, dstCap - d, srcCap - s});
                AddScaled(dst + d, src + s, run, g);
                i += run;
            }
        } else if (ratio == 2.0f) {
            // Exact doubling repeats each source frame twice instead of interpolating.
            for (uint32_t i = 0; i < n; ++i) dst[(dstPos + i) % dstCap] += src[(srcPos + i / 2) % srcCap] * g;
        } else {
            // Source frames per output frame. From 44100 to 48000 it is 0.91875, so output frame 3
            // sits at 2.75625 and blends source frames 2 and 3 with weight 0.75625 on the latter.
            const float step = (1.0f / dstRate) * srcRate;
            for (uint32_t i = 0; i < n; ++i) {
                const float t = static_cast<float>(i) * step;
                const uint32_t i0 = static_cast<uint32_t>(t);
                const uint32_t i1 = t > static_cast<float>(i0) ? i0 + 1 : i0;
                const float frac = t - static_cast<float>(i0);
                const float s0 = src[(srcPos + i0) % srcCap];
                const float s1 = src[(srcPos + i1) % srcCap];
                dst[(dstPos + i) % dstCap] += (s0 + frac * (s1 - s0)) * g;
            }
        }
    }
    out.framesWritten = n;
    // Rounded to the nearest frame: 480 frames written at 48000 consume 441 at 44100.
    out.framesConsumed = static_cast<uint32_t>(std::lround(srcRate / dstRate * static_cast<float>(n)));
}

}  // namespace kel
