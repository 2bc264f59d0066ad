// The server's audio packets: preload a sound, play effects (plain, held, in
// the speech group, at a tile), play and stop music everywhere or from a tile,
// start jingles, fade the speech group out and add sound categories. Each
// handler only calls the audio system; without one the packets are read and
// dropped. Fields are read whole before anything plays.
#pragma once

#include <cstdint>
#include <functional>

#include "net/protocol/server_packet_table.h"

namespace kel {

class AudioSystem;

inline constexpr int32_t kPreloadSoundOpcode = 29;
inline constexpr int32_t kStartJingleOpcode = 55;
inline constexpr int32_t kPlayHeldSoundOpcode = 42;
inline constexpr int32_t kPlaySoundEffectOpcode = 37;
inline constexpr int32_t kPlaySoundEffect2Opcode = 182;
inline constexpr int32_t kPlayGroup8SoundOpcode = 143;
inline constexpr int32_t kFadeGroup8SoundsOpcode = 114;
inline constexpr int32_t kPlayMusicOpcode = 17;
inline constexpr int32_t kPlayAreaMusicOpcode = 127;
inline constexpr int32_t kMusicStopOpcode = 190;
inline constexpr int32_t kAddSoundCategoryOpcode = 123;
inline constexpr int32_t kTileSoundOpcode = 70;
inline constexpr int32_t kZoneTileSoundOpcode = 6;

struct AudioPacketServices {
    std::function<AudioSystem*()> audio;
    // The zone the zone packets address (tile x, tile z, level); false while
    // there is none. The tile sounds need it.
    std::function<bool(int32_t& tileX, int32_t& tileZ, int32_t& level)> zoneBase;
    // False for a tile outside the bounds the world keeps; empty: all inside.
    std::function<bool(int32_t tileX, int32_t tileZ)> tileInWorld;
    // The ground height at a fine position on a level; empty or false: 0.
    std::function<bool(int32_t fineX, int32_t fineZ, int32_t level, float& height)> groundHeight;
};

void InstallAudioPackets(ServerPacketTable& handlers, AudioPacketServices services);

// The mixer category music plays in; the login screens' music has its own.
inline constexpr int32_t kMusicCategory = 7;
inline constexpr int32_t kLoginMusicCategory = 3;

// Plays a music track over the current one as the music packet does; a
// track that cannot start stops the music.
void PlayMusicTrack(AudioSystem& audio, int32_t track, int32_t volume, int32_t category = kMusicCategory);

// Category ids the server may add; the master bus and ids past the mixer's
// table are refused.
inline constexpr int32_t kMaxSoundCategoryId = 255;

}  // namespace kel
