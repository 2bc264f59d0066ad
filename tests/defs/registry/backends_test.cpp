// The three back-end kinds over an archive whose data arrives when the test
// says: pending until it is there, ready after; eviction by recency and by
// age; what a damaged or missing file gives; the kind-3 key index.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "defs/registry/backends/make_backend.h"
#include "definition_test_support.h"

namespace kel::test {
namespace {

// The handle pointer itself must not be null; only the handle behind it may be empty. -1 is also
// the value of a definition that was never decoded, so -1 alone does not tell "no object" from
// "object with defaults". Tests that care check the handle first.
int32_t ValueOf(const SharedRef<Definition>* handle) {
    return *handle ? DefinitionAs<TestDefinition>(*handle)->value : -1;
}

// Type 10 with 8 bits: group 0 holds ids 0..2, group 1 ids 256..257, group 3
// one file (id 768); group 2 is not in the archive.
class BackendTest : public ::testing::Test {
protected:
    // With 8 bits an id splits into group = id >> 8 and file = id & 255, so 257 is file 1 of group
    // 1 and 768 is file 0 of group 3. The stored values are id + 100, which lets a decoded value
    // show that the right file was read.
    BackendTest() : archive(19), owner(archive, 10, 8) {
        archive.AddGroup(0, {{0, DefinitionFile(100)}, {1, DefinitionFile(101)}, {2, DefinitionFile(102)}});
        archive.AddGroup(1, {{0, DefinitionFile(356)}, {1, DefinitionFile(357)}});
        archive.AddGroup(3, {{0, DefinitionFile(868)}});
    }
    // Kept out of the constructor so that a test can look at a backend before there is an index,
    // or add and replace groups first. The index goes out before Count(), which takes its totals
    // for the owner from it.
    void Publish() {
        archive.PublishIndex();
        owner.Count();
    }

    // Declared before owner because the constructor hands it to owner, and members are built in
    // the order of declaration.
    FakeArchive archive;
    TestOwner owner;
};

// A paged type opens as a whole: until LoadStep() reports ready, Get() answers not yet even for
// ids whose group has arrived. After that, definitions are decoded one by one from bytes the
// backend already holds.
TEST_F(BackendTest, PagedIsPendingUntilEveryGroupIsInThenDecodesOnDemand) {
    PagedBackend<TestDefinition> backend(&owner, &archive);
    // Starts as failed so that the not-yet check below proves Get() wrote the status.
    LoadStatus status = LoadStatus::kFailed;
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kNotYet);  // no index yet
    // Compares addresses: a miss hands out the one shared empty handle of the type, not merely
    // some empty handle.
    EXPECT_EQ(backend.Get(0, &status), &EmptyDefinitionHandle<TestDefinition>());
    EXPECT_EQ(status, LoadStatus::kNotYet);
    Publish();
    archive.Deliver(0);
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kNotYet);
    EXPECT_FALSE(backend.IsLoaded());
    // Group 2 is missing (1 item), group 0 is in (3 files + 1).
    EXPECT_EQ(backend.LoadedCount(), 1 + 4);
    // Id 0 lies in group 0, which is in, yet the answer stays not yet because groups 1 and 3 are
    // still out.
    backend.Get(0, &status);
    EXPECT_EQ(status, LoadStatus::kNotYet);
    archive.DeliverAll();
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kReady);
    EXPECT_TRUE(backend.IsLoaded());
    EXPECT_EQ(backend.LoadedCount(), static_cast<int32_t>(backend.Total()));
    // Taken once loading is over, so that a later decode going back to the archive would show as a
    // higher number.
    const int32_t takes = archive.takes;

    const SharedRef<Definition>* d = backend.Get(257, &status);
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(ValueOf(d), 357);
    // The status pointer may be null when the caller does not need the answer.
    EXPECT_EQ(backend.Get(257, nullptr), d);  // kept: the same address, no decode
    EXPECT_EQ(ValueOf(backend.Get(768, &status)), 868);  // a one-file group
    EXPECT_EQ(ValueOf(backend.Get(2, &status)), 102);
    EXPECT_EQ(archive.takes, takes);  // decoded from the held bytes
    // 513 is 2 * 256 + 1, file 1 of the absent group 2. The absent group did not stop the type
    // from becoming ready; the failure shows up here, per id.
    EXPECT_EQ(backend.Get(513, &status), &EmptyDefinitionHandle<TestDefinition>());
    EXPECT_EQ(status, LoadStatus::kFailed);  // its group is not in the archive
    backend.Get(3, &status);
    EXPECT_EQ(status, LoadStatus::kFailed);  // no such file in group 0
}

// Group 44 has no files, so there is nothing to wait for except the archive itself. While open is
// false the step must still say not yet, even though the index is already published.
TEST_F(BackendTest, PagedWaitsForTheDiskScanAndAnEmptyTypeIsReadyAtOnce) {
    FakeArchive empty(2);
    empty.AddGroup(44, {});
    empty.PublishIndex();
    TestOwner list(empty, 44, 0);
    list.Count();
    PagedBackend<TestDefinition> backend(&list, &empty);
    empty.open = false;
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kNotYet);
    empty.open = true;
    empty.DeliverAll();
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kReady);
}

// With 0 bits there is no group part in the id: id 5 is file 5 of group 11, the group whose number
// is the type's. File numbers may have holes, so id 3 fails although it lies between two files
// that exist.
TEST_F(BackendTest, PagedTypeWithoutBitsReadsTheGroupNumberedLikeTheType) {
    FakeArchive definitions(2);
    definitions.AddGroup(11, {{0, DefinitionFile(1)}, {5, DefinitionFile(6)}});
    definitions.PublishIndex();
    TestOwner list(definitions, 11, 0);
    list.Count();
    PagedBackend<TestDefinition> backend(&list, &definitions);
    definitions.DeliverAll();
    ASSERT_EQ(backend.LoadStep(), LoadStatus::kReady);
    LoadStatus status;
    EXPECT_EQ(ValueOf(backend.Get(5, &status)), 6);
    EXPECT_EQ(ValueOf(backend.Get(0, &status)), 1);
    backend.Get(3, &status);
    EXPECT_EQ(status, LoadStatus::kFailed);
}

// Id -1 stands for the defaults: Get() builds an object with no file behind it, reports ready and
// returns the same address the next time.
TEST_F(BackendTest, PagedIdMinusOneIsAnUndecodedDefaultKeptOnce) {
    Publish();
    archive.DeliverAll();
    PagedBackend<TestDefinition> backend(&owner, &archive);
    ASSERT_EQ(backend.LoadStep(), LoadStatus::kReady);
    LoadStatus status;
    const SharedRef<Definition>* d = backend.Get(-1, &status);
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(ValueOf(d), -1);
    EXPECT_EQ((*d)->Id(), -1);
    EXPECT_FALSE(DefinitionAs<TestDefinition>(*d)->finishedHere);
    EXPECT_EQ(backend.Get(-1, nullptr), d);
    // Two uncached loads are two objects, neither kept.
    SharedRef<Definition> a = backend.LoadUncached(1);
    SharedRef<Definition> b = backend.LoadUncached(1);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a.UseCount(), 1);
}

// Three things can keep a definition alive here: a reference outside the table, the table's memo
// of the last one stored, and the table entry itself. The sweep removes an entry that has neither
// of the first two.
TEST_F(BackendTest, PagedTrimSweepsWhatOnlyTheTableHoldsAndClearKeepsTheLast) {
    Publish();
    archive.DeliverAll();
    PagedBackend<TestDefinition> backend(&owner, &archive);
    ASSERT_EQ(backend.LoadStep(), LoadStatus::kReady);
    // Copying the handle, not the pointer to it, adds the second reference that protects id 0 from
    // the sweep.
    SharedRef<Definition> held = *backend.Get(0, nullptr);
    TestDefinition* first = DefinitionAs<TestDefinition>(held);
    backend.Get(1, nullptr);
    backend.Get(257, nullptr);  // the last stored
    // A table sweep covers 16 ids and a page 65,536, so 4,096 steps go round a page once and reach
    // ids 1 and 257 wherever the cursor starts.
    for (int i = 0; i < 4096; ++i) backend.Trim(2000);
    EXPECT_EQ(backend.Get(0, nullptr)->Get(), first);  // held elsewhere: never swept
    // Counts the definitions that went through the owner's accept hook, so an unchanged number
    // means that nothing was decoded again.
    const int32_t accepted = owner.accepted;
    backend.Get(257, nullptr);
    EXPECT_EQ(owner.accepted, accepted);  // the memo still has it
    // This decode also makes id 1 the last one stored, which is why it is the id that survives the
    // clear below.
    backend.Get(1, nullptr);
    EXPECT_EQ(owner.accepted, accepted + 1);  // swept, decoded again from the bytes
    backend.Clear();
    EXPECT_EQ(backend.Table().PageCount(), 0u);
    EXPECT_EQ(ValueOf(backend.Get(1, nullptr)), 101);  // the last id answers from its memo
    EXPECT_EQ(owner.accepted, accepted + 1);
    EXPECT_EQ(held.UseCount(), 1);  // the caller's copy outlives the clear
}

TEST_F(BackendTest, PagedDamagedDefinitionFailsAloneAndTheRestOfItsGroupDecodes) {
    // Takes the place of the fixture's group 0. Replace groups before Publish(), so that the index
    // and the owner's counts describe the new files.
    archive.AddGroup(0, {{0, DefinitionFile(100)}, {1, Bytes{1, 0}}, {2, Bytes{9, 9, 9}}});
    Publish();
    archive.DeliverAll();
    PagedBackend<TestDefinition> backend(&owner, &archive);
    ASSERT_EQ(backend.LoadStep(), LoadStatus::kReady);
    LoadStatus status;
    // Each id is asked for twice because the failure is remembered: the second answer has to be
    // failed as well, not pending or ready.
    for (int32_t id : {1, 2}) {
        EXPECT_EQ(backend.Get(id, &status), &EmptyDefinitionHandle<TestDefinition>()) << id;
        EXPECT_EQ(status, LoadStatus::kFailed) << id;
        backend.Get(id, &status);  // answered without another decode
        EXPECT_EQ(status, LoadStatus::kFailed) << id;
    }
    EXPECT_EQ(ValueOf(backend.Get(0, &status)), 100);
    EXPECT_EQ(status, LoadStatus::kReady);
}

TEST_F(BackendTest, PagedOneFileGroupIsThatFileWhateverItsId) {
    // Group 4 holds file 5 alone (ids 0-4 are holes); the update server
    // sends such a group as the file's bytes, with no layout.
    archive.AddGroup(4, {{5, DefinitionFile(1129)}});
    // AddGroup() puts file 5 into the index; this call then swaps the bytes that will be delivered
    // for the bare file. The file number can therefore come from the index alone.
    archive.SetRawGroup(4, DefinitionFile(1129));
    Publish();
    archive.DeliverAll();
    PagedBackend<TestDefinition> backend(&owner, &archive);
    ASSERT_EQ(backend.LoadStep(), LoadStatus::kReady);
    LoadStatus status;
    // 4 * 256 + 5 is id 1029, and 1029 + 100 gives the expected 1129.
    EXPECT_EQ(ValueOf(backend.Get(4 * 256 + 5, &status)), 1129);
    EXPECT_EQ(status, LoadStatus::kReady);
    // Ids 1024 and 1030 lie on either side of the real file. A one-file group must not answer for
    // whatever file number it is asked.
    for (int32_t id : {4 * 256, 4 * 256 + 6}) {
        backend.Get(id, &status);
        EXPECT_EQ(status, LoadStatus::kFailed) << id << " is no file of the group";
    }
}

TEST_F(BackendTest, PagedGroupWhoseFileTableIsDamagedFailsItsDefinitions) {
    Publish();
    // Done after Publish(), so the index still lists files 0 and 1 and just the delivered bytes
    // are bad. The group counts as arrived and the type becomes ready; the damage comes to light
    // when an id of the group is decoded.
    archive.SetRawGroup(1, Bytes{1, 0, 0, 0, 13, 0, 0});  // offsets cut short
    archive.DeliverAll();
    PagedBackend<TestDefinition> backend(&owner, &archive);
    ASSERT_EQ(backend.LoadStep(), LoadStatus::kReady);
    LoadStatus status;
    backend.Get(256, &status);
    EXPECT_EQ(status, LoadStatus::kFailed);
    EXPECT_EQ(ValueOf(backend.Get(2, &status)), 102);
}

// A decode can fail for good or ask to be tried again. The second case must leave no trace in the
// table, or the later Get() would return a stale answer instead of decoding.
TEST_F(BackendTest, PagedDecodeThatMustWaitIsNotKept) {
    archive.AddGroup(0, {{0, Bytes{3, 1, 0, 5, 0}}});
    Publish();
    archive.DeliverAll();
    PagedBackend<TestDefinition> backend(&owner, &archive);
    ASSERT_EQ(backend.LoadStep(), LoadStatus::kReady);
    // holdBack is static and outlives this test. Use EXPECT, not ASSERT, until it is reset: an
    // ASSERT would return early and leave decodes held back in the tests that follow.
    TestDefinition::holdBack = true;
    LoadStatus status;
    EXPECT_EQ(backend.Get(0, &status), &EmptyDefinitionHandle<TestDefinition>());
    EXPECT_EQ(status, LoadStatus::kNotYet);
    TestDefinition::holdBack = false;
    EXPECT_EQ(ValueOf(backend.Get(0, &status)), 5);
    // The owner can hold a definition back too. That is reported as not yet, not as failed, so
    // that callers keep asking.
    owner.refuse.insert(256);
    backend.Get(256, &status);
    EXPECT_EQ(status, LoadStatus::kNotYet);  // the accept hook is not ready
}

// An LRU backend has no loading phase: LoadStep() is ready before there is even an index, and
// readiness is told per id through Get()'s status.
TEST_F(BackendTest, LruIsReadyAtOnceAndPendingPerIdUntilItsFileArrives) {
    LruBackend<TestDefinition> backend(&owner, &archive, 4);
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kReady);
    EXPECT_TRUE(backend.IsLoaded());
    EXPECT_EQ(backend.LoadedCount(), 0);
    LoadStatus status;
    EXPECT_EQ(backend.Get(1, &status), &EmptyDefinitionHandle<TestDefinition>());
    EXPECT_EQ(status, LoadStatus::kNotYet);
    Publish();
    EXPECT_EQ(backend.Get(1, &status), &EmptyDefinitionHandle<TestDefinition>());
    EXPECT_EQ(status, LoadStatus::kNotYet);
    // A pending id takes up no cache slot, so waiting for files cannot push out finished
    // definitions.
    EXPECT_EQ(backend.Cache().Size(), 0u);
    archive.Deliver(0);
    const SharedRef<Definition>* d = backend.Get(1, &status);
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(ValueOf(d), 101);
    const int32_t requests = archive.fileRequests;
    EXPECT_EQ(backend.Get(1, nullptr), d);
    EXPECT_EQ(archive.fileRequests, requests);  // a hit asks for nothing
    // Null even for an id that is cached; the paged backend, in contrast, returns a fresh object
    // from this call.
    EXPECT_TRUE(backend.LoadUncached(1) == nullptr);
}

// The two ways out of the cache follow different rules. Running out of room evicts the oldest
// entry even if someone holds it, while ageing spares held entries.
TEST_F(BackendTest, LruEvictsByRecencyEvenWhatIsHeldAndByAgeOnlyWhatIsNot) {
    Publish();
    archive.DeliverAll();
    LruBackend<TestDefinition> backend(&owner, &archive, 4);
    SharedRef<Definition> first = *backend.Get(0, nullptr);
    // With id 0 these make five entries for four slots, so the last insert, 257, pushes out id 0
    // although first still refers to it.
    for (int32_t id : {1, 2, 256, 257}) backend.Get(id, nullptr);
    EXPECT_EQ(backend.Cache().Size(), 4u);
    EXPECT_EQ(backend.Cache().Oldest()->id, 1);  // id 0 went when the fifth came
    EXPECT_EQ(DefinitionAs<TestDefinition>(first)->value, 100);

    // The hit moves id 2 to the recent end, and the copied handle makes it held. The order is now
    // 1, 256, 257, 2, all last used before the first trim.
    SharedRef<Definition> kept = *backend.Get(2, nullptr);
    // One trim short of the limit: an age of 1,999 is still young for a maximum of 2,000, and the
    // next trim takes all three unheld entries at once.
    for (int i = 0; i < 1999; ++i) backend.Trim(2000);
    EXPECT_EQ(backend.Cache().Size(), 4u);
    backend.Trim(2000);
    EXPECT_EQ(backend.Cache().Size(), 1u);  // only the held one stays
    EXPECT_EQ(backend.Cache().Oldest()->id, 2);
    for (int i = 0; i < 10000; ++i) backend.Trim(2000);
    EXPECT_EQ(backend.Cache().Size(), 1u);
}

// A file that cannot be had differs from a damaged one. It yields a cached object with constructor
// defaults and the status ready, so it is not asked for again while it stays cached.
TEST_F(BackendTest, LruFileThatCannotBeHadIsKeptWithItsDefaults) {
    Publish();
    archive.DeliverAll();
    archive.FailFile(0, 2, true);
    LruBackend<TestDefinition> backend(&owner, &archive, 8);
    // Starts as failed so that the ready below must have been written by Get().
    LoadStatus status = LoadStatus::kFailed;
    const SharedRef<Definition>* d = backend.Get(2, &status);
    EXPECT_EQ(status, LoadStatus::kReady);
    ASSERT_TRUE(*d);
    EXPECT_EQ(ValueOf(d), -1) << "the constructor's value, nothing decoded";
    EXPECT_EQ((*d)->Id(), 2);
    EXPECT_EQ(backend.Cache().Size(), 1u);
    // An id in no group of the archive is kept the same way.
    EXPECT_EQ(ValueOf(backend.Get(600, &status)), -1);
    EXPECT_EQ(status, LoadStatus::kReady);
    const int32_t requests = archive.fileRequests;
    EXPECT_EQ(backend.Get(2, &status), d) << "the same definition";
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(archive.fileRequests, requests) << "without a new request";
}

// Damaged ids are remembered apart from the cache, in a store with its own cap, a retry countdown
// and an age limit. The first half tests the cap, the second the countdown and the ageing.
TEST_F(BackendTest, LruDamagedIdsStayFewAndAreAskedAgainOnTheCountdown) {
    // Groups 4 to 8: 256 damaged files each.
    std::map<uint32_t, Bytes> damaged;
    for (uint32_t file = 0; file < 256; ++file) damaged[file] = Bytes{1, 0};
    // Five groups of 256 files give 1,280 different bad ids, 1024 to 2303, which is enough to fill
    // the store of failed ids up to its cap.
    for (uint32_t group = 4; group <= 8; ++group) archive.AddGroup(group, damaged);
    Publish();
    archive.DeliverAll();
    LruBackend<TestDefinition> backend(&owner, &archive, 8);
    // Tracks the peak after each look, since the final count alone would miss an overshoot in
    // between. The equality below needs the cap to be reached and not passed.
    size_t most = 0;
    for (int round = 0; round < 3; ++round)
        for (int32_t id = 4 << 8; id < 9 << 8; ++id) {
            LoadStatus status;
            backend.Get(id, &status);
            ASSERT_EQ(status, LoadStatus::kFailed) << id;
            most = std::max(most, backend.FailedCount());
        }
    EXPECT_EQ(most, LruBackend<TestDefinition>::kMaxFailedIds);
    EXPECT_EQ(backend.Cache().Size(), 0u);

    backend.Clear();
    EXPECT_EQ(backend.FailedCount(), 0u);
    const int32_t id = 4 << 8;
    // The first look after the clear asks for the file, fails and starts the countdown. The next
    // five looks are answered from memory.
    backend.Get(id, nullptr);
    int32_t requests = archive.fileRequests;
    for (int i = 0; i < 5; ++i) {
        LoadStatus status;
        backend.Get(id, &status);
        EXPECT_EQ(status, LoadStatus::kFailed) << i;
    }
    EXPECT_EQ(archive.fileRequests, requests) << "counting down, nothing asked";
    backend.Get(id, nullptr);
    EXPECT_EQ(archive.fileRequests, requests + 1) << "the sixth look asks again";
    // The repeated request just failed anew and no trim has run so far, so the age of the failure
    // counts from here.
    for (int i = 0; i < 1999; ++i) backend.Trim(2000);
    EXPECT_EQ(backend.FailedCount(), 1u);
    backend.Trim(2000);
    EXPECT_EQ(backend.FailedCount(), 0u) << "gone on the 2000th trim after it failed";
}

// The size of 1 at the end is id 1 alone: a damaged file reports failed and takes no slot, unlike
// a file that cannot be had.
TEST_F(BackendTest, LruDamagedFileFailsWithoutBeingCached) {
    archive.AddGroup(0, {{0, Bytes{1, 0}}, {1, DefinitionFile(101)}});
    Publish();
    archive.DeliverAll();
    LruBackend<TestDefinition> backend(&owner, &archive, 8);
    LoadStatus status;
    backend.Get(0, &status);
    EXPECT_EQ(status, LoadStatus::kFailed);
    EXPECT_EQ(ValueOf(backend.Get(1, &status)), 101);
    EXPECT_EQ(backend.Cache().Size(), 1u);
}

// Capacity 0 means no limit, not no room.
TEST_F(BackendTest, LruCapacityZeroNeverEvictsOnInsert) {
    Publish();
    archive.DeliverAll();
    LruBackend<TestDefinition> backend(&owner, &archive, 0);
    for (int32_t id : {0, 1, 2, 256, 257, 768}) backend.Get(id, nullptr);
    EXPECT_EQ(backend.Cache().Size(), 6u);
    // Setting a limit on an unbounded cache evicts nothing, so the size may stay above the new
    // capacity.
    backend.SetCapacity(2);
    EXPECT_EQ(backend.Cache().Size(), 6u);
    backend.Clear();
    EXPECT_EQ(backend.Cache().Size(), 0u);
}

// An array backend decodes the whole type during LoadStep() and keeps it for good. Get() returns
// finished entries early, but with the status not yet until the last id is settled.
TEST(ArrayBackend, DecodesEveryIdAndAnswersPendingWhileLoading) {
    // Type 83 of the definitions archive: ids are files of group 83; file 3
    // is not there at first, file 5 never (ids past the archive's files).
    FakeArchive archive(2);
    archive.AddGroup(83, {{0, DefinitionFile(100)}, {1, DefinitionFile(101)}, {3, DefinitionFile(103)},
                          {4, DefinitionFile(104)}});
    TestOwner owner(archive, 83, 0);
    ArrayBackend<TestDefinition> backend(&owner, &archive);
    LoadStatus status;
    EXPECT_EQ(backend.Get(0, &status), &EmptyDefinitionHandle<TestDefinition>());
    EXPECT_EQ(status, LoadStatus::kNotYet);
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kNotYet);  // no index yet
    archive.PublishIndex();
    owner.Count();
    archive.DeliverAll();
    // Called after DeliverAll(), so that file 3 is the one file the first step with an index
    // cannot get.
    archive.FailFile(83, 3, true);
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kNotYet);
    const SharedRef<Definition>* zero = backend.Get(0, &status);
    EXPECT_EQ(status, LoadStatus::kNotYet);
    EXPECT_EQ(ValueOf(zero), 100);  // decoded already, handed out with not yet
    // Id 3 has a place in the array but no object yet. The address is dereferenced here because
    // the entry itself is empty.
    EXPECT_FALSE(*backend.Get(3, &status));
    EXPECT_EQ(backend.LoadedCount(), 4);  // 0, 1, 4 and the absent 2
    // The id that was not ready waits five steps and is asked for on the sixth.
    archive.FailFile(83, 3, false);
    const int32_t requests = archive.fileRequests;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(backend.LoadStep(), LoadStatus::kNotYet) << i;
    EXPECT_EQ(archive.fileRequests, requests);
    EXPECT_EQ(owner.allLoaded, 0);
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kReady);
    // The owner's hook runs once, in the step that settles the last id, and the later LoadStep()
    // below must not run it again.
    EXPECT_EQ(owner.allLoaded, 1);
    EXPECT_EQ(backend.LoadedCount(), backend.IdCount());
    EXPECT_EQ(backend.Get(0, &status), zero);  // entries never move
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(ValueOf(backend.Get(3, &status)), 103);
    EXPECT_FALSE(*backend.Get(2, &status));  // not in the archive: an empty entry
    EXPECT_EQ(status, LoadStatus::kReady);
    // Ids outside the array on either side get the shared empty handle instead of an entry.
    EXPECT_EQ(backend.Get(5000, &status), &EmptyDefinitionHandle<TestDefinition>());
    EXPECT_EQ(backend.Get(-3, &status), &EmptyDefinitionHandle<TestDefinition>());
    // These three calls leave an array backend as it is: id 0 still answers, and the type stays
    // ready.
    backend.Clear();
    backend.Trim(0);
    backend.SetCapacity(1);
    EXPECT_EQ(ValueOf(backend.Get(0, nullptr)), 100);
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kReady);
    EXPECT_EQ(owner.allLoaded, 1);
    EXPECT_TRUE(backend.LoadUncached(1) == nullptr);
}

TEST_F(BackendTest, ArrayKeyIndexMapsEachKeyToItsLowestId) {
    // Ids 0 and 2 share key 77, so the index has to choose between them.
    archive.AddGroup(0, {{0, DefinitionFile(0, 77)}, {1, DefinitionFile(0, 12)}, {2, DefinitionFile(0, 77)}});
    Publish();
    archive.DeliverAll();
    ArrayBackend<TestDefinition> backend(&owner, &archive);
    std::unordered_map<uint32_t, int32_t> keyIndex;
    // The type-83 list's hook: highest id first, so the lowest id wins a shared key.
    owner.onAllLoaded = [&] {
        // The hook runs inside LoadStep(), when the entries can already be read. Going down, id 2
        // writes 77 -> 2 first and id 0 overwrites it with 77 -> 0; going up would leave 2.
        for (int32_t id = owner.FileTotal() - 1; id >= 0; --id) {
            const SharedRef<Definition>* d = backend.Get(id, nullptr);
            // Ids without a file, such as 3, have empty entries with no key to read.
            if (*d) keyIndex[DefinitionAs<TestDefinition>(*d)->key] = id;
        }
    };
    ASSERT_EQ(backend.LoadStep(), LoadStatus::kReady);
    EXPECT_EQ(keyIndex.at(77), 0);
    EXPECT_EQ(keyIndex.at(12), 1);
}

// A damaged file counts as settled, whereas a file that is not ready keeps the type pending.
// Otherwise one bad file would block the type for good.
TEST_F(BackendTest, ArrayDamagedFileLeavesItsEntryEmptyAndTheTypeStillFinishes) {
    archive.AddGroup(0, {{0, Bytes{1}}, {1, DefinitionFile(101)}});
    Publish();
    archive.DeliverAll();
    ArrayBackend<TestDefinition> backend(&owner, &archive);
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kReady);
    LoadStatus status;
    EXPECT_FALSE(*backend.Get(0, &status));
    EXPECT_EQ(ValueOf(backend.Get(1, &status)), 101);
}

TEST_F(BackendTest, ArrayDecodeThatMustWaitHoldsBackTheIdsBehindIt) {
    // File 1 is complete and has arrived, so its entry can stay empty below just because id 0
    // comes first.
    archive.AddGroup(0, {{0, Bytes{3, 0}}, {1, DefinitionFile(101)}});
    Publish();
    archive.DeliverAll();
    ArrayBackend<TestDefinition> backend(&owner, &archive);
    TestDefinition::holdBack = true;
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kNotYet);
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kNotYet);
    EXPECT_FALSE(*backend.Get(1, nullptr));
    TestDefinition::holdBack = false;
    // The very next step succeeds. A decode that had to wait is not put on the five-step countdown
    // that a missing file gets.
    EXPECT_EQ(backend.LoadStep(), LoadStatus::kReady);
}

// The casts look at the pointer while the temporary owner is alive, which lasts to the end of the
// full expression. kNone yields no backend at all, so callers have to check the result.
TEST_F(BackendTest, TheFactoryMakesEachKind) {
    EXPECT_TRUE(dynamic_cast<LruBackend<TestDefinition>*>(
        MakeDefinitionBackend<TestDefinition>(BackendKind::kLru, &owner, &archive, 8).get()));
    EXPECT_TRUE(dynamic_cast<PagedBackend<TestDefinition>*>(
        MakeDefinitionBackend<TestDefinition>(BackendKind::kPaged, &owner, &archive, 8).get()));
    EXPECT_TRUE(dynamic_cast<ArrayBackend<TestDefinition>*>(
        MakeDefinitionBackend<TestDefinition>(BackendKind::kArray, &owner, &archive, 8).get()));
    EXPECT_FALSE(MakeDefinitionBackend<TestDefinition>(BackendKind::kNone, &owner, &archive, 8));
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// Publish() is deliberately not called. A normal id cannot be looked up without the index, so out
// stays empty, while a negative id needs no file and gets its defaults at once.
TEST_F(BackendTest, PagedDecodeWhileTheIndexIsNotHeldIsNotYet) {
    PagedBackend<TestDefinition> backend(&owner, &archive);
    SharedRef<Definition> out;
    EXPECT_EQ(backend.DecodeDefinition(3, out), LoadStatus::kNotYet);
    EXPECT_FALSE(out);
    EXPECT_EQ(backend.DecodeDefinition(-4, out), LoadStatus::kReady);  // defaults need no index
    EXPECT_EQ(out->Id(), -4);
    EXPECT_FALSE(backend.LoadUncached(3));
}

}  // namespace
}  // namespace kel::test
