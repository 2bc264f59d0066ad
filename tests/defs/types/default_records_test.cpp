// The item, NPC, scenery, map element and type 1 records of the default game
// data, written by the project's builder, decoded through their lists: every
// record decodes, and the links and variants between them resolve.
#include "gamedata/game_data_source.h"
#include "defs/types/item_definition.h"
#include "defs/types/map_element_definition.h"
#include "defs/types/npc_definition.h"
#include "defs/types/scenery_definition.h"
#include "defs/types/type1_definition.h"
#include "record_fixture.h"

namespace kel {
namespace {

using types_test::RecordFixture;

// Every record of a type by id, from its archive of the default set.
std::map<int32_t, types_test::Bytes> RecordsOf(int32_t type) {
    // Where the type has zero bits, its records all sit in the group numbered like the type, and
    // the file number is the id. Otherwise an id is spread over group and file: the shift binds
    // before the or, so with 8 bits, group 1 and file 1 would give 256 | 1 = 257.
    const DefinitionTypeRecord& record = TypeRecordOf(type);
    const uint32_t archive = static_cast<uint32_t>(TypeFactsOf(type).archive);
    std::map<int32_t, types_test::Bytes> out;
    for (const auto& a : gamedata::DefaultGameData()) {
        if (a.id != archive) continue;
        for (const auto& g : a.groups) {
            // Other groups of the archive hold other data when bits is 0; without this skip their
            // files would land in the map under ids of this type.
            if (record.bits == 0 && g.id != static_cast<uint32_t>(type)) continue;
            for (const auto& [file, bytes] : g.files)
                out[record.bits == 0 ? static_cast<int32_t>(file) : static_cast<int32_t>(g.id << record.bits | file)] =
                    bytes;
        }
    }
    return out;
}

TEST(DefaultRecords, EveryRecordDecodes) {
    for (int32_t type : {1, 6, 9, 10, 36}) {
        const auto records = RecordsOf(type);
        // An empty or nearly empty map would let the loop below pass without decoding anything, so
        // a few records are demanded first.
        ASSERT_GE(records.size(), 3u) << "type " << type;
        RecordFixture f(type, records);
        for (const auto& [id, bytes] : records) {
            // Starting from kFailed means a Get that left the status unwritten could not pass for
            // a good decode.
            LoadStatus status = LoadStatus::kFailed;
            f.list->Get(id, &status);
            EXPECT_EQ(status, LoadStatus::kReady) << "type " << type << " id " << id << ": " << Definition::DecodeError();
        }
    }
}

TEST(DefaultRecords, ItemLinksAndParametersResolve) {
    RecordFixture f(10, RecordsOf(10));
    ItemDefinition* axe = f.Get<ItemDefinition>(1);
    ItemDefinition* noted = f.Get<ItemDefinition>(2);
    ItemDefinition* split = f.Get<ItemDefinition>(256);
    ItemDefinition* discard = f.Get<ItemDefinition>(257);
    ASSERT_TRUE(axe && noted && split && discard);
    EXPECT_EQ(axe->Name(), "Bronze axe");
    ASSERT_TRUE(axe->Params());
    EXPECT_EQ(axe->Params()->Find(1)->AsInt(), 100);
    EXPECT_EQ(noted->Name(), "Bronze axe");
    EXPECT_EQ(noted->modelId, 1300);
    EXPECT_EQ(split->cost, 40) << "160 over a split count of 4";
    // A split count of 0xFFFF counts as -1: 100 over it is -100.
    ItemDefinition* scrap = f.Get<ItemDefinition>(261);
    ASSERT_NE(scrap, nullptr);
    EXPECT_EQ(scrap->cost, -100);
    EXPECT_EQ(scrap->Name(), "Cursed scroll scrap");
    EXPECT_EQ(scrap->stackMode, 1);
    EXPECT_EQ(discard->InventoryOption(4), "Discard");
    // The pointers are compared, not the contents: the discard item holds the very parameter
    // object of the axe.
    EXPECT_EQ(discard->Params().Get(), axe->Params().Get());
}

TEST(DefaultRecords, VariantsResolveThroughTheirVariables) {
    types_test::FakeVariables vars;
    // With variable 5 at 1, NPC 2 resolves to NPC 3.
    vars.varps[5] = 1;
    RecordFixture npcs(9, RecordsOf(9));
    SharedRef<Definition> out;
    bool none = false;
    npcs.Get<NpcDefinition>(2)->ResolveVariant(out, none, &vars);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Id(), 3);
    RecordFixture scenery(6, RecordsOf(6));
    // The same out reference still holds NPC 3 here, so the id 1 below shows that this call
    // replaced it, and that it can resolve with no variables at all.
    EXPECT_EQ(scenery.Get<SceneryDefinition>(3)->ResolveVariant(out, nullptr), LoadStatus::kReady);
    EXPECT_EQ(out->Id(), 1);
    RecordFixture elements(36, RecordsOf(36));
    MapElementDefinition* bank = elements.Get<MapElementDefinition>(0);
    ASSERT_NE(bank, nullptr);
    ASSERT_TRUE(bank->polygon);
    EXPECT_EQ(bank->polygon->triangles.size(), 6u);
    EXPECT_EQ(bank->polygon->maxX, 4);
}

}  // namespace
}  // namespace kel
