// Block writers in the client's test order. Every bit's table is taken as
// its turn comes, whether the bit is set or not, so a block's codes never
// depend on which other bits it carries.
#include "gameserver/update_blocks.h"

#include <stdexcept>

#include "gameserver/update_block_writer.h"

namespace gameserver {

namespace {

// Block records are turned into bytes in two passes: Encode first builds the mask from the fields
// that are present, then visits the bits in the client's order and writes each selected field.
// Both Encode methods share the helpers for effects, moves, tints, targets, hits, variables and
// animations; the code table chosen by the turn lambda makes the same helper give different bytes
// for players and NPCs. Helpers with repeated entries move the writer's cursor back, so that each
// entry uses the same codes. A player's appearance is encoded into its own buffer first, because
// its length precedes it.
void WriteSpotEffect(UpdateBlockWriter& w, const SpotEffectField& e) {
    w.CodedU16(e.effectId < 0 ? 0xFFFF : e.effectId);
    // Height fills the upper half and delay the lower. A height of 100 with a delay of 30 gives 25
    // << 16 | 30, or 0x0019001E. The 16-bit casts keep the sign bits of a negative number out of
    // the other half.
    const uint32_t packed = static_cast<uint32_t>(static_cast<uint16_t>(e.height / 4)) << 16 |
                            static_cast<uint16_t>(e.delay);
    w.CodedU32(static_cast<int32_t>(packed));
    // The rotation takes bits 0 to 2 and the flag bit 7, so rotation 3 with the flag is 0x83.
    w.CodedU8((e.rotation & 7) | (e.flag ? 0x80 : 0));
}

void WriteForcedMove(UpdateBlockWriter& w, const ForcedMoveField& m) {
    // Six bytes here and three 16-bit values below use exactly the nine codes of the move tables,
    // so another coded field would throw.
    for (int32_t v : {m.startX, m.startZ, m.endX, m.endZ, m.startLevel, m.endLevel}) w.CodedU8(v);
    w.CodedU16(m.startDelay);
    w.CodedU16(m.endDelay);
    w.CodedU16(m.direction & 0x3FFF);
}

void WriteTint(UpdateBlockWriter& w, const TintField& t) {
    w.CodedU8(t.hue);
    w.CodedU8(t.saturation);
    w.CodedU8(t.lightness);
    w.CodedU8(t.amount);
    w.CodedU16(t.startDelay);
    w.CodedU16(t.endDelay);
}

// Players and NPCs share one number range, split by the top bit: player 5 is 0x8005, NPC 5 is
// 0x0005, and 0xFFFF means no target.
void WriteTarget(UpdateBlockWriter& w, const TargetField& t) {
    if (t.index < 0)
        w.CodedU16(0xFFFF);
    else
        w.CodedU16(t.player ? t.index + 0x8000 : t.index);
}

void WriteHits(UpdateBlockWriter& w, const HitsAndBars& h) {
    w.CodedU8(static_cast<int32_t>(h.hits.size()));
    const size_t c = w.Cursor();
    for (const HitMark& m : h.hits) {
        // Each hit starts again at the same code. Only the value-only form takes one; the other
        // forms are all smarts.
        w.SetCursor(c);
        if (m.valueOnly) {
            // 0x7FFE and 0x7FFF stand where the type would be and select the form, so an ordinary
            // type1 has to stay below both.
            w.Smart(0x7FFE);
            w.CodedU8(m.value1);
        } else if (m.type2 >= 0) {
            w.Smart(0x7FFF);
            w.Smart(m.type1);
            w.Smart(m.value1);
            w.Smart(m.type2);
            w.Smart(m.value2);
        } else {
            w.Smart(m.type1);
            w.Smart(m.value1);
        }
        w.Smart(m.delay);
    }
    // Steps over the code reserved for a hit's value whether or not a hit used it. The bar count
    // therefore takes the third code even with an empty hit list.
    w.SetCursor(c + 1);
    w.CodedU8(static_cast<int32_t>(h.bars.size()));
    const size_t d = w.Cursor();
    for (const Bar& b : h.bars) {
        w.SetCursor(d);
        w.Smart(b.id);
        w.Smart(b.duration);
        // A removed bar ends after its id and duration; the rewind at the top of the loop makes
        // the unused codes irrelevant to the next bar.
        if (b.duration == 0x7FFF) continue;
        w.Smart(b.startDelay);
        w.CodedU8(b.value);
        if (b.duration != 0) w.CodedU8(b.target);
    }
}

void WriteVariables(UpdateBlockWriter& w, const std::vector<VariableValue>& values) {
    w.U16(0);  // read and not used by the client
    w.U8(static_cast<int32_t>(values.size()));
    const size_t start = w.Cursor();
    for (const VariableValue& v : values) {
        // The variable tables hold a single code, so without this rewind the second entry would
        // throw.
        w.SetCursor(start);
        w.CodedU8(v.kind);
        w.U16(v.key);
        // The kind sets the size of what follows: four bytes, eight bytes, a terminated text, or
        // one byte and three 32-bit words.
        switch (v.kind) {
            case 0: w.U32(static_cast<uint32_t>(v.number)); break;
            case 1: w.U64(static_cast<uint64_t>(v.number)); break;
            case 2: w.String(v.text); break;
            case 3:
                w.U8(v.vectorByte);
                for (int32_t c : v.vector) w.U32(static_cast<uint32_t>(c));
                break;
            default: throw std::logic_error("variable kind " + std::to_string(v.kind));
        }
    }
}

void WriteAnimation(UpdateBlockWriter& w, const AnimationField& a) {
    // The ids are plain, with -1 sent as 7F FF; only the delay takes a code.
    for (int32_t id : a.ids) w.BigSmart(id);
    w.CodedU8(a.delay);
}

// Serves both the head and body bits. Only the models carry a count; recolours and retextures go
// out as bare values, so their number is not on the wire.
void WriteNpcCustomisation(UpdateBlockWriter& w, const NpcCustomisation& c, bool body) {
    uint8_t flags = 0;
    if (c.remove) flags = 1;
    else {
        if (c.models) flags |= 2;
        if (c.recolours) flags |= 4;
        if (c.retextures) flags |= 8;
    }
    w.CodedU8(flags);
    // Removal is the flag byte alone, and it overrides any lists that are set.
    if (c.remove) return;
    const size_t cursor = w.Cursor();
    w.U16(0);  // read and not used by the client
    if (c.models) {
        w.SetCursor(cursor);
        w.CodedU8(static_cast<int32_t>(c.models->size()));
        for (int32_t id : *c.models) w.BigSmart(id);
    }
    if (c.recolours)
        for (int32_t v : *c.recolours) {
            // The cursor is 1 after the flags. Recolours use code index 2 in the four-code head
            // table and index 4 in the six-code body table; retextures use the index after that.
            // Every value in a list repeats the same code.
            w.SetCursor(cursor + (body ? 3 : 1));
            w.CodedU16(v);
        }
    if (c.retextures)
        for (int32_t v : *c.retextures) {
            w.SetCursor(cursor + (body ? 4 : 2));
            w.CodedU16(v);
        }
}

// The head-icon frame form: a byte of frame + 1 below 0x80, else two bytes
// that the client turns back with + 0x7FFF modulo 0x10000.
void WriteIconFrame(UpdateBlockWriter& w, int32_t frame) {
    // Frame -1 is 00 and 126 is 7F. Frame 127 becomes 0x8080, and 0x8080 + 0x7FFF modulo 0x10000
    // is 127 again.
    if (frame >= -1 && frame < 127)
        w.U8(frame + 1);
    else
        w.U16(static_cast<int32_t>(static_cast<uint16_t>(frame - 0x7FFF)) | 0x8000);
}

}  // namespace

// Only slot 1 has kind 1, so eleven of the twelve slots are sent. EncodeAppearance treats the
// other kinds alike.
const std::vector<int32_t> kDefaultBodySlotKinds = {0, 1, 2, 2, 0, 3, 0, 0, 0, 0, 0, 0};

Appearance DefaultFigure(const std::string& name, int32_t bodyType) {
    Appearance look;
    look.bodyType = bodyType;
    look.name = name;
    look.animationSetId = 3;
    look.slots.assign(kDefaultBodySlotKinds.size(), 0);
    // Parts 0..6 (head, jaw, torso, arms, hands, legs, feet) and the slot each fills.
    static const int32_t kPartSlots[7] = {8, 11, 4, 6, 9, 7, 10};
    const int32_t firstKit = bodyType == 0 ? 3 : 10;
    // For body type 0, part 0 puts 3 + 0 + 256 = 259 in slot 8 and part 6 puts 265 in slot 10.
    // Slots that no part fills stay 0.
    for (int32_t part = 0; part < 7; ++part) look.slots[static_cast<size_t>(kPartSlots[part])] = firstKit + part + 256;
    return look;
}

std::vector<uint8_t> EncodeAppearance(const Appearance& look, const std::vector<int32_t>& slotKinds) {
    std::vector<uint8_t> out;
    UpdateBlockWriter w(out);
    if (look.size < 1 || look.size > 8) throw std::logic_error("appearance size " + std::to_string(look.size));
    // Size minus one occupies bits 3 to 5, which is why sizes outside 1 to 8 are refused. Body
    // type 1 with size 2 gives 1 | 8 = 9.
    int32_t flags = (look.bodyType & 1) | (look.size - 1) << 3;
    if (look.titleId >= 0) flags |= 0x40;
    if (look.skillLevel >= 0) flags |= 0x04;
    w.U8(flags);
    if (look.titleId >= 0) w.Smart(look.titleId);
    w.U8(look.displayMode);
    if (look.npcFormId >= 0) {
        // 0xFFFF where the first slot would start marks the NPC form.
        w.U16(0xFFFF);
        w.BigSmart(look.npcFormId);
        w.U8(look.npcFormTeam);
    } else {
        for (size_t i = 0; i < slotKinds.size(); ++i) {
            if (slotKinds[i] == 1) continue;
            // A slot list shorter than the kinds is filled up with empty slots.
            const int32_t v = i < look.slots.size() ? look.slots[i] : 0;
            // An empty slot is one zero byte, so a filled slot needs a high byte other than zero;
            // the kit offset of 256 ensures that even for kit 0.
            if (v == 0)
                w.U8(0);
            else
                w.U16(v);
        }
        w.U16(0);  // no worn item is customised
    }
    for (uint8_t c : look.coloursA) w.U8(c);
    for (uint8_t c : look.coloursB) w.U8(c);
    w.U16(look.animationSetId);
    w.String(look.name);
    w.U8(look.level);
    if (look.skillLevel >= 0) {
        w.U16(look.skillLevel);
    } else {
        w.U8(look.levelWithBonus);
        w.U8(look.levelRange < 0 ? 255 : look.levelRange);
    }
    w.U8(0);  // no ambient sounds
    return out;
}

// Encodes the whole block, so it can throw as Encode does. A clear mask is one zero byte, and each
// field adds at least one byte more.
bool PlayerBlock::Empty() const { return Encode().size() == 1; }

std::vector<uint8_t> PlayerBlock::Encode() const {
    uint32_t mask = 0;
    if (headIcons) mask |= 0x800;
    if (target) mask |= 0x1;
    if (tint) mask |= 0x800000;
    if (appearance) mask |= 0x4;
    if (hits) mask |= 0x20;
    if (overheadText) mask |= 0x200;
    if (animation) mask |= 0x80;
    if (chatText) mask |= 0x200000;
    // Indexed by slot, not sorted by bit: slot 3 has the higher bit of the last two.
    static const uint32_t kSlotBits[5] = {0x2, 0x100, 0x2000, 0x400000, 0x100000};
    for (int slot = 0; slot < 5; ++slot)
        if (spotEffects[static_cast<size_t>(slot)]) mask |= kSlotBits[slot];
    if (forcedMove) mask |= 0x8;
    if (facing) mask |= 0x10;
    if (statusFlag) mask |= 0x10000;
    if (variablesReplace) mask |= 0x20000;
    if (variablesUpdate) mask |= 0x40000;
    if (statusValue) mask |= 0x400;
    // 0x40 announces the second mask byte and 0x1000 the third. Since 0x1000 itself lies in the
    // second byte, a third byte needs both. Chat text alone gives 0x201040, sent as 40 10 20.
    if (mask & 0xFFFF00) mask |= 0x40;
    if (mask & 0xFF0000) mask |= 0x1000;

    std::vector<uint8_t> out;
    UpdateBlockWriter w(out);
    w.U8(static_cast<int32_t>(mask & 0xFF));
    if (mask & 0x40) w.U8(static_cast<int32_t>(mask >> 8 & 0xFF));
    if (mask & 0x1000) w.U8(static_cast<int32_t>(mask >> 16 & 0xFF));

    // Find looks tables up by bit and does not notice a wrong sequence, so the calls below must
    // themselves keep the order of kPlayerBlockCodes.
    auto turn = [&](uint32_t bit) {
        w.Begin(PlayerCodes(bit));
        return (mask & bit) != 0;
    };
    if (turn(0x800)) {
        w.CodedU8(static_cast<int32_t>(headIcons->size()));
        w.CodedBytes(*headIcons);
    }
    if (turn(0x1)) WriteTarget(w, *target);
    if (turn(0x800000)) WriteTint(w, *tint);
    if (turn(0x4)) {
        const std::vector<uint8_t> bytes = EncodeAppearance(*appearance);
        // The length goes out as one byte, so a longer appearance could not be described.
        if (bytes.size() > 255) throw std::logic_error("appearance block too long");
        w.CodedU8(static_cast<int32_t>(bytes.size()));
        w.CodedBytes(bytes);
    }
    if (turn(0x20)) WriteHits(w, *hits);
    if (turn(0x200)) w.String(*overheadText);
    if (turn(0x80)) WriteAnimation(w, *animation);
    if (turn(0x200000)) {
        w.String(*chatText);
        // The flags travel only with chat text; setting them alone sends nothing.
        w.CodedU8(chatFlags);
    }
    if (turn(0x2)) WriteSpotEffect(w, *spotEffects[0]);
    if (turn(0x100)) WriteSpotEffect(w, *spotEffects[1]);
    if (turn(0x8)) WriteForcedMove(w, *forcedMove);
    if (turn(0x10)) w.CodedU16(*facing & 0x3FFF);
    if (turn(0x10000)) w.CodedU8(*statusFlag ? 1 : 0);
    if (turn(0x20000)) WriteVariables(w, *variablesReplace);
    if (turn(0x2000)) WriteSpotEffect(w, *spotEffects[2]);
    turn(0x80000);  // the byte-and-three-words block: never sent
    // Slot 4 comes before slot 3 here because the client tests 0x100000 first.
    if (turn(0x100000)) WriteSpotEffect(w, *spotEffects[4]);
    if (turn(0x400000)) WriteSpotEffect(w, *spotEffects[3]);
    if (turn(0x40000)) WriteVariables(w, *variablesUpdate);
    if (turn(0x400)) w.CodedU8(*statusValue);
    turn(0x8000);  // the two-bytes-and-a-word block: never sent
    return out;
}

// As for players, one byte means that no field is present.
bool NpcBlock::Empty() const { return Encode().size() == 1; }

std::vector<uint8_t> NpcBlock::Encode() const {
    uint32_t mask = 0;
    static const uint32_t kSlotBits[5] = {0x80, 0x2000, 0x8000000, 0x4000000, 0x2000000};
    for (int slot = 0; slot < 5; ++slot)
        if (spotEffects[static_cast<size_t>(slot)]) mask |= kSlotBits[slot];
    if (forcedMove) mask |= 0x8000;
    if (headIcons) mask |= 0x20000;
    if (typeChange) mask |= 0x10;
    if (tint) mask |= 0x10000000;
    if (headCustomisation) mask |= 0x80000;
    if (animationSet) mask |= 0x800;
    if (facePoint) mask |= 0x1;
    if (levelColour) mask |= 0x1000000;
    if (combatLevel) mask |= 0x800000;
    if (bodyCustomisation) mask |= 0x400;
    if (target) mask |= 0x20;
    if (flag) mask |= 0x20000000;
    if (animation) mask |= 0x40;
    if (indexedValues) mask |= 0x40000;
    if (displayName) mask |= 0x10000;
    if (variablesReplace) mask |= 0x200000;
    if (variablesUpdate) mask |= 0x400000;
    if (overheadText) mask |= 0x4;
    if (hits) mask |= 0x8;
    // Each extension bit announces the next mask byte. The flag field alone sets 0x20000000, which
    // pulls in 0x2, 0x200 and 0x100000; the mask 0x20100202 goes out as 02 02 10 20.
    if (mask & 0xFFFFFF00) mask |= 0x2;
    if (mask & 0xFFFF0000) mask |= 0x200;
    if (mask & 0xFF000000) mask |= 0x100000;

    std::vector<uint8_t> out;
    UpdateBlockWriter w(out);
    w.U8(static_cast<int32_t>(mask & 0xFF));
    if (mask & 0x2) w.U8(static_cast<int32_t>(mask >> 8 & 0xFF));
    if (mask & 0x200) w.U8(static_cast<int32_t>(mask >> 16 & 0xFF));
    if (mask & 0x100000) w.U8(static_cast<int32_t>(mask >> 24 & 0xFF));

    // The order of the calls must follow kNpcBlockCodes, which differs from the player order.
    auto turn = [&](uint32_t bit) {
        w.Begin(NpcCodes(bit));
        return (mask & bit) != 0;
    };
    if (turn(0x4000000)) WriteSpotEffect(w, *spotEffects[3]);
    if (turn(0x8000)) WriteForcedMove(w, *forcedMove);
    if (turn(0x20000)) {
        int32_t flags = 0;
        // One bit per icon place with a sprite: places 0 and 3 give 9. The second loop skips the
        // same places, so the bits and the pairs that follow agree.
        for (int i = 0; i < 8; ++i)
            if ((*headIcons)[static_cast<size_t>(i)].first >= 0) flags |= 1 << i;
        w.CodedU8(flags);
        for (int i = 0; i < 8; ++i) {
            const auto& [sprite, frame] = (*headIcons)[static_cast<size_t>(i)];
            if (sprite < 0) continue;
            w.BigSmart(sprite);
            WriteIconFrame(w, frame);
        }
    }
    if (turn(0x10)) w.BigSmart(*typeChange);
    if (turn(0x10000000)) WriteTint(w, *tint);
    if (turn(0x80)) WriteSpotEffect(w, *spotEffects[0]);
    if (turn(0x80000)) WriteNpcCustomisation(w, *headCustomisation, false);
    if (turn(0x800)) w.CodedU16(*animationSet < 0 ? 0xFFFF : *animationSet);
    if (turn(0x1)) {
        // The wire holds twice the coordinate plus one.
        w.CodedU16(facePoint->first * 2 + 1);
        w.CodedU16(facePoint->second * 2 + 1);
    }
    if (turn(0x1000000)) w.CodedU8(*levelColour);
    turn(0x1000);  // the two-bytes-and-a-word block: never sent
    if (turn(0x2000000)) WriteSpotEffect(w, *spotEffects[4]);
    if (turn(0x800000)) w.CodedU16(*combatLevel);
    if (turn(0x400)) WriteNpcCustomisation(w, *bodyCustomisation, true);
    if (turn(0x20)) WriteTarget(w, *target);
    if (turn(0x20000000)) w.CodedU8(*flag ? 1 : 0);
    if (turn(0x40)) WriteAnimation(w, *animation);
    if (turn(0x40000)) {
        w.U8(static_cast<int32_t>(indexedValues->size()));
        for (const auto& [index, big, small] : *indexedValues) {
            // The count above is plain, so the entry's three codes start at index 0. Without the
            // rewind a second entry would run past the table.
            w.SetCursor(0);
            w.CodedU8(index);
            w.CodedU32(big);
            w.CodedU24(small);
        }
    }
    turn(0x4000);  // the byte-and-three-words block: never sent
    if (turn(0x2000)) WriteSpotEffect(w, *spotEffects[1]);
    // An empty name still sets the bit and goes out as a single zero byte, unlike an absent one.
    if (turn(0x10000)) w.String(*displayName);
    if (turn(0x200000)) WriteVariables(w, *variablesReplace);
    if (turn(0x400000)) WriteVariables(w, *variablesUpdate);
    if (turn(0x8000000)) WriteSpotEffect(w, *spotEffects[2]);
    if (turn(0x4)) w.String(*overheadText);
    if (turn(0x8)) WriteHits(w, *hits);
    return out;
}

}  // namespace gameserver
