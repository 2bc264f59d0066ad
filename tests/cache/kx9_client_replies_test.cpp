// The update client fed the worker's replies by hand: master and archive
// indexes, the request queue's rules and what each group reply leaves behind.
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"
#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "kx9/index_writer.h"

namespace kel {
namespace {

using kx9peer::Bytes;

void PutU16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void PutU32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

class Kx9ClientReplies : public ::testing::Test {
protected:
    void SetUp() override {
        key_.reset(kx9peer::GenerateRsaKey(1024));
        table_.reset(RegisterArchives(nullptr));
        client_ = std::make_unique<Kx9Client>(
            *table_, MasterIndexKey::FromHex("10001", kx9peer::RsaModulusHex(key_.get()).c_str()));
        // A worker that never runs: commands stay in its inbox, where they can be counted.
        worker_ = MakeShared<Kx9WorkerJob>();
        client_->SetWorker(worker_, SharedRef<ByteBuffer>());
        // Every lookup goes to the server, so the commands can be counted.
        client_->diskCacheOn = 0;
    }
    void TearDown() override { client_->Shutdown(); }

    void Reply(const Bytes& bytes) {
        SharedRef<ByteBuffer> m = MakeMessageBuffer(bytes.size());
        m->WriteBytes(bytes.data(), bytes.size());
        client_->HandleWorkerReply(*m);
    }
    // A master index listing archives 0..56 at version `version`, archive 2 at `version2`.
    void Master(uint32_t version, uint32_t version2, uint8_t code = kKx9MasterIndex) {
        std::vector<kx9peer::MasterEntry> entries(57);
        for (uint32_t a = 0; a < 57; ++a) {
            entries[a].crc = 1000 + a;
            entries[a].version = a == 2 ? version2 : version;
        }
        const Bytes signed_ = kx9peer::EncodeMasterIndex(entries, key_.get());
        Bytes r{code};
        PutU16(r, static_cast<uint32_t>(signed_.size()));
        r.insert(r.end(), signed_.begin(), signed_.end());
        Reply(r);
    }
    // An index of `groups` one-file groups at the master's version for the archive.
    void Index(uint32_t archive, int32_t revision, uint32_t groups) {
        std::vector<kx9peer::IndexGroup> list;
        for (uint32_t g = 0; g < groups; ++g) {
            kx9peer::IndexGroup group;
            group.id = g;
            group.crc = 500 + g;
            group.version = 1;
            group.fileIds = {0};
            list.push_back(group);
        }
        const Bytes index = kx9peer::EncodeArchiveIndex(revision, 0, list);
        Bytes r{kKx9ArchiveIndex, static_cast<uint8_t>(archive), 0};
        PutU32(r, static_cast<uint32_t>(index.size()));
        r.insert(r.end(), index.begin(), index.end());
        Reply(r);
    }
    void GroupReply(uint32_t archive, uint32_t group, uint8_t urgent, uint8_t status,
                    const Bytes& data = {}) {
        Bytes r{kKx9Group, static_cast<uint8_t>(archive)};
        PutU32(r, group);
        r.push_back(urgent);
        r.push_back(status);
        if (status == 0) {
            PutU32(r, static_cast<uint32_t>(data.size()));
            r.insert(r.end(), data.begin(), data.end());
            if (urgent) {
                PutU32(r, static_cast<uint32_t>(data.size()));
                r.insert(r.end(), data.begin(), data.end());
            }
        }
        Reply(r);
    }
    const ArchiveDescriptor& Archive(uint32_t id) { return *table_->Get(id); }

    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<ArchiveTable> table_;
    std::unique_ptr<Kx9Client> client_;
    SharedRef<Kx9WorkerJob> worker_;
};

TEST_F(Kx9ClientReplies, ArchiveIndexIsAskedForOnceAndThenHeld) {
    EXPECT_EQ(client_->GetArchiveIndexStatus(Archive(2)), LoadStatus::kNotYet);
    EXPECT_EQ(worker_->InboxSize(), 0u) << "nothing is asked before the first master index";
    Master(1, 1);
    ASSERT_TRUE(client_->Master() && client_->Master()->Verified());
    EXPECT_EQ(client_->GetArchiveIndexStatus(Archive(2)), LoadStatus::kNotYet);
    EXPECT_EQ(client_->GetArchiveIndexStatus(Archive(2)), LoadStatus::kNotYet);
    EXPECT_EQ(worker_->InboxSize(), 1u) << "a second status poll posts nothing";
    EXPECT_EQ(client_->StateOf(2), Kx9Client::kIndexRequested);
    Index(2, 1, 3);
    EXPECT_EQ(client_->GetArchiveIndexStatus(Archive(2)), LoadStatus::kReady);
    EXPECT_EQ(client_->StateOf(2), Kx9Client::kIndexHeld);
    SharedRef<ByteBuffer> out;
    EXPECT_EQ(client_->RequestGroup(out, Archive(2), 7, 0, 0, false, false), LoadStatus::kFailed);
}

TEST_F(Kx9ClientReplies, AFailedIndexReplyAsksAgain) {
    Master(1, 1);
    client_->GetArchiveIndexStatus(Archive(3));
    Reply({kKx9ArchiveIndex, 3, 2});
    EXPECT_EQ(client_->StateOf(3), Kx9Client::kIndexNone);
    client_->GetArchiveIndexStatus(Archive(3));
    EXPECT_EQ(worker_->InboxSize(), 2u);
}

TEST_F(Kx9ClientReplies, ASecondMasterIndexResetsOnlyTheArchivesThatChanged) {
    Master(1, 1);
    Index(1, 1, 2);
    Index(2, 1, 2);
    ASSERT_EQ(client_->StateOf(1), Kx9Client::kIndexHeld);
    Master(1, 2);
    EXPECT_EQ(client_->StateOf(1), Kx9Client::kIndexHeld);
    EXPECT_EQ(client_->StateOf(2), Kx9Client::kIndexNone);
    EXPECT_FALSE(client_->IndexOf(2).IsHeld());
    // An empty reply keeps the index and lets the next tick ask again.
    client_->masterRequested = 1;
    Reply({kKx9MasterIndex, 0, 0});
    EXPECT_EQ(client_->masterRequested, 0);
    EXPECT_TRUE(client_->Master()->Verified());
}

TEST_F(Kx9ClientReplies, QueueRulesForTheSameGroup) {
    Master(1, 1);
    Index(2, 1, 10);
    // A normal request is replaced by an urgent one of the same token...
    client_->QueueRequest(Archive(2), 4, 2, false);
    client_->QueueRequest(Archive(2), 4, 2, true);
    ASSERT_NE(client_->Request(2, 4), nullptr);
    EXPECT_EQ(client_->Request(2, 4)->urgent, 1);
    // ...but an urgent one is not replaced by a normal one.
    client_->QueueRequest(Archive(2), 5, 2, true);
    client_->QueueRequest(Archive(2), 5, 2, false);
    EXPECT_EQ(client_->Request(2, 5)->urgent, 1);
    // A more urgent token replaces; a less urgent one does not.
    client_->QueueRequest(Archive(2), 5, 0, true);
    EXPECT_EQ(client_->Request(2, 5)->priority, 0);
    client_->QueueRequest(Archive(2), 5, 3, true);
    EXPECT_EQ(client_->Request(2, 5)->priority, 0);
    const RequestRecord* r = client_->Request(2, 5);
    EXPECT_EQ(r->crc, 505u);
    EXPECT_EQ(r->version, 1u);
    EXPECT_EQ(r->fileCount, 1u);
}

TEST_F(Kx9ClientReplies, AnHttpArchiveWaitsForItsConfirmation) {
    Master(1, 1);
    Index(40, 1, 2);
    client_->QueueRequest(Archive(40), 1, 0, true);
    EXPECT_FALSE(client_->HasRequest(40, 1));
    struct Case {
        uint32_t httpVersion;
        uint8_t confirmed;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 0}}) {
        // The HTTP master index agrees with the TCP one except, when told, in archive 40's version.
        std::vector<kx9peer::MasterEntry> entries(57);
        for (uint32_t a = 0; a < 57; ++a) {
            entries[a].crc = 1000 + a;
            entries[a].version = a == 40 ? c.httpVersion : 1;
        }
        const Bytes signed_ = kx9peer::EncodeMasterIndex(entries, key_.get());
        Bytes r{kKx9HttpMasterIndex};
        PutU16(r, static_cast<uint32_t>(signed_.size()));
        r.insert(r.end(), signed_.begin(), signed_.end());
        Reply(r);
        EXPECT_EQ(Archive(40).httpConfirmed, c.confirmed) << "HTTP version " << c.httpVersion;
    }
}

TEST_F(Kx9ClientReplies, WhatEachGroupReplyLeavesBehind) {
    Master(1, 1);
    Index(2, 1, 10);
    for (uint32_t g = 1; g <= 3; ++g) client_->QueueRequest(Archive(2), g, 1, true);
    client_->QueueRequest(Archive(2), 4, 1, false);
    client_->outstandingUrgent = 3;
    client_->outstandingNormal = 1;
    // Status 6: kept for a later tick, the outstanding count goes down.
    GroupReply(2, 1, 1, 6);
    EXPECT_TRUE(client_->HasRequest(2, 1));
    EXPECT_EQ(client_->Request(2, 1)->sent, 0);
    EXPECT_EQ(client_->outstandingUrgent, 2u);
    // Any other failure drops the request; consumers that still poll queue it again.
    GroupReply(2, 2, 1, 1);
    EXPECT_FALSE(client_->HasRequest(2, 2));
    // An urgent success lands in the group cache with the index's crc and version.
    GroupReply(2, 3, 1, 0, {9, 8, 7});
    EXPECT_FALSE(client_->HasRequest(2, 3));
    SharedRef<ByteBuffer> out;
    ASSERT_EQ(client_->RequestGroup(out, Archive(2), 3, 0, 1, false, false), LoadStatus::kReady);
    EXPECT_EQ(out->Length(), 3u);
    // A normal success is for the disk only.
    GroupReply(2, 4, 0, 0, {1});
    EXPECT_EQ(client_->outstandingNormal, 0u);
    EXPECT_EQ(client_->Groups()->Lookup(2, 4, client_->IndexOf(2)), nullptr);
}

TEST_F(Kx9ClientReplies, UnknownCodesOnlyMarkTheLinkSeen) {
    client_->replySeen = 0;
    Reply({2, 1, 2, 3});
    EXPECT_EQ(client_->replySeen, 1);
    EXPECT_EQ(client_->Master(), nullptr);
    Reply({kKx9Status, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(client_->replySeen, 0);
    EXPECT_EQ(client_->attempts, 3u);
    EXPECT_EQ(client_->answerCode, -1);
}

}  // namespace
}  // namespace kel
