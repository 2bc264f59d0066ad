// The audio packets with any bytes, applied to the client state with its
// running audio system: preloads, effects, held and group-8 sounds, music
// and area music, jingles, the fades and stops, new sound categories and the
// tile sounds, alone and inside a zone batch after a zone base. Whatever
// they say, nothing reads past its payload, the voices stay within the pool,
// and the music and jingle they leave can be stopped and faded away.
#include <cstddef>
#include <cstdint>

#include "client_state_fuzz_support.h"

namespace {

constexpr int32_t kOpcodes[] = {kel::kPreloadSoundOpcode, kel::kStartJingleOpcode, kel::kPlayHeldSoundOpcode,
                                kel::kPlaySoundEffectOpcode, kel::kPlaySoundEffect2Opcode,
                                kel::kPlayGroup8SoundOpcode, kel::kFadeGroup8SoundsOpcode,
                                kel::kPlayMusicOpcode, kel::kPlayAreaMusicOpcode, kel::kMusicStopOpcode,
                                kel::kAddSoundCategoryOpcode, kel::kTileSoundOpcode,
                                // The zone batch (tile sounds inside it) and the zone base.
                                58, 34};

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::fuzz::ClientState state;
    kel::fuzz::ApplyPackets(state, data, size, kOpcodes);
    return 0;
}
