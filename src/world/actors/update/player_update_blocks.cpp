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

PlayerUpdateBlock ReadPlayerUpdateBlock(ByteBuffer& packet, const ActorServices* services, bool deferred,
                                        uint32_t cycle) {
    PlayerUpdateBlock block;
    uint32_t mask = packet.ReadU8();
    if (mask & 0x40) mask |= static_cast<uint32_t>(packet.ReadU8()) << 8;
    if (mask & 0x1000) mask |= static_cast<uint32_t>(packet.ReadU8()) << 16;
    block.mask = mask;
    UpdateBlockReader r(packet);
    std::vector<PlayerChange>& out = block.changes;
    using namespace player_codes;
    Use(r, kHeadIcons);
    if (mask & 0x800) {
        std::vector<uint8_t> bytes = ReadBuffer(r);
        // A head-icon buffer too short for its own flags is damaged.
        if (!bytes.empty()) {
            PlayerEntity probe(nullptr, -1, 0);
            DecodeHeadIconBlock(probe, bytes);
            out.emplace_back(PlayerHeadIconsChange{std::move(bytes)});
        }
    }
    Use(r, kTarget);
    if (mask & 0x1) out.emplace_back(ReadTargetBlock(r));
    Use(r, kTint);
    if (mask & 0x800000) out.emplace_back(ReadTintBlock(r));
    Use(r, kAppearance);
    if (mask & 0x4) {
        PlayerAppearanceChange a{ReadBuffer(r), nullptr};
        a.appearance = std::make_shared<PlayerAppearance>(a.bytes, deferred, cycle);
        a.appearance->Decode(services);
        out.emplace_back(std::move(a));
    }
    Use(r, kHits);
    if (mask & 0x20) out.emplace_back(ReadHitsBlock(r));
    Use(r, kOverheadText);
    if (mask & 0x200) out.emplace_back(PlayerTextChange{r.ReadString(), false, 0});
    Use(r, kAnimation);
    if (mask & 0x80) out.emplace_back(ReadAnimationBlock(r));
    Use(r, kChat);
    if (mask & 0x200000) {
        std::string text = r.ReadString();
        const int32_t flags = r.ReadCodedU8();
        out.emplace_back(PlayerTextChange{std::move(text), true, flags});
    }
    Use(r, kSpotEffect0);
    if (mask & 0x2) out.emplace_back(ReadSpotEffectBlock(r, 0));
    Use(r, kSpotEffect1);
    if (mask & 0x100) out.emplace_back(ReadSpotEffectBlock(r, 1));
    Use(r, kForcedMove);
    if (mask & 0x8) out.emplace_back(ReadForcedMoveBlock(r));
    Use(r, kFacing);
    if (mask & 0x10) out.emplace_back(PlayerFacingChange{DirectionOfWire(r.ReadCodedU16())});
    Use(r, kFlag);
    if (mask & 0x10000) out.emplace_back(PlayerStatusFlagChange{ReadFlagBlock(r)});
    Use(r, kVariablesReplace);
    if (mask & 0x20000) out.emplace_back(ReadVariablesBlock(r, true));
    Use(r, kSpotEffect2);
    if (mask & 0x2000) out.emplace_back(ReadSpotEffectBlock(r, 2));
    Use(r, kSkipWordsBlock);
    if (mask & 0x80000) SkipWordsBlock(r);
    Use(r, kSpotEffect4);
    if (mask & 0x100000) out.emplace_back(ReadSpotEffectBlock(r, 4));
    Use(r, kSpotEffect3);
    if (mask & 0x400000) out.emplace_back(ReadSpotEffectBlock(r, 3));
    Use(r, kVariablesUpdate);
    if (mask & 0x40000) out.emplace_back(ReadVariablesBlock(r, false));
    Use(r, kStatusValue);
    if (mask & 0x400) out.emplace_back(PlayerStatusValueChange{r.ReadCodedU8()});
    Use(r, kSkipWordBlock);
    if (mask & 0x8000) SkipWordBlock(r);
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
