// Sound: the audio system and the audio name list. New sound objects (the
// mixer's sound banks, music, the login music) are made and dropped here; the
// frame and the tick reach the audio system through Frame and Tick.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace kel {

class AudioNameList;
class AudioSystem;
class MainWindow;
class MyrApp;
class ObjectLedger;
class PacketHandlerOwner;
class SoundFileSource;

// Tells the server a music track played to its end: client packet 14 with
// the value, on the link that is up; nothing without one.
void SendSoundPacket(PacketHandlerOwner& owner, int32_t value);

// Main thread only, but for the volume values, which the mixer thread reads.
class SoundArea {
public:
    SoundArea(MyrApp& app, ObjectLedger& objects);
    SoundArea(const SoundArea&) = delete;
    SoundArea& operator=(const SoundArea&) = delete;
    ~SoundArea();

    // A second start-up keeps the audio system it has.
    void Create();
    void DeleteNames();
    void DeleteSystem();
    // The frame's audio step, after the world step: the volume settings, the
    // update, then the listener at the local player.
    void Frame(float seconds);
    // The client tick: the sound cache ages.
    void Tick();
    // The login screens' music: `track` (the registry's, -1 none) over what plays.
    void PlayLoginMusic(int32_t track);
    // Drops the announced sound names whose expiry tick is before `tick`.
    void DropExpiredNames(uint32_t tick);
    // Tells the audio device when `window` has the keyboard focus again;
    // `hadFocus` keeps the last tick's answer.
    void NoteKeyboardFocus(MainWindow* window, uint8_t& hadFocus);
    // Shut-down, before the named workers stop: the device and its threads go.
    void StopAudio();

    std::unique_ptr<AudioSystem> audioSystem;
    std::unique_ptr<AudioNameList> audioNames;

private:
    void RefreshVolumes();
    // The audio system's word that a track ended.
    void MusicFinished(int32_t track);
    // The audio system's two source filters: the local player's own sounds,
    // and those of the actor it targets.
    void InstallSourceFilters();

    MyrApp& app_;
    ObjectLedger& objects_;
    std::unique_ptr<SoundFileSource> files_;
    // "VolumeMainEffects", "VolumeMainMusic", "VolumeLoginMusic",
    // "VolumeBackgroundEffects", "VolumeSpeech", as the settings hold them.
    std::array<std::atomic<int32_t>, 5> volumes_{127, 127, 127, 127, 127};
    // A track asked for again, played by a later frame. -1: none.
    int32_t requestedTrack_ = -1;
};

}  // namespace kel
