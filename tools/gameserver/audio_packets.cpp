// Audio packet payloads, written from the wire layout, not from the client's
// readers.
#include "gameserver/audio_packets.h"

namespace gameserver {

namespace {

// The cast keeps the low eight bits, which the offset forms below rely on: 328 goes out as 72 and
// -10 as 246.
void U8(Payload& p, int32_t v) {
    p.push_back(static_cast<uint8_t>(v));
}
void U16(Payload& p, int32_t v) {
    U8(p, v >> 8);
    U8(p, v);
}
// Every negative id folds to 0xFFFF before its bytes are split, so -2 and -1 are the same on the
// wire.
int32_t Id(int32_t id) {
    return id < 0 ? 0xFFFF : id;
}

}  // namespace

Payload PreloadSound(int32_t id) {
    Payload p;
    id = Id(id);
    U8(p, id >> 8);
    // Only the low byte carries the offset of 128, and it wraps: id 200 sends 0 then 72, id -1
    // sends FF then 7F.
    U8(p, (id & 0xFF) + 128);
    return p;
}

Payload StartJingle(int32_t id, int32_t volume) {
    Payload p;
    id = Id(id);
    U8(p, (id & 0xFF) + 128);
    U8(p, id >> 8);
    U8(p, volume);
    return p;
}

// Built by extension: the fields of PlayGroup8Sound, then rate, then extra. A change to either
// inner payload changes this one too.
Payload PlayHeldSound(int32_t id, int32_t plays, int32_t lifetime, int32_t volume, int32_t rate, int32_t extra) {
    Payload p = PlaySoundEffect(id, plays, lifetime, volume, rate);
    U16(p, extra);
    return p;
}

Payload PlaySoundEffect(int32_t id, int32_t plays, int32_t lifetime, int32_t volume, int32_t rate) {
    Payload p = PlayGroup8Sound(id, plays, lifetime, volume);
    U16(p, rate);
    return p;
}

Payload PlayGroup8Sound(int32_t id, int32_t plays, int32_t lifetime, int32_t volume) {
    Payload p;
    U16(p, Id(id));
    U8(p, plays);
    U16(p, lifetime);
    U8(p, volume);
    return p;
}

Payload PlayMusic(int32_t track, int32_t volume) {
    Payload p;
    track = Id(track);
    U8(p, track >> 8);
    U8(p, (track & 0xFF) + 128);
    // Volume goes out subtracted from 128, modulo 256: 255 is sent as 129.
    U8(p, 128 - volume);
    return p;
}

// The low half of the tile goes first, each half high byte first: 0x13200C80 is sent as 0C 80 13
// 20.
Payload PlayAreaMusic(uint32_t tile, int32_t volume, int32_t track, int32_t innerTiles, int32_t outerTiles) {
    Payload p;
    U8(p, static_cast<int32_t>(tile >> 8));
    U8(p, static_cast<int32_t>(tile));
    U8(p, static_cast<int32_t>(tile >> 24));
    U8(p, static_cast<int32_t>(tile >> 16));
    U8(p, volume);
    U16(p, track >> 16);
    U16(p, track);
    U8(p, innerTiles + 128);
    U8(p, -outerTiles);
    return p;
}

Payload AddSoundCategory(int32_t id, int32_t parent, int32_t volume) {
    Payload p;
    U16(p, id);
    U16(p, parent);
    U16(p, volume);
    return p;
}

Payload TileSound(int32_t zoneTile, int32_t id, int32_t plays, int32_t outerTiles, int32_t lifetime, int32_t volume) {
    Payload p;
    U8(p, zoneTile);
    U16(p, id);
    // Bits 0-2 hold plays and bits 4-7 outerTiles, with bit 3 left clear: 2 and 5 give 0x52.
    // Larger values lose their high bits, so 8 plays would send 0.
    U8(p, (plays & 7) | (outerTiles & 15) << 4);
    U8(p, lifetime);
    U8(p, volume);
    return p;
}

Payload ZoneTileSound(int32_t zoneTile, int32_t id, int32_t plays, int32_t outerTiles, int32_t lifetime, int32_t volume,
                      int32_t rate, int32_t group) {
    Payload p = TileSound(zoneTile, id, plays, outerTiles, lifetime, volume);
    U16(p, rate);
    U8(p, group);
    return p;
}

}  // namespace gameserver
