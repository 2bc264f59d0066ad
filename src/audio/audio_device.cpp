// The output device, its decoder slots and the SDL back end.
#include "audio/audio_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "audio/voice_mixer.h"
#include "audio/vorbis_worker.h"

namespace kel {

// Carries the mixed master bus to SDL through a ring of 16-bit stereo blocks. Pump converts one
// master block into the block at outputWriteIndex_, and SDL's thread drains the block at readIndex
// in Callback. The two sides take no common lock: a block's filled count tells whose turn it is.
// Open starts the mixer worker before the SDL device, and OutputBuffers::Create has to supply the
// blocks, without which Pump writes nothing and Callback plays silence. Decoder slots are lent out
// separately through atomic busy flags.
std::mutex& DeviceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<AudioBuffer> OutputBuffers::buffers[OutputBuffers::kCount];
std::atomic<int32_t> OutputBuffers::readIndex{0};

namespace {

// The SDL devices open now; 0 is a free place. More devices than places are
// left to their destructors.
std::atomic<uint32_t> gOpenDevices[4] = {};

bool ListDevice(uint32_t id) {
    for (std::atomic<uint32_t>& place : gOpenDevices) {
        // Set anew for each place, because a failed exchange overwrites it with the value found.
        uint32_t free = 0;
        if (place.compare_exchange_strong(free, id)) return true;
    }
    return false;
}

// True when `id` was still listed, so its closing falls to the caller.
bool UnlistDevice(uint32_t id) {
    for (std::atomic<uint32_t>& place : gOpenDevices) {
        uint32_t listed = id;
        if (place.compare_exchange_strong(listed, 0)) return true;
    }
    return false;
}

// Defined after the output buffers, so destroyed before them: an exit()
// that skips the shut-down (Xlib's on a lost display, for one) still stops
// SDL's callback before the buffers it reads are freed.
struct CloseDevicesAtExit {
    ~CloseDevicesAtExit() { SdlAudioDevice::CloseOpenDevices(); }
} closeDevicesAtExit;

}  // namespace

void OutputBuffers::Create(uint32_t frames, uint32_t rate) {
    for (std::unique_ptr<AudioBuffer>& b : buffers) {
        b = std::make_unique<AudioBuffer>(frames, 2, rate, SampleFormat::kS16Interleaved);
        // Marks the zeroed block as full, so it plays as silence and Pump leaves it alone until it
        // is drained; an AudioDevice::Open after this empties it instead.
        b->CommitWritten(frames);
    }
}

AudioDevice::AudioDevice(ThreadRegistry& registry) : registry_(registry) {}

AudioDevice::~AudioDevice() {
    for (int i = kSlots - 1; i >= 0; --i) slots_[i].reset();
    mixer_.reset();
}

bool AudioDevice::Open(AudioMixer& audioMixer, const DeviceConfig& config) {
    config_ = config;
    // A second Open keeps the mixer and its worker, so the mixer isn't built again with the new
    // config.
    if (!mixer_) {
        mixer_ = std::make_unique<VoiceMixer>(*this, config);
        mixer_->StartWorker(audioMixer);
    }
    // The worker has already been started, so the buffers are reset under the lock.
    std::lock_guard<std::mutex> lock(DeviceMutex());
    if (mixer_->masterBus->buffer) mixer_->masterBus->buffer->Reset();
    for (std::unique_ptr<AudioBuffer>& b : OutputBuffers::buffers)
        if (b) b->Reset();
    return true;
}

void AudioDevice::Stop() {
    // Set first, so that a later Pump returns before touching the blocks. Both indices then go
    // back to 0 together, so the next block written is also the next one read.
    state_.store(kStateStopped);
    // The mixer thread's pump reads the write index under the device lock.
    std::lock_guard<std::mutex> lock(DeviceMutex());
    outputWriteIndex_ = 0;
    OutputBuffers::readIndex.store(0);
}

void AudioDevice::SetDecoderSlot(int i, std::unique_ptr<DecoderSlot> slot) {
    slots_[i] = std::move(slot);
}

DecoderSlot* AudioDevice::AcquireDecoderSlot() {
    for (int i = 0; i < kSlots; ++i) {
        // A slot whose worker never started is never handed out.
        if (!slots_[i]) continue;
        // A failed exchange stores 1 here, so it must be 0 again for each slot. The exchange makes
        // the claim, so two threads can't get the same slot; when all are busy the caller gets
        // null.
        uint8_t expected = 0;
        if (slotBusy_[i].compare_exchange_strong(expected, 1)) {
            busySlots_.fetch_add(1);
            return slots_[i].get();
        }
    }
    return nullptr;
}

void AudioDevice::ReleaseDecoderSlot(DecoderSlot* slot) {
    for (int i = 0; i < kSlots; ++i) {
        // Null is ruled out because it would equal the pointer of an empty place and lower the
        // count for a slot nobody holds. Release a slot once per acquisition, as the count drops
        // on each match.
        if (slots_[i].get() != slot || slot == nullptr) continue;
        slotBusy_[i].store(0);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        busySlots_.fetch_sub(1);
        return;
    }
}

void ConvertMasterBlock(AudioBuffer& master, AudioBuffer& out) {
    // Puts the positions at 0, so writing starts at the first sample and Callback can copy a block
    // without handling a wrap. It also zeroes the block for a short master.
    out.Reset();
    const uint32_t n = std::min(master.FramesReadable(0), out.FramesFree(0));
    int16_t* dst = out.Record(0).Shorts();
    const uint32_t cap = master.CapacityFrames();
    for (uint32_t c = 0; c < out.Channels(); ++c) {
        const float* src = master.ChannelData(c);
        const uint32_t at = master.ReadPosition(c);
        for (uint32_t j = 0; j < n; ++j) {
            // Full scale 1.0 becomes 32767 and 1.5 is clipped to it. Clamping precedes the cast,
            // since converting an out-of-range float to an integer is undefined.
            const float x = src[(at + j) % cap] * 32767.0f;
            int32_t v;
            if (x <= -32768.0f)
                v = -32768;
            else if (x >= 32767.0f)
                v = 32767;
            else
                v = static_cast<int32_t>(x);
            dst[j * 2 + c] = static_cast<int16_t>(v);
        }
    }
    // Commits the whole block even when the master was short: with 600 of 1024 frames available,
    // the last 424 play as silence.
    out.CommitWritten(out.CapacityFrames());
    // Zeroed as it is consumed, because the next mix adds into the same room.
    master.Consume(n, true);
}

SdlAudioDevice::~SdlAudioDevice() {
    // A listed device that is no longer in the table was already closed by CloseOpenDevices, so
    // closing it again is skipped.
    if (sdlDevice_ != 0 && (!listed_ || UnlistDevice(sdlDevice_))) SDL_CloseAudioDevice(sdlDevice_);
    if (subsystemUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioDevice::CloseOpenDevices() {
    for (std::atomic<uint32_t>& place : gOpenDevices) {
        // The exchange takes the id out in one step, so this and the destructor can't both close
        // it.
        const uint32_t id = place.exchange(0);
        // Returns once SDL's thread for it has ended.
        if (id != 0) SDL_CloseAudioDevice(id);
    }
}

bool SdlAudioDevice::Open(AudioMixer& audioMixer, const DeviceConfig& config) {
    AudioDevice::Open(audioMixer, config);
    if (!subsystemUp_) subsystemUp_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (subsystemUp_ && sdlDevice_ == 0) {
        SDL_AudioSpec desired{};
        SDL_AudioSpec obtained{};
        desired.freq = config.sampleRate;
        desired.format = AUDIO_S16LSB;
        desired.channels = 2;
        desired.silence = 0;
        desired.samples = static_cast<uint16_t>(config.bufferFrames);
        desired.callback = &SdlAudioDevice::Callback;
        desired.userdata = this;
        // With no format changes allowed, SDL converts for the hardware itself, and Callback can
        // rely on 16-bit stereo. The device starts paused, hence the Resume below.
        sdlDevice_ = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
        if (sdlDevice_ != 0) listed_ = ListDevice(sdlDevice_);
    }
    opened_ = subsystemUp_ && sdlDevice_ != 0;
    if (opened_) {
        state_.store(kStateRunning);
        Resume();
    }
    return opened_;
}

void SdlAudioDevice::Pause() {
    if (sdlDevice_ != 0) SDL_PauseAudioDevice(sdlDevice_, 1);
}

void SdlAudioDevice::Resume() {
    if (sdlDevice_ != 0) SDL_PauseAudioDevice(sdlDevice_, 0);
}

void SdlAudioDevice::Pump(float) {
    // No lock is taken here, and outputWriteIndex_ is a plain integer, so the caller must hold
    // DeviceMutex against Stop.
    if (state_.load() != kStateRunning || !mixer_) return;
    AudioBuffer* out = OutputBuffers::buffers[outputWriteIndex_].get();
    if (!out) return;
    // SDL has not finished playing it yet.
    if (out->FramesReadable(0) > 0) return;
    ConvertMasterBlock(*mixer_->masterBus->buffer, *out);
    outputWriteIndex_ = (outputWriteIndex_ + 1) % OutputBuffers::kCount;
}

void SdlAudioDevice::Callback(void*, uint8_t* stream, int len) {
    // Four bytes make one frame: two channels of two bytes.
    const uint32_t frames = static_cast<uint32_t>(len) / 4;
    const int32_t index = OutputBuffers::readIndex.load();
    AudioBuffer* buf = OutputBuffers::buffers[index].get();
    uint32_t n = 0;
    if (buf) {
        n = std::min(buf->FramesReadable(0), frames);
        if (n > 0) {
            const uint32_t at = buf->Record(0).readPos;
            // readPos counts bytes per channel, so it is doubled for stereo: 512 means frame 256,
            // at byte 1024.
            std::memcpy(stream, buf->Bytes() + static_cast<size_t>(at) * 2, static_cast<size_t>(n) * 4);
            buf->Consume(n, false);
        }
    }
    // SDL plays whatever the stream holds, so the part without samples has to be silenced.
    std::memset(stream + static_cast<size_t>(n) * 4, 0, static_cast<size_t>(len) - static_cast<size_t>(n) * 4);
    // A partly drained block stays current and the next call continues at its readPos; a drained,
    // empty or absent one is passed over.
    if (!buf || buf->FramesReadable(0) == 0) OutputBuffers::readIndex.store((index + 1) % OutputBuffers::kCount);
}

}  // namespace kel
