// The coded reads of an actor update block and the blocks NPCs and players
// share. Each coded read takes the next transform code of its mask bit's
// table. Every read is bounded by the packet: a block that runs past it
// throws KelException naming the read, and the caller drops the packet.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/byte_buffer.h"
#include "world/actors/actor.h"

namespace kel {

class UpdateBlockReader {
public:
    explicit UpdateBlockReader(ByteBuffer& packet) : packet_(packet) {}

    // The table of the mask bit being tested; coded reads consume it.
    void SetCodes(const uint8_t* codes, uint8_t length) {
        codes_ = codes;
        length_ = length;
        cursor_ = 0;
    }
    uint8_t Cursor() const { return cursor_; }
    void SetCursor(uint8_t cursor) { cursor_ = cursor; }

    uint8_t ReadCodedU8() {
        const uint8_t code = NextCode();
        const uint8_t b = *Take(1, "update block: coded byte past the end of the packet");
        switch (code) {
            case 0:
                return b;
            case 1:
                return static_cast<uint8_t>(b - 128);
            case 2:
                return static_cast<uint8_t>(-b);
            default:
                return static_cast<uint8_t>(128 - b);
        }
    }
    uint16_t ReadCodedU16() {
        const uint8_t code = NextCode();
        const uint8_t* b = Take(2, "update block: coded 16-bit value past the end of the packet");
        switch (code) {
            case 0:
                return static_cast<uint16_t>(b[0] << 8 | b[1]);
            case 1:
                return static_cast<uint16_t>(b[1] << 8 | b[0]);
            case 2:
                return static_cast<uint16_t>(b[0] << 8 | static_cast<uint8_t>(b[1] - 128));
            default:
                return static_cast<uint16_t>(b[1] << 8 | static_cast<uint8_t>(b[0] - 128));
        }
    }
    uint32_t ReadCodedU24();
    uint32_t ReadCodedU32();
    void ReadCodedBytes(uint8_t* out, uint32_t n);

    // Reads that take no code.
    uint8_t ReadU8() { return packet_.ReadU8(); }
    uint16_t ReadU16() { return packet_.ReadU16(); }
    uint32_t ReadU32() { return packet_.ReadU32(); }
    uint64_t ReadU64() { return packet_.ReadU64(); }
    float ReadFloat() { return packet_.ReadFloat(); }
    uint16_t ReadSmart() { return packet_.ReadSmart(); }
    int32_t ReadBigSmart() { return packet_.ReadBigSmart(); }
    // A 0-terminated string in the 8-bit code page, as UTF-8.
    std::string ReadString();

    ByteBuffer& Packet() { return packet_; }

private:
    // The reads are inline, as a full update makes thousands; the throws are not.
    [[noreturn]] static void Fail(const char* what);
    uint8_t NextCode() {
        // The tables are the client's own; running past one is a decoder fault.
        if (!codes_ || cursor_ >= length_) Fail("update block: coded read past its code table");
        return codes_[cursor_++];
    }
    const uint8_t* Take(uint32_t n, const char* what) {
        if (packet_.Remaining() < n) Fail(what);
        const uint8_t* p = packet_.Data() + packet_.Position();
        packet_.SetPosition(packet_.Position() + n);
        return p;
    }

    ByteBuffer& packet_;
    const uint8_t* codes_ = nullptr;
    uint8_t length_ = 0;
    uint8_t cursor_ = 0;
};

// The shared blocks as read, before they are applied.
struct SpotEffectBlock {
    int32_t slot = 0;
    int32_t effectId = -1;
    int32_t heightOffset = 0;
    int32_t delay = 0;
    float rotation = 0;
    uint8_t flag = 0;
};
struct ForcedMoveBlock {
    int32_t startX, startZ, endX, endZ, startLevelDelta, endLevelDelta;
    int32_t startDelay, endDelay;
    float direction;
};
struct TintBlock {
    uint16_t hsl;
    int32_t amount, startDelay, endDelay;
};
struct TargetBlock {
    int32_t id, kind;
};
struct HitsBlock {
    std::vector<ActorHit> hits;  // tick filled when applied
    struct Bar {
        int32_t id, duration, startDelay, value, target;
    };
    std::vector<Bar> bars;
};
struct VariablesBlock {
    bool replaceAll = false;
    std::vector<std::pair<int32_t, ActorVariable>> values;
};
struct AnimationBlock {
    std::array<int32_t, 4> ids;
    int32_t delay;
};

SpotEffectBlock ReadSpotEffectBlock(UpdateBlockReader& r, int32_t slot);
ForcedMoveBlock ReadForcedMoveBlock(UpdateBlockReader& r);
TintBlock ReadTintBlock(UpdateBlockReader& r);
TargetBlock ReadTargetBlock(UpdateBlockReader& r);
HitsBlock ReadHitsBlock(UpdateBlockReader& r);
// A value kind above 3 has no value type: the block is refused.
VariablesBlock ReadVariablesBlock(UpdateBlockReader& r, bool replaceAll);
AnimationBlock ReadAnimationBlock(UpdateBlockReader& r);
bool ReadFlagBlock(UpdateBlockReader& r);
void SkipWordsBlock(UpdateBlockReader& r);  // a coded byte, three coded words
void SkipWordBlock(UpdateBlockReader& r);   // two coded bytes, a coded word

// Applying the shared blocks to an actor at a client tick and server cycle.
void ApplySpotEffect(Actor& actor, const SpotEffectBlock& b, int32_t tick, uint32_t cycle);
void ApplyForcedMove(Actor& actor, const ForcedMoveBlock& b, int32_t tick);
void ApplyTint(Actor& actor, const TintBlock& b, int32_t tick);
void ApplyHits(Actor& actor, const HitsBlock& b, int32_t tick);
void ApplyVariables(Actor& actor, const VariablesBlock& b);

// A wire direction (1/16384 turns, low 14 bits) in radians.
inline float DirectionOfWire(uint16_t value) {
    int32_t v = value & 0x3FFF;
    if (v > 0x2000) v -= 16384;
    return static_cast<float>(v) * kAngleUnit;
}

}  // namespace kel
