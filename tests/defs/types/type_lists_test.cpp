// The definition types' lists as the registry gets them from the factory:
// the back-end of each kind, the list extras, the two-archive types and the
// whole-type list's key index, against an update client answering from a table.
#include <gtest/gtest.h>

#include "../registry/fake_definition_source.h"
#include "core/memory/shared_block.h"
#include "defs/registry/backends/array_backend.h"
#include "defs/registry/backends/lru_backend.h"
#include "defs/registry/backends/paged_backend.h"
#include "defs/types/definition_type_factory.h"
#include "defs/types/type_lists.h"
#include "stand_in_model.h"

namespace kel {
namespace {

using types_test::StandInModel;

using registry_test::FakeDefinitionSource;

struct Fixture {
    Fixture() {
        in.source = &source;
        in.language = &language;
        source.SetAllIndexes();
    }
    std::unique_ptr<DefinitionTypeList> Make(int32_t type, int32_t kind = -1) {
        return factory.Create(type, kind < 0 ? DefaultBackendKinds()[type] : kind, in);
    }
    uint32_t language = 0;
    FakeDefinitionSource source;
    TypeListInputs in;
    DefinitionTypeFactory factory;
};

TEST(DefinitionTypeFactory, EachKindGetsItsBackend) {
    Fixture f;
    EXPECT_NE(dynamic_cast<LruBackend<MapMarkerDefinition>*>(f.Make(34)->Backend()), nullptr);
    EXPECT_NE(dynamic_cast<ArrayBackend<WorldAreaDefinition>*>(f.Make(83)->Backend()), nullptr);
    EXPECT_NE(dynamic_cast<PagedBackend<ParamDefinition>*>(f.Make(11)->Backend()), nullptr);
    EXPECT_NE(dynamic_cast<LruBackend<WorldAreaDefinition>*>(f.Make(83, kBackendLru)->Backend()), nullptr);
    EXPECT_EQ(f.Make(11, kBackendNone), nullptr);
    EXPECT_EQ(f.Make(2), nullptr) << "a known type the client never loads";
    for (int32_t t : {60, 61, 62, 65, 66, 67, 80}) {
        auto list = f.Make(t);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->TypeId(), t);
    }
}

TEST(DefinitionTypeFactory, TheListCountsItsTypeFromTheArchiveIndex) {
    Fixture f;
    f.source.SetIndex(2, {{11, {0, 1, 2, 7}}});
    f.source.SetIndex(18, {{0, {0, 1}}, {2, {0, 3}}});
    auto params = f.Make(11);
    EXPECT_EQ(params->fileCount, 8);
    EXPECT_EQ(params->groupCount, 1);
    auto npcs = f.Make(9);  // 7 bits: id 300 is file 44 of group 2
    EXPECT_EQ(npcs->groupCount, 3);
    EXPECT_EQ(npcs->idLimit, (2 << 7) + 4);
    EXPECT_EQ(npcs->fileCount, 2 + 0 + 4);
    EXPECT_EQ(npcs->GroupOf(300), 2u);
    EXPECT_EQ(npcs->FileOf(300), 44u);
}

TEST(DefinitionTypeFactory, ItemOptionTextsFollowTheLanguage) {
    struct Case {
        uint32_t language;
        const char* take;
        const char* drop;
    };
    for (const Case& c : {Case{0, "Take", "Drop"}, Case{1, "Nehmen", "Fallen lassen"}, Case{4, "", ""},
                          Case{6, "Agarrar", "Dejar"}}) {
        Fixture f;
        f.language = c.language;
        auto list = f.Make(10);
        auto* items = dynamic_cast<ItemDefinitionList*>(list.get());
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(items->groundOptions[2], c.take) << "language " << c.language;
        EXPECT_EQ(items->inventoryOptions[4], c.drop) << "language " << c.language;
        EXPECT_EQ(items->groundOptions[0], "");
    }
}

TEST(DefinitionTypeFactory, TwoArchiveTypesCountBothArchivesAndSplitTheirIds) {
    Fixture f;
    FakeDefinitionSource late;
    late.SetIndex(24, {{0, {0, 1, 2}}, {1, {0, 1}}});
    TypeListInputs in = f.in;
    in.source = &late;
    auto groups = f.factory.Create(28, kBackendLru, in);
    auto* two = dynamic_cast<TwoArchiveList<ChatPhraseGroupDefinition>*>(groups.get());
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->fileCount, 3);
    EXPECT_EQ(two->secondFileCount, 0) << "archive 25's index is not held yet";
    late.SetIndex(25, {{1, {0, 1, 2, 3, 4, 5}}});
    auto phrases = f.factory.Create(27, kBackendLru, in);
    auto* chat = dynamic_cast<ChatPhraseDefinitionList*>(phrases.get());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->fileCount, 2);
    EXPECT_EQ(chat->secondFileCount, 6);
    late.SetFile(25, 1, 5, {0});
    late.SetFile(24, 1, 1, {0});
    SharedRef<ByteBuffer> out;
    const ArchiveDescriptor& any = *late.Descriptor(24);
    EXPECT_EQ(chat->RequestFile(out, any, 0x8005, 0, false), LoadStatus::kReady);
    EXPECT_EQ(chat->RequestFile(out, any, 1, 0, false), LoadStatus::kReady);
    EXPECT_EQ(chat->RequestFile(out, any, 0x8004, 0, false), LoadStatus::kNotYet);
    // The index step fills the phrase ids, archive 24's first, and stops at
    // the first phrase it cannot have yet.
    chat->ExtendIndex();
    EXPECT_FALSE(chat->IndexComplete());
    EXPECT_EQ(chat->indexedCount, 0);
    for (uint32_t file = 0; file < 2; ++file) late.SetFile(24, 1, file, {0x01, 'p', '<', 'q', 0x00, 0x00});
    for (uint32_t file = 0; file < 6; ++file) late.SetFile(25, 1, file, {0x04, 0x00});
    for (int tick = 0; tick < 20 && !chat->IndexComplete(); ++tick) chat->ExtendIndex();
    ASSERT_TRUE(chat->IndexComplete());
    EXPECT_EQ(chat->phraseIndex.entries[1].id, static_cast<uint32_t>(1));
    EXPECT_EQ(
        std::string(chat->phraseIndex.entries[1].name.Begin(), chat->phraseIndex.entries[1].name.Length()),
        "p...q");
    EXPECT_EQ(chat->phraseIndex.entries[1].searchable, 1);
    EXPECT_EQ(chat->phraseIndex.entries[2].id, static_cast<uint32_t>(0x8000));
    EXPECT_EQ(chat->phraseIndex.entries[7].id, static_cast<uint32_t>(0x8005));
    EXPECT_EQ(chat->phraseIndex.entries[7].searchable, 0);
}

TEST(DefinitionTypeFactory, TheWholeTypeListIndexesItsKeysOnceEveryIdIsIn) {
    Fixture f;
    f.source.SetIndex(2, {{83, {0, 1, 2}}});
    for (uint32_t id = 0; id < 3; ++id) f.source.SetFile(2, 83, id, {0});
    auto list = f.Make(83);
    auto* areas = dynamic_cast<WorldAreaDefinitionList*>(list.get());
    ASSERT_NE(areas, nullptr);
    for (int i = 0; i < 20 && !areas->IsLoaded(); ++i) areas->LoadStep();
    ASSERT_TRUE(areas->IsLoaded());
    EXPECT_EQ(areas->LoadedCount(), 3);
    // Every area decodes its defaults, so they share key 0 and the smallest id wins.
    EXPECT_EQ(areas->IdOfKey(0), 0);
    EXPECT_EQ(areas->IdOfKey(7), -1);
    LoadStatus status = LoadStatus::kFailed;
    EXPECT_TRUE(*areas->Get(2, &status));
    EXPECT_EQ(status, LoadStatus::kReady);
}

TEST(DefinitionTypeFactory, ClearAndTrimReachTheModelCaches) {
    Fixture f;
    auto list = f.Make(10);
    auto* items = dynamic_cast<ItemDefinitionList*>(list.get());
    ASSERT_NE(items, nullptr);
    DerivedCache<Model>& cache = items->models.cache;
    SharedRef<Model> held = StandInModel();
    for (uint64_t k = 0; k < 11; ++k) cache.Insert(k == 0 ? held : StandInModel(), k);
    EXPECT_EQ(cache.Size(), 10u) << "capacity 10: the eleventh store evicts the oldest";
    EXPECT_FALSE(cache.Find(0));
    cache.Insert(held, 100);
    for (int i = 0; i < 2000; ++i) items->Trim(2000);
    EXPECT_EQ(cache.Size(), 1u) << "only the entry held elsewhere outlives its age";
    items->Clear();
    EXPECT_EQ(cache.Size(), 0u);
    auto npcs = f.Make(9);
    auto* npcList = dynamic_cast<NpcDefinitionList*>(npcs.get());
    ASSERT_NE(npcList, nullptr);
    for (uint64_t k = 0; k < 20; ++k) npcList->headModels.cache.Insert(StandInModel(), k);
    EXPECT_EQ(npcList->headModels.cache.Size(), 16u) << "head models: capacity 16";
    for (uint64_t k = 0; k < 130; ++k) npcList->bodyModels.cache.Insert(StandInModel(), k);
    EXPECT_EQ(npcList->bodyModels.cache.Size(), 128u) << "body models: capacity 128";
    npcList->Clear();
    EXPECT_EQ(npcList->headModels.cache.Size() + npcList->bodyModels.cache.Size(), 0u);
}

}  // namespace
}  // namespace kel
