// The audio system: start and restart of the device, starting, fading and
// stopping sounds, music and jingles, the sound cache, and the per-frame
// update that binds voices to mixer voices and recycles them.
#include "audio/audio_system.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "audio/audio_device.h"
#include "audio/vorbis_worker.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"

namespace kel {

// Plays sounds by pairing records of a fixed voice pool with voices of the mixer. A play request
// takes a pool record and an asset from the cache or the pending loads; nothing is heard until the
// record is both bound and released. Update drives the rest: it moves finished loads into the
// cache, binds voices whose asset is ready, steps fades, delays and positions, and recycles the
// voices that ended. Stopping mostly sets a state for the next Update to act on. Shared fields of
// mixer voices are written under the voice lock or as atomics, and the device lock is taken before
// it.
AudioSystem* AudioSystem::instance_ = nullptr;

AudioSystem* AudioSystem::Instance() {
    return instance_;
}

// Records the wish to start and, when the voice is already bound, starts it now. For a voice still
// waiting or unbound the flag stays set, and Bind calls back here once the mixer voice is ready.
// Voices past kPrepared are left alone.
void SoundVoice::Release(SoundVoice* voice) {
    if (voice == nullptr || voice->state > kPrepared) return;
    voice->startRequested = true;
    if (voice->state != kPrepared || voice->mixerVoice == nullptr) return;
    MixerVoice& m = *voice->mixerVoice;
    const int32_t s = m.state.load();
    if (s == 2) {
        // The repeat count is stored before state 3, so a thread that sees state 3 also sees the
        // count.
        m.repeatsLeft.store(m.repeatCount.load());
        m.state.store(3);
    } else if (s == 4) {
        m.state.store(3);
    }
    voice->state = kStarted;
}

// Marks the voice without freeing it; Update recycles it later, so the pointer stays usable until
// then. A bound voice that already ended keeps its state.
void SoundVoice::Stop(SoundVoice* voice) {
    if (voice == nullptr) return;
    if (voice->mixerVoice != nullptr && voice->state == kEnded) return;
    voice->state = kStopRequested;
}

// Starts from the present level, so a fade that replaces a running one makes no jump. UpdateVoice
// does the stepping; with zero seconds it sets the target at its next step and never divides by
// the duration.
void SoundVoice::FadeTo(float to, float seconds) {
    fadeFrom = fadeVolume;
    fadeTo = to;
    fadeDuration = seconds;
    fadeTimeLeft = seconds;
}

// With a null registry the constructor below skips Start, so running stays 0 and PlaySound returns
// null.
AudioSystem::AudioSystem() : AudioSystem(nullptr, nullptr, {}, {}) {}

AudioSystem::AudioSystem(SoundFileSource* source, ThreadRegistry* registry,
                         std::array<VolumeSource, 5> volumes, MusicFinished musicFinished)
    : mixer_(std::make_unique<AudioMixer>()),
      cacheClient_(source),
      registry_(registry),
      volumes_(std::move(volumes)),
      musicFinished_(std::move(musicFinished)),
      pool_(std::make_unique<SoundVoice[]>(kVoices)) {
    if (instance_ != nullptr && instance_ != this) {
        // One instance per process: an earlier one goes first.
        AudioSystem* earlier = instance_;
        // The earlier object is shut down but not deleted. Its destructor will call Shutdown
        // again, which is why Shutdown checks the mixer and the pool before using them.
        earlier->Shutdown();
        instance_ = nullptr;
    }
    instance_ = this;
    // index_ lists pool slots, active ones first, and positionOf_ is its inverse:
    // positionOf_[index_[i]] == i. TakeVoice and FreeVoice rely on both staying in step.
    for (int i = 0; i < kVoices; ++i) {
        index_[i] = i;
        positionOf_[i] = i;
    }
    cacheMap_.rehash(127);
    // Twenty empty places for loads in progress. Update empties a place when its load ends and
    // GetSound fills it again, growing the vector when none is free.
    pending_.resize(20);
    if (registry_ != nullptr) Start();
}

AudioSystem::~AudioSystem() {
    Shutdown();
    if (instance_ == this) instance_ = nullptr;
}

// Refreshes one member record on each call, so the pointer returned shows the state at the latest
// call. A missing device gives state 0, the same number as a new one, so hasDevice has to be read
// first.
AudioSystem::OutputHolder* AudioSystem::Output() {
    if (!mixer_) return nullptr;
    output_.hasDevice = static_cast<bool>(mixer_->device);
    output_.deviceState = mixer_->device ? mixer_->device->State() : 0;
    return &output_;
}

bool AudioSystem::Start() {
    if (registry_ == nullptr || !mixer_) return false;
    // 56 audible voices, 44100 Hz, a master of 4096 frames and output buffers of 1024 frames. One
    // buffer lasts about 23 ms, the three together about 70 ms.
    const DeviceConfig config{56, 44100, 4096, 1024};
    SharedRef<AudioDevice> device = MakeShared<SdlAudioDevice>(*registry_);
    for (int i = 0; i < AudioDevice::kSlots; ++i) device->SetDecoderSlot(i, StartDecoderSlot(*registry_));
    OutputBuffers::Create(static_cast<uint32_t>(config.bufferFrames),
                          static_cast<uint32_t>(config.sampleRate));
    {
        SharedRef<AudioDevice> old;
        {
            std::lock_guard<std::mutex> lock(DeviceMutex());
            old = std::move(mixer_->device);
            mixer_->device = device;
        }
        // Released outside the lock: its destructor joins the mixer thread,
        // which takes the lock each tick.
        if (old) old->Stop();
    }
    // The categories are created only after a successful open. On failure the device stays in the
    // mixer, so Restart can try to open the same one again.
    if (device->Open(*mixer_, config) && mixer_->CreateCategories(volumes_)) {
        running = 1;
        return true;
    }
    device->Stop();
    running = 0;
    Logger::Instance().Log("audio: no audio device could be opened; the game runs without sound");
    return false;
}

// Without a device this is a fresh Start; otherwise the present device is opened again with its
// own configuration. When that fails, music, jingle and the voices within bus 0 are brought to an
// end, and the music callback isn't told.
void AudioSystem::Restart() {
    if (!mixer_) return;
    if (!mixer_->device) {
        Start();
        return;
    }
    AudioDevice& device = *mixer_->device;
    if (device.Open(*mixer_, device.Config()) && mixer_->CreateCategories(volumes_)) {
        running = 1;
        return;
    }
    device.Stop();
    // Held to the end of the function. The calls below may take the voice lock inside it, which is
    // the required order; none of them may take the device lock, since the mutex is not recursive.
    std::lock_guard<std::mutex> lock(DeviceMutex());
    StopMusic(false, 1.2f);
    jingleActive = false;
    SoundVoice::Stop(jingleVoice);
    jingleVoice = nullptr;
    jingleId = -1;
    ResumeMusicVoice();
    StopCategory(0);
}

// The order matters: stop the device, drop pointers into its mixer, release the assets, then the
// voices, then the device and last the mixer. A second call finds the mixer and pool gone and does
// little. Afterwards PlaySound refuses because there is no pool.
void AudioSystem::Shutdown() {
    if (mixer_ && mixer_->device) {
        mixer_->device->Stop();
        // The voices' mixer records go with the device; forget them first.
        for (int i = 0; i < activeCount_; ++i) pool_[index_[i]].mixerVoice = nullptr;
    }
    for (int i = 4; i >= 0; --i) volumes_[i] = nullptr;
    musicFinished_ = nullptr;
    // Every asset gives its decoder slot back to the device, so the assets go
    // while it still stands: its slots go with it.
    for (SharedRef<SoundAsset>& a : pending_) a.Reset();
    cacheMap_.clear();
    lru_.clear();
    budgetBytes_ = kCacheCapacity;
    if (pool_) {
        for (int i = 0; i < activeCount_; ++i) {
            SoundVoice& v = pool_[index_[i]];
            v.~SoundVoice();
            new (&v) SoundVoice();
        }
        activeCount_ = 0;
        pool_.reset();
    }
    musicVoice = nullptr;
    jingleVoice = nullptr;
    if (mixer_ && mixer_->device) {
        // Moved out under the lock but destroyed after it is released: the destructor joins the
        // mixer thread, and that thread needs the lock to finish its tick.
        SharedRef<AudioDevice> device;
        {
            std::lock_guard<std::mutex> lock(DeviceMutex());
            device = std::move(mixer_->device);
        }
        device.Reset();
    }
    mixer_.reset();
}

size_t AudioSystem::PendingCount() const {
    size_t n = 0;
    for (const SharedRef<SoundAsset>& a : pending_)
        if (a) ++n;
    return n;
}

// Takes the first inactive slot, or returns null when all 64 are active; no playing voice is
// pushed out to make room.
SoundVoice* AudioSystem::TakeVoice() {
    if (!pool_ || activeCount_ >= kVoices) return nullptr;
    SoundVoice* v = &pool_[index_[activeCount_]];
    ++activeCount_;
    return v;
}

// Removes an active voice by swapping it with the last active one in index_; pool records don't
// move, so pointers to other voices stay valid. Example: with 5 active, slot 9 at position 1 and
// slot 4 at position 4, slot 4 goes to position 1, slot 9 to position 4, and 4 stay active.
// Freeing the last one writes the same values back.
void AudioSystem::FreeVoice(SoundVoice* voice) {
    const int32_t slot = static_cast<int32_t>(voice - pool_.get());
    const int32_t at = positionOf_[slot];
    const int32_t last = activeCount_ - 1;
    const int32_t lastSlot = index_[last];
    index_[at] = lastSlot;
    positionOf_[lastSlot] = at;
    index_[last] = slot;
    positionOf_[slot] = last;
    --activeCount_;
    // Rebuilding the record drops its asset reference and restores every default for the next
    // user.
    voice->~SoundVoice();
    new (voice) SoundVoice();
}

// Returns a voice that is waiting and not yet released, so the caller must call Release or set a
// delay. Null means it was refused: not running, another area, out of range, the same music or
// jingle already current, a muted stream, no such sound or a full pool.
SoundVoice* AudioSystem::PlaySound(void* owner, int32_t soundType, int32_t id, int32_t plays, int32_t volume,
                                   int32_t category, int32_t positionMode, int32_t innerRadius,
                                   int32_t outerRadius, const float* position, int32_t area,
                                   int32_t rateFactor, bool streamed) {
    if (running != 1 || !pool_) return nullptr;
    if (area != -1 && area != listenerArea) return nullptr;
    const float px = position ? position[0] : 0.0f;
    const float pz = position ? position[2] : 0.0f;
    // Mode 4 has no place in the world and skips the range test. The source lies at height 0, so
    // listenerY alone is the height difference; a source exactly at outerRadius is refused.
    if (positionMode != 4) {
        const float dx = px - listenerX, dz = pz - listenerZ, h = listenerY;
        if (std::sqrt(dx * dx + dz * dz + h * h) >= static_cast<float>(outerRadius)) return nullptr;
    }
    if (soundType == kMusicType && id == musicId) return nullptr;
    if (soundType == kJingleType && id == jingleId) return nullptr;
    // A stream nobody would hear is not even loaded. The id of a muted music track is kept in
    // rememberedMusicId.
    if (streamed && mixer_->CategoryVolume(category) <= 0.0f) {
        if (soundType == kMusicType) rememberedMusicId = id;
        return nullptr;
    }
    const SharedRef<SoundAsset>& asset = GetSound(id, streamed);
    if (!asset) return nullptr;
    SoundVoice* v = TakeVoice();
    if (v == nullptr) return nullptr;
    v->owner = owner;
    v->soundId = id;
    v->startRequested = false;
    v->state = SoundVoice::kWaiting;
    // Copied, because GetSound returns a reference into the cache or the pending list, which later
    // changes can invalidate.
    v->asset = asset;
    v->mixerVoice = nullptr;
    // Counts repeats after the first play: 1 becomes 0 and 3 becomes 2, while 0 and negative
    // values pass unchanged.
    v->repeatCount = plays > 0 ? plays - 1 : plays;
    v->fadeVolume = v->fadeFrom = v->fadeTo = 1.0f;
    v->fadeDuration = v->fadeTimeLeft = 0.0f;
    // Scales 0 to 255 onto 0 to 1, so 128 gives about 0.5; anything outside is clamped.
    v->volume = v->attenuatedVolume = std::clamp(static_cast<float>(volume) * 0.003921569f, 0.0f, 1.0f);
    v->pan = 0.0f;
    v->innerRadius = static_cast<float>(innerRadius);
    v->outerRadius = static_cast<float>(outerRadius);
    v->x = px;
    v->y = 0.0f;
    v->z = pz;
    v->area = area;
    v->category = category;
    v->startDelay = 0;
    v->hold = false;
    v->positionMode = positionMode;
    v->soundType = soundType;
    v->paused = false;
    v->rateFactor = rateFactor < 1 ? 256 : rateFactor;
    // Modes 0, 1 and 2 follow the listener on each update. Any other mode keeps the volume and pan
    // set above.
    if (positionMode == 0 || positionMode == 1 || positionMode == 2)
        v->positionalUpdate = &AudioSystem::PositionalUpdate;
    else
        v->positionalUpdate = nullptr;
    return v;
}

// The voice is owned by this system, so Update recycles it and the returned pointer ends with it.
// startDelay counts calls of Update, not milliseconds; zero releases the voice at once.
SoundVoice* AudioSystem::PlaySoundDelayed(int32_t soundType, int32_t id, int32_t plays, int32_t volume,
                                          int32_t category, int32_t positionMode, int32_t outerRadius,
                                          const float* position, int32_t area, int32_t rateFactor,
                                          int32_t startDelay) {
    SoundVoice* v = PlaySound(this, soundType, id, plays, volume, category, positionMode, 0, outerRadius,
                              position, area, rateFactor, false);
    if (v == nullptr) return nullptr;
    if (startDelay != 0) {
        v->startDelay = startDelay;
        v->hold = false;
    } else {
        SoundVoice::Release(v);
    }
    return v;
}

// Bound voices fade out over 0.15 s and unbound ones stop directly. Nothing is freed here, so the
// active order holds still during the loop.
void AudioSystem::StopSoundsById(int32_t id) {
    if (!pool_) return;
    for (int i = 0; i < activeCount_; ++i) {
        SoundVoice& v = *ActiveVoice(i);
        if (v.soundId != id) continue;
        if (v.mixerVoice != nullptr) {
            // A short fade, unless it is already ending.
            if (v.state != 1 && v.state != SoundVoice::kFading && v.state != SoundVoice::kEnded) {
                v.state = SoundVoice::kFading;
                v.FadeTo(0.0f, 0.15f);
            }
        } else {
            v.state = SoundVoice::kStopRequested;
        }
        // Forgetting the id keeps a later stop or release of the same sound from matching this
        // dying voice.
        v.soundId = -1;
    }
}

// Clears the hold as well, since a held voice neither counts down its delay nor starts when it is
// bound.
void AudioSystem::ReleaseSoundsById(int32_t id) {
    if (!pool_) return;
    for (int i = 0; i < activeCount_; ++i) {
        SoundVoice& v = *ActiveVoice(i);
        if (v.soundId != id) continue;
        v.hold = false;
        if (v.state <= SoundVoice::kPrepared) SoundVoice::Release(&v);
    }
}

// Only a mixer voice in state 3 takes the pause; the flag on the game's voice is set in any case.
void AudioSystem::PauseMusicVoice() {
    if (musicVoice == nullptr) return;
    if (MixerVoice* m = musicVoice->mixerVoice) {
        std::lock_guard<std::mutex> lock(VoiceMutex());
        if (m->state.load() == 3) m->paused.store(true);
    }
    musicVoice->paused = true;
}

void AudioSystem::ResumeMusicVoice() {
    if (musicVoice == nullptr) return;
    if (MixerVoice* m = musicVoice->mixerVoice) {
        std::lock_guard<std::mutex> lock(VoiceMutex());
        if (m->state.load() == 3) m->paused.store(false);
    }
    musicVoice->paused = false;
}

void AudioSystem::OnFocusGained() {
    if (mixer_ && mixer_->device) mixer_->device->OnFocusGained();
}

// Forgets the jingle before the music resumes. The voice itself is only marked, and a null
// jingleVoice is accepted.
void AudioSystem::EndJingle() {
    jingleActive = false;
    SoundVoice::Stop(jingleVoice);
    jingleVoice = nullptr;
    jingleId = -1;
    ResumeMusicVoice();
}

// Asking for the current jingle again changes nothing; another id replaces it. Volume 0 or id -1
// thus ends a different running jingle without starting one.
void AudioSystem::PlayJingle(int32_t id, int32_t volume) {
    if (jingleActive) {
        if (id == jingleId) return;
        EndJingle();
    }
    if (volume == 0 || id == -1) return;
    const float unused[3] = {0.0f, 0.0f, 0.0f};
    jingleVoice = PlaySound(this, kJingleType, id, 1, volume, 7, 4, 0, 0, unused, -1, 256, true);
    if (jingleVoice == nullptr) return;
    // The music is paused only once a jingle voice exists, so a refused jingle leaves it playing.
    // If the load fails later, FinishVoice ends the jingle and the music resumes.
    PauseMusicVoice();
    jingleActive = true;
    SoundVoice::Release(jingleVoice);
    // Set after PlaySound, which refuses a jingle whose id equals jingleId.
    jingleId = id;
}

// Detaches the music voice and lets it end by itself, so another track can start while it fades.
// With kNoType, FinishVoice no longer treats it as music. A fade already running is left as it is
// unless fadeSeconds is zero or less, which cuts it off.
void AudioSystem::StopMusic(bool notify, float fadeSeconds) {
    SoundVoice* v = musicVoice;
    if (v != nullptr) {
        v->soundType = kNoType;
        if (v->mixerVoice != nullptr) {
            if (v->state == SoundVoice::kEnded) {
            } else if (v->state == SoundVoice::kFading) {
                if (fadeSeconds <= 0.0f) v->state = SoundVoice::kStopRequested;
            } else if (fadeSeconds > 0.0f) {
                v->FadeTo(0.0f, fadeSeconds);
                v->state = SoundVoice::kFading;
            } else {
                v->state = SoundVoice::kStopRequested;
            }
        } else {
            v->state = SoundVoice::kStopRequested;
        }
        // Called while musicId still holds the ending track; both music fields are cleared after
        // it returns. Category 3 is not reported.
        if (notify && musicFinished_ && v->category != 3) musicFinished_(musicId);
    }
    musicVoice = nullptr;
    musicId = -1;
}

// Reaches voices whose bus lies anywhere within busId, not just those directly on it. Voices
// already fading or ended are skipped, so their fade isn't started anew.
void AudioSystem::StopCategory(int32_t busId) {
    if (!mixer_ || !mixer_->device || !mixer_->device->Mixer()) return;
    VoiceMixer& vm = *mixer_->device->Mixer();
    for (int i = 0; i < activeCount_; ++i) {
        SoundVoice& v = pool_[index_[i]];
        SharedRef<MixBus> bus = vm.Bus(v.category);
        if (!bus || !bus->IsWithin(busId)) continue;
        if (v.mixerVoice != nullptr) {
            if (v.state == SoundVoice::kFading || v.state == SoundVoice::kEnded) continue;
            v.FadeTo(0.0f, 0.15f);
            v.state = SoundVoice::kFading;
        } else {
            v.state = SoundVoice::kStopRequested;
        }
    }
}

// Looks in the cache, then in the pending loads, then starts a new load, so the asset returned may
// not be ready. The reference points into a container; copy it before anything changes the cache
// or the pending list.
const SharedRef<SoundAsset>& AudioSystem::GetSound(int32_t id, bool streamed) {
    // A sound is a group of its archive, never negative; an id from the
    // server past what the key can hold names no sound.
    static const SharedRef<SoundAsset> kNoSound;
    // The largest id allowed is 1073741823, whose streamed key is 2147483647, exactly INT32_MAX.
    if (id < 0 || id > (INT32_MAX - 1) / 2) return kNoSound;
    // Streamed and whole forms of one sound are separate entries: id 100 has keys 200 and 201.
    const int32_t key = id * 2 + (streamed ? 1 : 0);
    auto hit = cacheMap_.find(key);
    if (hit != cacheMap_.end()) {
        hit->second->lastUse = clock_;
        // Moves the entry to the back without invalidating the iterator in cacheMap_. The list
        // thereby stays ordered by lastUse, oldest first.
        lru_.splice(lru_.end(), lru_, hit->second);
        if (hit->second->asset) return hit->second->asset;
    }
    // A sound still loading is shared rather than requested twice.
    for (const SharedRef<SoundAsset>& a : pending_)
        if (a && a->Key() == key) return a;
    SharedRef<SoundAsset> asset = MakeShared<SoundAsset>(streamed, mixer_.get());
    asset->Init(cacheClient_, id);
    for (SharedRef<SoundAsset>& slot : pending_) {
        if (!slot) {
            slot = std::move(asset);
            return slot;
        }
    }
    pending_.push_back(std::move(asset));
    return pending_.back();
}

// Gives the bytes back before the entry goes, as both size and key are read from it. Voices hold
// their own reference to the asset, so one in use lives on outside the cache.
void AudioSystem::RemoveCacheEntry(LruList::iterator it) {
    budgetBytes_ += it->size;
    cacheMap_.erase(it->key);
    lru_.erase(it);
}

// Each call is one tick. The list is ordered by last use, so the walk ends at the first entry
// young enough. An entry last used at tick 0 may go at tick 9000, and stays while anything besides
// the cache holds its asset.
void AudioSystem::AgeSoundCache() {
    ++clock_;
    for (auto it = lru_.begin(); it != lru_.end();) {
        if (clock_ - it->lastUse <= kCacheAgeTicks) break;
        auto next = std::next(it);
        if (it->asset.UseCount() <= 1) RemoveCacheEntry(it);
        it = next;
    }
}

// Sets volume from distance and pan from direction. Inside innerRadius the volume is 0.9 of the
// voice's own, and from outerRadius on it is zero with the pan left as it was.
void AudioSystem::PositionalUpdate(SoundVoice& v) {
    AudioSystem* system = Instance();
    if (system == nullptr) return;
    const float dx = v.x - system->listenerX, dy = v.y - system->listenerY, dz = v.z - system->listenerZ;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < v.innerRadius) {
        v.attenuatedVolume = v.volume * 0.9f;
    } else if (d < v.outerRadius) {
        // Falls in a straight line from 0.9 to 0. With radii 100 and 500 and a distance of 300, t
        // is -0.5 and the factor 0.45. The divisor is above zero here, because d is at least
        // innerRadius and below outerRadius.
        const float t = (v.innerRadius - d) / (v.outerRadius - v.innerRadius);
        v.attenuatedVolume = v.volume * std::clamp((t + 1.0f) * 0.9f, 0.0f, 1.0f);
    } else {
        v.attenuatedVolume = 0.0f;
        return;
    }
    if (v.positionMode == 2) return;
    if (!system->listenerCamera) {
        v.pan = 0.0f;
        return;
    }
    // Angles are in units of 16384 to the full turn, and the mask wraps negative ones. With yaw 0,
    // a source towards +x gives m = 8192, one towards -x gives 0, and both +z and -z give 4096,
    // the centre.
    const int32_t yaw = static_cast<int32_t>(system->listenerCamera() * -2607.594482421875f);
    const int32_t dir = static_cast<int32_t>(std::atan2(dx, dz) * 2607.5945f);
    const int32_t rel = (yaw - dir - 4096) & 16383;
    const int32_t m = rel <= 8192 ? rel : 16384 - rel;
    const float q = d * d;
    // The pan range widens with distance: the middle half at 0, the full width from 4096 on
    // (16777216 is 4096 squared). At 1024, span is 10240 and base 3072.
    int32_t base, span;
    if (q == 0.0f) {
        base = 4096;
        span = 8192;
    } else if (q >= 16777216.0f) {
        base = 0;
        span = 16384;
    } else {
        span = static_cast<int32_t>(2.0f * d + 8192.0f);
        base = (16384 - span) / 2;
    }
    // Turns the position into the difference of two square-root gains: u = 0.5 gives 0, and u =
    // 0.75, the extreme at distance 0, gives about 0.52. At u = 1 the result exceeds 1 and is
    // clamped.
    const float u = static_cast<float>(base + (span * m) / 8192) / 16384.0f;
    v.pan = std::clamp(std::sqrt(2.0f * u) - std::sqrt(2.0f - 2.0f * u), -1.0f, 1.0f);
}

// Claims a free mixer voice and hands it the sound. Without data the voice stays prepared and
// UpdateVoice tries again next time; without a mixer or a free mixer voice it ends, so the sound
// is dropped rather than queued.
void AudioSystem::Bind(SoundVoice& v) {
    SharedRef<SoundData> data = v.asset ? v.asset->Data() : SharedRef<SoundData>();
    if (!data) return;
    AudioDevice* device = mixer_ && mixer_->device ? mixer_->device.Get() : nullptr;
    VoiceMixer* vm = device ? device->Mixer() : nullptr;
    if (vm == nullptr) {
        v.mixerVoice = nullptr;
        v.state = SoundVoice::kEnded;
        return;
    }
    MixerVoice* m = nullptr;
    {
        std::lock_guard<std::mutex> lock(VoiceMutex());
        for (MixerVoice& candidate : vm->voices)
            if (candidate.state.load() == 0) {
                m = &candidate;
                break;
            }
        if (m == nullptr) {
            v.mixerVoice = nullptr;
            v.state = SoundVoice::kEnded;
            return;
        }
        m->effectiveVolume.store(0.0f);
        // Leaving state 0 under the lock claims the voice; state 2 follows below, once its data
        // and source are set.
        m->state.store(1);
        m->category = vm->Bus(v.category);
        m->output = vm->masterBus;
    }
    v.mixerVoice = m;
    {
        std::lock_guard<std::mutex> lock(VoiceMutex());
        m->data = data;
        // A bare pointer obtained through the asset. FinishVoice resets the mixer voice before
        // FreeVoice lets the asset go, and that order must stay.
        m->format = &v.asset->Format();
        if (data) {
            if (!m->format->encoded) {
                SharedRef<AudioBuffer> first = data->At(0);
                if (first)
                    m->source = MakeShared<BufferCursor>(first, 0, static_cast<int32_t>(first->Rate()));
            }
            m->state.store(2);
        }
    }
    // Run before the volume is copied, so the mixer voice begins with the level and pan of its
    // place.
    if (v.positionalUpdate) v.positionalUpdate(v);
    {
        std::lock_guard<std::mutex> lock(VoiceMutex());
        m->volume.store(v.attenuatedVolume);
        m->repeatCount.store(v.repeatCount);
        m->fadeVolume.store(v.fadeVolume);
        m->pan.store(v.pan);
        m->categoryId = v.category;
        m->soundType.store(v.soundType);
        // 256 is normal speed: a 22050 Hz buffer with factor 512 plays at 44100. The product is
        // taken in 64 bits because a large factor would overflow 32. Encoded sounds get the factor
        // through their voice buffer instead.
        if (!m->format->encoded) {
            if (m->source)
                m->source->rate =
                    static_cast<int32_t>(static_cast<int64_t>(m->source->rate) * v.rateFactor / 256);
        } else {
            m->voiceBuffer->SetPitch(v.rateFactor);
        }
        if (v.paused && m->state.load() == 3) m->paused.store(true);
    }
    // Carries out a release asked for before binding. A hold or a remaining delay puts it off.
    if (v.startRequested && v.startDelay <= 0 && !v.hold) SoundVoice::Release(&v);
}

void AudioSystem::ResetMixerVoice(MixerVoice& m) {
    std::lock_guard<std::mutex> lock(VoiceMutex());
    m.ResetToFree();
}

// Steps one voice: delay, binding, then position and fade. A delay of 3 runs out on the third
// call, and a hold freezes it.
void AudioSystem::UpdateVoice(SoundVoice& v, float frameSeconds) {
    if (v.startDelay > 0 && !v.hold) {
        if (--v.startDelay == 0) {
            if (v.state == SoundVoice::kWaiting)
                v.startRequested = true;
            else if (v.state == SoundVoice::kPrepared) {
                v.startRequested = true;
                SoundVoice::Release(&v);
            }
        }
    }
    const bool hasDevice = mixer_ && mixer_->device;
    if (v.state == SoundVoice::kWaiting && v.asset && v.asset->IsReady()) {
        // Set before Bind, because Release starts a voice only from kPrepared. Without a device
        // the voice waits in this state and is bound by the branch below when one appears.
        v.state = SoundVoice::kPrepared;
        if (hasDevice) Bind(v);
    } else if (v.state == SoundVoice::kPrepared && v.mixerVoice == nullptr && hasDevice) {
        Bind(v);
    }
    // A voice bound and started above is faded and placed in the same frame.
    if ((v.state == SoundVoice::kStarted || v.state == SoundVoice::kFading) && v.mixerVoice != nullptr) {
        MixerVoice& m = *v.mixerVoice;
        const int32_t ms = m.state.load();
        if (ms == 4 || ms == 5) {
            v.state = SoundVoice::kEnded;
        } else {
            if (v.positionalUpdate) v.positionalUpdate(v);
            m.volume.store(v.attenuatedVolume);
            // Interpolates by elapsed time: from 1 to 0 over 0.15 s, a first frame of 0.05 s gives
            // about 0.67. Once no time is left, the next update sets the exact target.
            if (v.fadeTo != v.fadeVolume) {
                if (v.fadeTimeLeft <= 0.0f) {
                    v.fadeTimeLeft = 0.0f;
                    v.fadeVolume = v.fadeTo;
                } else {
                    v.fadeTimeLeft -= frameSeconds;
                    v.fadeVolume = v.fadeFrom + (v.fadeTo - v.fadeFrom) / v.fadeDuration *
                                                    (v.fadeDuration - v.fadeTimeLeft);
                }
            }
            m.pan.store(v.pan);
            m.fadeVolume.store(v.fadeVolume);
            if (v.fadeVolume <= 0.0f && v.state == SoundVoice::kFading) SoundVoice::Stop(&v);
        }
    }
}

// Ends whatever the voice stood for, then frees both halves. Music that was audible at its end is
// reported as finished; music faded or muted to zero is not.
void AudioSystem::FinishVoice(SoundVoice& v) {
    if (v.soundType == kMusicType) {
        const float audible =
            v.fadeVolume * v.attenuatedVolume * (mixer_ ? mixer_->CategoryVolume(v.category) : 0.0f);
        if (musicVoice == &v) StopMusic(audible > 0.0f, 0.0f);
    } else if (v.soundType == kJingleType && v.asset && v.asset->Id() == jingleId) {
        if (jingleVoice == &v) jingleVoice = nullptr;
        EndJingle();
    }
    if (musicVoice == &v) musicVoice = nullptr;
    if (jingleVoice == &v) jingleVoice = nullptr;
    // Must precede FreeVoice, which wipes the pointer and would leave the mixer voice taken.
    if (v.mixerVoice != nullptr) ResetMixerVoice(*v.mixerVoice);
    FreeVoice(&v);
}

// Cache and loads come before voices, so a sound that finishes loading here can be bound in the
// same call.
void AudioSystem::Update(float frameSeconds) {
    if (!pool_) return;
    // A streamed sound still loading grows: its cost is taken again, so the
    // budget holds what the cache holds. One grown past the whole cache is
    // given up; its voices keep the segments they have.
    for (auto it = lru_.begin(); it != lru_.end();) {
        auto next = std::next(it);
        if (it->asset) {
            it->asset->Poll();
            const int64_t cost = it->asset->CacheCost();
            if (cost > kCacheCapacity) {
                it->asset->Refuse("it grew larger than the whole sound cache");
                RemoveCacheEntry(it);
            } else if (cost != it->size) {
                // budgetBytes_ is the capacity minus the sizes of all entries. Growth from 100 to
                // 160 bytes takes another 60, and if the budget falls below zero the oldest
                // entries go.
                budgetBytes_ -= cost - it->size;
                it->size = cost;
            }
        }
        it = next;
    }
    while (budgetBytes_ < 0 && !lru_.empty()) RemoveCacheEntry(lru_.begin());
    for (SharedRef<SoundAsset>& slot : pending_) {
        if (!slot) continue;
        slot->Poll();
        // A sound larger than the cache could never be kept in it.
        if (slot->IsReady() && slot->CacheCost() > kCacheCapacity)
            slot->Refuse("it is larger than the whole sound cache");
        if (slot->IsReady()) {
            const int32_t key = slot->Key();
            const int64_t size = slot->CacheCost();
            auto old = cacheMap_.find(key);
            if (old != cacheMap_.end()) RemoveCacheEntry(old->second);
            // Charged before the entry joins the list, so making room evicts older sounds and
            // never this one.
            budgetBytes_ -= size;
            while (budgetBytes_ < 0 && !lru_.empty()) RemoveCacheEntry(lru_.begin());
            lru_.push_back(CacheEntry{slot, key, size, clock_});
            cacheMap_[key] = std::prev(lru_.end());
            slot.Reset();
        } else if (slot->IsFailed()) {
            // Voices waiting for the failed load would wait forever, so they are stopped and, if
            // owned here, recycled below.
            const int32_t key = slot->Key();
            for (int i = 0; i < activeCount_; ++i) {
                SoundVoice& v = pool_[index_[i]];
                if (v.asset && v.asset->Key() == key) SoundVoice::Stop(&v);
            }
            slot.Reset();
        }
    }
    for (int i = 0; i < activeCount_;) {
        SoundVoice& v = pool_[index_[i]];
        UpdateVoice(v, frameSeconds);
        // Another owner's voice is updated but keeps its slot, whatever its state, until its owner
        // field names this system or Shutdown clears the pool.
        if (v.owner != this) {
            ++i;
            continue;
        }
        if (v.state == SoundVoice::kStopRequested || v.state == SoundVoice::kEnded) {
            // The last active voice takes this position and is visited next.
            FinishVoice(v);
            continue;
        }
        // Marked after the check above, so it is recycled by the next Update.
        if (v.area != -1 && v.area != listenerArea) SoundVoice::Stop(&v);
        ++i;
    }
}

}  // namespace kel
