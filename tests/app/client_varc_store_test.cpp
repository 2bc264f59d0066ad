// The client variables' storage classes on real SQLite stores: class 1 is
// written through to "vt-varc" and read back by the next run, also after the
// writer was killed with SIGKILL in the middle of its saves; class 2 marks
// only real changes; class 0 stays in memory.
#include "app/client_varc_store.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/client_session.h"
#include "app/storage_owner.h"
#include "cache/kvstore_test_support.h"
#include "platform/user_folder.h"

namespace kel {
namespace {

std::unique_ptr<VarDefinition> Variable(int32_t id, int32_t storageClass) {
    auto v = std::make_unique<VarDefinition>(nullptr, id);
    v->storageClass = storageClass;
    return v;
}

// One run of the client's store: the "vt-varc" group on the store folders.
struct VarcRun {
    explicit VarcRun(const std::string& base) {
        StoreBaseFolders::Set((base + "/cache").c_str(), (base + "/user").c_str(), 0);
        owner = std::make_unique<KeyValueStorageOwner>("Game");
        domain.Open(*owner);
        store.SetPersistent([this] { return &domain; });
    }
    ~VarcRun() {
        domain.group.Clear();
        if (owner) owner->FlushStores(20000);
    }
    bool Load() {
        return kvtest::PumpUntil([this] { return domain.loaded != 0; });
    }

    std::unique_ptr<KeyValueStorageOwner> owner;
    PersistentVarDomain domain;
    ClientVarcStore store;
};

TEST(ClientVarcStore, KeptValuesComeBackOnTheNextRunAndOthersDoNot) {
    kvtest::TempFolder temp;
    const auto kept = Variable(7, 1), transient = Variable(8, 0), synced = Variable(9, 2);
    {
        VarcRun run(temp.Sub("client"));
        // Before the group has loaded nothing is written through.
        run.store.SetInt(*kept, 5);
        ASSERT_TRUE(run.Load());
        run.store.SetInt(*kept, 41);
        run.store.SetInt(*transient, 3);
        run.store.SetInt(*synced, 4);
        EXPECT_EQ(run.store.FindInt(*kept), 41);
        ASSERT_TRUE(run.owner->FlushStores(20000));
    }
    VarcRun next(temp.Sub("client"));
    ASSERT_TRUE(next.Load());
    EXPECT_EQ(next.store.FindInt(*kept), 41);
    EXPECT_EQ(next.store.FindInt(*transient), 0);
    EXPECT_EQ(next.store.FindInt(*synced), 0);
}

TEST(ClientVarcStore, OnlyRealChangesOfSyncedValuesAreMarked) {
    ClientVarcStore store;
    const auto synced = Variable(3, 2), kept = Variable(4, 1);
    store.SetInt(*synced, 0);
    EXPECT_TRUE(store.changed.empty()) << "the value it already has";
    store.SetInt(*synced, 6);
    store.SetInt(*synced, 6);
    store.SetInt(*kept, 6);
    EXPECT_EQ(store.changed, std::set<int32_t>{3});
    EXPECT_EQ(store.FindInt(*kept), 6) << "without a group the value still lives in memory";
}

[[noreturn]] void SaveUntilKilled(const std::string& base, int reportFd) {
    VarcRun run(base);
    if (!run.Load()) _exit(2);
    const auto kept = Variable(7, 1);
    for (int32_t i = 1;; ++i) {
        run.store.SetInt(*kept, i);
        // Committed: the store's writes of this value are on disk.
        if (!run.owner->FlushStores(20000)) _exit(3);
        if (write(reportFd, &i, sizeof i) != sizeof i) _exit(4);
    }
}

TEST(ClientVarcStore, AClientKilledMidSaveLeavesItsLastCommittedValue) {
    kvtest::TempFolder temp;
    const std::string base = temp.Sub("client");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        SaveUntilKilled(base, fds[1]);
    }
    close(fds[1]);
    int32_t committed = 0;
    while (committed < 40) {
        int32_t n = 0;
        if (read(fds[0], &n, sizeof n) != sizeof n) break;
        committed = n;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // What the saver reported between the last read and the kill.
    for (int32_t n = 0; read(fds[0], &n, sizeof n) == sizeof n;) committed = n;
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself, status " << status;
    ASSERT_GE(committed, 40);

    VarcRun next(base);
    ASSERT_TRUE(next.Load());
    const int32_t found = next.store.FindInt(*Variable(7, 1));
    // The value being saved at the kill may have landed too, never less.
    EXPECT_TRUE(found == committed || found == committed + 1)
        << "committed " << committed << ", read " << found;
}

}  // namespace
}  // namespace kel
