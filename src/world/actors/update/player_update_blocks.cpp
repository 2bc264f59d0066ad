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

// The fields that carry buffers, strings or lists, read out of line.
constexpr uint32_t kVariableSizeFields = 0x800 | 0x4 | 0x20 | 0x200 | 0x200000 | 0x20000 | 0x40000;

// Where a block's fields go while it is read. A block with variable-size
// fields is emptied first and appended to.
struct AppendChanges {
    PlayerChanges& out;
    template <typename T>
    void Put(T&& change) {
        out.EmplaceBack(std::forward<T>(change));
    }
};

// A block of fixed-size fields only is written over the changes the kept
// block holds from its last read: a change of the same kind is assigned in
// place, so blocks like the ones before destroy and build nothing. Finish
// drops what is left over.
struct OverwriteChanges {
    PlayerChanges& out;
    PlayerChange* next = out.begin();
    template <typename T>
    void Put(T&& change) {
        if (next != out.end()) {
            if (std::decay_t<T>* same = std::get_if<std::decay_t<T>>(next))
                *same = std::forward<T>(change);
            else
                *next = std::forward<T>(change);
        } else {
            out.EmplaceBack(std::forward<T>(change));
            next = out.end() - 1;
        }
        ++next;
    }
    void Finish() {
        while (out.end() != next) out.PopBack();
    }
};

// Each bit's table is taken only when its field is there: a block names few
// of the twenty-one, so they are tested in three runs of seven, a run passed
// over at once when the mask names none of its fields. One reader serves the
// whole block, from the mask on, so its position stays in a register; the
// fields read out of line read the packet with a reader of their own, and
// this one takes the position back after them. Without kVariableSize the
// mask names none of kVariableSizeFields and their tests fall away.
template <bool kVariableSize, typename Sink>
[[gnu::always_inline]] inline void ReadFields(UpdateBlockReader& r, ByteBuffer& packet, uint32_t mask, Sink& sink,
                                              const ActorServices* services, bool deferred, uint32_t cycle) {
    using namespace player_codes;
    [[maybe_unused]] PlayerChanges& out = sink.out;
    if (mask & 0x800AA5) {
        if (kVariableSize && (mask & 0x800)) {
            ReadHeadIcons(packet, out);
            r.Resync();
        }
        if (mask & 0x1) {
            Use(r, kTarget);
            sink.Put(ReadTargetBlock(r));
        }
        if (mask & 0x800000) {
            Use(r, kTint);
            sink.Put(ReadTintBlock(r));
        }
        if (kVariableSize && (mask & 0x4)) {
            ReadAppearance(packet, out, services, deferred, cycle);
            r.Resync();
        }
        if (kVariableSize && (mask & 0x20)) {
            ReadHits(packet, out);
            r.Resync();
        }
        if (kVariableSize && (mask & 0x200)) {
            ReadOverheadText(packet, out);
            r.Resync();
        }
        if (mask & 0x80) {
            Use(r, kAnimation);
            sink.Put(ReadAnimationBlock(r));
        }
    }
    if (mask & 0x23011A) {
        if (kVariableSize && (mask & 0x200000)) {
            ReadChat(packet, out);
            r.Resync();
        }
        if (mask & 0x2) {
            Use(r, kSpotEffect0);
            sink.Put(ReadSpotEffectBlock(r, 0));
        }
        if (mask & 0x100) {
            Use(r, kSpotEffect1);
            sink.Put(ReadSpotEffectBlock(r, 1));
        }
        if (mask & 0x8) {
            Use(r, kForcedMove);
            sink.Put(ReadForcedMoveBlock(r));
        }
        if (mask & 0x10) {
            Use(r, kFacing);
            sink.Put(PlayerFacingChange{DirectionOfWire(r.ReadCodedU16())});
        }
        if (mask & 0x10000) {
            Use(r, kFlag);
            sink.Put(PlayerStatusFlagChange{ReadFlagBlock(r)});
        }
        if (kVariableSize && (mask & 0x20000)) {
            ReadVariables(packet, out, true);
            r.Resync();
        }
    }
    if (mask & 0x5CA400) {
        if (mask & 0x2000) {
            Use(r, kSpotEffect2);
            sink.Put(ReadSpotEffectBlock(r, 2));
        }
        if (mask & 0x80000) {
            Use(r, kSkipWordsBlock);
            SkipWordsBlock(r);
        }
        if (mask & 0x100000) {
            Use(r, kSpotEffect4);
            sink.Put(ReadSpotEffectBlock(r, 4));
        }
        if (mask & 0x400000) {
            Use(r, kSpotEffect3);
            sink.Put(ReadSpotEffectBlock(r, 3));
        }
        if (kVariableSize && (mask & 0x40000)) {
            ReadVariables(packet, out, false);
            r.Resync();
        }
        if (mask & 0x400) {
            Use(r, kStatusValue);
            sink.Put(PlayerStatusValueChange{r.ReadCodedU8()});
        }
        if (mask & 0x8000) {
            Use(r, kSkipWordBlock);
            SkipWordBlock(r);
        }
    }
}

// Blocks with variable-size fields, read out of the way of the others; the
// packet stands behind the mask.
[[gnu::noinline, gnu::flatten]] void ReadVariableSizeBlock(ByteBuffer& packet, uint32_t mask,
                                                            const ActorServices* services, bool deferred,
                                                            uint32_t cycle, PlayerUpdateBlock& block) {
    UpdateBlockReader r(packet);
    block.changes.Clear();
    AppendChanges sink{block.changes};
    ReadFields<true>(r, packet, mask, sink, services, deferred, cycle);
}

template <bool kPrefixed>
[[gnu::flatten]] void ReadBlock(ByteBuffer& packet, const ActorServices* services, bool deferred, uint32_t cycle,
                                PlayerUpdateBlock& block) {
    UpdateBlockReader r(packet);
    try {
        if (kPrefixed) r.Skip(2, "player update: block prefix past the end of the packet");
        uint32_t mask = r.ReadU8();
        if (mask & 0x40) mask |= static_cast<uint32_t>(r.ReadU8()) << 8;
        if (mask & 0x1000) mask |= static_cast<uint32_t>(r.ReadU8()) << 16;
        block.mask = mask;
        if (mask & kVariableSizeFields) {
            ReadVariableSizeBlock(packet, mask, services, deferred, cycle, block);
            return;
        }
        OverwriteChanges sink{block.changes};
        ReadFields<false>(r, packet, mask, sink, services, deferred, cycle);
        sink.Finish();
    } catch (...) {
        // A block cut short keeps none of its fields, nor the last block's.
        block.changes.Clear();
        throw;
    }
}

}  // namespace

PlayerUpdateBlock ReadPlayerUpdateBlock(ByteBuffer& packet, const ActorServices* services, bool deferred,
                                        uint32_t cycle) {
    PlayerUpdateBlock block;
    ReadPlayerUpdateBlock(packet, services, deferred, cycle, block);
    return block;
}

void ReadPlayerUpdateBlock(ByteBuffer& packet, const ActorServices* services, bool deferred, uint32_t cycle,
                           PlayerUpdateBlock& block) {
    ReadBlock<false>(packet, services, deferred, cycle, block);
}

void ReadPrefixedPlayerUpdateBlock(ByteBuffer& packet, const ActorServices* services, bool deferred,
                                   uint32_t cycle, PlayerUpdateBlock& block) {
    ReadBlock<true>(packet, services, deferred, cycle, block);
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
