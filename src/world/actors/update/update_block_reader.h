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

// The reader keeps the packet's bytes, length and position of its own and
// stores the position back after every read, so the packet always stands
// where the reader does while the reader never waits to load it again: a
// block's fields each read after the one before, and a full update reads
// thousands. Whoever reads the packet through anything else while a reader
// is in use calls Resync before the reader goes on.
class UpdateBlockReader {
public:
    explicit UpdateBlockReader(ByteBuffer& packet)
        : packet_(packet), data_(packet.Data()), packetLength_(packet.Length()), position_(packet.Position()) {}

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
    uint32_t ReadCodedU24() {
        const uint8_t code = NextCode();
        const uint8_t* b = Take(3, "update block: coded 24-bit value past the end of the packet");
        static constexpr uint8_t kOrder[4][3] = {{0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 0, 2}};
        const uint8_t* o = kOrder[code];
        return static_cast<uint32_t>(b[o[0]]) << 16 | static_cast<uint32_t>(b[o[1]]) << 8 | b[o[2]];
    }
    uint32_t ReadCodedU32() {
        const uint8_t code = NextCode();
        const uint8_t* b = Take(4, "update block: coded 32-bit value past the end of the packet");
        static constexpr uint8_t kOrder[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}};
        const uint8_t* o = kOrder[code];
        return static_cast<uint32_t>(b[o[0]]) << 24 | static_cast<uint32_t>(b[o[1]]) << 16 |
               static_cast<uint32_t>(b[o[2]]) << 8 | b[o[3]];
    }
    void ReadCodedBytes(uint8_t* out, uint32_t n);

    // Reads that take no code; past the end they throw as the packet's own do.
    uint8_t ReadU8() {
        if (position_ < packetLength_) [[likely]] {
            const uint8_t b = data_[position_++];
            packet_.SetPosition(position_);
            return b;
        }
        return Synced(packet_.ReadU8());
    }
    uint16_t ReadU16() { return Synced(packet_.ReadU16()); }
    uint32_t ReadU32() { return Synced(packet_.ReadU32()); }
    uint64_t ReadU64() { return Synced(packet_.ReadU64()); }
    float ReadFloat() { return Synced(packet_.ReadFloat()); }
    uint16_t ReadSmart() { return Synced(packet_.ReadSmart()); }
    int32_t ReadBigSmart() { return Synced(packet_.ReadBigSmart()); }
    // A 0-terminated string in the 8-bit code page, as UTF-8.
    std::string ReadString();

    // Passes n bytes; throws `what` when they are not there.
    void Skip(uint32_t n, const char* what) { Take(n, what); }
    uint64_t Remaining() const { return position_ < packetLength_ ? packetLength_ - position_ : 0; }
    // The next byte, not taken; Remaining must be at least 1.
    uint8_t PeekU8() const { return data_[position_]; }
    // Takes the packet's position after something else has read it.
    void Resync() { position_ = packet_.Position(); }

private:
    // The reads are inline, as a full update makes thousands; the throws are not.
    [[noreturn]] static void Fail(const char* what);
    uint8_t NextCode() {
        // The tables are the client's own; running past one is a decoder fault.
        if (!codes_ || cursor_ >= length_) Fail("update block: coded read past its code table");
        return codes_[cursor_++];
    }
    const uint8_t* Take(uint32_t n, const char* what) {
        if (Remaining() < n) Fail(what);
        const uint8_t* p = data_ + position_;
        position_ += n;
        packet_.SetPosition(position_);
        return p;
    }
    template <typename T>
    T Synced(T value) {
        Resync();
        return value;
    }

    ByteBuffer& packet_;
    const uint8_t* data_;
    uint64_t packetLength_;
    uint64_t position_;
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

// A wire direction (1/16384 turns, low 14 bits) in radians.
inline float DirectionOfWire(uint16_t value) {
    int32_t v = value & 0x3FFF;
    if (v > 0x2000) v -= 16384;
    return static_cast<float>(v) * kAngleUnit;
}

HitsBlock ReadHitsBlock(UpdateBlockReader& r);
// A value kind above 3 has no value type: the block is refused.
VariablesBlock ReadVariablesBlock(UpdateBlockReader& r, bool replaceAll);

// The fixed-size shared blocks are inline: a full update reads one for
// nearly every actor, and the reader stays in registers through them.
inline SpotEffectBlock ReadSpotEffectBlock(UpdateBlockReader& r, int32_t slot) {
    SpotEffectBlock b;
    b.slot = slot;
    const uint16_t id = r.ReadCodedU16();
    b.effectId = id == 0xFFFF ? -1 : id;
    const uint32_t packed = r.ReadCodedU32();
    b.heightOffset = static_cast<int16_t>(packed >> 16) * 4;
    b.delay = static_cast<int32_t>(packed & 0xFFFF);
    const uint8_t placement = r.ReadCodedU8();
    b.rotation = static_cast<float>(placement & 7) * 0.7853982f;
    b.flag = placement >> 7;
    return b;
}

inline ForcedMoveBlock ReadForcedMoveBlock(UpdateBlockReader& r) {
    ForcedMoveBlock b;
    b.startX = static_cast<int8_t>(r.ReadCodedU8());
    b.startZ = static_cast<int8_t>(r.ReadCodedU8());
    b.endX = static_cast<int8_t>(r.ReadCodedU8());
    b.endZ = static_cast<int8_t>(r.ReadCodedU8());
    b.startLevelDelta = static_cast<int8_t>(r.ReadCodedU8());
    b.endLevelDelta = static_cast<int8_t>(r.ReadCodedU8());
    b.startDelay = r.ReadCodedU16();
    b.endDelay = r.ReadCodedU16();
    b.direction = DirectionOfWire(r.ReadCodedU16());
    return b;
}

inline TintBlock ReadTintBlock(UpdateBlockReader& r) {
    TintBlock b;
    const int16_t hue = static_cast<int8_t>(r.ReadCodedU8());
    const int16_t saturation = static_cast<int8_t>(r.ReadCodedU8());
    const int16_t lightness = static_cast<int8_t>(r.ReadCodedU8());
    b.hsl = static_cast<uint16_t>(lightness | saturation << 7 | hue << 10);
    b.amount = r.ReadCodedU8();
    b.startDelay = r.ReadCodedU16();
    b.endDelay = r.ReadCodedU16();
    return b;
}

inline TargetBlock ReadTargetBlock(UpdateBlockReader& r) {
    const uint16_t v = r.ReadCodedU16();
    if (v == 0xFFFF) return {-1, -1};
    if (v <= 0x7FFF) return {v, 0};
    return {v - 0x8000, 1};
}

inline AnimationBlock ReadAnimationBlock(UpdateBlockReader& r) {
    AnimationBlock b;
    for (int32_t& id : b.ids) id = r.ReadBigSmart();
    b.delay = r.ReadCodedU8();
    return b;
}

inline bool ReadFlagBlock(UpdateBlockReader& r) {
    return r.ReadCodedU8() == 1;
}

// A coded byte, three coded words.
inline void SkipWordsBlock(UpdateBlockReader& r) {
    r.ReadCodedU8();
    r.ReadCodedU16();
    r.ReadCodedU16();
    r.ReadCodedU16();
}

// Two coded bytes, a coded word.
inline void SkipWordBlock(UpdateBlockReader& r) {
    r.ReadCodedU8();
    r.ReadCodedU8();
    r.ReadCodedU16();
}

// Applying the shared blocks to an actor at a client tick and server cycle.
void ApplySpotEffect(Actor& actor, const SpotEffectBlock& b, int32_t tick, uint32_t cycle);
void ApplyForcedMove(Actor& actor, const ForcedMoveBlock& b, int32_t tick);
void ApplyTint(Actor& actor, const TintBlock& b, int32_t tick);
void ApplyHits(Actor& actor, const HitsBlock& b, int32_t tick);
void ApplyVariables(Actor& actor, const VariablesBlock& b);

}  // namespace kel
