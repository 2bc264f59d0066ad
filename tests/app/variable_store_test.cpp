// The client variables' storage classes on real SQLite stores: class 1 is
// written through to "vt-varc" and read back by the next run, also after the
// writer was killed with SIGKILL in the middle of its saves; class 2 marks
// only real changes, and its batches reach the loopback game server over a
// real link, a packet a second; class 0 stays in memory. The server's own
// changes go into the table unmarked.
#include "app/variable_store.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/client_session.h"
#include "app/game_link_fixture.h"
#include "app/storage_owner.h"
#include "cache/kvstore_test_support.h"
#include "core/containers/value_type_descriptor.h"
#include "core/memory/shared_block.h"
#include "defs/registry/values/script_var_type.h"
#include "gameserver/game_server.h"
#include "gameserver/variable_packets.h"
#include "net/protocol/client_packet.h"
#include "platform/user_folder.h"

namespace kel {
namespace {

// Storage class 0 stays in memory, 1 is kept on disk and 2 is synced to the server. The store
// finds values by the id, so two definitions made with the same id reach the same value.
std::unique_ptr<VarDefinition> Variable(int32_t id, int32_t storageClass) {
    auto v = std::make_unique<VarDefinition>(nullptr, id);
    v->storageClass = storageClass;
    return v;
}

// One run of the client's store: the "vt-varc" group on the store folders.
struct VarcRun {
    // The folders are set before the owner exists, because opening the domain must already find
    // them. Two runs on the same base therefore open the same files. The store is handed a
    // function that returns the domain, and it captures this object, so a run must stay where it
    // was built.
    explicit VarcRun(const std::string& base) {
        StoreBaseFolders::Set((base + "/cache").c_str(), (base + "/user").c_str(), 0);
        owner = std::make_unique<KeyValueStorageOwner>("Game");
        domain.Open(*owner);
        store.SetPersistent([this] { return &domain; });
    }
    // The group is cleared while its owner still exists, and the flush that follows gives
    // outstanding writes time to reach the disk before the files are opened by the next run.
    ~VarcRun() {
        domain.group.Clear();
        if (owner) owner->FlushStores(20000);
    }
    // Loading finishes in the background, so the caller has to pump until the flag is set. Values
    // set before that are not written through.
    bool Load() {
        return kvtest::PumpUntil([this] { return domain.loaded != 0; });
    }

    // Declared first and so destroyed last: the domain and the store that rely on it are gone
    // before the owner is.
    std::unique_ptr<KeyValueStorageOwner> owner;
    PersistentVarDomain domain;
    VariableStore store;
};

// The inner block ends the first run, so the second one can know a value only from disk. The
// values 3 and 4 of classes 0 and 2 are lost with the memory and read as 0.
TEST(VariableStore, KeptValuesComeBackOnTheNextRunAndOthersDoNot) {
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

// The text is taken as a range with its length, and the descriptor is set separately to mark the
// value as text.
AnyValue Text(const std::string& text) {
    AnyValue value;
    value.FromStringRange(text.data(), text.data() + text.size());
    value.SetDescriptor(&ValueTypeDescriptor::Text());
    return value;
}

// Variables of the catalogue's long (110) and text (36) types.
class TypedVariables : public ::testing::Test {
protected:
    // FindById looks in the catalogue, so it must exist before a typed variable is made. The
    // variables are locals of the test body and are gone before TearDown destroys the types they
    // point to.
    void SetUp() override { ScriptVarType::BuildCatalogue(); }
    void TearDown() override { ScriptVarType::DestroyCatalogue(); }
    static std::unique_ptr<VarDefinition> Typed(int32_t id, int32_t storageClass, int32_t type) {
        auto v = Variable(id, storageClass);
        v->scriptType = ScriptVarType::FindById(type);
        return v;
    }
};

// Repeats a piece of several bytes, which the count constructor of std::string cannot do because
// it repeats a single char.
std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Neither number fits 32 bits, so a value cut on its way to disk would show: the low half of 1 <<
// 40 is 0, and -5,000,000,000 would come back as -705,032,704.
TEST_F(TypedVariables, KeptLongsComeBackWholeOnTheNextRun) {
    kvtest::TempFolder temp;
    const auto big = Typed(21, 1, 110), negative = Typed(22, 1, 110), unset = Typed(23, 1, 110);
    {
        VarcRun run(temp.Sub("client"));
        ASSERT_TRUE(run.Load());
        AnyValue value;
        value.Assign(int64_t{1} << 40);
        value.SetDescriptor(&ValueTypeDescriptor::Long());
        run.store.Set(*big, value);
        value.Assign(int64_t{-5'000'000'000});
        run.store.Set(*negative, value);
        ASSERT_TRUE(run.owner->FlushStores(20000));
    }
    VarcRun next(temp.Sub("client"));
    ASSERT_TRUE(next.Load());
    // The kind is checked before the number, because AsLong is meaningful here only if the value
    // came back as a long and not as an int.
    for (const auto& [variable, expected] :
         {std::pair{big.get(), int64_t{1} << 40}, std::pair{negative.get(), int64_t{-5'000'000'000}}}) {
        const AnyValue& found = next.store.Find(*variable);
        ASSERT_EQ(found.TypeNumber(), AnyValueTypeId()) << "variable " << variable->Id() << " came back as another kind";
        EXPECT_EQ(found.AsLong(), expected) << "variable " << variable->Id();
        EXPECT_EQ(found.Descriptor(), &ValueTypeDescriptor::Long());
    }
    // Variable 23 was never set, so the group holds nothing for it and the definition's default is
    // returned.
    EXPECT_EQ(next.store.Find(*unset).AsLong(), unset->DefaultValue().AsLong()) << "no key: the default";
}

// The limit counts characters, not bytes: 81 two-byte characters are cut to 80, which still take
// 160 bytes. It applies when a class-2 text is set, and the other two classes keep all 81
// characters in memory.
TEST_F(TypedVariables, SyncedTextsAreCutToEightyCharactersWhenSet) {
    const std::string twoByte = "\xC3\xA9";  // one character, e with acute
    struct Case {
        const char* what;
        int32_t storageClass;
        std::string text;
        std::string stored;
    } const cases[] = {
        {"80 characters stay", 2, std::string(80, 'a'), std::string(80, 'a')},
        {"81 characters are cut", 2, std::string(81, 'a'), std::string(80, 'a')},
        {"80 two-byte characters (160 bytes) stay", 2, Repeat(twoByte, 80), Repeat(twoByte, 80)},
        {"81 two-byte characters keep 80 of them", 2, Repeat(twoByte, 81), Repeat(twoByte, 80)},
        {"a class-0 text is not cut", 0, std::string(81, 'a'), std::string(81, 'a')},
        {"nor is a class-1 text in memory", 1, std::string(81, 'a'), std::string(81, 'a')},
    };
    for (const Case& c : cases) {
        VariableStore store;
        const auto text = Typed(31, c.storageClass, 36);
        store.Set(*text, Text(c.text));
        const AnyValue& found = store.Find(*text);
        // Built from pointer and length, so the comparison covers each byte the store holds and
        // does not stop at a 0.
        EXPECT_EQ(std::string(found.AsString().CStr(), found.AsString().Length()), c.stored) << c.what;
        EXPECT_EQ(found.Descriptor(), &ValueTypeDescriptor::Text()) << c.what;
    }
}

// In memory a class-1 text stays whole, so the 81 characters are cut on the way to disk. A cut at
// 80 bytes would leave 40 of these characters, but all 80 must come back.
TEST_F(TypedVariables, AKeptTextOfEightyTwoByteCharactersComesBackWhole) {
    kvtest::TempFolder temp;
    const std::string twoByte = "\xC3\xA9";
    const auto kept = Typed(41, 1, 36);
    {
        VarcRun run(temp.Sub("client"));
        ASSERT_TRUE(run.Load());
        run.store.Set(*kept, Text(Repeat(twoByte, 81)));
        ASSERT_TRUE(run.owner->FlushStores(20000));
    }
    VarcRun next(temp.Sub("client"));
    ASSERT_TRUE(next.Load());
    const PooledString& back = next.store.Find(*kept).AsString();
    EXPECT_EQ(std::string(back.CStr(), back.Length()), Repeat(twoByte, 80))
        << "the group keeps 80 characters, not 80 bytes";
}

// A synced variable without a value reads as 0, so setting it to 0 changes nothing and must not be
// sent. A class-1 value is not marked even when it changes, because the server is not told about
// it.
TEST(VariableStore, OnlyRealChangesOfSyncedValuesAreMarked) {
    VariableStore store;
    const auto synced = Variable(3, 2), kept = Variable(4, 1);
    store.SetInt(*synced, 0);
    EXPECT_TRUE(store.changed.empty()) << "the value it already has";
    store.SetInt(*synced, 6);
    store.SetInt(*synced, 6);
    store.SetInt(*kept, 6);
    EXPECT_EQ(store.changed, std::set<int32_t>{3});
    EXPECT_EQ(store.FindInt(*kept), 6) << "without a group the value still lives in memory";
}

// A value is accepted only if it fits the field's mask. Bits 4 to 7 hold 0 to 15, so 15 turns
// 0x105 into 0x1F5, while 16 and -1 are refused and leave the value alone. For bits 0 to 31 the
// mask comes out as 0, so 0 is the one value accepted, and even that leaves 5 in place.
TEST(VariableStore, SetBitsReplacesAFieldThatFitsAndKeepsTheValueOtherwise) {
    struct Case {
        int32_t low, high, start, value;
        bool ok;
        int32_t after;
    } const cases[] = {
        {4, 7, 0x1F5, 16, false, 0x1F5},  // 16 needs five bits
        {4, 7, 0x105, 15, true, 0x1F5},
        {4, 7, 0x1F5, -1, false, 0x1F5},
        {0, 31, 5, -1, false, 5},  // the whole word's mask is 0 (shift mod 32)
        {0, 31, 5, 7, false, 5},
        {0, 31, 5, 0, true, 5},
        {31, 31, 0, 1, true, INT32_MIN},
    };
    for (const Case& c : cases) {
        VariableStore store;
        // The bit definition refers to its base variable through a shared reference, so the
        // variable is made shared here instead of coming from the helper above.
        SharedRef<Definition> base = MakeShared<VarDefinition>(nullptr, 11);
        auto* variable = DefinitionAs<VarDefinition>(base);
        variable->storageClass = 2;
        store.SetInt(*variable, c.start);
        // Setting the start value marks the variable too. Clearing the set leaves only the mark
        // that SetBits makes.
        store.changed.clear();
        VarpBitDefinition bits(nullptr, 1);
        bits.baseVar = base;
        bits.lowBit = c.low;
        bits.highBit = c.high;
        // Starts as the opposite of the expected answer, so the check passes only if SetBits
        // really writes the flag.
        bool ok = !c.ok;
        store.SetBits(bits, c.value, &ok);
        EXPECT_EQ(ok, c.ok) << c.low << ".." << c.high << " value " << c.value;
        EXPECT_EQ(store.FindInt(*variable), c.after) << c.low << ".." << c.high << " value " << c.value;
        // A refused value writes the same value again: no change to send.
        EXPECT_EQ(store.changed.count(11), c.start != c.after ? 1u : 0u) << c.low << ".." << c.high;
    }
}

// Unlike SetBits on the store, a field up to bit 31 has a full mask here: 0xFFFFFF from bit 8
// gives 0xFFFFFF00, and the low 0x12 stays. Inside the value, 5 in bits 4 to 7 turns 0xFFF into
// 0xF5F. A field value that is too wide is cut and not refused: 0x1F becomes 0xF, stored as 0xF0.
TEST(VariableStore, ServerChangesGoIntoTheTableUnmarked) {
    struct Case {
        const char* what;
        bool held;
        int32_t old;
        VariableChange change;
        int32_t after;
    } const cases[] = {
        {"high 31 and low 0 replace the whole value", true, 0x7FFFFFFF,
         VariableChange::SetBits(3, 0x12345678, 0, 31), 0x12345678},
        {"high 31 takes every bit from low up", true, 0x12, VariableChange::SetBits(3, 0xFFFFFF, 8, 31),
         static_cast<int32_t>(0xFFFFFF12u)},
        {"a field inside the value", true, 0xFFF, VariableChange::SetBits(3, 5, 4, 7), 0xF5F},
        {"no value yet: the field alone, cut to its width", false, 0, VariableChange::SetBits(3, 0x1F, 4, 7),
         0xF0},
        {"a whole int", true, 8, VariableChange::SetInt(3, -4), -4},
    };
    for (const Case& c : cases) {
        VariableStore store;
        const auto synced = Variable(3, 2);
        // Skipped for the case without a value, so that Apply meets an empty table entry and has
        // to start from 0.
        if (c.held) store.SetInt(*synced, c.old);
        store.changed.clear();
        store.Apply(c.change);
        EXPECT_EQ(store.FindInt(*synced), c.after) << c.what;
        EXPECT_EQ(store.Find(*synced).Descriptor(), &ValueTypeDescriptor::Integer()) << c.what;
        EXPECT_TRUE(store.changed.empty()) << c.what << ": the server's value is not sent back";
    }
    // The same id takes a long and then a text. Each change replaces the value together with its
    // descriptor, whatever kind was there before.
    VariableStore store;
    const auto synced = Variable(3, 2);
    store.Apply(VariableChange::SetLong(3, int64_t{1} << 40));
    EXPECT_EQ(store.Find(*synced).AsLong(), int64_t{1} << 40);
    EXPECT_EQ(store.Find(*synced).Descriptor(), &ValueTypeDescriptor::Long());
    store.Apply(VariableChange::SetText(3, "lake"));
    EXPECT_EQ(store.Find(*synced).Descriptor(), &ValueTypeDescriptor::Text());
    EXPECT_EQ(std::string(store.Find(*synced).AsString().CStr()), "lake");
    EXPECT_TRUE(store.changed.empty());
}

// The store against the loopback game server on a real link; the sync
// packets are read back with the server's own reader.
class VariableSync : public ::testing::Test {
protected:
    // The fatal check stops the set-up if the link did not open; without it the tests would go on
    // with no session in peer_.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::OpenGameLink(server_, link_, peer_)); }
    void TearDown() override {
        link_.Close();
        server_.Stop();
    }
    // Every sync packet the server has, decoded; every variable holds text.
    std::vector<::gameserver::VariableSyncPacket> Received() {
        // Decodes everything the session has received so far, so the result grows from call to
        // call and earlier packets stay at the front. Other opcodes are skipped.
        std::vector<::gameserver::VariableSyncPacket> out;
        for (const ::gameserver::ReceivedPacket& p : peer_->Received()) {
            if (p.opcode != ::gameserver::kVariableSync) continue;
            ::gameserver::VariableSyncPacket packet;
            std::string error;
            // The reader has to be told the form of each variable, and the answer is text for
            // every id. A test that syncs an int through this fixture would need another answer
            // here.
            EXPECT_TRUE(::gameserver::DecodeVariableSync(
                p.payload, [](uint16_t) { return ::gameserver::SyncedForm::kText; }, packet, error))
                << error;
            out.push_back(std::move(packet));
        }
        return out;
    }
    // SyncToServer only queues the packet and Flush sends it. The time is passed in, so the tests
    // step over a second without waiting for one.
    void Sync(uint64_t nowMs) {
        store_.SyncToServer(&link_, nowMs);
        ASSERT_TRUE(link_.Flush());
    }

    ::gameserver::GameServer server_;
    ServerConnection link_;
    std::shared_ptr<::gameserver::GameSession> peer_;
    VariableStore store_;
};

// Eight entries take 1,616 bytes and a ninth would make 1,818, so the batch is split after the
// eighth. The rest waits for the next packet.
TEST_F(VariableSync, TenEntriesOf202BytesGoAsEightThenTwoASecondLater) {
    std::vector<std::unique_ptr<VarDefinition>> variables;
    for (int32_t id = 1; id <= 10; ++id) {
        variables.push_back(Variable(id, 2));
        // The id's 2 bytes, the lead 0, 198 letters and the end 0.
        store_.Store(*variables.back(), Text(std::string(198, static_cast<char>('a' + id))));
    }
    ASSERT_EQ(store_.changed.size(), 10u);
    ASSERT_NO_FATAL_FAILURE(Sync(5000));
    ASSERT_TRUE(store_.changed.empty()) << "the changes became the batch";
    // One millisecond short of the second after the first packet, so the two entries left over
    // must stay in the batch.
    ASSERT_NO_FATAL_FAILURE(Sync(5999));
    ASSERT_TRUE(peer_->WaitForPackets(1, 3000));
    EXPECT_EQ(Received().size(), 1u) << "a second has not passed";
    ASSERT_NO_FATAL_FAILURE(Sync(6000));
    ASSERT_TRUE(peer_->WaitForPackets(2, 3000));
    const std::vector<::gameserver::VariableSyncPacket> packets = Received();
    ASSERT_EQ(packets.size(), 2u);
    // The flag marks the end of a batch, not of a packet: the server learns from it that two more
    // entries are still to come.
    EXPECT_FALSE(packets[0].last);
    EXPECT_TRUE(packets[1].last);
    std::vector<uint16_t> first, second;
    for (const auto& e : packets[0].entries) first.push_back(e.id);
    for (const auto& e : packets[1].entries) second.push_back(e.id);
    EXPECT_EQ(first, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(second, (std::vector<uint16_t>{9, 10}));
    EXPECT_EQ(packets[1].entries.back().text, std::string(198, 'k'));
    EXPECT_TRUE(store_.Pending().empty()) << "the batch went whole";
    // Nothing changed since: nothing more goes out.
    ASSERT_NO_FATAL_FAILURE(Sync(9000));
    // The second packet left at 6000, so the next may go at 7000. The empty call at 9000 does not
    // move that time.
    EXPECT_EQ(store_.NextSyncMs(), 7000u);
}

TEST_F(VariableSync, AFullQueueHoldsTheBatchAndReplyTwoDropsIt) {
    const auto a = Variable(21, 2), b = Variable(22, 2);
    store_.Store(*a, Text("north"));
    // 1,300 bytes waiting on the link: no sync packet is made.
    SharedRef<ClientPacket> bulk = MakeClientPacket(ClientOpcode::ScriptTextRecord20, link_.OutCipher());
    // The 2-byte length and the 1,297 filler bytes come to 1,299, and the opcode completes the
    // 1,300.
    bulk->buffer.WriteU16(1297);
    for (int i = 0; i < 1297; ++i) bulk->buffer.WriteU8(1);
    link_.QueuePacket(bulk);
    ASSERT_GT(link_.QueuedBytes(), VariableStore::kQueuedLimit);
    store_.SyncToServer(&link_, 1000);
    // Still just the filler packet: above the limit the store adds nothing to the queue and keeps
    // the change for a later call.
    EXPECT_EQ(link_.QueuedPackets(), 1u);
    ASSERT_TRUE(link_.Flush());
    // Goes out a millisecond after the refused attempt, so a call that was held back does not
    // start the one-second wait.
    ASSERT_NO_FATAL_FAILURE(Sync(1001));
    ASSERT_TRUE(peer_->WaitForPackets(2, 3000));
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].entries.at(0).text, "north");
    // Changes not yet sent are gone after a world login's reply 2.
    store_.Store(*b, Text("south"));
    store_.ClearPendingChanges();
    ASSERT_NO_FATAL_FAILURE(Sync(5000));
    EXPECT_EQ(link_.QueuedPackets(), 0u);
    // The last packet left at 1001, and the call at 5000 found nothing to send, so the time stays
    // at 1001 + 1000.
    EXPECT_EQ(store_.NextSyncMs(), 2001u) << "nothing was sent";
}

// Runs in the child and has no normal end: it saves 1, 2, 3 and so on until it is killed. Each
// failure leaves with its own code through _exit, which skips the destructors and the exit
// handlers that the child inherited from the test program.
[[noreturn]] void SaveUntilKilled(const std::string& base, int reportFd) {
    VarcRun run(base);
    if (!run.Load()) _exit(2);
    const auto kept = Variable(7, 1);
    for (int32_t i = 1;; ++i) {
        run.store.SetInt(*kept, i);
        // Committed: the store's writes of this value are on disk.
        if (!run.owner->FlushStores(20000)) _exit(3);
        // Reported after the flush, so a number the parent has read is already on disk. Writing it
        // earlier would let the parent expect a value that the kill had prevented.
        if (write(reportFd, &i, sizeof i) != sizeof i) _exit(4);
    }
}

TEST(VariableStore, AClientKilledMidSaveLeavesItsLastCommittedValue) {
    kvtest::TempFolder temp;
    const std::string base = temp.Sub("client");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The child is made before the parent opens a store of its own, so the two do not share open
    // files of the same database.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        SaveUntilKilled(base, fds[1]);
    }
    // The parent must give up its own writing end. While it is open, the last read loop would wait
    // forever instead of seeing the end of the pipe once the child is dead.
    close(fds[1]);
    int32_t committed = 0;
    // Waits for 40 commits, so that the kill lands in the middle of running saves and not in the
    // start-up. A short read means that the child has ended early, and the checks below report it.
    while (committed < 40) {
        int32_t n = 0;
        if (read(fds[0], &n, sizeof n) != sizeof n) break;
        committed = n;
    }
    kill(child, SIGKILL);
    int status = 0;
    // Once the child has been waited for, its end of the pipe is closed. The loop below then
    // empties what is left and stops.
    waitpid(child, &status, 0);
    // What the saver reported between the last read and the kill.
    for (int32_t n = 0; read(fds[0], &n, sizeof n) == sizeof n;) committed = n;
    close(fds[0]);
    // Tells the kill from the saver's own exits: a status with code 2, 3 or 4 would mean that
    // loading, flushing or reporting failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself, status " << status;
    ASSERT_GE(committed, 40);

    VarcRun next(base);
    ASSERT_TRUE(next.Load());
    // A new definition with id 7 is enough to find the value. If 57 was the last number reported,
    // the store may hold 57, or 58 if that save was committed but the kill came before its report.
    const int32_t found = next.store.FindInt(*Variable(7, 1));
    // The value being saved at the kill may have landed too, never less.
    EXPECT_TRUE(found == committed || found == committed + 1)
        << "committed " << committed << ", read " << found;
}

}  // namespace
}  // namespace kel
