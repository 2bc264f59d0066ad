// The update client end to end: the client and its worker thread against the
// project's own update server on 127.0.0.1, serving data its builder signed.
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"

namespace kel {
namespace {

using kx9peer::Bytes;

// Data of a few archives: many small one-file groups, multi-file groups, and
// an archive kept as received on disk (kind 2).
std::vector<kx9peer::SourceArchive> SampleArchives(uint32_t smallGroups) {
    // The order matters because tests reach the expected bytes by position: archives_[0] is
    // archive 2, [1] is 3, [2] is 40 and [3] is 8. A new archive belongs at the end.
    std::vector<kx9peer::SourceArchive> archives;
    kx9peer::SourceArchive a2{2, {}};
    for (uint32_t g = 0; g < smallGroups; ++g) {
        kx9peer::SourceGroup group;
        group.id = g;
        // Lengths run from 40 to 339 and start over at group 300, while the first byte moves by 31
        // per group, modulo 256. Groups 0 and 300 are both 40 bytes long but begin with 0 and 84,
        // so no two of the 700 groups in the largest test are alike and a mixed-up reply shows.
        Bytes bytes(40 + g % 300);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(g * 31 + i);
        group.files[0] = bytes;
        a2.groups.push_back(group);
    }
    archives.push_back(a2);
    kx9peer::SourceArchive a3{3, {}};
    for (uint32_t g = 0; g < 3; ++g) {
        kx9peer::SourceGroup group;
        // Ids are 0, 2 and 4, so position and id differ: the group at position 1 has id 2.
        group.id = g * 2;
        // Files 2 and 3 are left out to make holes in the numbering. Sizes use the position g, not
        // the id, so file 4 of group id 2 is 100 + 200 + 1 = 301 bytes of 'e'.
        for (uint32_t f : {0u, 1u, 4u})
            group.files[f] = Bytes(100 + f * 50 + g, static_cast<uint8_t>('a' + f));
        a3.groups.push_back(group);
    }
    archives.push_back(a3);
    // Archive 40 is fetched with the HTTP form once its index is confirmed.
    kx9peer::SourceArchive a40{40, {}};
    for (uint32_t g = 0; g < 3; ++g) {
        kx9peer::SourceGroup group;
        group.id = g;
        group.files[0] = Bytes(500 + g, static_cast<uint8_t>(0x40 + g));
        a40.groups.push_back(group);
    }
    archives.push_back(a40);
    kx9peer::SourceArchive a8{8, {}};
    kx9peer::SourceGroup big;
    big.id = 1;
    // Bytes that do not compress, so the container spans several blocks.
    big.files[0] = Bytes(250000);
    // The fixed seed gives the same bytes on each run, and the unsigned arithmetic wraps modulo
    // 2^32. The low bits of such a generator repeat after short periods, so bits 23 to 30 are
    // taken.
    uint32_t x = 12345;
    for (uint8_t& b : big.files[0]) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 23);
    }
    a8.groups.push_back(big);
    archives.push_back(a8);
    return archives;
}

// A test calls StartServer, then StartClient, and then drives the client from its own thread
// through Tick while the worker runs on another. Faults set on the server steer what the client
// meets, and the server's Stats show what really reached it.
class Kx9EndToEnd : public ::testing::Test {
protected:
    // Has to run before StartClient, which uses key_ and server_. Each call makes a new key and
    // signs the data with it, so a client started against an earlier server does not fit the new
    // one. archives_ stays as the reference the fetched bytes are compared with.
    void StartServer(uint32_t smallGroups, const kx9peer::Kx9ServerOptions& options = {}) {
        key_.reset(kx9peer::GenerateRsaKey(2048));
        archives_ = SampleArchives(smallGroups);
        kx9peer::BuildOptions build;
        build.chunks = 2;
        data_ = kx9peer::BuildData(archives_, build, key_.get());
        server_ = std::make_unique<kx9peer::Kx9UpdateServer>(data_, options);
        server_->Start();
    }

    // A test that changes the server's answerWords passes the same number here, as the one with
    // 600 words does, so both ends agree on the length of the handshake answer.
    void StartClient(uint16_t answerWords = 27) {
        ASSERT_TRUE(test::StartLoopbackClient(registry_, key_.get(), *server_, "", table_, client_, worker_,
                                              answerWords));
    }

    // Master index requests the server has read, over TCP and over HTTP.
    size_t MasterRequests() {
        // Tests take this count as a baseline and compare later counts with it, so a retry shows
        // as exactly one more.
        size_t n = 0;
        for (const kx9peer::Kx9ServedRequest& r : server_->Stats().requests) n += r.archive == 255 && r.group == 255;
        return n;
    }
    size_t HttpMasterRequests() {
        // The & at the end of the pattern closes the group number, so a longer number that begins
        // with 255 is not counted.
        size_t n = 0;
        for (const std::string& target : server_->Stats().httpTargets)
            n += target.find("a=255&g=255&") != std::string::npos;
        return n;
    }

    // The client and the workers stop before the server, so that they do not see the link vanish
    // and try to make it again. The null checks are needed because one test calls TearDown itself
    // and resets both pointers, after which the framework calls it once more.
    void TearDown() override {
        if (client_) client_->Shutdown();
        registry_.StopAllWorkers();
        if (server_) server_->Stop();
    }

    // One client tick: the worker's replies, then the client's steps.
    void Tick() {
        // Replies are handled first so that the client's step in the same tick already sees their
        // results. The pause gives the worker and the server time to run; without it the tick
        // limits would be used up almost at once.
        registry_.ServiceMainThread();
        client_->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    template <typename Done>
    bool TickUntil(Done done, int maxTicks = 15000) {
        // The condition is tested before each tick, so one that already holds costs no tick, and
        // once more after the last. With at least 2 ms a tick, the default limit is no less than
        // 30 s. Many conditions call RequestGroup or GetArchiveIndexStatus, so the polling itself
        // also does the asking.
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            Tick();
        }
        return done();
    }

    // The id must be in the table StartClient filled, since the pointer is followed without a
    // check.
    const ArchiveDescriptor& Archive(uint32_t id) { return *table_->Get(id); }

    // Members are destroyed in reverse order, so the client goes before the table, the server, the
    // data and the key. Keep that order when adding a member that the client uses.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    std::vector<kx9peer::SourceArchive> archives_;
    kx9peer::ServedData data_;
    std::unique_ptr<kx9peer::Kx9UpdateServer> server_;
    std::unique_ptr<ArchiveTable> table_;
    std::unique_ptr<Kx9Client> client_;
    SharedRef<Kx9WorkerJob> worker_;
    ThreadRegistry registry_;
};

TEST_F(Kx9EndToEnd, HandshakeThenMasterAndArchiveIndex) {
    StartServer(4);
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(2)) == LoadStatus::kReady; }));
    EXPECT_EQ(client_->attempts, 0u);
    EXPECT_EQ(client_->answerCode, 0);
    const kx9peer::Kx9ServerStats stats = server_->Stats();
    ASSERT_EQ(stats.handshakes.size(), 1u);
    EXPECT_EQ(stats.handshakes[0], test::kTestHandshakeBlob);
    // Two six-byte messages follow the handshake, the 6 before the 3. The session test relies on
    // there being just these two when it looks for its own message at position 2.
    ASSERT_EQ(stats.controlMessages.size(), 2u);
    EXPECT_EQ(stats.controlMessages[0], Bytes({6, 0, 0, 4, 0, 0}));
    EXPECT_EQ(stats.controlMessages[1], Bytes({3, 0, 0, 4, 0, 0}));
    ASSERT_NE(client_->Master(), nullptr);
    EXPECT_TRUE(client_->Master()->Verified());
    EXPECT_EQ(client_->IndexOf(2).groupCount, 4u);
}

// Every group of a few hundred, with hundreds outstanding at once.
TEST_F(Kx9EndToEnd, FetchesEveryGroupWithManyOutstanding) {
    // 700 is above the 500 requests that may be outstanding at once, so the client has to hold
    // some back and send them as replies free places.
    const uint32_t n = 700;
    StartServer(n);
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(2)) == LoadStatus::kReady; }));
    std::map<uint32_t, SharedRef<ByteBuffer>> got;
    uint32_t peakOutstanding = 0;
    const bool done = TickUntil(
        [&] {
            for (uint32_t g = 0; g < n; ++g) {
                // A group already held is not asked for again; the map keeps its buffer alive
                // until the bytes are compared.
                if (got.count(g)) continue;
                SharedRef<ByteBuffer> out;
                const LoadStatus s = client_->RequestGroup(out, Archive(2), g, 0, 1, true, false);
                EXPECT_NE(s, LoadStatus::kFailed) << "group " << g;
                if (s == LoadStatus::kReady) got[g] = out;
            }
            // Sampled after the whole pass and before the next tick, when the most requests are
            // waiting.
            peakOutstanding = std::max(peakOutstanding, client_->outstandingUrgent);
            return got.size() == n;
        },
        20000);
    ASSERT_TRUE(done) << got.size() << " of " << n;
    // The lower bound proves that requests overlap rather than go one at a time; the upper one is
    // the limit itself.
    EXPECT_GT(peakOutstanding, 100u);
    EXPECT_LE(peakOutstanding, 500u);
    for (uint32_t g = 0; g < n; ++g) {
        const Bytes& want = archives_[0].groups[g].files.at(0);
        ASSERT_EQ(got[g]->Length(), want.size()) << "group " << g;
        ASSERT_TRUE(std::equal(want.begin(), want.end(), got[g]->Data())) << "group " << g;
    }
}

TEST_F(Kx9EndToEnd, FilesOfMultiFileGroupsAndALargeGroup) {
    StartServer(1);
    StartClient();
    for (uint32_t id : {3u, 8u})
        ASSERT_TRUE(
            TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(id)) == LoadStatus::kReady; }));
    SharedRef<ByteBuffer> out;
    // Once the index is ready the client knows which files exist, so a hole fails at once and no
    // tick is needed. kNotYet here would make a caller poll forever.
    EXPECT_EQ(client_->RequestGroup(out, Archive(3), 2, 2, 0, false, false), LoadStatus::kFailed)
        << "file 2 is a hole";
    ASSERT_TRUE(TickUntil(
        [&] { return client_->RequestGroup(out, Archive(3), 2, 4, 0, false, false) == LoadStatus::kReady; }));
    // Group id 2 sits at position 1, which gives the final 1 in both lengths: 301 bytes for file 4
    // and 151 for file 1.
    EXPECT_EQ(out->Length(), 100u + 200 + 1);
    EXPECT_EQ(out->Data()[0], 'a' + 4);
    // The files of a group travel together, so after file 4 arrived file 1 is ready on the first
    // call, without a tick.
    ASSERT_EQ(client_->RequestGroup(out, Archive(3), 2, 1, 0, false, false), LoadStatus::kReady);
    EXPECT_EQ(out->Length(), 100u + 50 + 1);
    ASSERT_TRUE(TickUntil(
        [&] { return client_->RequestGroup(out, Archive(8), 1, 0, 0, false, false) == LoadStatus::kReady; }));
    const Bytes& want = archives_[3].groups[0].files.at(0);
    ASSERT_EQ(out->Length(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out->Data()));
}

// Archive 40 is confirmed by the master index fetched over HTTP, then its
// groups come through the HTTP form.
TEST_F(Kx9EndToEnd, HttpArchivesWaitForTheirConfirmationThenUseHttp) {
    StartServer(1);
    StartClient();
    SharedRef<ByteBuffer> out;
    // The index of archive 40 can be had without the confirmation; only its groups wait for it.
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(40)) == LoadStatus::kReady; }));
    EXPECT_EQ(Archive(40).httpConfirmed, 0) << "no HTTP master index was asked for";
    // kNotYet does not mean that a request was queued: here the client turns the call away, and
    // the caller has to go on polling.
    EXPECT_EQ(client_->RequestGroup(out, Archive(40), 1, 0, 0, false, false), LoadStatus::kNotYet);
    EXPECT_FALSE(client_->HasRequest(40, 1)) << "refused until confirmed";
    // Setting this flag makes the client fetch the master index over HTTP, which is what confirms
    // the archive.
    client_->httpCheckWanted = 1;
    ASSERT_TRUE(TickUntil([&] { return Archive(40).httpConfirmed == 1; }));
    ASSERT_TRUE(TickUntil([&] {
        return client_->RequestGroup(out, Archive(40), 1, 0, 0, false, false) == LoadStatus::kReady;
    }));
    const Bytes& want = archives_[2].groups[1].files.at(0);
    ASSERT_EQ(out->Length(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out->Data()));
    // Equal bytes alone would not tell which way the group came, so the server's list of HTTP
    // targets is searched for it.
    bool sawGroup = false;
    for (const std::string& target : server_->Stats().httpTargets)
        sawGroup |= target.find("a=40&g=1&") != std::string::npos;
    EXPECT_TRUE(sawGroup) << "the group came over HTTP";
}

// With the server stalled, an urgent request queued behind a hundred normal
// ones is answered first once it resumes.
TEST_F(Kx9EndToEnd, UrgentRequestsOvertakeNormalOnesAtBlockBoundaries) {
    StartServer(120);
    StartClient();
    std::vector<uint32_t> arrivals;  // groups in the order their replies came
    // This takes the place of the handler that feeds the client, so it must pass each reply on or
    // the client would never finish a request. Bytes 2 to 5 hold the group, high byte first: 0, 0,
    // 0, 110 gives 110. The length test keeps those reads inside the reply.
    worker_->replyHandler = [this, &arrivals](ByteBuffer& reply) {
        if (reply.Length() > 6 && reply.Data()[0] == kKx9Group)
            arrivals.push_back(uint32_t{reply.Data()[2]} << 24 | uint32_t{reply.Data()[3]} << 16 |
                               uint32_t{reply.Data()[4]} << 8 | reply.Data()[5]);
        client_->HandleWorkerReply(reply);
    };
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(2)) == LoadStatus::kReady; }));
    kx9peer::Kx9ServerFaults faults;
    // Zero blocks means that the stall begins before any part of a reply goes out, so the requests
    // pile up at the server.
    faults.stallAfterBlocks = 0;
    server_->SetFaults(faults);
    for (uint32_t g = 0; g < 100; ++g) client_->QueueRequest(Archive(2), g, 2, false);
    // The urgent request may only be made once all hundred normal ones have been sent; otherwise
    // it could go out ahead of them and the order of replies would prove nothing.
    ASSERT_TRUE(TickUntil([&] { return client_->sentNormal == 100; }));
    SharedRef<ByteBuffer> out;
    EXPECT_EQ(client_->RequestGroup(out, Archive(2), 110, 0, 0, false, false), LoadStatus::kNotYet);
    // 103 is the master index, the index of archive 2, the hundred normal groups and the urgent
    // one. Waiting for it ensures that the server knows of the urgent request before it resumes.
    ASSERT_TRUE(TickUntil([&] { return server_->Stats().requests.size() >= 103; }));
    EXPECT_TRUE(arrivals.empty()) << "the stalled server sent nothing";
    // The stall is lifted before Resume, so that the server does not run into it again.
    server_->SetFaults(kx9peer::Kx9ServerFaults{});
    server_->Resume();
    ASSERT_TRUE(
        TickUntil([&] { return client_->outstandingNormal == 0 && client_->outstandingUrgent == 0; }));
    ASSERT_EQ(arrivals.size(), 101u);
    EXPECT_EQ(arrivals.front(), 110u) << "the urgent group goes out at the first block boundary";
    EXPECT_EQ(client_->RequestGroup(out, Archive(2), 110, 0, 0, false, false), LoadStatus::kReady);
}

TEST_F(Kx9EndToEnd, RefusedHandshakeIsReportedAndRetried) {
    StartServer(1);
    // The refusal is set before the client starts, so that the very first handshake meets it.
    kx9peer::Kx9ServerFaults faults;
    faults.refuseStatus = 7;
    server_->SetFaults(faults);
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->answerCode == 7; }, 3000));
    // The wait ends as soon as the code is seen, so just one failed attempt has been counted. A
    // handshake that succeeds sets both the count and the code back to 0.
    EXPECT_EQ(client_->attempts, 1u);
    server_->SetFaults(kx9peer::Kx9ServerFaults{});
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(2)) == LoadStatus::kReady; }));
    EXPECT_EQ(client_->attempts, 0u);
    EXPECT_EQ(client_->answerCode, 0);
}

// A group whose bytes do not match its CRC or digest never reaches the
// consumer; the client asks again and gets it once the server is right.
TEST_F(Kx9EndToEnd, DamagedGroupsAreRefusedThenFetchedAgain) {
    for (int digestOnly = 0; digestOnly < 2; ++digestOnly) {
        SCOPED_TRACE(digestOnly ? "digest" : "crc");
        StartServer(3);
        // The pair names archive and group. One pass damages what the CRC covers and the other the
        // digest, so each check has to catch its own case.
        kx9peer::Kx9ServerFaults faults;
        (digestOnly ? faults.digestItem : faults.crcItem) = {2, 1};
        server_->SetFaults(faults);
        StartClient();
        ASSERT_TRUE(
            TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(2)) == LoadStatus::kReady; }));
        SharedRef<ByteBuffer> out;
        ASSERT_EQ(client_->RequestGroup(out, Archive(2), 1, 0, 0, false, false), LoadStatus::kNotYet);
        // One request sent and none outstanding means that the reply came in and was turned down,
        // not that it is still on its way.
        ASSERT_TRUE(TickUntil([&] { return client_->sentUrgent == 1 && client_->outstandingUrgent == 0; }));
        EXPECT_FALSE(client_->HasRequest(2, 1)) << "a refused group leaves no request behind";
        EXPECT_EQ(client_->RequestGroup(out, Archive(2), 1, 0, 0, false, false), LoadStatus::kNotYet);
        server_->SetFaults(kx9peer::Kx9ServerFaults{});
        ASSERT_TRUE(TickUntil([&] {
            return client_->RequestGroup(out, Archive(2), 1, 0, 0, false, false) == LoadStatus::kReady;
        }));
        const Bytes& want = archives_[0].groups[1].files.at(0);
        ASSERT_EQ(out->Length(), want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), out->Data()));
        // The second pass needs a fresh server and client in the same fixture, so the first pair
        // is stopped here, and the client is released before the server.
        TearDown();
        client_.reset();
        server_.reset();
    }
}

// A link dropped in the middle of a group is made again and the outstanding
// requests go out again.
TEST_F(Kx9EndToEnd, ALinkDroppedMidGroupIsMadeAgain) {
    StartServer(2);
    kx9peer::Kx9ServerFaults faults;
    // The group is a little over 250,000 bytes when served, as it does not compress, so a cut
    // after 150,000 falls well inside it.
    faults.dropItem = {8, 1};
    faults.dropAfter = 150000;
    server_->SetFaults(faults);
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(8)) == LoadStatus::kReady; }));
    SharedRef<ByteBuffer> out;
    // The result is of no interest here; the call only puts the request in the queue.
    client_->RequestGroup(out, Archive(8), 1, 0, 0, false, false);
    // The three are the master index, the index of archive 8 and the group, so the server has read
    // the group request before the second link is looked for.
    ASSERT_TRUE(TickUntil([&] { return server_->Stats().requests.size() >= 3; }));
    ASSERT_TRUE(TickUntil([&] { return server_->Stats().linksAccepted >= 2; }, 3000));
    EXPECT_EQ(client_->RequestGroup(out, Archive(8), 1, 0, 0, false, false), LoadStatus::kNotYet)
        << "nothing of the cut group reaches the consumer";
    server_->SetFaults(kx9peer::Kx9ServerFaults{});
    ASSERT_TRUE(TickUntil(
        [&] { return client_->RequestGroup(out, Archive(8), 1, 0, 0, false, false) == LoadStatus::kReady; },
        8000));
    const Bytes& want = archives_[3].groups[0].files.at(0);
    ASSERT_EQ(out->Length(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out->Data()));
}

// The master index retries run on this clock, moved by hand.
std::atomic<uint64_t> gClientNowMs{1000000};
// The value is shared by the tests in one process and is not set back between them, so tests only
// add to it and rely on differences, not on the time itself.
uint64_t ClientNow() {
    return gClientNowMs.load();
}

// A master index that does not verify is asked for again after 1 s, then 2 s,
// and a good one replaces it, after which archives can be fetched.
TEST_F(Kx9EndToEnd, AMasterIndexThatFailsIsAskedForAgainWithABackOff) {
    StartServer(2);
    kx9peer::Kx9ServerFaults faults;
    faults.crcItem = {255, 255};  // a changed signature byte
    server_->SetFaults(faults);
    StartClient();
    // The clock is swapped before the first tick, so that the first failure is already timed by
    // the hand-moved one.
    client_->SetClock(&ClientNow);
    ASSERT_TRUE(TickUntil([&] { return client_->masterFailures == 1; }));
    // An index that fails its check is still held, but as unverified, and archive requests wait as
    // long as that lasts.
    ASSERT_NE(client_->Master(), nullptr);
    EXPECT_FALSE(client_->Master()->Verified());
    EXPECT_EQ(client_->GetArchiveIndexStatus(Archive(2)), LoadStatus::kNotYet);
    const size_t first = MasterRequests();
    // These ticks take real time while the client's clock stands still, so a retry driven by
    // anything but that clock would show up here.
    for (int i = 0; i < 50; ++i) Tick();
    gClientNowMs += 999;
    for (int i = 0; i < 50; ++i) Tick();
    EXPECT_EQ(MasterRequests(), first) << "asked again before the first wait was over";
    // 999 + 1 makes exactly 1000 ms, so the retry is due on the boundary itself and not one step
    // later.
    gClientNowMs += 1;
    ASSERT_TRUE(TickUntil([&] { return client_->masterFailures == 2; }));
    EXPECT_EQ(MasterRequests(), first + 1);
    // The second wait counts from the second failure, so the clock moves by 1999 and then 1, not
    // up to 2000 in total.
    gClientNowMs += 1999;
    for (int i = 0; i < 50; ++i) Tick();
    EXPECT_EQ(MasterRequests(), first + 1) << "the second wait is 2 s";
    // The fault is lifted while the client is still waiting, so the third request is the one that
    // gets a good index.
    server_->SetFaults(kx9peer::Kx9ServerFaults{});
    gClientNowMs += 1;
    ASSERT_TRUE(TickUntil([&] { return client_->Master()->Verified(); }));
    EXPECT_EQ(client_->masterFailures, 0u);
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(2)) == LoadStatus::kReady; }));
}

// The same over HTTP: a failed HTTP master index confirms nothing, and the
// next one, asked for after the wait, confirms archive 40.
TEST_F(Kx9EndToEnd, AnHttpMasterIndexThatFailsIsAskedForAgain) {
    StartServer(1);
    StartClient();
    client_->SetClock(&ClientNow);
    // The index is fetched before the fault is set, because the same fault would also spoil the
    // master index sent over TCP.
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(40)) == LoadStatus::kReady; }));
    kx9peer::Kx9ServerFaults faults;
    faults.crcItem = {255, 255};
    server_->SetFaults(faults);
    client_->httpCheckWanted = 1;
    ASSERT_TRUE(TickUntil([&] { return client_->httpMasterFailures == 1; }));
    EXPECT_EQ(Archive(40).httpConfirmed, 0);
    const size_t first = HttpMasterRequests();
    for (int i = 0; i < 50; ++i) Tick();
    EXPECT_EQ(HttpMasterRequests(), first);
    // Lifted before the clock moves, so the single retry succeeds and the count ends at exactly
    // first + 1.
    server_->SetFaults(kx9peer::Kx9ServerFaults{});
    gClientNowMs += 1000;
    ASSERT_TRUE(TickUntil([&] { return Archive(40).httpConfirmed == 1; }));
    EXPECT_EQ(client_->httpMasterFailures, 0u);
    EXPECT_EQ(HttpMasterRequests(), first + 1);
}

// An HTTP master index the server answers with an error status arrives empty;
// it is asked for again after 1 s, then 2 s, not on every tick.
TEST_F(Kx9EndToEnd, AFailedHttpMasterIndexTransferWaitsWithABackOff) {
    StartServer(1);
    StartClient();
    client_->SetClock(&ClientNow);
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(40)) == LoadStatus::kReady; }));
    kx9peer::Kx9ServerFaults faults;
    faults.httpStatus = 503;
    server_->SetFaults(faults);
    client_->httpCheckWanted = 1;
    ASSERT_TRUE(TickUntil([&] { return client_->httpMasterFailures == 1; }));
    const size_t first = HttpMasterRequests();
    // The server did see the request, so the failure comes from the 503 and not from a connection
    // that was never made.
    EXPECT_GE(first, 1u);
    for (int i = 0; i < 50; ++i) Tick();
    gClientNowMs += 999;
    for (int i = 0; i < 50; ++i) Tick();
    EXPECT_EQ(HttpMasterRequests(), first) << "asked again before the first wait was over";
    gClientNowMs += 1;
    ASSERT_TRUE(TickUntil([&] { return client_->httpMasterFailures == 2; }));
    EXPECT_EQ(HttpMasterRequests(), first + 1);
    gClientNowMs += 1999;
    for (int i = 0; i < 50; ++i) Tick();
    EXPECT_EQ(HttpMasterRequests(), first + 1) << "the second wait is 2 s";
    EXPECT_EQ(Archive(40).httpConfirmed, 0);
    server_->SetFaults(kx9peer::Kx9ServerFaults{});
    gClientNowMs += 1;
    ASSERT_TRUE(TickUntil([&] { return Archive(40).httpConfirmed == 1; }));
    EXPECT_EQ(client_->httpMasterFailures, 0u);
    // The two further requests are the ones due after 1 s and after 2 s more; the second of them
    // is answered properly.
    EXPECT_EQ(HttpMasterRequests(), first + 2);
}

// Container headers that declare more than the bound end the link before
// anything is reserved for them; the groups come once the server is right.
TEST_F(Kx9EndToEnd, AContainerLengthAboveTheBoundRemakesTheLink) {
    StartServer(3);
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(2)) == LoadStatus::kReady; }));
    kx9peer::Kx9ServerFaults faults;
    faults.lengthItem = {2, 1};
    // 1 << 30 is four times 256 << 20, so the declared length is far past the bound although the
    // group itself is tiny.
    faults.declaredLength = 1u << 30;
    server_->SetFaults(faults);
    // Read before the request is made, so that a link accepted later can only be a new one.
    const uint32_t links = server_->Stats().linksAccepted;
    SharedRef<ByteBuffer> out;
    EXPECT_EQ(client_->RequestGroup(out, Archive(2), 1, 0, 0, false, false), LoadStatus::kNotYet);
    ASSERT_TRUE(TickUntil([&] { return server_->Stats().linksAccepted > links; }, 30000));
    EXPECT_EQ(client_->RequestGroup(out, Archive(2), 1, 0, 0, false, false), LoadStatus::kNotYet);
    server_->SetFaults(kx9peer::Kx9ServerFaults{});
    ASSERT_TRUE(TickUntil(
        [&] { return client_->RequestGroup(out, Archive(2), 1, 0, 0, false, false) == LoadStatus::kReady; },
        8000));
    const Bytes& want = archives_[0].groups[1].files.at(0);
    ASSERT_EQ(out->Length(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out->Data()));
}

// More answer words than the 1,000-byte answer buffer holds: the first 250
// are kept, the rest read past, and the link works.
TEST_F(Kx9EndToEnd, MoreAnswerWordsThanTheBufferHoldsKeepTheLinkInStep) {
    kx9peer::Kx9ServerOptions options;
    // 600 words are 2,400 bytes. The buffer takes 1,000 of them, and the other 1,400 still have to
    // be read off the link, or they would be taken for the start of the next reply.
    options.answerWords = 600;
    StartServer(2, options);
    StartClient(600);
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(2)) == LoadStatus::kReady; }));
    EXPECT_EQ(worker_->handshakeAnswer.Length(), 1000u);
    SharedRef<ByteBuffer> out;
    ASSERT_TRUE(TickUntil(
        [&] { return client_->RequestGroup(out, Archive(2), 1, 0, 0, false, false) == LoadStatus::kReady; }));
    EXPECT_EQ(out->Length(), archives_[0].groups[1].files.at(0).size());
}

// A session restart's steps on the link: bytes sent straight on it, the
// pending requests forgotten, the link closed and made anew on request.
TEST_F(Kx9EndToEnd, TheSessionClosesSendsOnAndReconnectsTheLink) {
    StartServer(4);
    StartClient();
    ASSERT_TRUE(TickUntil([&] { return client_->GetArchiveIndexStatus(Archive(2)) == LoadStatus::kReady; }));
    // The temporary vector lives until the end of this statement, which covers the call.
    client_->SendRawOnLink(std::vector<uint8_t>{7, 0, 0, 0, 0, 0}.data(), 6);
    ASSERT_TRUE(TickUntil([&] { return server_->Stats().controlMessages.size() == 3; }));
    EXPECT_EQ(server_->Stats().controlMessages[2], Bytes({7, 0, 0, 0, 0, 0}));

    SharedRef<ByteBuffer> out;
    // No tick runs between this request and DropPendingRequests, so the request is still waiting
    // in the client and has not been sent.
    EXPECT_EQ(client_->RequestGroup(out, Archive(2), 0, 0, 0, false, false), LoadStatus::kNotYet);
    ASSERT_TRUE(client_->HasRequest(2, 0));
    client_->DropPendingRequests();
    EXPECT_FALSE(client_->HasRequest(2, 0));
    // Group 1 goes out in the pass that would have sent group 0 too.
    ASSERT_TRUE(TickUntil(
        [&] { return client_->RequestGroup(out, Archive(2), 1, 0, 0, false, false) == LoadStatus::kReady; }));
    for (const kx9peer::Kx9ServedRequest& r : server_->Stats().requests)
        EXPECT_FALSE(r.archive == 2 && r.group == 0) << "a dropped request reached the server";

    ASSERT_EQ(server_->Stats().linksAccepted, 1u);
    // Group 2 has not been asked for before, so when it arrives below it must have come over the
    // new link.
    client_->CloseLink();
    client_->RequestReconnect();
    ASSERT_TRUE(TickUntil([&] { return server_->Stats().handshakes.size() == 2; }));
    EXPECT_EQ(server_->Stats().linksAccepted, 2u);
    ASSERT_TRUE(TickUntil(
        [&] { return client_->RequestGroup(out, Archive(2), 2, 0, 0, false, false) == LoadStatus::kReady; }))
        << "the new link serves requests";
}

}  // namespace
}  // namespace kel
