// The game's single front for sound: the pool of 64 game-side voices, the
// sound cache and the loads still pending, music and jingle, the listener and
// the five volume settings, over the mixer's handle on the output device.
// Main thread only, but for the volume sources, which the mixer thread calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "audio/sound_asset.h"
#include "audio/voice_mixer.h"
#include "core/memory/shared_ref.h"

namespace kel {

class AudioSystem;
class ThreadRegistry;

// One playing sound as the game sees it; a record of the audio system's pool.
class SoundVoice {
public:
    enum State : int32_t {
        kWaiting = 2,
        kPrepared = 3,
        kStarted = 4,
        kFading = 5,
        kStopRequested = 6,
        kEnded = 7,
    };

    virtual ~SoundVoice() {
        positionalUpdate = nullptr;
        asset.Reset();
    }

    // Lets a prepared voice start; a waiting one starts once bound.
    static void Release(SoundVoice* voice);
    static void Stop(SoundVoice* voice);

    void* owner = nullptr;
    bool startRequested = false;
    int32_t state = kWaiting;
    SharedRef<SoundAsset> asset;
    MixerVoice* mixerVoice = nullptr;
    int32_t repeatCount = 0;
    float fadeVolume = 1.0f, fadeFrom = 1.0f, fadeTo = 1.0f, fadeDuration = 0.0f, fadeTimeLeft = 0.0f;
    float volume = 0.0f;
    float attenuatedVolume = 0.0f;
    float pan = 0.0f;
    float innerRadius = 0.0f, outerRadius = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t area = -1;
    std::function<void(SoundVoice&)> positionalUpdate;
    int32_t category = 0;
    int32_t startDelay = 0;
    bool hold = false;
    int32_t positionMode = 4;
    int32_t soundType = 12;
    bool paused = false;
    int32_t rateFactor = 256;
    // A value the server gives with a held sound; kept for its owner.
    int32_t extra = 0;
    // A script's group tag, -1 none: tagged sounds start and stop together.
    int32_t tag = -1;
    // The sound played; the server stops and releases voices by it.
    int32_t soundId = -1;

    // Starts a fade from the current level to `to` over `seconds`.
    void FadeTo(float to, float seconds);
};

inline constexpr int32_t kMusicType = 10;
inline constexpr int32_t kJingleType = 11;
inline constexpr int32_t kNoType = 12;
inline constexpr int32_t kEffectType = 9;

class AudioSystem {
public:
    using MusicFinished = std::function<void(int32_t)>;

    // What plays the sound: no device, or one in a state (3: closed).
    struct OutputHolder {
        bool hasDevice = false;
        int32_t deviceState = 0;
    };
    static constexpr int32_t kDeviceClosed = 3;
    static constexpr int kVoices = 64;
    static constexpr int64_t kCacheCapacity = kSoundCacheBytes;
    static constexpr int32_t kCacheAgeTicks = 8999;

    // Without a registry nothing is started: the system stays silent.
    AudioSystem();
    AudioSystem(SoundFileSource* source, ThreadRegistry* registry, std::array<VolumeSource, 5> volumes,
                MusicFinished musicFinished);
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;
    virtual ~AudioSystem();

    // The process-wide instance, or null.
    static AudioSystem* Instance();

    // Null while there is no output at all.
    virtual OutputHolder* Output();
    // Starts the audio without a device, else tries to reopen it.
    virtual void RecoverDevice() { Restart(); }

    bool Start();
    void Restart();
    void Shutdown();

    SoundVoice* PlaySound(void* owner, int32_t soundType, int32_t id, int32_t plays, int32_t volume,
                          int32_t category, int32_t positionMode, int32_t innerRadius, int32_t outerRadius,
                          const float* position, int32_t area, int32_t rateFactor, bool streamed);
    SoundVoice* PlaySoundDelayed(int32_t soundType, int32_t id, int32_t plays, int32_t volume,
                                 int32_t category, int32_t positionMode, int32_t outerRadius,
                                 const float* position, int32_t area, int32_t rateFactor, int32_t startDelay);
    void PlayJingle(int32_t id, int32_t volume);
    void StopMusic(bool notify, float fadeSeconds);
    void StopCategory(int32_t busId);
    // The server's stop and release of every active voice playing a sound.
    void StopSoundsById(int32_t id);
    void ReleaseSoundsById(int32_t id);
    const SharedRef<SoundAsset>& GetSound(int32_t id, bool streamed);
    void Update(float frameSeconds);
    void AgeSoundCache();

    void PauseMusicVoice();
    void ResumeMusicVoice();
    // Ends the jingle at once and lets the music it paused play on.
    void StopJingle() { EndJingle(); }
    // Tells the output device the window has the keyboard focus again.
    void OnFocusGained();

    // The listener, set by the world update after each Update.
    void SetListener(float lx, float lz, int32_t area) {
        listenerX = lx;
        listenerY = 0.0f;
        listenerZ = lz;
        listenerArea = area;
    }

    AudioMixer* Mixer() { return mixer_.get(); }
    bool Running() const { return running == 1; }
    // False once shut down: the voices are gone, and pointers to them with.
    bool HasVoices() const { return pool_ != nullptr; }
    int32_t ActiveCount() const { return activeCount_; }
    SoundVoice* ActiveVoice(int i) { return &pool_[index_[i]]; }
    int64_t BudgetBytes() const { return budgetBytes_; }
    size_t CachedCount() const { return lru_.size(); }
    size_t PendingCount() const;
    int32_t Clock() const { return clock_; }

    // The yaw in radians of the camera the scene renders with; empty: none.
    std::function<float()> listenerCamera;
    float listenerX = 0.0f, listenerY = 0.0f, listenerZ = 0.0f;
    int32_t listenerArea = 0;
    int32_t musicId = -1;
    int32_t jingleId = -1;
    int32_t rememberedMusicId = -1;
    // Asks for a music track by id, played as the server's music packet
    // plays one; empty: none can be asked for.
    std::function<void(int32_t track)> trackRequest;
    // Whether a sound source (an entity's source id) counts as the
    // listener's own, and whether its sounds keep their full volume; an
    // empty filter answers no.
    std::function<bool(int32_t source)> ownSource;
    std::function<bool(int32_t source)> fullVolumeSource;
    bool jingleActive = false;
    SoundVoice* musicVoice = nullptr;
    SoundVoice* jingleVoice = nullptr;
    int32_t running = 0;

    // The distance and pan rule of positional voices.
    static void PositionalUpdate(SoundVoice& voice);

private:
    struct CacheEntry {
        SharedRef<SoundAsset> asset;
        int32_t key;
        int64_t size;
        int32_t lastUse;
    };
    using LruList = std::list<CacheEntry>;

    SoundVoice* TakeVoice();
    void FreeVoice(SoundVoice* voice);
    void RemoveCacheEntry(LruList::iterator it);
    void Bind(SoundVoice& voice);
    void ResetMixerVoice(MixerVoice& m);
    void FinishVoice(SoundVoice& voice);
    void EndJingle();
    void UpdateVoice(SoundVoice& voice, float frameSeconds);

    static AudioSystem* instance_;

    std::unique_ptr<AudioMixer> mixer_;
    OutputHolder output_;
    SoundFileSource* cacheClient_ = nullptr;
    ThreadRegistry* registry_ = nullptr;
    std::array<VolumeSource, 5> volumes_;
    MusicFinished musicFinished_;

    // The pool: the first activeCount_ entries of index_ are active.
    std::unique_ptr<SoundVoice[]> pool_;
    std::array<int32_t, kVoices> index_{};
    std::array<int32_t, kVoices> positionOf_{};
    int32_t activeCount_ = 0;

    std::unordered_map<int32_t, LruList::iterator> cacheMap_;
    LruList lru_;
    int64_t budgetBytes_ = kCacheCapacity;
    int32_t clock_ = 0;
    std::vector<SharedRef<SoundAsset>> pending_;
};

}  // namespace kel
