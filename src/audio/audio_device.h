// The output device: the root of the audio back end. It owns the mixer core
// and the six decoder slots; the SDL device plays the mixer's output through
// three 1024-frame 16-bit stereo output buffers filled by the mixer thread and
// drained by SDL's callback, which shares nothing else with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio/audio_buffer.h"
#include "core/memory/shared_ref.h"

namespace kel {

class AudioMixer;
class DecoderSlot;
class VoiceMixer;
class ThreadRegistry;

struct DeviceConfig {
    int32_t maxAudible = 56;
    int32_t sampleRate = 44100;
    int32_t masterFrames = 4096;
    int32_t bufferFrames = 1024;
};

// The device lock, one per process: held by the mixer for its whole tick, by
// the open around its resets and by the audio system. Taken before the voice
// lock.
std::mutex& DeviceMutex();

// The three process-wide output buffers and the callback's read index.
struct OutputBuffers {
    static constexpr int kCount = 3;
    static std::unique_ptr<AudioBuffer> buffers[kCount];
    static std::atomic<int32_t> readIndex;
    // Replaces them with full blocks of silence.
    static void Create(uint32_t frames, uint32_t rate);
};

// State: written by the main thread at open and stop, read by the mixer tick
// under the device mutex. Slot claims are lock-free.
class AudioDevice {
public:
    static constexpr int kSlots = 6;
    static constexpr int32_t kStateNew = 0, kStateRunning = 1, kStateStopped = 3;

    explicit AudioDevice(ThreadRegistry& registry);
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    // Destroys the slots last first, then the mixer (stopping its thread).
    virtual ~AudioDevice();

    virtual bool Open(AudioMixer& audioMixer, const DeviceConfig& config);
    virtual void Stop();
    virtual void Pause() {}
    virtual void Resume() {}
    // Mixer thread, under the device mutex, after each mixing pass.
    virtual void Pump(float) {}
    // Main thread: the window got the keyboard focus back. No device here
    // has anything to do then.
    virtual void OnFocusGained() {}

    DecoderSlot* AcquireDecoderSlot();
    void ReleaseDecoderSlot(DecoderSlot* slot);
    int32_t BusyDecoderSlots() const { return busySlots_.load(); }

    // Start-up: slot i gets its worker; an empty one stays unusable.
    void SetDecoderSlot(int i, std::unique_ptr<DecoderSlot> slot);
    DecoderSlot* Slot(int i) const { return slots_[i].get(); }

    VoiceMixer* Mixer() const { return mixer_.get(); }
    const DeviceConfig& Config() const { return config_; }
    int32_t State() const { return state_.load(); }
    bool Opened() const { return opened_; }
    ThreadRegistry& Registry() const { return registry_; }

protected:
    ThreadRegistry& registry_;
    std::unique_ptr<VoiceMixer> mixer_;
    DeviceConfig config_;
    int32_t outputWriteIndex_ = 0;
    bool opened_ = false;
    std::atomic<int32_t> state_{kStateNew};
    std::unique_ptr<DecoderSlot> slots_[kSlots];
    std::atomic<uint8_t> slotBusy_[kSlots] = {};
    std::atomic<int32_t> busySlots_{0};
};

// Converts up to one output buffer of the master bus into the empty `out`
// (16-bit interleaved, clamped), commits the whole of `out` so the rest plays
// as silence, and consumes what it took from the master with zeroing.
void ConvertMasterBlock(AudioBuffer& master, AudioBuffer& out);

class SdlAudioDevice final : public AudioDevice {
public:
    using AudioDevice::AudioDevice;
    ~SdlAudioDevice() override;

    bool Open(AudioMixer& audioMixer, const DeviceConfig& config) override;
    void Pause() override;
    void Resume() override;
    void Pump(float dt) override;

    // SDL's audio thread: plays the output buffers in turn, never locking.
    static void Callback(void* userdata, uint8_t* stream, int len);

    // Closes every SDL device still open, so that SDL's thread stops calling
    // back before the process goes: an exit that skips the shut-down frees
    // the output buffers under it. Any thread; a device closed here is not
    // closed again by its destructor.
    static void CloseOpenDevices();

private:
    uint32_t sdlDevice_ = 0;
    // Its id is in the process-wide list CloseOpenDevices empties.
    bool listed_ = false;
    bool subsystemUp_ = false;
};

}  // namespace kel
