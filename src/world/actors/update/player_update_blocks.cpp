// Reading and applying a player's update block.
#include "world/actors/update/player_update_blocks.h"

#include "world/actors/update/update_code_tables.h"

namespace kel {

namespace {

template <size_t N>
void Use(UpdateBlockReader& r, const uint8_t (&codes)[N]) {
    r.SetCodes(codes, static_cast<uint8_t>(N));
}

std::vector<uint8_t> ReadBuffer(UpdateBlockReader& r) {
    const uint32_t length = r.ReadCodedU8();
    std::vector<uint8_t> bytes(length);
    r.ReadCodedBytes(bytes.data(), length);
    return bytes;
}

// The fields that carry buffers, strings or lists are read out of line: the
// flattened reader below stays small for the fixed-size fields most blocks hold.
[[gnu::noinline]] void ReadHeadIcons(ByteBuffer& packet, PlayerChanges& out) {
    UpdateBlockReader r(packet);
    Use(r, player_codes::kHeadIcons);
    std::vector<uint8_t> bytes = ReadBuffer(r);
    // A head-icon buffer too short for its own flags is damaged.
    if (!bytes.empty()) {
        PlayerEntity probe(nullptr, -1, 0);
        DecodeHeadIconBlock(probe, bytes);
        out.EmplaceBack(PlayerHeadIconsChange{std::move(bytes)});
    }
}

[[gnu::noinline]] void ReadAppearance(ByteBuffer& packet, PlayerChanges& out, const ActorServices* services,
                                      bool deferred, uint32_t cycle) {
    UpdateBlockReader r(packet);
    Use(r, player_codes::kAppearance);
    PlayerAppearanceChange a{ReadBuffer(r), nullptr};
    a.appearance = std::make_shared<PlayerAppearance>(a.bytes, deferred, cycle);
    a.appearance->Decode(services);
    out.EmplaceBack(std::move(a));
}

[[gnu::noinline]] void ReadHits(ByteBuffer& packet, PlayerChanges& out) {
    UpdateBlockReader r(packet);
    Use(r, player_codes::kHits);
    out.EmplaceBack(ReadHitsBlock(r));
}

[[gnu::noinline]] void ReadOverheadText(ByteBuffer& packet, PlayerChanges& out) {
    UpdateBlockReader r(packet);
    Use(r, player_codes::kOverheadText);
    out.EmplaceBack(PlayerTextChange{r.ReadString(), false, 0});
}

[[gnu::noinline]] void ReadChat(ByteBuffer& packet, PlayerChanges& out) {
    UpdateBlockReader r(packet);
    Use(r, player_codes::kChat);
    std::string text = r.ReadString();
    const int32_t flags = r.ReadCodedU8();
    out.EmplaceBack(PlayerTextChange{std::move(text), true, flags});
}

[[gnu::noinline]] void ReadVariables(ByteBuffer& packet, PlayerChanges& out, bool replaceAll) {
    UpdateBlockReader r(packet);
    if (replaceAll)
        Use(r, player_codes::kVariablesReplace);
    else
        Use(r, player_codes::kVariablesUpdate);
    out.EmplaceBack(ReadVariablesBlock(r, replaceAll));
}

}  // namespace

PlayerUpdateBlock ReadPlayerUpdateBlock(ByteBuffer& packet, const ActorServices* services, bool deferred,
                                        uint32_t cycle) {
    PlayerUpdateBlock block;
    ReadPlayerUpdateBlock(packet, services, deferred, cycle, block);
    return block;
}

[[gnu::flatten]] void ReadPlayerUpdateBlock(ByteBuffer& packet, const ActorServices* services, bool deferred,
                                            uint32_t cycle, PlayerUpdateBlock& block) {
    block.changes.Clear();
    block.mask = 0;
    uint32_t mask = packet.ReadU8();
    if (mask & 0x40) mask |= static_cast<uint32_t>(packet.ReadU8()) << 8;
    if (mask & 0x1000) mask |= static_cast<uint32_t>(packet.ReadU8()) << 16;
    block.mask = mask;
    PlayerChanges& out = block.changes;
    using namespace player_codes;
    // Each bit's table is taken only when its field is there: a block names
    // few of the twenty-one, so they are tested in three runs of seven, a
    // run passed over at once when the mask names none of its fields. Each
    // field starts its own table, so each gets a reader of its own: the ones
    // read inline then stay in registers.
    if (mask & 0x800AA5) {
        if (mask & 0x800) ReadHeadIcons(packet, out);
        if (mask & 0x1) {
            UpdateBlockReader r(packet);
            Use(r, kTarget);
            out.EmplaceBack(ReadTargetBlock(r));
        }
        if (mask & 0x800000) {
            UpdateBlockReader r(packet);
            Use(r, kTint);
            out.EmplaceBack(ReadTintBlock(r));
        }
        if (mask & 0x4) ReadAppearance(packet, out, services, deferred, cycle);
        if (mask & 0x20) ReadHits(packet, out);
        if (mask & 0x200) ReadOverheadText(packet, out);
        if (mask & 0x80) {
            UpdateBlockReader r(packet);
            Use(r, kAnimation);
            out.EmplaceBack(ReadAnimationBlock(r));
        }
    }
    if (mask & 0x23011A) {
        if (mask & 0x200000) ReadChat(packet, out);
        if (mask & 0x2) {
            UpdateBlockReader r(packet);
            Use(r, kSpotEffect0);
            out.EmplaceBack(ReadSpotEffectBlock(r, 0));
        }
        if (mask & 0x100) {
            UpdateBlockReader r(packet);
            Use(r, kSpotEffect1);
            out.EmplaceBack(ReadSpotEffectBlock(r, 1));
        }
        if (mask & 0x8) {
            UpdateBlockReader r(packet);
            Use(r, kForcedMove);
            out.EmplaceBack(ReadForcedMoveBlock(r));
        }
        if (mask & 0x10) {
            UpdateBlockReader r(packet);
            Use(r, kFacing);
            out.EmplaceBack(PlayerFacingChange{DirectionOfWire(r.ReadCodedU16())});
        }
        if (mask & 0x10000) {
            UpdateBlockReader r(packet);
            Use(r, kFlag);
            out.EmplaceBack(PlayerStatusFlagChange{ReadFlagBlock(r)});
        }
        if (mask & 0x20000) ReadVariables(packet, out, true);
    }
    if (mask & 0x5CA400) {
        if (mask & 0x2000) {
            UpdateBlockReader r(packet);
            Use(r, kSpotEffect2);
            out.EmplaceBack(ReadSpotEffectBlock(r, 2));
        }
        if (mask & 0x80000) {
            UpdateBlockReader r(packet);
            Use(r, kSkipWordsBlock);
            SkipWordsBlock(r);
        }
        if (mask & 0x100000) {
            UpdateBlockReader r(packet);
            Use(r, kSpotEffect4);
            out.EmplaceBack(ReadSpotEffectBlock(r, 4));
        }
        if (mask & 0x400000) {
            UpdateBlockReader r(packet);
            Use(r, kSpotEffect3);
            out.EmplaceBack(ReadSpotEffectBlock(r, 3));
        }
        if (mask & 0x40000) ReadVariables(packet, out, false);
        if (mask & 0x400) {
            UpdateBlockReader r(packet);
            Use(r, kStatusValue);
            out.EmplaceBack(PlayerStatusValueChange{r.ReadCodedU8()});
        }
        if (mask & 0x8000) {
            UpdateBlockReader r(packet);
            Use(r, kSkipWordBlock);
            SkipWordBlock(r);
        }
    }
}

void ApplyPlayerUpdateBlock(PlayerEntity& p, const PlayerUpdateBlock& block, const PlayerBlockContext& c) {
    for (const PlayerChange& change : block.changes) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, PlayerHeadIconsChange>) {
                    DecodeHeadIconBlock(p, v.bytes);
                } else if constexpr (std::is_same_v<T, TargetBlock>) {
                    p.SetTarget(v.id, v.kind);
                } else if constexpr (std::is_same_v<T, TintBlock>) {
                    ApplyTint(p, v, c.tick);
                } else if constexpr (std::is_same_v<T, PlayerAppearanceChange>) {
                    v.appearance->ApplyTo(p, c.services);
                    // A deferred look is applied once more when its cycle is settled.
                    if (v.appearance->ticket.number != -1) p.pendingAppearance = v.appearance;
                } else if constexpr (std::is_same_v<T, HitsBlock>) {
                    ApplyHits(p, v, c.tick);
                } else if constexpr (std::is_same_v<T, PlayerTextChange>) {
                    const bool line = v.chatAlways ? (v.flags & 1) != 0 : c.isLocal;
                    if (line && c.chat)
                        c.chat->push_back({v.chatAlways ? v.flags : 0, p.GetDisplayName(), p.playerName,
                                           p.displayName, v.text});
                    p.SetOverheadText(v.text, 0, 0, c.nowMs + c.overheadMs);
                } else if constexpr (std::is_same_v<T, AnimationBlock>) {
                    p.PlayAnimation(v.ids, v.delay, c.tick, c.cycle, false);
                } else if constexpr (std::is_same_v<T, SpotEffectBlock>) {
                    ApplySpotEffect(p, v, c.tick, c.cycle);
                } else if constexpr (std::is_same_v<T, ForcedMoveBlock>) {
                    ApplyForcedMove(p, v, c.tick);
                } else if constexpr (std::is_same_v<T, PlayerFacingChange>) {
                    p.faceAnglePending = v.angle;
                } else if constexpr (std::is_same_v<T, PlayerStatusFlagChange>) {
                    p.statusFlag = v.value;
                } else if constexpr (std::is_same_v<T, VariablesBlock>) {
                    ApplyVariables(p, v);
                } else if constexpr (std::is_same_v<T, PlayerStatusValueChange>) {
                    p.statusValue = v.value;
                }
            },
            change);
    }
}

}  // namespace kel
