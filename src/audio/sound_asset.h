// One sound in one form, loading through the cache client: the ordinary form
// is decoded to float PCM on a decoder slot as soon as its file arrives, the
// streamed form is kept encoded, one buffer per segment file, and decoded
// while it plays. Main thread only; the lock guards against the result callback.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/audio_buffer.h"
#include "audio/sound_data.h"
#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class AudioMixer;
class DecoderSlot;

// Where sound files come from: file 0 of a group of an archive (14 ordinary
// sounds, 40 streamed ones and their segments). The application wires it to
// the update client.
class SoundFileSource {
public:
    virtual ~SoundFileSource() = default;
    virtual LoadStatus RequestFile(uint32_t archive, uint32_t group, SharedRef<ByteBuffer>& out) = 0;
};

inline constexpr uint32_t kSoundArchive = 14;
inline constexpr uint32_t kStreamArchive = 40;

// The header of a sound file, read through bounds checks.
struct SoundFileHeader {
    uint32_t frames = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<int32_t> segmentGroups;
    uint32_t dataOffset = 0;
};
// Throws KelException naming the sound and the offset when the bytes do not
// hold a whole header, or an ordinary sound's numbers are out of bounds. A
// segment table is bounded only by the file that holds it; the cache's
// budget costs a streamed sound's segments as they arrive.
SoundFileHeader ReadSoundFileHeader(const uint8_t* bytes, size_t length, int32_t id, bool streamed);

// The sound cache's budget in bytes of decoded or encoded sound.
inline constexpr int64_t kSoundCacheBytes = 41943040;

// Bounds on what an ordinary sound may ask for, so a bad header cannot make
// the client allocate without limit. An ordinary sound is decoded whole to
// 32-bit floats, one plane per channel, and is played from the sound cache:
// one whose planes pass the cache's budget could never be kept there. So its
// frames times channels times 4 bytes stay within kSoundCacheBytes: at most
// 10,485,760 mono or 5,242,880 stereo frames, about two minutes of stereo at
// 44.1 kHz. Longer sounds are the streamed form's.
inline constexpr uint32_t kMaxSoundRate = 96000;
inline constexpr uint32_t kMinSoundRate = 4000;
inline constexpr uint32_t kMaxSoundFrames = static_cast<uint32_t>(kSoundCacheBytes / 4);

class SoundAsset {
public:
    enum Status : int32_t { kLoading = 0, kDecoding = 1, kMissing = 2, kBadData = 3, kComplete = 4 };

    SoundAsset(bool streamed, AudioMixer* mixer);
    SoundAsset(const SoundAsset&) = delete;
    SoundAsset& operator=(const SoundAsset&) = delete;
    virtual ~SoundAsset();

    virtual void Init(SoundFileSource* source, int32_t id);
    virtual void Poll();
    virtual bool IsReady() const;
    virtual bool IsFailed() const { return status_ == kMissing || status_ == kBadData; }
    virtual SharedRef<SoundData> Data() const { return IsReady() ? data_ : SharedRef<SoundData>(); }
    virtual int64_t SizeBytes() const;
    virtual const SampleFormat& Format() const { return *format_; }
    virtual int64_t CacheCost() const { return SizeBytes(); }
    virtual int32_t Id() const { return id_; }
    virtual int32_t Key() const { return id_ * 2 + (streamed_ ? 1 : 0); }

    // Main thread: a decoder result for the ordinary form.
    void OnDecoded(ByteBuffer& message);
    // Gives the sound up as bad data with a log line saying why; its decoder
    // slot goes back and nothing more is loaded. For one the cache cannot hold.
    void Refuse(const char* why);

    int32_t Status() const { return status_; }
    bool Streamed() const { return streamed_; }
    int32_t SegmentIndex() const { return segmentIndex_; }
    int32_t SegmentCount() const { return segmentCount_; }
    int64_t ConsumedBytes() const { return consumedBytes_; }
    uint64_t FramesDecoded() const { return framesDecoded_; }

private:
    void LoadOrdinary(const SharedRef<ByteBuffer>& file);
    void LoadSegment(const SharedRef<ByteBuffer>& file);
    void FinishDecoding();
    void Fail(int32_t status, const char* why);
    // Gives the decoder slot back to the device, its results no longer wanted.
    void ReleaseDecoder();

    bool streamed_;
    AudioMixer* mixer_;
    int32_t status_ = kLoading;
    SharedRef<SoundData> data_;
    const SampleFormat* format_ = &SampleFormat::kNone;
    SoundFileSource* source_ = nullptr;
    int32_t id_ = -1;
    SharedRef<ByteBuffer> fileData_;
    uint32_t dataOffset_ = 0;
    DecoderSlot* decoder_ = nullptr;
    int64_t consumedBytes_ = 0;
    int32_t segmentCount_ = 0;
    int32_t segmentIndex_ = 0;
    std::vector<int32_t> segmentGroups_;
    bool requestsDone_ = false;
    uint64_t framesDecoded_ = 0;
    int32_t idlePolls_ = 0;
    std::mutex lock_;
};

}  // namespace kel
