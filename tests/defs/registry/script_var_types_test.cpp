// The catalogue of script variable types and the variable domains, as the
// registry's constructor builds them and its destructor takes them away.
#include <gtest/gtest.h>

#include "defs/registry/definition_registry.h"
#include "defs/registry/sorted_id_map.h"
#include "defs/registry/values/script_var_type.h"
#include "defs/registry/values/var_domain.h"

namespace kel {
namespace {

TEST(ScriptVarTypes, TheCatalogueFindsByIdAndByCharacter) {
    // The catalogue is reached through static lookups but filled by this constructor, so the local
    // must stay alive for the whole test even though nothing reads it.
    DefinitionRegistry registry;
    EXPECT_EQ(ScriptVarType::CatalogueSize(), 98u);
    struct Case {
        int32_t id;
        uint8_t legacyChar;
        int32_t kind;
    };
    for (const Case& c : {Case{0, 105, 0}, Case{1, 49, 0}, Case{36, 115, 2}, Case{50, 142, 3}, Case{49, 140, 1},
                          Case{110, 207, 1}, Case{126, 63, 0}}) {
        const ScriptVarType* byId = ScriptVarType::FindById(c.id);
        ASSERT_NE(byId, nullptr) << "id " << c.id;
        // Addresses are compared, not contents: the id and the character must lead to one shared
        // object.
        EXPECT_EQ(byId, ScriptVarType::FindByChar(c.legacyChar)) << "id " << c.id;
        EXPECT_EQ(byId->baseType->KindNumber(), c.kind) << "id " << c.id;
    }
    // Ids have gaps: 1 and 3 are registered and 2 is not, so an id cannot serve as an index and
    // callers must handle null.
    EXPECT_EQ(ScriptVarType::FindById(2), nullptr);
    EXPECT_EQ(ScriptVarType::FindByChar(0), nullptr);
    EXPECT_EQ(ScriptVarType::FindById(110)->defaultValue.AsLong(), 0);
    EXPECT_EQ(ScriptVarType::FindById(49)->defaultValue.AsLong(), -1);
    EXPECT_EQ(ScriptVarType::FindById(0)->defaultValue.AsInt(), 0);
    EXPECT_EQ(ScriptVarType::FindById(3)->defaultValue.AsInt(), -1);
    const AnyValuePosition p = ScriptVarType::FindById(50)->defaultValue.AsPosition();
    EXPECT_EQ(p.level, -1);
    EXPECT_EQ(p.x, 0.0f);
}

TEST(ScriptVarTypes, ARegistryMadeAgainRegistersItsOwnCatalogueAndDomains) {
    const ScriptVarType* first = nullptr;
    {
        DefinitionRegistry registry;
        first = ScriptVarType::FindById(36);
        ASSERT_NE(VarDomain::ByIndex(9), nullptr);
        EXPECT_EQ(VarDomain::ByIndex(9)->typeRecord->id, 80);
        EXPECT_FALSE(VarDomain::ByIndex(1)->flagA);
        EXPECT_FALSE(VarDomain::ByIndex(7)->flagB);
        EXPECT_TRUE(VarDomain::ByIndex(0)->hasDefault);
        EXPECT_FALSE(VarDomain::ByIndex(5)->hasDefault);
        EXPECT_EQ(VarDomain::ByIndex(3), nullptr);
    }
    // The closing brace above destroyed the first registry, and the static lookups now find
    // nothing. Pointers taken from the catalogue must therefore not be used beyond the registry's
    // life.
    EXPECT_EQ(ScriptVarType::FindById(36), nullptr);
    EXPECT_EQ(VarDomain::ByIndex(0), nullptr);
    DefinitionRegistry again;
    ASSERT_NE(ScriptVarType::FindById(36), nullptr);
    (void)first;
    // A domain that is not one of the seven answers the empty handle even when Ready.
    again.state = DefinitionRegistry::kReady;
    // Setting kReady by hand rules out the state as the reason for the empty answer; only the
    // unregistered domain is left.
    VarDomain stranger(3, &TypeRecordOf(60), true, true, false);
    EXPECT_EQ(again.GetVarDefinition(&stranger, 1), &SharedRef<Definition>::Empty);
}

TEST(SortedIdMap, FindOrInsertKeepsIdsAscendingWithoutDuplicates) {
    SortedIdMap<int> map;
    // A new entry's value has to start at 0 for += to count: 5 and 1 come twice and end at 2, 9
    // and 3 come once.
    for (int32_t id : {5, 1, 9, 5, 3, 1}) map.FindOrInsert(id) += 1;
    ASSERT_EQ(map.Size(), 4u);
    const int32_t ids[] = {1, 3, 5, 9};
    const int counts[] = {2, 1, 2, 1};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map.Entries()[i].id, ids[i]);
        EXPECT_EQ(map.Entries()[i].value, counts[i]);
    }
    // 4 lies between the stored 3 and 5, so returning the nearest entry instead of null would show
    // here.
    EXPECT_EQ(map.Find(4), nullptr);
}

TEST(DefinitionTypeTable, RecordsKindsAndTheIdSplit) {
    EXPECT_EQ(TypeRecordOf(0).id, -1);
    EXPECT_EQ(TypeRecordOf(14).bits, 0);
    EXPECT_EQ(TypeRecordOf(2).id, 2) << "known, never loaded";
    EXPECT_EQ(TypeFactsOf(2).archive, -1);
    const BackendKindTable kinds = DefaultBackendKinds();
    EXPECT_EQ(kinds[10], 2);
    EXPECT_EQ(kinds[34], 1);
    EXPECT_EQ(kinds[83], 3);
    struct Split {
        int32_t type, id;
        uint32_t group, file;
    };
    // The low bits of an id pick the file and the rest pick the group. Type 9 uses 7 bits: 300 = 2
    // * 128 + 44. Type 26 uses 5, so 31 is the last file of group 0 and 32 opens group 1. Type 11
    // is not split: its group stays 11 and the whole id is the file.
    for (const Split& s : {Split{9, 300, 2, 44}, Split{26, 31, 0, 31}, Split{26, 32, 1, 0}, Split{11, 5000, 11, 5000},
                           Split{10, 0x1234, 0x12, 0x34}}) {
        EXPECT_EQ(GroupOfId(TypeRecordOf(s.type), s.id), s.group) << "type " << s.type << " id " << s.id;
        EXPECT_EQ(FileOfId(TypeRecordOf(s.type), s.id), s.file) << "type " << s.type << " id " << s.id;
    }
    EXPECT_EQ(PhraseArchiveOf(32767), 24);
    // 32768 is where phrases move to the next archive, and file numbering restarts at 0 there.
    EXPECT_EQ(PhraseArchiveOf(32768), 25);
    EXPECT_EQ(PhraseFileOf(32768), 0u);
}

}  // namespace
}  // namespace kel
