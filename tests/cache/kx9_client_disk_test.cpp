// The update client with its disk cache on: a first run against the project's
// own update server fills the cache files, a second run finds every index and
// group there with the server stopped, and what changed on the server is
// fetched again.
#include <openssl/evp.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cache/client/archive_table.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"

namespace kel {
namespace {

using kx9peer::Bytes;

// (archive, group, file) -> bytes.
using Wanted = std::map<std::tuple<uint32_t, uint32_t, uint32_t>, Bytes>;

// One-file groups in archive 2, multi-file groups in 3, and a group of
// archive 8, which the disk keeps as received (kind 2) and has several files.
std::vector<kx9peer::SourceArchive> SampleArchives(uint32_t smallGroups, uint32_t salt = 0) {
    std::vector<kx9peer::SourceArchive> archives;
    kx9peer::SourceArchive a2{2, {}};
    for (uint32_t g = 0; g < smallGroups; ++g) {
        kx9peer::SourceGroup group;
        group.id = g;
        Bytes bytes(40 + g % 300);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(g * 31 + i + (g == 4 ? salt : 0));
        group.files[0] = bytes;
        a2.groups.push_back(group);
    }
    archives.push_back(a2);
    kx9peer::SourceArchive a3{3, {}};
    for (uint32_t g = 0; g < 3; ++g) {
        kx9peer::SourceGroup group;
        group.id = g * 2;
        for (uint32_t f : {0u, 1u, 4u})
            group.files[f] = Bytes(100 + f * 50 + g, static_cast<uint8_t>('a' + f));
        a3.groups.push_back(group);
    }
    archives.push_back(a3);
    kx9peer::SourceArchive a8{8, {}};
    kx9peer::SourceGroup big;
    big.id = 1;
    big.files[0] = Bytes(30000);
    big.files[2] = Bytes(700, 0x55);
    uint32_t x = 12345;
    for (uint8_t& b : big.files[0]) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 23);
    }
    a8.groups.push_back(big);
    archives.push_back(a8);
    return archives;
}

Wanted WantedOf(const std::vector<kx9peer::SourceArchive>& archives) {
    Wanted wanted;
    for (const kx9peer::SourceArchive& a : archives)
        for (const kx9peer::SourceGroup& g : a.groups)
            for (const auto& [file, bytes] : g.files) wanted[{a.id, g.id, file}] = bytes;
    return wanted;
}

class Kx9ClientDisk : public test::LoopbackClientTest {
protected:
    using LoopbackClientTest::Serve;
    void Serve(const std::vector<kx9peer::SourceArchive>& archives, int32_t groupVersion) {
        kx9peer::BuildOptions build;
        build.groupVersion = groupVersion;
        Serve(archives, build);
    }

    const ArchiveDescriptor& Archive(uint32_t id) { return *table_->Get(id); }

    // Polls every wanted file until all are ready; each must equal its bytes.
    void FetchAll(const Wanted& wanted) {
        std::set<std::tuple<uint32_t, uint32_t, uint32_t>> done;
        const bool all = TickUntil([&] {
            for (const auto& [key, bytes] : wanted) {
                if (done.count(key)) continue;
                const auto [a, g, f] = key;
                SharedRef<ByteBuffer> out;
                const LoadStatus s = client_->RequestGroup(out, Archive(a), g, f, 0, false, false);
                EXPECT_NE(s, LoadStatus::kFailed) << a << "/" << g << "/" << f;
                if (s != LoadStatus::kReady) continue;
                EXPECT_EQ(Bytes(out->Data(), out->Data() + out->Length()), bytes)
                    << a << "/" << g << "/" << f;
                done.insert(key);
            }
            return done.size() == wanted.size();
        });
        ASSERT_TRUE(all) << done.size() << " of " << wanted.size() << " files";
    }

    // Waits until every wanted group and each archive's index row is stored.
    void WaitStored(const Wanted& wanted) {
        ASSERT_NE(client_->Disk(), nullptr);
        ASSERT_TRUE(TickUntil([&] {
            for (const auto& [key, bytes] : wanted) {
                const auto [a, g, f] = key;
                if (client_->Disk()->StateOf(a, static_cast<int32_t>(g)) != kDiskPresent) return false;
                if (client_->Disk()->StateOf(a, -1) != kDiskPresent) return false;
            }
            return true;
        }));
    }

    uint32_t ServedGroupRequests(uint32_t archive) {
        uint32_t n = 0;
        for (const kx9peer::Kx9ServedRequest& r : server_->Stats().requests) n += r.archive == archive;
        return n;
    }
};

TEST_F(Kx9ClientDisk, ASecondRunServesEveryIndexAndGroupFromDisk) {
    const std::vector<kx9peer::SourceArchive> archives = SampleArchives(60);
    const Wanted wanted = WantedOf(archives);
    Serve(archives);
    StartClient();
    FetchAll(wanted);
    WaitStored(wanted);
    StopClient();

    // Second run: the server only hands out the master index, then goes away.
    Serve(archives);
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->Master() != nullptr; }));
    server_->Stop();
    FetchAll(wanted);
    std::string asked;
    for (const kx9peer::Kx9ServedRequest& r : server_->Stats().requests)
        if (r.archive != 255 || r.group != 255)  // the master index itself
            asked += " " + std::to_string(r.archive) + "/" + std::to_string(r.group);
    EXPECT_TRUE(asked.empty()) << "asked of the server:" << asked;
}

TEST_F(Kx9ClientDisk, TheOpenScanHandsOverEveryStoredGroupAtOnce) {
    const std::vector<kx9peer::SourceArchive> archives = SampleArchives(20);
    const Wanted wanted = WantedOf(archives);
    Serve(archives);
    StartClient();
    FetchAll(wanted);
    WaitStored(wanted);
    StopClient();

    Serve(archives);
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->PollArchiveOpen(Archive(2)); }));
    server_->Stop();
    for (uint32_t g = 0; g < 20; ++g) {
        SharedRef<ByteBuffer> out;
        ASSERT_EQ(client_->RequestGroup(out, Archive(2), g, 0, 0, false, false), LoadStatus::kReady)
            << "group " << g << " came with the scan";
        EXPECT_EQ(Bytes(out->Data(), out->Data() + out->Length()), (wanted.at({2, g, 0})));
    }
    EXPECT_EQ(client_->DiskReads(0), 0u);
}

// A group whose CRC changed, or every group after a version change, is
// fetched again; the rest still come from disk.
TEST_F(Kx9ClientDisk, GroupsThatChangedOnTheServerAreFetchedAgain) {
    struct Case {
        const char* what;
        uint32_t salt;
        int32_t version;
        uint32_t refetched;  // group requests of archive 2 in the second run
    } cases[] = {{"crc of group 4", 9, 1, 1}, {"version of every group", 0, 2, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<kx9peer::SourceArchive> before = SampleArchives(10);
        Serve(before);
        StartClient();
        FetchAll(WantedOf(before));
        WaitStored(WantedOf(before));
        StopClient();

        const std::vector<kx9peer::SourceArchive> after = SampleArchives(10, c.salt);
        Serve(after, c.version);
        StartClient();
        FetchAll(WantedOf(after));
        EXPECT_EQ(ServedGroupRequests(2), c.refetched);
        StopClient();
        const std::string command = "rm -f '" + folder_ + "'/*.qcache";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
}

// A row damaged between runs never reaches a consumer: it is dropped and the
// group comes from the server, the other groups still from disk.
TEST_F(Kx9ClientDisk, ADamagedRowIsFetchedAgainAndNothingWrongIsServed) {
    const std::vector<kx9peer::SourceArchive> archives = SampleArchives(10);
    const Wanted wanted = WantedOf(archives);
    Serve(archives);
    StartClient();
    FetchAll(wanted);
    WaitStored(wanted);
    StopClient();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder_ + "/kx9-2.qcache").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "UPDATE cache SET DATA = substr(DATA,1,9) || x'00' || substr(DATA,11) WHERE KEY = 3",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);

    Serve(archives);
    StartClient();
    FetchAll(wanted);
    std::string asked;
    for (const kx9peer::Kx9ServedRequest& r : server_->Stats().requests)
        if (r.archive == 2) asked += " " + std::to_string(r.group);
    EXPECT_EQ(asked, " 3");
}

TEST_F(Kx9ClientDisk, WaitingRequestsAreAnsweredWithinTheCall) {
    const std::vector<kx9peer::SourceArchive> archives = SampleArchives(5);
    const Wanted wanted = WantedOf(archives);
    Serve(archives);
    StartClient();
    FetchAll(wanted);
    WaitStored(wanted);
    StopClient();

    Serve(archives);
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(2)) == LoadStatus::kReady; }));
    SharedRef<ByteBuffer> out;
    ASSERT_EQ(client_->RequestGroup(out, Archive(2), 3, 0, 0, false, true), LoadStatus::kReady);
    EXPECT_EQ(Bytes(out->Data(), out->Data() + out->Length()), (wanted.at({2, 3, 0})));
    EXPECT_FALSE(client_->DiskPending(2, 3));
}

}  // namespace
}  // namespace kel
