// The loopback server's audio packets: the payload of each kind in the field
// order and byte codings the client reads, for GameServer::SendPacket.
#pragma once

#include <cstdint>
#include <vector>

namespace gameserver {

using Payload = std::vector<uint8_t>;

inline constexpr int32_t kPreloadSound = 29, kStartJingle = 55, kPlayHeldSound = 42, kPlaySoundEffect = 37,
                         kPlaySoundEffect2 = 182, kPlayGroup8Sound = 143, kFadeGroup8Sounds = 114, kPlayMusic = 17,
                         kPlayAreaMusic = 127, kMusicStop = 190, kAddSoundCategory = 123, kTileSound = 70;
// The zone sub-packet kind of a tile sound with rate and group.
inline constexpr int32_t kZoneTileSound = 6;

// -1 goes out as 0xFFFF.
Payload PreloadSound(int32_t id);
Payload StartJingle(int32_t id, int32_t volume);
Payload PlayHeldSound(int32_t id, int32_t plays, int32_t lifetime, int32_t volume, int32_t rate, int32_t extra);
// Also the payload of kPlaySoundEffect2.
Payload PlaySoundEffect(int32_t id, int32_t plays, int32_t lifetime, int32_t volume, int32_t rate);
Payload PlayGroup8Sound(int32_t id, int32_t plays, int32_t lifetime, int32_t volume);
Payload PlayMusic(int32_t track, int32_t volume);
// tile: level << 28 | x << 14 | z, or 0xFFFFFFFF; radii in tiles.
Payload PlayAreaMusic(uint32_t tile, int32_t volume, int32_t track, int32_t innerTiles, int32_t outerTiles);
Payload AddSoundCategory(int32_t id, int32_t parent, int32_t volume);
// zoneTile: x << 4 | z within the zone.
Payload TileSound(int32_t zoneTile, int32_t id, int32_t plays, int32_t outerTiles, int32_t lifetime, int32_t volume);
Payload ZoneTileSound(int32_t zoneTile, int32_t id, int32_t plays, int32_t outerTiles, int32_t lifetime, int32_t volume,
                      int32_t rate, int32_t group);

}  // namespace gameserver
