// Per-thread values and their cleanups, the per-thread pool of record blocks,
// and the main thread's id.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/block_pool.h"
#include "core/memory/main_thread_id.h"
#include "core/memory/slab_directory.h"
#include "core/memory/thread_block_pools.h"
#include "core/memory/thread_specific.h"
#include "memory_test_support.h"

namespace kel {
namespace {

using test::RunOnFreshThread;

// What the cleanups saw, in order; only one thread cleans up at a time here.
std::vector<std::string>* gCleaned = nullptr;

// The value is a pointer to a string of the test, which must still exist when the cleanup runs at
// thread end. The helper's join before the test returns sees to that.
void NoteCleanup(void* value) {
    gCleaned->push_back(*static_cast<std::string*>(value));
}
// The prefix shows in the log which of the two cleanups ran.
void NoteCleanupOther(void* value) {
    gCleaned->push_back("other:" + *static_cast<std::string*>(value));
}

// Points the global log at a vector of the current test, because cleanups are plain functions and
// cannot capture one. The vector has no lock: the test reads it after the join, or on the thread
// that ran the cleanup.
class ThreadValuesTest : public ::testing::Test {
protected:
    void SetUp() override { gCleaned = &cleaned_; }
    void TearDown() override { gCleaned = nullptr; }
    std::vector<std::string> cleaned_;
};

// Turns the log into one string, so that order and count are compared together: "first" and
// "second" give "first,second", and an empty log gives "".
std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

TEST_F(ThreadValuesTest, AKeyThisThreadNeverSetHasNoValueWhateverOthersHold) {
    // Static, so the key's address outlives the thread that stores a value under it.
    static ThreadSpecificPtr key{NoteCleanup};
    std::string theirs = "theirs";
    RunOnFreshThread([&] {
        SetThreadSpecific(&key, &theirs, key.cleanup);
        EXPECT_EQ(GetThreadSpecific(&key), &theirs);
    });
    EXPECT_EQ(GetThreadSpecific(&key), nullptr);
    EXPECT_EQ(Joined(cleaned_), "theirs") << "the other thread's value is cleaned when it ends";
}

TEST_F(ThreadValuesTest, SettingAndErasingRunTheCleanupOnceOnTheOldValue) {
    static ThreadSpecificPtr key{NoteCleanup};
    std::string first = "first", second = "second";
    RunOnFreshThread([&] {
        // Null erases a value. With nothing stored there is no old value, and the cleanup must not
        // be called with null.
        SetThreadSpecific(&key, nullptr, key.cleanup);  // nothing there: no cleanup
        EXPECT_TRUE(cleaned_.empty());
        SetThreadSpecific(&key, &first, key.cleanup);
        EXPECT_TRUE(cleaned_.empty());
        SetThreadSpecific(&key, &second, key.cleanup);
        EXPECT_EQ(Joined(cleaned_), "first");
        EXPECT_EQ(GetThreadSpecific(&key), &second);
        SetThreadSpecific(&key, nullptr, key.cleanup);
        EXPECT_EQ(Joined(cleaned_), "first,second");
        EXPECT_EQ(GetThreadSpecific(&key), nullptr);
    });
    EXPECT_EQ(Joined(cleaned_), "first,second") << "an erased value is not cleaned again at thread end";
}

// The cleanup belongs to the call, and a replacing call applies its own to the old value. Storing
// b with NoteCleanupOther therefore logs "other:a", although a was stored with NoteCleanup. The
// third call passes none, so b goes unlogged.
TEST_F(ThreadValuesTest, TheCleanupPassedWithTheCallIsTheOneThatRuns) {
    static ThreadSpecificPtr key{NoteCleanup};
    std::string a = "a", b = "b";
    RunOnFreshThread([&] {
        SetThreadSpecific(&key, &a, NoteCleanup);
        SetThreadSpecific(&key, &b, NoteCleanupOther);
        EXPECT_EQ(Joined(cleaned_), "other:a");
        SetThreadSpecific(&key, &a, nullptr);  // replaced without a cleanup
        EXPECT_EQ(Joined(cleaned_), "other:a");
    });
    EXPECT_EQ(Joined(cleaned_), "other:a") << "a value stored without a cleanup gets none at thread end";
}

TEST_F(ThreadValuesTest, AtThreadEndCleanupsRunInAscendingOrderOfTheKeys) {
    static ThreadSpecificPtr keys[4] = {{NoteCleanup}, {NoteCleanup}, {NoteCleanup}, {NoteCleanup}};
    std::string values[4] = {"k0", "k1", "k2", "k3"};
    RunOnFreshThread([&] {
        // The keys are set as 2, 0, 3, 1, so neither the order of setting nor its reverse could
        // produce the expected result.
        for (int i : {2, 0, 3, 1}) SetThreadSpecific(&keys[i], &values[i], keys[i].cleanup);
    });
    EXPECT_EQ(Joined(cleaned_), "k0,k1,k2,k3");
}

// At namespace scope because SetAnotherValue, a plain function, has to reach both the key and its
// value.
ThreadSpecificPtr gLateKey{NoteCleanup};
std::string gLateValue = "late";
void SetAnotherValue(void* value) {
    // Logged before the new value is set, which puts "first" ahead of "late".
    NoteCleanup(value);
    SetThreadSpecific(&gLateKey, &gLateValue, gLateKey.cleanup);
}

// One pass over the values present at thread end is not enough: the first cleanup stores another,
// and that one must be cleaned as well. It ends there because the late key's cleanup stores
// nothing.
TEST_F(ThreadValuesTest, AValueSetByACleanupAtThreadEndIsCleanedToo) {
    static ThreadSpecificPtr key{SetAnotherValue};
    std::string value = "first";
    RunOnFreshThread([&] { SetThreadSpecific(&key, &value, key.cleanup); });
    ASSERT_EQ(cleaned_.size(), 2u) << Joined(cleaned_);
    EXPECT_EQ(cleaned_[0], "first");
    EXPECT_EQ(cleaned_[1], "late");
}

TEST(ThreadPoolRecord, OnePoolPerThreadOf640BlocksOf4128Bytes) {
    BlockPool* mainRecord = GetCurrentThreadPoolRecord();
    ASSERT_NE(mainRecord, nullptr);
    EXPECT_EQ(GetCurrentThreadPoolRecord(), mainRecord);
    EXPECT_EQ(mainRecord->blockSize, 4128u);
    EXPECT_EQ(mainRecord->alignment, 64u);
    BlockPool* first = nullptr;
    BlockPool* again = nullptr;
    // The pool is examined inside the thread because it is torn down with it. Afterwards the two
    // pointers are only compared, not followed.
    RunOnFreshThread([&] {
        first = GetCurrentThreadPoolRecord();
        again = GetCurrentThreadPoolRecord();
#if !MYR_POOL_PASSTHROUGH
        EXPECT_EQ(first->blockCount, 640u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first->slabStart) % 64, 0u);
        BlockAllocation a = first->Allocate();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a.address) % 64, 0u);
        first->ReleaseAddress(a.address);
#endif
    });
    EXPECT_EQ(first, again);
    EXPECT_NE(first, mainRecord);
}

TEST(ThreadPoolRecord, ARecordBlockFreedOnAnotherThreadGoesBackToItsPool) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "pools pass every block to the heap";
#endif
    // The count is shared by the process, so the test compares against a starting value instead of
    // zero.
    uint64_t orphansBefore = SlabDirectory::OrphanedCount();
    void* block = nullptr;
    RunOnFreshThread([&] {
        BlockPool* pool = GetCurrentThreadPoolRecord();
        // This block is deliberately still in use when its thread ends, which leaves its slab
        // orphaned. The second one is returned earlier, so one block remains.
        block = pool->Allocate().address;
        void* second = pool->Allocate().address;
        // Back through PoolFree on its own thread: the directory finds the record.
        PoolFree(second);
        EXPECT_EQ(pool->used, 1u);
    });
    EXPECT_EQ(SlabDirectory::OrphanedCount(), orphansBefore + 1);
    // Freeing the last block from this thread retires the orphaned slab, and the count falls back
    // to where it began.
    PoolFree(block);
    EXPECT_EQ(SlabDirectory::OrphanedCount(), orphansBefore);
}

// Holds only if the test body runs on the thread that ran static initialisation, so it must not be
// moved onto a helper thread.
TEST(MainThreadId, IsTheKernelIdOfTheThreadThatRanStaticInitialisation) {
    EXPECT_EQ(MainThreadId, static_cast<int64_t>(gettid()));
    EXPECT_TRUE(IsMainThread());
    int64_t other = 0;
    // Starts as true so that the final check fails if the thread does not write its answer.
    bool otherIsMain = true;
    RunOnFreshThread([&] {
        other = CurrentThreadId();
        otherIsMain = IsMainThread();
    });
    EXPECT_NE(other, MainThreadId);
    EXPECT_FALSE(otherIsMain);
}

}  // namespace
}  // namespace kel
