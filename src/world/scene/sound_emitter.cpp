// The emitter's default operations over the process-wide audio system. The
// emitter never frees a voice: it hands it back by making the audio system
// its owner, and the audio system's update recycles it.
#include "world/scene/sound_emitter.h"

#include "audio/audio_system.h"

namespace kel {

// Starts sounds for one entity and tracks them in a fixed set of slots; a request is refused when
// none is free. The audio system may drop all voices on its own, so the release, update and stop
// steps check that voices exist before they read a slot. A voice leaves its slot through Detach,
// after its state has been settled, and is no longer moved with the entity.
bool SoundEmitter::PlaySound(const SoundPlayRequest& r) {
    AudioSystem* audio = AudioSystem::Instance();
    if (audio == nullptr) return false;
    int slot = 0;
    while (slot < kSlots && soundSlots[slot] != nullptr) ++slot;
    if (slot == kSlots) return false;
    const float position[3] = {r.position.x, r.position.y, r.position.z};
    SoundVoice* v = audio->PlaySound(this, r.type, r.soundId, r.loops, r.volume, r.category, r.kind, r.distance,
                                     r.range, position, r.level, r.rate, false);
    if (v == nullptr) return false;
    if (v->startDelay <= 0 && !v->startRequested) SoundVoice::Release(v);
    soundSlots[slot] = v;
    return true;
}

namespace {

// The voices the slots point at exist only while the audio system keeps them.
bool VoicesExist(SoundVoice* (&slots)[SoundEmitter::kSlots]) {
    AudioSystem* audio = AudioSystem::Instance();
    if (audio != nullptr && audio->HasVoices()) return true;
    // With no voices left the pointers are stale, so they are cleared without being read.
    for (SoundVoice*& v : slots) v = nullptr;
    return false;
}

}  // namespace

void SoundEmitter::Detach(int slot) {
    SoundVoice* v = soundSlots[slot];
    soundSlots[slot] = nullptr;
    if (v != nullptr) v->owner = AudioSystem::Instance();
}

void SoundEmitter::ReleaseSounds() {
    if (!VoicesExist(soundSlots)) return;
    for (int i = 0; i < kSlots; ++i) {
        SoundVoice* v = soundSlots[i];
        if (v == nullptr) continue;
        const bool outlives = (v->soundType >= 3 && v->soundType <= 7) || v->soundType == 14;
        // An ended voice that still has its mixer voice keeps that state instead of going back to
        // a stop request.
        if (!outlives && (v->mixerVoice == nullptr || v->state != SoundVoice::kEnded)) v->state = SoundVoice::kStopRequested;
        Detach(i);
    }
}

bool SoundEmitter::UpdateSounds() {
    AudioSystem* audio = AudioSystem::Instance();
    if (audio == nullptr || !VoicesExist(soundSlots)) return false;
    Vec3f at;
    GetPosition(at);
    for (int i = 0; i < kSlots; ++i) {
        SoundVoice* v = soundSlots[i];
        if (v == nullptr) continue;
        if (v->state == SoundVoice::kStopRequested || v->state == SoundVoice::kEnded) {
            Detach(i);
            continue;
        }
        if (v->area == -1 || v->area == audio->listenerArea) {
            // Voices in position mode 4 and of types 1 and 2 stay where they started.
            if (v->positionMode != 4 && v->soundType != 1 && v->soundType != 2) {
                v->x = at.x;
                v->y = 0.0f;
                v->z = at.z;
            }
        } else {
            // The slot is kept for now; the next call finds the stop request and detaches the
            // voice.
            v->state = SoundVoice::kStopRequested;
        }
    }
    return true;
}

void SoundEmitter::StopSoundsOfType(int32_t type) {
    if (!VoicesExist(soundSlots)) return;
    for (int i = 0; i < kSlots; ++i) {
        SoundVoice* v = soundSlots[i];
        if (v == nullptr || v->soundType != type) continue;
        if (v->mixerVoice != nullptr) {
            // A voice already fading is left alone, so a second call does not start its fade
            // again.
            if (v->state != SoundVoice::kFading && v->state != SoundVoice::kEnded) {
                v->FadeTo(0.0f, 0.15f);
                v->state = SoundVoice::kFading;
            }
        } else {
            v->state = SoundVoice::kStopRequested;
        }
        // Detached while the fade may still run, which frees the slot for a new sound at once.
        Detach(i);
    }
}

SoundVoice* SoundEmitter::FindSoundById(int32_t soundId) const {
    AudioSystem* audio = AudioSystem::Instance();
    // Being const, this leaves stale slots uncleared and returns before reading them.
    if (audio == nullptr || !audio->HasVoices()) return nullptr;
    for (SoundVoice* v : soundSlots)
        if (v != nullptr && v->asset && v->asset->Id() == soundId) return v;
    return nullptr;
}

}  // namespace kel
