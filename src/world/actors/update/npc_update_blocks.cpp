// Reading and applying an NPC's update block.
#include "world/actors/update/npc_update_blocks.h"

#include <atomic>

#include "core/diag/kel_exception.h"
#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "world/actors/update/update_code_tables.h"

namespace kel {

namespace {

// Turns the bytes of one NPC update into a list of typed changes, then plays that list onto an
// NPC. ReadNpcUpdateBlock builds the mask and walks the fields through one UpdateBlockReader,
// giving it a new code table before each coded field; ApplyNpcUpdateBlock visits the changes in
// the order they were read and looks at neither packet nor mask. That order matters between
// changes: head icons are applied before a type change, customisations and the combat level after
// it. The two counters here are shared by all calls and number the customisation records.
std::atomic<uint32_t> gBodySerial{1}, gHeadSerial{1};

// N is deduced from the array itself, so the length handed over cannot drift from the table. The
// cast to a byte holds for tables of up to 255 codes.
template <size_t N>
void Use(UpdateBlockReader& r, const uint8_t (&codes)[N]) {
    r.SetCodes(codes, static_cast<uint8_t>(N));
}

// A smart minus one as a signed 16-bit value.
int32_t ReadFrameIndex(UpdateBlockReader& r) {
    if (r.Remaining() < 1) throw KelException(__FILE__, __LINE__, "%s", "NPC head icons past the end of the packet");
    // One byte covers 0 to 0x7F, so 5 gives 4 and 0 gives -1. From 0x80 up two bytes are read, and
    // adding 0x7FFF in 16 bits takes off both the marker bit and the one: 0x8005 wraps to 4, and
    // 0x8000 to 0xFFFF, which the signed cast makes -1.
    if (r.PeekU8() < 0x80) return static_cast<int32_t>(r.ReadU8()) - 1;
    return static_cast<int16_t>(static_cast<uint16_t>(r.ReadU16() + 0x7FFF));
}

NpcCustomisationChange ReadCustomisation(UpdateBlockReader& r, bool body, const NpcTypeView* type) {
    NpcCustomisationChange c{body, false, {}};
    const uint8_t flags = r.ReadCodedU8();
    // Where the codes after the flags begin. Later fields are picked as base plus an offset,
    // because parts may be left out and repeated values share one code, so the cursor cannot
    // simply run on.
    const uint8_t base = r.Cursor();
    // A removal ends with the flags byte; the word below belongs only to records that set
    // something.
    if (flags & 1) {
        c.remove = true;
        return c;
    }
    // The value is not kept, but its two bytes must be consumed or the fields after it would be
    // read from the wrong place.
    r.ReadU16();
    c.record.body = body;
    if (flags & 2) {
        r.SetCursor(base);
        const uint32_t count = r.ReadCodedU8();
        for (uint32_t i = 0; i < count; ++i) c.record.modelIds.push_back(r.ReadBigSmart());
        if (body && (flags & 0x10)) {
            for (int32_t id : c.record.modelIds) {
                NpcModelCustomisation::ModelParameters m;
                // An id of -1 has no numbers in the packet, yet its default entry is still pushed,
                // so that parameters[i] keeps matching modelIds[i].
                if (id != -1) {
                    m.parameter = r.ReadFloat();
                    for (float& v : m.first) {
                        r.SetCursor(static_cast<uint8_t>(base + 1));
                        v = static_cast<int16_t>(r.ReadCodedU16());
                    }
                    for (float& v : m.second) {
                        r.SetCursor(static_cast<uint8_t>(base + 2));
                        v = static_cast<int16_t>(r.ReadCodedU16());
                    }
                    m.second[1] = -m.second[1];
                }
                c.record.parameters.push_back(m);
            }
        }
    }
    // The packet does not say how many values follow; the type's own count does. With a count of 3
    // exactly three words are taken, so a type other than the one the packet was written for would
    // shift every later field.
    if ((flags & 4) && type) {
        for (int32_t i = 0; i < type->recolourCount; ++i) {
            // A head record never reads the parameter sets, so its recolours use base + 1, where a
            // body has the code of its first set; a body's come after both sets, at base + 3.
            r.SetCursor(static_cast<uint8_t>(base + (body ? 3 : 1)));
            c.record.recolours.push_back(r.ReadCodedU16());
        }
    }
    if ((flags & 8) && type) {
        for (int32_t i = 0; i < type->retextureCount; ++i) {
            r.SetCursor(static_cast<uint8_t>(base + (body ? 4 : 2)));
            c.record.retextures.push_back(r.ReadCodedU16());
        }
    }
    // Body and head records count separately from 1. A removal has returned before this and uses
    // up no number.
    c.record.serial = (body ? gBodySerial : gHeadSerial).fetch_add(1);
    return c;
}

}  // namespace

NpcUpdateBlock ReadNpcUpdateBlock(ByteBuffer& packet, int32_t typeId, const ActorServices* services) {
    NpcUpdateBlock block;
    uint32_t mask = packet.ReadU8();
    // Bits 0x2, 0x200 and 0x100000 carry no field: each says that one more mask byte follows.
    // Bytes 0x02, 0x02, 0x10 build 0x100202, so a fourth byte is read as well; a first byte
    // without 0x2 is the whole mask.
    if (mask & 0x2) mask |= static_cast<uint32_t>(packet.ReadU8()) << 8;
    if (mask & 0x200) mask |= static_cast<uint32_t>(packet.ReadU8()) << 16;
    if (mask & 0x100000) mask |= static_cast<uint32_t>(packet.ReadU8()) << 24;
    block.mask = mask;
    // Captures typeId by reference and looks the type up only when called, so a type change read
    // earlier in the same block is already taken into account.
    auto typeView = [&]() -> const NpcTypeView* {
        return services && services->npcType && typeId >= 0 ? services->npcType(typeId) : nullptr;
    };
    UpdateBlockReader r(packet);
    std::vector<NpcChange>& out = block.changes;
    using namespace npc_codes;
    // The fields carry no tags of their own, so the sequence of tests from here on is the format
    // itself. It does not follow the bit values: 0x4000000 comes before 0x8000. Moving a test
    // would read one field's bytes as another's.
    Use(r, kSpotEffect3);
    if (mask & 0x4000000) out.emplace_back(ReadSpotEffectBlock(r, 3));
    Use(r, kForcedMove);
    if (mask & 0x8000) out.emplace_back(ReadForcedMoveBlock(r));
    Use(r, kHeadIcons);
    if (mask & 0x20000) {
        NpcHeadIconsChange icons;
        const uint8_t flags = r.ReadCodedU8();
        // All eight slots are filled, a clear bit giving -1 for both values. The change therefore
        // means no icon there, not that the slot keeps what it had.
        for (int i = 0; i < 8; ++i) {
            if (flags & (1 << i)) {
                icons.sprites[i] = r.ReadBigSmart();
                icons.frames[i] = ReadFrameIndex(r);
            } else {
                icons.sprites[i] = icons.frames[i] = -1;
            }
        }
        out.emplace_back(icons);
    }
    if (mask & 0x10) {
        // Overwrites the parameter too, since the customisation fields further down are sized by
        // the new type's counts.
        typeId = r.ReadBigSmart();
        out.emplace_back(NpcTypeChange{typeId});
    }
    Use(r, kTint);
    if (mask & 0x10000000) out.emplace_back(ReadTintBlock(r));
    Use(r, kSpotEffect0);
    if (mask & 0x80) out.emplace_back(ReadSpotEffectBlock(r, 0));
    Use(r, kHeadCustomisation);
    if (mask & 0x80000) out.emplace_back(ReadCustomisation(r, false, typeView()));
    Use(r, kAnimationSet);
    if (mask & 0x800) {
        const uint16_t v = r.ReadCodedU16();
        out.emplace_back(NpcAnimationSetChange{v == 0xFFFF ? -1 : v});
    }
    Use(r, kFacePoint);
    if (mask & 0x1) {
        const int32_t a = r.ReadCodedU16(), b = r.ReadCodedU16();
        // The wire holds doubled coordinates plus one: 7 becomes 3, and 0 becomes -1.
        out.emplace_back(NpcFacePointChange{(a - 1) >> 1, (b - 1) >> 1});
    }
    Use(r, kLevelColour);
    if (mask & 0x1000000) out.emplace_back(NpcLevelColourChange{r.ReadCodedU8()});
    Use(r, kSkipWordBlock);
    // Adds no change to the list; the call is needed only to bring the reader to the next field.
    if (mask & 0x1000) SkipWordBlock(r);
    Use(r, kSpotEffect4);
    if (mask & 0x2000000) out.emplace_back(ReadSpotEffectBlock(r, 4));
    Use(r, kCombatLevel);
    if (mask & 0x800000) {
        const uint16_t v = r.ReadCodedU16();
        out.emplace_back(NpcCombatLevelChange{v == 0xFFFF ? -1 : v});
    }
    Use(r, kBodyCustomisation);
    if (mask & 0x400) out.emplace_back(ReadCustomisation(r, true, typeView()));
    Use(r, kTarget);
    if (mask & 0x20) out.emplace_back(ReadTargetBlock(r));
    Use(r, kFlag);
    if (mask & 0x20000000) out.emplace_back(NpcFlagChange{ReadFlagBlock(r)});
    Use(r, kAnimation);
    if (mask & 0x40) out.emplace_back(ReadAnimationBlock(r));
    Use(r, kValuePairs);
    if (mask & 0x40000) {
        NpcValuePairsChange pairs;
        const uint32_t count = r.ReadU8();
        for (uint32_t i = 0; i < count; ++i) {
            // The table describes a single entry, so the cursor goes back to its start for each of
            // them. Without this the second entry would be decoded with codes beyond the three
            // that belong to it.
            r.SetCursor(0);
            const int32_t index = r.ReadCodedU8();
            const int32_t first = static_cast<int32_t>(r.ReadCodedU32());
            const int32_t second = static_cast<int32_t>(r.ReadCodedU24());
            pairs.entries.push_back({index, first, second});
        }
        out.emplace_back(std::move(pairs));
    }
    Use(r, kSkipWordsBlock);
    if (mask & 0x4000) SkipWordsBlock(r);
    Use(r, kSpotEffect1);
    if (mask & 0x2000) out.emplace_back(ReadSpotEffectBlock(r, 1));
    // The string is read without a code table, which is why no Use stands before it; the same goes
    // for the overhead text.
    if (mask & 0x10000) out.emplace_back(NpcNameChange{r.ReadString()});
    Use(r, kVariablesReplace);
    if (mask & 0x200000) out.emplace_back(ReadVariablesBlock(r, true));
    Use(r, kVariablesUpdate);
    if (mask & 0x400000) out.emplace_back(ReadVariablesBlock(r, false));
    Use(r, kSpotEffect2);
    if (mask & 0x8000000) out.emplace_back(ReadSpotEffectBlock(r, 2));
    if (mask & 0x4) out.emplace_back(OverheadTextChange{r.ReadString()});
    Use(r, kHits);
    if (mask & 0x8) out.emplace_back(ReadHitsBlock(r));
    return block;
}

void ApplyNpcUpdateBlock(NpcEntity& npc, const NpcUpdateBlock& block, int32_t tick, uint32_t cycle, uint64_t nowMs,
                         uint64_t overheadMs) {
    for (const NpcChange& change : block.changes) {
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, SpotEffectBlock>) {
                    ApplySpotEffect(npc, c, tick, cycle);
                } else if constexpr (std::is_same_v<T, ForcedMoveBlock>) {
                    ApplyForcedMove(npc, c, tick);
                } else if constexpr (std::is_same_v<T, NpcHeadIconsChange>) {
                    // The first icon change starts from the type's own icons, padded with -1 where
                    // its lists are shorter than eight. A type change in the same block comes
                    // later in the list, so the type asked here is still the previous one.
                    if (!npc.iconOverride) {
                        NpcIconOverride o;
                        if (const NpcTypeView* type = npc.Type()) {
                            for (size_t i = 0; i < 8; ++i) {
                                o.spriteIds[i] = i < type->iconIds.size() ? type->iconIds[i] : -1;
                                o.frames[i] = i < type->iconIndices.size() ? type->iconIndices[i] : -1;
                            }
                        } else {
                            // With no type there is nothing to start from and the packet's icons
                            // are taken as they are. The return ends only this visit; the loop
                            // goes on with the next change.
                            o.spriteIds = c.sprites;
                            o.frames = c.frames;
                            npc.iconOverride = o;
                            return;
                        }
                        npc.iconOverride = o;
                    }
                    NpcIconOverride& o = *npc.iconOverride;
                    // Without merge the packet replaces all eight slots. With it only empty ones
                    // are filled: held icons 5, -1 and sent icons 9, 7 give 5, 7. Merging happens
                    // once, as the flag is cleared and the next change replaces everything.
                    if (!o.merge) {
                        o.spriteIds = c.sprites;
                        o.frames = c.frames;
                    } else {
                        for (size_t i = 0; i < 8; ++i)
                            if (o.spriteIds[i] == -1) {
                                o.spriteIds[i] = c.sprites[i];
                                o.frames[i] = c.frames[i];
                            }
                        o.merge = false;
                    }
                    npc.RefreshHeadIcons();
                } else if constexpr (std::is_same_v<T, NpcTypeChange>) {
                    // The old type's ambient sounds end with it.
                    npc.StopAmbientSounds();
                    npc.SetNpcType(c.typeId);
                } else if constexpr (std::is_same_v<T, TintBlock>) {
                    ApplyTint(npc, c, tick);
                } else if constexpr (std::is_same_v<T, NpcCustomisationChange>) {
                    // The NPC gets its own copy of the record, as the block is const and may be
                    // applied without being used up. The display state is released after a removal
                    // as well as after a new record.
                    auto& slot = c.body ? npc.bodyCustomisation : npc.headCustomisation;
                    if (c.remove)
                        slot.reset();
                    else
                        slot = std::make_unique<NpcModelCustomisation>(c.record);
                    npc.ReleaseDisplayState();
                } else if constexpr (std::is_same_v<T, NpcAnimationSetChange>) {
                    npc.animationSetOverride = c.id;
                    // The set held so far was chosen under the previous id, so it must not outlive
                    // the change.
                    npc.animationSet = nullptr;
                } else if constexpr (std::is_same_v<T, NpcFacePointChange>) {
                    npc.facePoint[0] = static_cast<float>(c.x);
                    npc.facePoint[1] = 0;
                    npc.facePoint[2] = static_cast<float>(c.z);
                } else if constexpr (std::is_same_v<T, NpcLevelColourChange>) {
                    npc.levelColour = c.value;
                } else if constexpr (std::is_same_v<T, NpcCombatLevelChange>) {
                    const NpcTypeView* type = npc.Type();
                    // A value of -1 falls back to the type's level, and to -1 when there is no
                    // type. A type change in the same block has been applied by now, so the new
                    // type supplies it.
                    npc.combatLevel = c.value != -1 ? c.value : type ? type->combatLevel : -1;
                } else if constexpr (std::is_same_v<T, TargetBlock>) {
                    npc.SetTarget(c.id, c.kind);
                } else if constexpr (std::is_same_v<T, NpcFlagChange>) {
                    npc.updateFlag = c.value;
                } else if constexpr (std::is_same_v<T, AnimationBlock>) {
                    npc.PlayAnimation(c.ids, c.delay, tick, cycle, true);
                } else if constexpr (std::is_same_v<T, NpcValuePairsChange>) {
                    for (const auto& e : c.entries) {
                        // The NPC holds six pairs; a higher index names none of them.
                        if (e.index < 0 || e.index >= static_cast<int32_t>(npc.valuePairs.size())) {
                            Refusals().Log("NPC update: value pair %d of NPC %d ignored", e.index, npc.index);
                            continue;
                        }
                        // An index sent twice keeps the later pair, and a refused one does not
                        // stop the rest.
                        npc.valuePairs[static_cast<size_t>(e.index)] = {e.first, e.second};
                    }
                } else if constexpr (std::is_same_v<T, NpcNameChange>) {
                    // An empty name gives up the server's name rather than showing a blank. The
                    // flag is cleared first, so RefreshName runs with it already false.
                    if (c.name.empty()) {
                        npc.nameFromServer = false;
                        npc.RefreshName();
                    } else {
                        npc.displayName = c.name;
                        npc.nameFromServer = true;
                    }
                } else if constexpr (std::is_same_v<T, VariablesBlock>) {
                    ApplyVariables(npc, c);
                } else if constexpr (std::is_same_v<T, OverheadTextChange>) {
                    npc.SetOverheadText(c.text, 0, 0, nowMs + overheadMs);
                } else if constexpr (std::is_same_v<T, HitsBlock>) {
                    ApplyHits(npc, c, tick);
                }
            },
            change);
    }
}

}  // namespace kel
