// The files of the other smaller definition types from outside. The first
// byte picks the type: 0 requirement, 1 floor, 2 inventory, 3 parameter set,
// 4 cursor, 5 map marker, 6 movement set, 7 body kit, 8 spot effect, 9 chat
// phrase, 10 phrase group, 11 world area, 12 lighting, 13 light pattern,
// 14 environment, 15 actor overlay, 16 actor label; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "defs/types/records/actor_overlay_definitions.h"
#include "defs/types/records/animation_set_definition.h"
#include "defs/types/records/body_kit_definition.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "defs/types/records/lighting_definitions.h"
#include "defs/types/records/requirement_definition.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/records/spot_effect_definition.h"
#include "defs/types/records/world_area_definition.h"

namespace {

template <typename T>
void DecodeAs(kel::ByteBuffer& file, int32_t id, void (*check)(const T&) = nullptr) {
    auto record = std::make_unique<T>(nullptr, id);
    if (record->Decode(file) != kel::LoadStatus::kReady) return;
    record->FinishDecode();
    if (check) check(*record);
}

void CheckRequirement(const kel::RequirementDefinition& r) {
    // Every array holds what its first list opcode sized; reading each entry must stay inside.
    int64_t sum = 0;
    for (const auto& e : r.varThresholds) sum += e.third;
    for (const auto& e : r.varConditions) sum += static_cast<int64_t>(e.text.size());
    for (uint32_t i = 0; i < r.pairs.Size(); ++i) sum += r.pairs[i].first;
    (void)sum;
}

void CheckSet(const kel::AnimationSetDefinition& s) {
    if (s.idleIds.size() != s.idleWeights.size()) __builtin_trap();
    if (s.idleTotalWeight > 0) (void)s.IdleFor(s.idleTotalWeight - 1);
}

void CheckKit(const kel::BodyKitDefinition& k) {
    if (k.recolourFind.size() != k.recolourReplace.size() || k.recolourSlots.size() > 16) __builtin_trap();
}

void CheckPhrase(const kel::ChatPhraseDefinition& p) {
    if (p.dynamicPartKinds.size() != p.partOptions.size()) __builtin_trap();
    (void)p.JoinedText();
}

void CheckLabel(const kel::ActorLabelDefinition& l) {
    if (l.IsVariant()) {
        if (l.variants.size() < 2) __builtin_trap();
        for (int64_t v = -2; v < 300; ++v) (void)l.VariantFor(v);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    kel::ByteBuffer file(size - 1);
    if (size > 1) file.WriteBytes(data + 1, size - 1);
    file.SetPosition(0);
    // The second archive's ids exercise the phrase rebasing.
    const int32_t id = size % 2 ? 0x8001 : 1;
    switch (data[0] % 17) {
        case 0: DecodeAs<kel::RequirementDefinition>(file, id, &CheckRequirement); break;
        case 1: DecodeAs<kel::FloorDefinition>(file, id); break;
        case 2: DecodeAs<kel::InventoryDefinition>(file, id); break;
        case 3: DecodeAs<kel::ParamSetDefinition>(file, id); break;
        case 4: DecodeAs<kel::CursorDefinition>(file, id); break;
        case 5: DecodeAs<kel::MapMarkerDefinition>(file, id); break;
        case 6: DecodeAs<kel::AnimationSetDefinition>(file, id, &CheckSet); break;
        case 7: DecodeAs<kel::BodyKitDefinition>(file, id, &CheckKit); break;
        case 8: DecodeAs<kel::SpotEffectDefinition>(file, id); break;
        case 9: DecodeAs<kel::ChatPhraseDefinition>(file, id, &CheckPhrase); break;
        case 10: DecodeAs<kel::ChatPhraseGroupDefinition>(file, id); break;
        case 11: DecodeAs<kel::WorldAreaDefinition>(file, id); break;
        case 12: DecodeAs<kel::LightingDefinition>(file, id); break;
        case 13: DecodeAs<kel::LightPatternDefinition>(file, id); break;
        case 14: DecodeAs<kel::EnvironmentDefinition>(file, id); break;
        case 15: DecodeAs<kel::ActorOverlayDefinition>(file, id); break;
        default: DecodeAs<kel::ActorLabelDefinition>(file, id, &CheckLabel); break;
    }
    return 0;
}
