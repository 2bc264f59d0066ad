// Audio commands over the process-wide audio system. Values are popped last
// pushed first; every sound starts held and is released at once, after its
// delay, or by its tag.
#include "commands/audio_commands.h"

#include <algorithm>

#include "audio/audio_system.h"
#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using instructions::PopInts;

// One origin shared by all the PlaySound calls here.
const float kScriptOrigin[3] = {0.0f, 0.0f, 0.0f};

// Categories a script may name: the mixer's table holds ids up to this.
constexpr int32_t kMaxScriptCategory = 255;

// Common path of the untagged effect commands. With no audio system or no free voice it returns
// quietly, and the calling command still reports success, so the script runs on.
void StartEffect(int32_t type, int32_t id, int32_t loops, int32_t delay, int32_t volume, int32_t category,
                 int32_t rate) {
    AudioSystem* audio = AudioSystem::Instance();
    if (audio == nullptr) return;
    SoundVoice* v =
        audio->PlaySound(audio, type, id, loops, volume, category, 4, 0, 0, kScriptOrigin, -1, rate, false);
    if (v == nullptr) return;
    // Any delay other than zero, a negative one included, is stored on the voice and the hold is
    // lifted, which leaves the start to the delay. Only zero releases the voice here.
    if (delay != 0) {
        v->startDelay = delay;
        v->hold = false;
    } else {
        SoundVoice::Release(v);
    }
}

ScriptStatus* PlayEffectSound(ScriptClient&, ScriptState& state) {
    int32_t id, loops, delay;
    if (!PopInts(state, id, loops, delay)) return ScriptErrorStatus();
    // This command takes no volume or rate from the script: both are fixed at 255, in category 6.
    StartEffect(8, id, loops, delay, 255, 6, 255);
    return ScriptStatus::Next;
}

ScriptStatus* PlayCategoryEightSound(ScriptClient&, ScriptState& state) {
    int32_t id, loops, delay, volume;
    if (!PopInts(state, id, loops, delay, volume)) return ScriptErrorStatus();
    // Differs from the plain volume command only in its category, 8 instead of 6.
    StartEffect(8, id, loops, delay, volume, 8, 255);
    return ScriptStatus::Next;
}

ScriptStatus* PlaySoundAtVolume(ScriptClient&, ScriptState& state) {
    int32_t id, loops, delay, volume;
    if (!PopInts(state, id, loops, delay, volume)) return ScriptErrorStatus();
    StartEffect(8, id, loops, delay, volume, 6, 255);
    return ScriptStatus::Next;
}

// Twin of the volume command: its own slot, the same effect.
ScriptStatus* PlaySoundAtVolumeAgain(ScriptClient& client, ScriptState& state) {
    return PlaySoundAtVolume(client, state);
}

ScriptStatus* PlaySoundAtVolumeAndRate(ScriptClient&, ScriptState& state) {
    int32_t id, loops, delay, volume, rate;
    if (!PopInts(state, id, loops, delay, volume, rate)) return ScriptErrorStatus();
    StartEffect(8, id, loops, delay, volume, 6, rate);
    return ScriptStatus::Next;
}

ScriptStatus* PlaySoundAtVolumeAndRateAgain(ScriptClient& client, ScriptState& state) {
    return PlaySoundAtVolumeAndRate(client, state);
}

// Takes a voice of type 9, where the other effects use 8, and leaves it held. ReleaseTaggedSounds
// later finds it by its tag; StopTaggedSounds can end it before or after that.
ScriptStatus* PlayTaggedSound(ScriptClient&, ScriptState& state) {
    int32_t id, loops, delay, volume, rate, tag;
    if (!PopInts(state, id, loops, delay, volume, rate, tag)) return ScriptErrorStatus();
    // Untagged, nothing could ever start it: no voice is taken.
    AudioSystem* audio = AudioSystem::Instance();
    if (audio == nullptr || tag == -1) return ScriptStatus::Next;
    SoundVoice* v = audio->PlaySound(audio, 9, id, loops, volume, 6, 4, 0, 0, kScriptOrigin, -1, rate, false);
    if (v == nullptr) return ScriptStatus::Next;
    v->tag = tag;
    // The delay is only stored for now; the release command reads it to choose between starting
    // the voice at once and just lifting the hold.
    v->startDelay = delay;
    v->hold = true;
    return ScriptStatus::Next;
}

ScriptStatus* StopTaggedSounds(ScriptClient&, ScriptState& state) {
    int32_t tag;
    if (!PopInts(state, tag)) return ScriptErrorStatus();
    AudioSystem* audio = AudioSystem::Instance();
    if (audio == nullptr) return ScriptStatus::Next;
    // The scan goes through all active voices without stopping at a match, because several sounds
    // may share one tag.
    for (int i = 0; i < audio->ActiveCount(); ++i) {
        SoundVoice* v = audio->ActiveVoice(i);
        if (v->tag != tag) continue;
        // A voice that has a mixer voice is faded to silence over 0.15 seconds. One without has
        // nothing to fade, so it is only marked to stop.
        if (v->mixerVoice != nullptr) {
            // A voice already fading or ended is left alone, so a stop does not restart a fade
            // that is under way.
            if (v->state != SoundVoice::kFading && v->state != SoundVoice::kEnded) {
                v->FadeTo(0.0f, 0.15f);
                v->state = SoundVoice::kFading;
            }
        } else {
            v->state = SoundVoice::kStopRequested;
        }
        // Clearing the tag takes the voice out of reach of later commands. If tag 7 is stopped and
        // then used for a new sound, releasing 7 touches only the new one.
        v->tag = -1;
    }
    return ScriptStatus::Next;
}

ScriptStatus* ReleaseTaggedSounds(ScriptClient&, ScriptState& state) {
    int32_t tag;
    if (!PopInts(state, tag)) return ScriptErrorStatus();
    AudioSystem* audio = AudioSystem::Instance();
    if (audio == nullptr) return ScriptStatus::Next;
    for (int i = 0; i < audio->ActiveCount(); ++i) {
        SoundVoice* v = audio->ActiveVoice(i);
        if (v->tag != tag) continue;
        // The tag stays on the voice, so a released sound can still be stopped by it.
        v->hold = false;
        // Released directly only when it has no delay and its state is not past prepared. With a
        // delay, lifting the hold is all that is done here.
        if (v->startDelay == 0 && v->state <= SoundVoice::kPrepared) SoundVoice::Release(v);
    }
    return ScriptStatus::Next;
}

// Both music commands end here. The new voice is obtained first, the old track is stopped next,
// and only then are musicId and musicVoice replaced.
void StartMusic(int32_t id, int32_t volume) {
    AudioSystem* audio = AudioSystem::Instance();
    // Asking for the current track again does nothing: it neither restarts nor takes the new
    // volume.
    if (audio == nullptr || id == audio->musicId) return;
    SoundVoice* v =
        audio->PlaySound(audio, kMusicType, id, 0, volume, 7, 4, 0, 0, kScriptOrigin, -1, 256, true);
    // When no voice can be had for the new track, the old one is stopped all the same.
    if (v == nullptr) {
        audio->StopMusic(false, 1.2f);
        return;
    }
    // A musicId of zero or more means a track is current, so the two overlap: the old one stops
    // over 1.2 seconds while the new one, after its delay, rises from a third of its volume to
    // full over 1.5. With no current track the new voice is released at once.
    if (audio->musicId >= 0) {
        // StopMusic is given no voice, so it has to run while musicId and musicVoice still name
        // the old track.
        audio->StopMusic(false, 1.2f);
        v->fadeVolume = 0.333f;
        // fadeVolume and fadeFrom start equal so the ramp begins without a jump, and fadeTimeLeft
        // equals fadeDuration so that it runs in full.
        v->fadeFrom = 0.333f;
        v->fadeTo = 1.0f;
        v->fadeDuration = 1.5f;
        v->fadeTimeLeft = 1.5f;
        v->startDelay = 25;
        v->hold = false;
    } else {
        SoundVoice::Release(v);
    }
    audio->musicId = id;
    audio->musicVoice = v;
    // A jingle in progress keeps the new track paused. This comes after musicVoice is set, since
    // the pause call is not told which voice to act on.
    if (audio->jingleActive) audio->PauseMusicVoice();
}

ScriptStatus* StartMusicTrackAtVolume(ScriptClient&, ScriptState& state) {
    int32_t id, volume, ignored;
    // The third operand is unused but must still be popped, or it would stay on the stack for the
    // next instruction.
    if (!PopInts(state, id, volume, ignored)) return ScriptErrorStatus();
    StartMusic(id, volume);
    return ScriptStatus::Next;
}

ScriptStatus* StartMusicTrack(ScriptClient&, ScriptState& state) {
    int32_t id;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    StartMusic(id, 255);
    return ScriptStatus::Next;
}

ScriptStatus* StartJingleAtVolume(ScriptClient&, ScriptState& state) {
    // Here the unused operand is the middle one, so the order of these names matters.
    int32_t id, ignored, volume;
    if (!PopInts(state, id, ignored, volume)) return ScriptErrorStatus();
    if (AudioSystem* audio = AudioSystem::Instance()) audio->PlayJingle(id, volume);
    return ScriptStatus::Next;
}

ScriptStatus* StartJingle(ScriptClient&, ScriptState& state) {
    int32_t id, ignored;
    if (!PopInts(state, id, ignored)) return ScriptErrorStatus();
    // Same as the command above at a fixed volume of 255.
    if (AudioSystem* audio = AudioSystem::Instance()) audio->PlayJingle(id, 255);
    return ScriptStatus::Next;
}

ScriptStatus* StopMusicTrack(ScriptClient&, ScriptState&) {
    if (AudioSystem* audio = AudioSystem::Instance()) audio->StopMusic(true, 1.2f);
    return ScriptStatus::Next;
}

ScriptStatus* SetSoundCategoryVolume(ScriptClient&, ScriptState& state) {
    int32_t category, v;
    if (!PopInts(state, category, v)) return ScriptErrorStatus();
    AudioSystem* audio = AudioSystem::Instance();
    // An id outside the mixer's table is refused, not sent to another bus.
    if (audio == nullptr || !audio->Mixer() || !audio->Mixer()->device || !audio->Mixer()->device->Mixer() ||
        category < 0 || category > kMaxScriptCategory)
        return ScriptStatus::Next;
    SharedRef<MixBus> bus = audio->Mixer()->device->Mixer()->Bus(category);
    // The script's volume is in 65,536ths: 32768 sets 0.5, while 70000 is clamped to 1 and a
    // negative value to 0. A category without a bus is skipped.
    if (bus) bus->volume.store(std::clamp(static_cast<float>(v) / 65536.0f, 0.0f, 1.0f));
    return ScriptStatus::Next;
}

ScriptStatus* AddSoundCategory(ScriptClient&, ScriptState& state) {
    int32_t id, parent, v;
    if (!PopInts(state, id, parent, v)) return ScriptErrorStatus();
    AudioSystem* audio = AudioSystem::Instance();
    // Category 0 may be a parent but cannot be added itself, although its volume can be set by the
    // command above.
    if (audio == nullptr || !audio->Mixer() || id <= 0 || id > kMaxScriptCategory || parent < 0 ||
        parent > kMaxScriptCategory)
        return ScriptStatus::Next;
    // The same 65,536ths scale applies, so 16384 adds the category at 0.25.
    audio->Mixer()->AddCategory(id, parent, static_cast<float>(v) / 65536.0f);
    return ScriptStatus::Next;
}

}  // namespace

// Opcodes 1105 and 19 run the same code, as do 264 and 32, so a change to either base command
// shows under both of its numbers.
void InstallAudioCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(974, &PlayEffectSound);
    installer.Install(1207, &PlayCategoryEightSound);
    installer.Install(1105, &PlaySoundAtVolume);
    installer.Install(19, &PlaySoundAtVolumeAgain);
    installer.Install(264, &PlaySoundAtVolumeAndRate);
    installer.Install(32, &PlaySoundAtVolumeAndRateAgain);
    installer.Install(275, &PlayTaggedSound);
    installer.Install(1052, &StopTaggedSounds);
    installer.Install(1122, &ReleaseTaggedSounds);
    installer.Install(1229, &StartMusicTrackAtVolume);
    installer.Install(888, &StartMusicTrack);
    installer.Install(987, &StartJingleAtVolume);
    installer.Install(1411, &StartJingle);
    installer.Install(356, &StopMusicTrack);
    installer.Install(230, &SetSoundCategoryVolume);
    installer.Install(518, &AddSoundCategory);
}

}  // namespace kel
