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

// The inputs hold pointers to this fixture's own source and language, so a test can change either
// one and have the next Make see it. A copied fixture would still point into the first one. Tests
// declare it before their lists, which therefore go first.
struct Fixture {
    Fixture() {
        in.source = &source;
        in.language = &language;
        source.SetAllIndexes();
    }
    // A negative kind picks the type's default back-end from the table, which is indexed by the
    // type itself, so the type must be a valid index there.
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
    // The temporary list lives until the whole check is done, so its back-end can still be
    // examined by the cast.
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

// The capacity of a list's LRU back-end; -1 when it has another kind.
template <typename T>
int64_t LruCapacityOf(const DefinitionTypeList& list) {
    // LruBackend<T> is a different class for each T, so naming the wrong record type gives -1 just
    // as another kind of back-end does.
    const auto* lru = dynamic_cast<const LruBackend<T>*>(list.Backend());
    return lru ? int64_t{lru->Cache().Capacity()} : -1;
}

TEST(DefinitionTypeFactory, AnLruBackendTakesItsTypesCapacity) {
    Fixture f;
    struct Case {
        int32_t type;
        // The record type has to be fixed at compile time while the type number is data, so each
        // case carries the matching instantiation.
        int64_t (*capacityOf)(const DefinitionTypeList&);
        int64_t capacity;  // 0: no limit
    };
    const Case cases[] = {
        {36, &LruCapacityOf<MapElementDefinition>, 0},   {83, &LruCapacityOf<WorldAreaDefinition>, 0},
        {27, &LruCapacityOf<ChatPhraseDefinition>, 8},   {28, &LruCapacityOf<ChatPhraseGroupDefinition>, 8},
        {34, &LruCapacityOf<MapMarkerDefinition>, 256},  {11, &LruCapacityOf<ParamDefinition>, 640},
    };
    for (const Case& c : cases) {
        // The kind is forced: types 83 and 11 get an array and a paged back-end by default and
        // would answer -1.
        auto list = f.Make(c.type, kBackendLru);
        ASSERT_NE(list, nullptr) << c.type;
        EXPECT_EQ(c.capacityOf(*list), c.capacity) << "type " << c.type;
    }
}

TEST(DefinitionTypeFactory, TheListCountsItsTypeFromTheArchiveIndex) {
    Fixture f;
    // Counts come from the highest file number, not from how many files exist: files 0, 1, 2 and 7
    // give 8. Gaps are part of the id range.
    f.source.SetIndex(2, {{11, {0, 1, 2, 7}}});
    // Group 1 is left out on purpose of the count below: it adds no files, yet still takes up its
    // place in the group numbering.
    f.source.SetIndex(18, {{0, {0, 1}}, {2, {0, 3}}});
    auto params = f.Make(11);
    EXPECT_EQ(params->fileCount, 8);
    EXPECT_EQ(params->groupCount, 1);
    auto npcs = f.Make(9);  // 7 bits: id 300 is file 44 of group 2
    EXPECT_EQ(npcs->groupCount, 3);
    // The last group is 2 and its highest file is 3, so the limit is 2 * 128 + 4 = 260.
    EXPECT_EQ(npcs->idLimit, (2 << 7) + 4);
    EXPECT_EQ(npcs->fileCount, 2 + 0 + 4);
    // 300 = 2 * 128 + 44. The id lies beyond the limit of 260, so the split is plain arithmetic on
    // the bits and does not ask whether the file exists.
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
        // The language has to be in place before Make, as the inputs point at this field. A new
        // fixture per case keeps the languages apart.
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
    // Unlike the fixture's source, this one starts without indexes, which lets archive 25 arrive
    // after archive 24.
    FakeDefinitionSource late;
    late.SetIndex(24, {{0, {0, 1, 2}}, {1, {0, 1}}});
    TypeListInputs in = f.in;
    in.source = &late;
    // Type 28 counts group 0 of archive 24, hence 3 files; type 27 below counts group 1 of the
    // same archive, hence 2.
    auto groups = f.factory.Create(28, kBackendLru, in);
    auto* two = dynamic_cast<TwoArchiveList<ChatPhraseGroupDefinition>*>(groups.get());
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->fileCount, 3);
    EXPECT_EQ(two->secondFileCount, 0) << "archive 25's index is not held yet";
    late.SetIndex(25, {{1, {0, 1, 2, 3, 4, 5}}});
    // The phrase list is made after archive 25's index came in, so it gets both counts from the
    // start.
    auto phrases = f.factory.Create(27, kBackendLru, in);
    auto* chat = dynamic_cast<ChatPhraseDefinitionList*>(phrases.get());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->fileCount, 2);
    EXPECT_EQ(chat->secondFileCount, 6);
    late.SetFile(25, 1, 5, {0});
    late.SetFile(24, 1, 1, {0});
    SharedRef<ByteBuffer> out;
    // The phrase list picks the archive from the id, so one descriptor serves all the requests:
    // 0x8005 is answered by file 5 of archive 25 although this describes archive 24.
    const ArchiveDescriptor& any = *late.Descriptor(24);
    EXPECT_EQ(chat->RequestFile(out, any, 0x8005, 0, false), LoadStatus::kReady);
    EXPECT_EQ(chat->RequestFile(out, any, 1, 0, false), LoadStatus::kReady);
    // File 4 is in the index but has no bytes yet, which is a wait and not a failure.
    EXPECT_EQ(chat->RequestFile(out, any, 0x8004, 0, false), LoadStatus::kNotYet);
    // A negative id is no file of archive 24: -1 is not file 0x7fff.
    late.SetIndex(24, {{0, {0, 1, 2}}, {1, {0, 1, 0x7fff}}});
    late.SetFile(24, 1, 0x7fff, {0});
    EXPECT_EQ(chat->RequestFile(out, any, 0x7fff, 0, false), LoadStatus::kReady);
    // Emptied first, or the buffer left by the request before would hide whether the refused id
    // stored something.
    out.Reset();
    EXPECT_NE(chat->RequestFile(out, any, -1, 0, false), LoadStatus::kReady);
    EXPECT_FALSE(out);
    // The short index is put back so that the phrases number 2 + 6 again for the index step.
    late.SetIndex(24, {{0, {0, 1, 2}}, {1, {0, 1}}});
    // The index step fills the phrase ids, archive 24's first, and stops at
    // the first phrase it cannot have yet.
    chat->ExtendIndex();
    // Phrase 1 already has its bytes, but phrase 0 does not, and the step does not jump over a
    // gap.
    EXPECT_FALSE(chat->IndexComplete());
    EXPECT_EQ(chat->indexedCount, 0);
    // Opcode 1 is followed by a zero-terminated text, then the record's own terminator. The '<' in
    // it comes out as three dots in the index.
    for (uint32_t file = 0; file < 2; ++file) late.SetFile(24, 1, file, {0x01, 'p', '<', 'q', 0x00, 0x00});
    // These records hold opcode 4 and no text; it is what clears their searchable mark.
    for (uint32_t file = 0; file < 6; ++file) late.SetFile(25, 1, file, {0x04, 0x00});
    // The step may need several calls, and the bound keeps a list that never completes from
    // hanging the test.
    for (int tick = 0; tick < 20 && !chat->IndexComplete(); ++tick) chat->ExtendIndex();
    ASSERT_TRUE(chat->IndexComplete());
    EXPECT_EQ(chat->phraseIndex.entries[1].id, static_cast<uint32_t>(1));
    EXPECT_EQ(
        std::string(chat->phraseIndex.entries[1].name.Begin(), chat->phraseIndex.entries[1].name.Length()),
        "p...q");
    EXPECT_EQ(chat->phraseIndex.entries[1].searchable, 1);
    // Entries are packed while ids are not: the two phrases of archive 24 take positions 0 and 1,
    // so position 2 is 0x8000 and position 7 is 0x8000 + 5.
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
    // Loading goes in steps, and the keys can be looked up after the last one; the bound turns a
    // stuck load into a failed assertion.
    for (int i = 0; i < 20 && !areas->IsLoaded(); ++i) areas->LoadStep();
    ASSERT_TRUE(areas->IsLoaded());
    EXPECT_EQ(areas->LoadedCount(), 3);
    // Every area decodes its defaults, so they share key 0 and the smallest id wins.
    EXPECT_EQ(areas->IdOfKey(0), 0);
    EXPECT_EQ(areas->IdOfKey(7), -1);
    // Starts as a failure so that the ready status checked below must have been written by Get.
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
    for (uint64_t k = 0; k < 11; ++k) cache.Put(k == 0 ? held : StandInModel(), k);
    EXPECT_EQ(cache.Size(), 10u) << "capacity 10: the eleventh store evicts the oldest";
    // An outside handle does not protect an entry from eviction by capacity. It matters to Trim,
    // which is why the same handle is stored again under key 100.
    EXPECT_FALSE(cache.Find(0));
    cache.Put(held, 100);
    // Repeated Trim calls age the entries, so the loop runs as many rounds as the limit it passes.
    for (int i = 0; i < 2000; ++i) items->Trim(2000);
    EXPECT_EQ(cache.Size(), 1u) << "only the entry held elsewhere outlives its age";
    // Clear makes no exception for a model held elsewhere.
    items->Clear();
    EXPECT_EQ(cache.Size(), 0u);
    auto npcs = f.Make(9);
    auto* npcList = dynamic_cast<NpcDefinitionList*>(npcs.get());
    ASSERT_NE(npcList, nullptr);
    // Each cache gets more entries than it may hold, so its size afterwards shows its capacity: 20
    // stores leave 16, and 130 leave 128.
    for (uint64_t k = 0; k < 20; ++k) npcList->headModels.cache.Put(StandInModel(), k);
    EXPECT_EQ(npcList->headModels.cache.Size(), 16u) << "head models: capacity 16";
    for (uint64_t k = 0; k < 130; ++k) npcList->bodyModels.cache.Put(StandInModel(), k);
    EXPECT_EQ(npcList->bodyModels.cache.Size(), 128u) << "body models: capacity 128";
    npcList->Clear();
    // Sizes are unsigned, so a sum of 0 means that both caches were emptied.
    EXPECT_EQ(npcList->headModels.cache.Size() + npcList->bodyModels.cache.Size(), 0u);
}

// The side caches of a list, whichever list class the factory made.
template <typename L>
bool CollectCaches(DefinitionTypeList* list, std::vector<SideCache*>& out) {
    // Appends to out when the list really is an L and leaves it alone otherwise. The pointers lead
    // into the list and are good for as long as it lives.
    auto* typed = dynamic_cast<L*>(list);
    if (typed == nullptr) return false;
    for (size_t i = 0; i < typed->CacheCount(); ++i) out.push_back(&typed->Cache(i));
    return true;
}

std::vector<SideCache*> SideCachesOf(DefinitionTypeList* list) {
    std::vector<SideCache*> out;
    // The chain stops at the first class that fits, so no cache is collected twice; a list that
    // fits none gives an empty result.
    CollectCaches<SceneryDefinitionList>(list, out) || CollectCaches<SequenceDefinitionList>(list, out) ||
        CollectCaches<MapElementDefinitionList>(list, out) || CollectCaches<WorldAreaDefinitionList>(list, out) ||
        CollectCaches<CachedList<MapMarkerDefinition>>(list, out) ||
        CollectCaches<CachedList<ActorLabelDefinition>>(list, out) ||
        CollectCaches<CachedList<ActorOverlayDefinition>>(list, out);
    return out;
}

// The side caches of the lists that keep them, by type: capacity and
// whether builds in flight are tracked beside them.
TEST(DefinitionTypeFactory, EachListMakesItsSideCachesAtTheirSizes) {
    Fixture f;
    struct Case {
        int32_t type;
        // One capacity per side cache, in the order of their index; 0 means no limit.
        std::vector<uint32_t> capacities;
        bool pending;
    };
    const std::vector<Case> cases = {
        {6, {1024}, true}, {12, {256, 256}, false}, {34, {256}, false}, {36, {0}, false},
        {46, {32}, false}, {72, {32}, false},       {83, {32}, false},
    };
    for (const Case& c : cases) {
        auto list = f.Make(c.type);
        ASSERT_NE(list, nullptr) << c.type;
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        const std::vector<SideCache*> caches = SideCachesOf(list.get());
        // Must stop the test on a mismatch, since the loop indexes both vectors with the same
        // counter.
        ASSERT_EQ(caches.size(), c.capacities.size());
        for (size_t i = 0; i < caches.size(); ++i) {
            EXPECT_EQ(caches[i]->cache.Capacity(), c.capacities[i]);
            EXPECT_EQ(caches[i]->hasPending, c.pending);
        }
    }
    auto skies = f.Make(29);
    auto* environment = dynamic_cast<EnvironmentDefinitionList*>(skies.get());
    ASSERT_NE(environment, nullptr);
    // The sky models are not among the collected side caches, so their capacity is measured by
    // storing six.
    for (uint64_t k = 0; k < 6; ++k) environment->models.cache.Put(StandInModel(), k);
    EXPECT_EQ(environment->models.cache.Size(), 4u) << "the sky models: capacity 4";
}

TEST(DefinitionTypeFactory, TheMapElementCacheIsUnboundedAndEmptiedWhenTheContextGoes) {
    Fixture f;
    auto list = f.Make(36);
    auto* elements = dynamic_cast<MapElementDefinitionList*>(list.get());
    ASSERT_NE(elements, nullptr);
    LruIdCache<CachedObject>& cache = elements->Cache(0).cache;
    // Stores 300 distinct keys and can be called again once an event has emptied the cache.
    auto fill = [&] {
        for (int64_t k = 0; k < 300; ++k) cache.Put(MakeShared<CachedObject>(), k);
    };
    fill();
    EXPECT_EQ(cache.Size(), 300u) << "capacity 0 never evicts";
    EXPECT_EQ(cache.FreeWeight(), 0);
    // The hook the GL device calls; made here without a device.
    MapElementGlHook hook(*elements);
    hook.OnContextEvent(2);
    EXPECT_EQ(cache.Size(), 300u) << "other events leave the sprites";
    hook.OnContextEvent(kGlContextLost);
    EXPECT_EQ(cache.Size(), 0u);
    // The loss has already emptied the cache, so without a refill the check after the restore
    // would prove nothing.
    fill();
    hook.OnContextEvent(kGlContextRestored);
    EXPECT_EQ(cache.Size(), 0u);
}

TEST(DefinitionTypeFactory, ClearingTheWorldAreaListKeepsItsKeyIndexAndItsClock) {
    Fixture f;
    f.source.SetIndex(2, {{83, {0, 1}}});
    f.source.SetFile(2, 83, 0, {0});
    f.source.SetFile(2, 83, 1, {0});
    auto list = f.Make(83);
    auto* areas = dynamic_cast<WorldAreaDefinitionList*>(list.get());
    ASSERT_NE(areas, nullptr);
    for (int i = 0; i < 20 && !areas->IsLoaded(); ++i) areas->LoadStep();
    ASSERT_TRUE(areas->IsLoaded());
    LruIdCache<CachedObject>& cache = areas->Cache(0).cache;
    cache.Put(MakeShared<CachedObject>(), 5);
    // Each Trim moves the clock on by one, far short of the age limit of 2000, so the entry is
    // still there for Clear to drop.
    for (int i = 0; i < 3; ++i) areas->Trim(2000);
    EXPECT_EQ(cache.Clock(), 3u);
    areas->Clear();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.Clock(), 3u);
    EXPECT_EQ(areas->IdOfKey(0), 0) << "the key index outlives a clear";
}

}  // namespace
}  // namespace kel
