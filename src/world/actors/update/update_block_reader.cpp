// The transform codes and the shared update blocks.
#include "world/actors/update/update_block_reader.h"

#include "core/diag/kel_exception.h"
#include "core/math/colour_palette.h"
#include "core/text/text_conversion.h"

namespace kel {

namespace {

// Three bytes are the most this writes, enough for the 16-bit code points ReadString passes. For
// example 0x20AC becomes E2 82 AC: the top 4 bits, the middle 6, then the low 6.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// The text goes in as an argument to "%s", so a percent sign in it is not taken for a format.
void UpdateBlockReader::Fail(const char* what) {
    throw KelException(__FILE__, __LINE__, "%s", what);
}

// One code covers the whole run and is used up even when n is 0. Bit 0 of the code reverses the
// order, and codes from 2 up take 128 off each byte, wrapping modulo 256. With code 3, the bytes
// 81 82 83 (hex) come out as 03 02 01.
void UpdateBlockReader::ReadCodedBytes(uint8_t* out, uint32_t n) {
    const uint8_t code = NextCode();
    const uint8_t* b = Take(n, "update block: coded byte run past the end of the packet");
    const bool reversed = code & 1;
    const uint8_t bias = code >= 2 ? 128 : 0;
    for (uint32_t i = 0; i < n; ++i) out[reversed ? n - 1 - i : i] = static_cast<uint8_t>(b[i] - bias);
}

// The terminating zero is consumed but not stored, and a byte that maps to code point 0 is
// dropped.
std::string UpdateBlockReader::ReadString() {
    std::string out;
    for (;;) {
        const uint8_t b = *Take(1, "update block: string without its end past the end of the packet");
        if (b == 0) return out;
        const uint16_t cp = Cp1252ToCodePoint(b);
        if (cp) AppendUtf8(out, cp);
    }
}

HitsBlock ReadHitsBlock(UpdateBlockReader& r) {
    HitsBlock b;
    const uint32_t hits = r.ReadCodedU8();
    // Every hit starts again from this code, so the table needs one entry for the hit value
    // however many hits follow.
    const uint8_t c = r.Cursor();
    for (uint32_t i = 0; i < hits; ++i) {
        r.SetCursor(c);
        ActorHit h{-1, -1, -1, -1, 0, 0};
        // The first number is either a marker or the type itself: 0x7FFF brings two type and value
        // pairs, 0x7FFE a value alone with the type left at -1.
        const int32_t a = r.ReadSmart();
        if (a == 0x7FFF) {
            h.type1 = r.ReadSmart();
            h.value1 = r.ReadSmart();
            h.type2 = r.ReadSmart();
            h.value2 = r.ReadSmart();
        } else if (a == 0x7FFE) {
            h.value1 = r.ReadCodedU8();
        } else {
            h.type1 = a;
            h.value1 = r.ReadSmart();
        }
        h.delay = r.ReadSmart();
        b.hits.push_back(h);
    }
    // Steps past the hit value's code even when no hit used it; otherwise the bar count would be
    // read with the wrong code.
    r.SetCursor(static_cast<uint8_t>(c + 1));
    const uint32_t bars = r.ReadCodedU8();
    const uint8_t d = r.Cursor();
    for (uint32_t i = 0; i < bars; ++i) {
        r.SetCursor(d);
        HitsBlock::Bar bar{};
        bar.id = r.ReadSmart();
        bar.duration = r.ReadSmart();
        // A bar with duration 0x7FFF ends here on the wire, so its other fields stay zero.
        if (bar.duration != 0x7FFF) {
            bar.startDelay = r.ReadSmart();
            bar.value = r.ReadCodedU8();
            // A zero duration has no target byte. Reading one would shift everything after it.
            bar.target = bar.duration != 0 ? r.ReadCodedU8() : bar.value;
        }
        b.bars.push_back(bar);
    }
    return b;
}

VariablesBlock ReadVariablesBlock(UpdateBlockReader& r, bool replaceAll) {
    VariablesBlock b;
    b.replaceAll = replaceAll;
    // Read only to move past these two bytes.
    r.ReadU16();
    const uint32_t count = r.ReadU8();
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry's kind is read with the table's first code.
        r.SetCursor(0);
        const uint8_t kind = r.ReadCodedU8();
        const int32_t key = r.ReadU16();
        switch (kind) {
            case 0:
                b.values.emplace_back(key, static_cast<int32_t>(r.ReadU32()));
                break;
            case 1:
                b.values.emplace_back(key, static_cast<int64_t>(r.ReadU64()));
                break;
            case 2:
                b.values.emplace_back(key, r.ReadString());
                break;
            case 3: {
                ActorVector v;
                v.kind = r.ReadU8();
                // The signed cast comes before the float one to keep negatives: 0xFFFFFFFF gives
                // -1, not about 4.29 billion.
                v.x = static_cast<float>(static_cast<int32_t>(r.ReadU32()));
                v.y = static_cast<float>(static_cast<int32_t>(r.ReadU32()));
                v.z = static_cast<float>(static_cast<int32_t>(r.ReadU32()));
                b.values.emplace_back(key, v);
                break;
            }
            default:
                // An unknown kind has no known length, so the next entry could not be found.
                throw KelException(__FILE__, __LINE__, "%s",
                                   "update block: variable value of an unknown kind");
        }
    }
    return b;
}

void ApplySpotEffect(Actor& actor, const SpotEffectBlock& b, int32_t tick, uint32_t cycle) {
    SpotEffectSlot s;
    s.effectId = b.effectId;
    s.heightOffset = b.heightOffset;
    s.rotation = b.rotation;
    // The level is the actor's own at the time of applying, not a field of the block.
    s.level = actor.level;
    s.delay = b.delay;
    s.flag = b.flag;
    s.tick = tick;
    s.cycle = cycle;
    actor.SetSpotEffect(b.slot, s);
}

void ApplyForcedMove(Actor& actor, const ForcedMoveBlock& b, int32_t tick) {
    actor.SetForcedMovement(b.startX, b.startZ, b.endX, b.endZ, b.startLevelDelta, b.direction,
                            b.endLevelDelta, b.startDelay, b.endDelay, tick);
}

void ApplyTint(Actor& actor, const TintBlock& b, int32_t tick) {
    const uint32_t rgb = HslToRgb(b.hsl);
    actor.tintColour[0] = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
    actor.tintColour[1] = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
    actor.tintColour[2] = static_cast<float>(rgb & 0xFF) / 255.0f;
    // An amount of 128 gives 1.0, and 64 gives 0.5.
    actor.tintAmount = static_cast<float>(b.amount) / 128.0f;
    actor.tintStartCycle = static_cast<uint32_t>(tick + b.startDelay);
    actor.tintEndCycle = static_cast<uint32_t>(tick + b.endDelay);
}

void ApplyHits(Actor& actor, const HitsBlock& b, int32_t tick) {
    const ActorOverlayRules& rules = actor.OverlayRules();
    for (const ActorHit& h : b.hits)
        actor.Overlays().AddHit(rules, h.type1, h.value1, h.type2, h.value2, tick, h.delay);
    for (const HitsBlock::Bar& bar : b.bars) {
        // The longest duration takes the bar's group away.
        if (bar.duration == 0x7FFF) {
            const int32_t group = actor.Overlays().GroupOf(bar.id);
            // A negative group means there is nothing to remove.
            if (group >= 0) actor.Overlays().RemoveAt(static_cast<size_t>(group));
            continue;
        }
        actor.Overlays().AddBar(rules, bar.id, static_cast<uint32_t>(tick + bar.startDelay), bar.value,
                                bar.target, bar.duration);
    }
}

// With replaceAll an empty list leaves the actor with no variables; without it, keys not named
// keep their values. Where a key is repeated, the last value stands.
void ApplyVariables(Actor& actor, const VariablesBlock& b) {
    if (b.replaceAll) actor.variables.clear();
    for (const auto& [key, value] : b.values) actor.variables[key] = value;
}

}  // namespace kel
