// The transform codes of every mask bit of the NPC and player update blocks,
// one per coded read in read order. The game server writes its blocks with a
// copy of these tables of its own; each side checks the other.
#pragma once

#include <cstdint>

namespace kel {

// Pairs a mask bit with the transform codes its block consumes; each namespace holds the arrays of
// one actor kind. UpdateBlockReader's SetCodes takes an array with its length and each coded read
// steps one entry on, so an entry added, dropped or moved shifts the codes of the reads after it.
// Codes stay within 0 to 3, since the 24-bit and 32-bit reads index four-row byte orders with
// them.
struct CodeTable {
    uint32_t bit;
    const uint8_t* codes;
    uint8_t length;
};

namespace npc_codes {
inline constexpr uint8_t kSpotEffect3[] = {1, 0, 2};
// Six byte reads, then three 16-bit reads, as ReadForcedMoveBlock makes them. startX takes code 3,
// 128 - b, so a wire byte of 123 gives 5.
inline constexpr uint8_t kForcedMove[] = {3, 2, 1, 0, 1, 2, 3, 0, 1};
inline constexpr uint8_t kHeadIcons[] = {2};
inline constexpr uint8_t kTint[] = {1, 2, 3, 0, 3, 2};
inline constexpr uint8_t kSpotEffect0[] = {3, 1, 0};
inline constexpr uint8_t kHeadCustomisation[] = {2, 1, 3, 0};
inline constexpr uint8_t kAnimationSet[] = {1};
inline constexpr uint8_t kFacePoint[] = {3, 2};
inline constexpr uint8_t kLevelColour[] = {2};
inline constexpr uint8_t kSkipWordBlock[] = {0, 2, 1};
inline constexpr uint8_t kSpotEffect4[] = {2, 3, 1};
inline constexpr uint8_t kCombatLevel[] = {3};
inline constexpr uint8_t kBodyCustomisation[] = {1, 3, 0, 2, 1, 3};
inline constexpr uint8_t kTarget[] = {2};
inline constexpr uint8_t kFlag[] = {1};
// One code for five reads: ReadAnimationBlock takes its four ids as big smarts, which use no code.
inline constexpr uint8_t kAnimation[] = {2};
inline constexpr uint8_t kValuePairs[] = {1, 2, 3};
inline constexpr uint8_t kSkipWordsBlock[] = {3, 0, 2, 1};
inline constexpr uint8_t kSpotEffect1[] = {0, 1, 3};
inline constexpr uint8_t kVariablesReplace[] = {2};
inline constexpr uint8_t kVariablesUpdate[] = {3};
inline constexpr uint8_t kSpotEffect2[] = {3, 3, 2};
inline constexpr uint8_t kHits[] = {2, 0, 1, 3, 1};
}  // namespace npc_codes

namespace player_codes {
inline constexpr uint8_t kHeadIcons[] = {1, 2};
// Code 2 keeps the high byte first and shifts the low byte by 128: bytes 0x80 0x85 read as 0x8005,
// which ReadTargetBlock splits into id 5, kind 1.
inline constexpr uint8_t kTarget[] = {2};
inline constexpr uint8_t kTint[] = {0, 1, 2, 3, 1, 3};
inline constexpr uint8_t kAppearance[] = {3, 1};
inline constexpr uint8_t kHits[] = {1, 3, 2, 0, 2};
inline constexpr uint8_t kOverheadText[] = {0};
inline constexpr uint8_t kAnimation[] = {3};
inline constexpr uint8_t kChat[] = {1};
inline constexpr uint8_t kSpotEffect0[] = {2, 1, 3};
inline constexpr uint8_t kSpotEffect1[] = {1, 3, 0};
inline constexpr uint8_t kForcedMove[] = {0, 1, 2, 3, 3, 2, 1, 0, 2};
inline constexpr uint8_t kFacing[] = {3};
inline constexpr uint8_t kFlag[] = {2};
inline constexpr uint8_t kVariablesReplace[] = {1};
inline constexpr uint8_t kSpotEffect2[] = {3, 2, 1};
inline constexpr uint8_t kSkipWordsBlock[] = {2, 0, 3, 1};
inline constexpr uint8_t kSpotEffect4[] = {0, 3, 2};
inline constexpr uint8_t kSpotEffect3[] = {3, 0, 1};
inline constexpr uint8_t kVariablesUpdate[] = {3};
inline constexpr uint8_t kStatusValue[] = {1};
inline constexpr uint8_t kSkipWordBlock[] = {2, 3, 0};
}  // namespace player_codes

}  // namespace kel
