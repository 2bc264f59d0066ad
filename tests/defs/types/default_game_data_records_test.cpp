// Every record of these types in the default game data, as the builder
// writes it, decodes to the end of its file.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "defs/types/records/actor_overlay_definitions.h"
#include "defs/types/records/animation_set_definition.h"
#include "defs/types/records/body_kit_definition.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "defs/types/records/db_definitions.h"
#include "defs/types/records/enum_definition.h"
#include "defs/types/records/lighting_definitions.h"
#include "defs/types/records/requirement_definition.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/records/spot_effect_definition.h"
#include "defs/types/records/world_area_definition.h"
#include "gamedata/game_data_source.h"
#include "record_test_support.h"

namespace kel {
namespace {

using Decode = std::function<LoadStatus(ByteBuffer&)>;

// Wraps one record type in a function of one shape, so the table below can hold decoders for many
// types. Each call makes a new record on the stack with id 1, decodes into it and drops it, so no
// state passes from file to file. FinishDecode is not called: this tests the reading alone.
template <typename T>
Decode Of() {
    return [](ByteBuffer& in) {
        T record(nullptr, 1);
        return record.Decode(in);
    };
}

using DefaultRecordsTest = record_test::CatalogueTest;

TEST_F(DefaultRecordsTest, EveryRecordDecodes) {
    // (archive, group) -> decoder; -1 for every group of the archive.
    const std::map<std::pair<uint32_t, int64_t>, Decode> decoders = {
        {{2, 3}, Of<BodyKitDefinition>()},       {{2, 4}, Of<FloorDefinition>()},
        {{2, 5}, Of<InventoryDefinition>()},     {{2, 29}, Of<EnvironmentDefinition>()},
        {{2, 31}, Of<LightPatternDefinition>()}, {{2, 32}, Of<AnimationSetDefinition>()},
        {{2, 33}, Of<CursorDefinition>()},       {{2, 34}, Of<MapMarkerDefinition>()},
        {{2, 35}, Of<RequirementDefinition>()},  {{2, 40}, Of<DbTableDefinition>()},
        {{2, 41}, Of<DbRowDefinition>()},        {{2, 46}, Of<ActorLabelDefinition>()},
        {{2, 72}, Of<ActorOverlayDefinition>()}, {{2, 76}, Of<LightingDefinition>()},
        {{2, 77}, Of<SequenceMaskDefinition>()}, {{2, 83}, Of<WorldAreaDefinition>()},
        {{17, -1}, Of<EnumDefinition>()},        {{20, -1}, Of<SequenceDefinition>()},
        {{21, -1}, Of<SpotEffectDefinition>()},  {{22, -1}, Of<ParamSetDefinition>()},
        {{24, 0}, Of<ChatPhraseGroupDefinition>()}, {{24, 1}, Of<ChatPhraseDefinition>()},
        {{25, 0}, Of<ChatPhraseGroupDefinition>()}, {{25, 1}, Of<ChatPhraseDefinition>()},
    };
    // Counts the files that really went through a decoder, for the check at the end.
    size_t decoded = 0;
    for (const auto& archive : gamedata::DefaultGameData())
        for (const auto& group : archive.groups) {
            // An exact (archive, group) entry wins, and -1 is tried after it. Archive 17 has just
            // the -1 entry, so any of its groups is an enum. Archive 24 names groups 0 and 1 and
            // has no -1, so another group there would be skipped.
            auto it = decoders.find({archive.id, group.id});
            if (it == decoders.end()) it = decoders.find({archive.id, -1});
            if (it == decoders.end()) continue;
            for (const auto& [fileId, bytes] : group.files) {
                ByteBuffer in = record_test::BufferOf(bytes);
                // Not fatal, so one bad record does not hide the ones after it. DecodeError is
                // static and can still be read for the message although the record is gone.
                EXPECT_EQ(it->second(in), LoadStatus::kReady)
                    << "archive " << archive.id << " group " << group.id << " file " << fileId << ": "
                    << Definition::DecodeError();
                // kReady alone does not show that the whole file was read. A decoder that took a
                // closing 0 too early, after reading an operand too short, would leave bytes over
                // and fail here.
                EXPECT_EQ(in.Position(), bytes.size());
                ++decoded;
            }
        }
    // Without a lower limit the test would pass with nothing checked, for instance if the group
    // numbers of the data and the table no longer matched and every lookup missed. The limit is a
    // minimum, so adding records does not break it.
    EXPECT_GE(decoded, 60u);
}

}  // namespace
}  // namespace kel
