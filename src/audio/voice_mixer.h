// The mixer core: 64 fixed mixer voices mixed through the category buses into
// the master bus by the "MixerWorker" thread every millisecond, with a ranking
// once a second that makes the quietest voices virtual or holds them.
// Lock order: device mutex, then the voice lock, then a voice's chunkLock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/audio_buffer.h"
#include "audio/audio_device.h"
#include "audio/sound_data.h"
#include "core/memory/shared_ref.h"
#include "core/threads/worker_job.h"

namespace kel {

class AudioDevice;
class AudioMixer;
class DecoderSlot;

// The voice lock, global to all mixer voices: guards their non-atomic fields
// between the mixer thread and the main thread.
std::mutex& VoiceMutex();

using VolumeSource = std::function<float()>;

// Bus 0 is the master bus, the only one with a buffer; 1..15 are categories.
// Threads: volume is refreshed on the mixer thread, read anywhere.
class MixBus {
public:
    MixBus(int32_t id, float weight, int32_t rate) : rate(rate), weight(weight), id(id) {}
    virtual ~MixBus() = default;

    // The clamped product of this bus's and its ancestors' volumes.
    float EffectiveVolume() const;
    bool IsWithin(int32_t busId) const;

    int32_t rate;
    std::unique_ptr<AudioBuffer> buffer;
    uint32_t framesMixed = 0;
    std::atomic<float> volume{1.0f};
    SharedRef<MixBus> parent;
    float weight;
    int32_t id;
    VolumeSource volumeSource;
};

// One of the 64 fixed voice records. The fields both threads touch one value
// at a time are atomics; the rest change under the voice lock.
struct MixerVoice {
    MixerVoice();

    AudioDevice* device = nullptr;
    std::atomic<bool> isVirtual{false};
    std::atomic<float> effectiveVolume{-1.0f};
    std::atomic<bool> ended{false};
    std::atomic<float> fadeVolume{1.0f};
    std::atomic<float> volume{1.0f};
    std::atomic<float> pan{0.0f};
    std::atomic<int32_t> repeatCount{0};
    std::atomic<int32_t> repeatsLeft{0};
    const SampleFormat* format = &SampleFormat::kNone;
    std::atomic<int32_t> state{0};
    SharedRef<BufferCursor> source;
    SharedRef<SoundData> data;
    std::deque<std::unique_ptr<AudioBuffer>> chunkQueue;
    std::mutex chunkLock;
    std::unique_ptr<AudioBuffer> voiceBuffer;
    int32_t fedBytes = 0;
    int32_t segmentSize = 0;
    DecoderSlot* decoderSlot = nullptr;
    int32_t segmentIndex = 0;
    SharedRef<MixBus> category;
    SharedRef<MixBus> output;
    std::atomic<bool> paused{false};
    int32_t categoryId = 0;
    std::atomic<int32_t> soundType{12};
    // A stream's claim on the results it asked for: results of an earlier
    // claim carry an older value and are dropped.
    uint32_t streamEpoch = 0;
    // Mixer passes a streamed voice has waited on its decoder without an
    // answer; past the bound the voice ends so it cannot hold the pool.
    int32_t silentPasses = 0;
    // Chunks received since the stream last started at segment 0; a round
    // without any means the decoder refused the stream.
    int32_t chunksThisRound = 0;

    // Main thread, under the voice lock: queues one decoded block; true when
    // it was queued, and so is held until it is played.
    bool OnDecoded(ByteBuffer& message);
    // Mixer thread: claims a slot and sends the first segment.
    void StartStream();
    // Mixer thread: moves one chunk and decides on the next segment.
    void FeedStream();
    // Main thread, under the voice lock: back to a free record.
    void ResetToFree();
};

// Passes a streamed voice waits without any decoder answer before it ends.
inline constexpr int32_t kDecoderAnswerPasses = 3000;

// The mixer core, owned by the device.
class VoiceMixer {
public:
    static constexpr int kVoices = 64;

    VoiceMixer(AudioDevice& device, const DeviceConfig& config);
    VoiceMixer(const VoiceMixer&) = delete;
    VoiceMixer& operator=(const VoiceMixer&) = delete;
    // Stops the "MixerWorker" thread first.
    ~VoiceMixer();

    // Main thread: starts the "MixerWorker" thread.
    void StartWorker(AudioMixer& audioMixer);
    void AddCategory(float weight, int32_t id, int32_t rate, int32_t parentId, const VolumeSource& source);
    // The first listed bus with this id, or empty.
    SharedRef<MixBus> Bus(int32_t id) const;
    void MixPass(float dt);
    // Mixer thread, under the device mutex: refreshes the bus volumes.
    void RefreshVolumes();

    AudioDevice& device;
    SharedRef<MixBus> masterBus;
    std::vector<SharedRef<MixBus>> buses;
    mutable std::mutex busesLock;
    std::array<MixerVoice, kVoices> voices;
    SharedRef<WorkerJob> worker;
    float rankTimer = 1.0f;
    int32_t maxAudible;
};

// The job behind "MixerWorker": ticks every millisecond, takes no messages.
class MixerWorker final : public WorkerJob {
public:
    explicit MixerWorker(AudioMixer& audioMixer);
    void Tick(uint64_t nowNs, float dt) override;

private:
    AudioMixer& audioMixer_;
};

// The audio system's handle on the device.
class AudioMixer {
public:
    // Adds the fifteen category buses; false without device or mixer.
    bool CreateCategories(const std::array<VolumeSource, 5>& sources);
    // 0 for an id no bus has, or without device.
    float CategoryVolume(int32_t id) const;
    // A category with a fixed volume under `parentId`, unless `id` exists.
    bool AddCategory(int32_t id, int32_t parentId, float volume);

    SharedRef<AudioDevice> device;
};

}  // namespace kel
