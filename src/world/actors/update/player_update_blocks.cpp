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

}  // namespace

// Flattened, as a full update reads one block for every player.
[[gnu::flatten]] PlayerUpdateBlock ReadPlayerUpdateBlock(ByteBuffer& packet, const ActorServices* services,
                                                          bool deferred, uint32_t cycle) {
    PlayerUpdateBlock block;
    uint32_t mask = packet.ReadU8();
    if (mask & 0x40) mask |= static_cast<uint32_t>(packet.ReadU8()) << 8;
    if (mask & 0x1000) mask |= static_cast<uint32_t>(packet.ReadU8()) << 16;
    block.mask = mask;
    UpdateBlockReader r(packet);
    PlayerChanges& out = block.changes;
    using namespace player_codes;
    // Each bit's table is taken only when its field is there: a block names
    // few of the twenty-one, so they are tested in three runs of seven, a
    // run passed over at once when the mask names none of its fields.
    if (mask & 0x800AA5) {
        if (mask & 0x800) {
            Use(r, kHeadIcons);
            std::vector<uint8_t> bytes = ReadBuffer(r);
            // A head-icon buffer too short for its own flags is damaged.
            if (!bytes.empty()) {
                PlayerEntity probe(nullptr, -1, 0);
                DecodeHeadIconBlock(probe, bytes);
                out.EmplaceBack(PlayerHeadIconsChange{std::move(bytes)});
            }
        }
        if (mask & 0x1) {
            Use(r, kTarget);
            out.EmplaceBack(ReadTargetBlock(r));
        }
        if (mask & 0x800000) {
            Use(r, kTint);
            out.EmplaceBack(ReadTintBlock(r));
        }
        if (mask & 0x4) {
            Use(r, kAppearance);
            PlayerAppearanceChange a{ReadBuffer(r), nullptr};
            a.appearance = std::make_shared<PlayerAppearance>(a.bytes, deferred, cycle);
            a.appearance->Decode(services);
            out.EmplaceBack(std::move(a));
        }
        if (mask & 0x20) {
            Use(r, kHits);
            out.EmplaceBack(ReadHitsBlock(r));
        }
        if (mask & 0x200) {
            Use(r, kOverheadText);
            out.EmplaceBack(PlayerTextChange{r.ReadString(), false, 0});
        }
        if (mask & 0x80) {
            Use(r, kAnimation);
            out.EmplaceBack(ReadAnimationBlock(r));
        }
    }
    if (mask & 0x23011A) {
        if (mask & 0x200000) {
            Use(r, kChat);
            std::string text = r.ReadString();
            const int32_t flags = r.ReadCodedU8();
            out.EmplaceBack(PlayerTextChange{std::move(text), true, flags});
        }
        if (mask & 0x2) {
            Use(r, kSpotEffect0);
            out.EmplaceBack(ReadSpotEffectBlock(r, 0));
        }
        if (mask & 0x100) {
            Use(r, kSpotEffect1);
            out.EmplaceBack(ReadSpotEffectBlock(r, 1));
        }
        if (mask & 0x8) {
            Use(r, kForcedMove);
            out.EmplaceBack(ReadForcedMoveBlock(r));
        }
        if (mask & 0x10) {
            Use(r, kFacing);
            out.EmplaceBack(PlayerFacingChange{DirectionOfWire(r.ReadCodedU16())});
        }
        if (mask & 0x10000) {
            Use(r, kFlag);
            out.EmplaceBack(PlayerStatusFlagChange{ReadFlagBlock(r)});
        }
        if (mask & 0x20000) {
            Use(r, kVariablesReplace);
            out.EmplaceBack(ReadVariablesBlock(r, true));
        }
    }
    if (mask & 0x5CA400) {
        if (mask & 0x2000) {
            Use(r, kSpotEffect2);
            out.EmplaceBack(ReadSpotEffectBlock(r, 2));
        }
        if (mask & 0x80000) {
            Use(r, kSkipWordsBlock);
            SkipWordsBlock(r);
        }
        if (mask & 0x100000) {
            Use(r, kSpotEffect4);
            out.EmplaceBack(ReadSpotEffectBlock(r, 4));
        }
        if (mask & 0x400000) {
            Use(r, kSpotEffect3);
            out.EmplaceBack(ReadSpotEffectBlock(r, 3));
        }
        if (mask & 0x40000) {
            Use(r, kVariablesUpdate);
            out.EmplaceBack(ReadVariablesBlock(r, false));
        }
        if (mask & 0x400) {
            Use(r, kStatusValue);
            out.EmplaceBack(PlayerStatusValueChange{r.ReadCodedU8()});
        }
        if (mask & 0x8000) {
            Use(r, kSkipWordBlock);
            SkipWordBlock(r);
        }
    }
    return block;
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
