// The server packet step against the loopback server: every size class, whole
// and split payloads, the keep-alive rhythm, retries and failing handlers, and
// a server that breaks its framing or its link.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "core/captured_log.h"
#include "core/diag/error_reporter.h"
#include "loopback_link.h"
#include "platform/crash_guard.h"

namespace kel::test {

using test::CapturedLog;

namespace {

// One dispatched packet as the handler saw it. The payload is a copy, so a test can compare it
// after the handler has returned and later packets have been read.
struct Call {
    int32_t opcode;
    std::vector<uint8_t> payload;
};

// Counts reports of either kind in one number, so a test for a single report fails as well if one
// exception is reported through both routes.
class CountingReporter : public ErrorReporter {
public:
    void ReportException(const KelException&) override { ++reports; }
    void ReportStdException(const std::exception&) override { ++reports; }
    int reports = 0;
};

// Each test gets its own server, client and linked session. Members are built in the order
// declared and destroyed in reverse: owner takes a reference to client and so must stay below it,
// and server at the top outlives the link made to it.
class PacketStepTest : public ::testing::Test {
protected:
    // State 30 is set before linking, and the tests rely on it: a kept link leaves the client at
    // 30, a broken one moves it to 35. A failed ASSERT here makes gtest skip the test body, so the
    // tests can use session without checking it again.
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        client.SetState(30);
        ASSERT_TRUE(LinkTo(*owner.gameConnection, server.Port()));
        session = server.WaitForSession(1, 3000);
        ASSERT_TRUE(session);
    }

    // A handler that records its payload and answers with result.
    void Record(int32_t opcode, PacketResult result = PacketResult::Done) {
        // The lambda holds this and appends to calls, so the order of calls is the order of
        // dispatch across all recorded opcodes. The two checks inside require a buffer that starts
        // at the payload's first byte and ends at its last, with no opcode or length bytes and
        // nothing of the next packet.
        owner.Handlers().Install(
            opcode, [this, opcode, result](ByteBuffer& payload, int32_t length, IsaacCipher*) {
                EXPECT_EQ(payload.Position(), 0u);
                EXPECT_EQ(payload.Length(), static_cast<uint64_t>(length));
                calls.push_back({opcode, std::vector<uint8_t>(payload.Data(), payload.Data() + length)});
                return result;
            });
    }

    // The count is the total in calls since the test began or last cleared it, not the number of
    // new packets: after TickUntil(1), waiting for one more takes TickUntil(2). False means the
    // wait ran out first.
    bool TickUntil(size_t count) {
        return RunUntil([&] { owner.Tick(true); }, [&] { return calls.size() >= count; });
    }

    gameserver::GameServer server;
    StateOnlyClient client;
    PacketHandlerOwner owner{client};
    std::shared_ptr<gameserver::GameSession> session;
    std::vector<Call> calls;
};

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Makes a payload whose faults show. Each byte is 7 above the one before, modulo 256, so Bytes(3,
// 9) is 9, 16, 23. As 7 is odd, no value repeats within 256 bytes, and a shifted or lost byte
// changes the comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

}  // namespace

TEST_F(PacketStepTest, DispatchesEverySizeClassWithItsExactPayload) {
    struct Case {
        int32_t opcode;
        size_t length;
    };
    // Fixed 0, fixed 23, uint8-prefixed (empty and full), uint16-prefixed,
    // and opcodes of two bytes (150 fixed 2, 186 uint16-prefixed).
    const Case cases[] = {{12, 0}, {38, 23}, {8, 0}, {8, 255}, {7, 3000}, {150, 2}, {186, 5000}};
    // Opcode 8 is in the table twice, so its handler is installed at the first entry and found at
    // the second.
    for (const Case& c : cases)
        if (!owner.Handlers().Handler(c.opcode)) Record(c.opcode);
    // All packets go out before the first tick, back to back, so a payload read one byte too long
    // or too short would spoil the packets behind it. The index as seed gives the two packets of
    // opcode 8, and all others, their own content.
    for (size_t i = 0; i < std::size(cases); ++i)
        ASSERT_TRUE(session->SendPacket(cases[i].opcode, Bytes(cases[i].length, static_cast<uint8_t>(i))));
    ASSERT_TRUE(TickUntil(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(calls[i].opcode, cases[i].opcode) << "packet " << i;
        EXPECT_EQ(calls[i].payload, Bytes(cases[i].length, static_cast<uint8_t>(i)))
            << "opcode " << cases[i].opcode;
    }
    EXPECT_TRUE(owner.gameConnection->IsConnected());
}

TEST_F(PacketStepTest, WaitsForSplitOpcodeLengthAndPayload) {
    Record(186);
    Record(38);
    // Both packets are encoded up front and in the order they are sent, because the cipher moves
    // on with each packet. Encoding 38 first would put the two ends out of step.
    std::vector<uint8_t> first = session->EncodePacket(186, Bytes(700, 3));
    std::vector<uint8_t> second = session->EncodePacket(38, Bytes(23, 9));
    // First opcode byte alone, then the second, the length, half the payload...
    const size_t cuts[] = {1, 2, 3, 4, 350, first.size()};
    size_t sent = 0;
    for (size_t cut : cuts) {
        ASSERT_TRUE(session->SendRaw(std::vector<uint8_t>(first.begin() + sent, first.begin() + cut)));
        sent = cut;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The step runs several times for each piece, so calls that find no new bytes must also
        // leave the half-read packet as it was.
        for (int i = 0; i < 3; ++i) owner.ServerPacketStep(*owner.gameConnection);
        if (cut < first.size()) {
            EXPECT_TRUE(calls.empty()) << "dispatched after " << cut << " bytes";
        }
    }
    // The first 10 bytes are the one-byte opcode and 9 of the 23 payload bytes. The wait below is
    // for the first packet, so this one may be left half read when the rest is sent.
    ASSERT_TRUE(session->SendRaw(std::vector<uint8_t>(second.begin(), second.begin() + 10)));
    ASSERT_TRUE(TickUntil(1));
    ASSERT_TRUE(session->SendRaw(std::vector<uint8_t>(second.begin() + 10, second.end())));
    ASSERT_TRUE(TickUntil(2));
    EXPECT_EQ(calls[0].payload, Bytes(700, 3));
    EXPECT_EQ(calls[1].payload, Bytes(23, 9)) << "the cipher stayed in step across the split";
}

TEST_F(PacketStepTest, KeepAliveGoesOutOnThe51stTick) {
    for (int i = 0; i < 50; ++i) owner.Tick(true);
    // Gives a keep-alive sent too early time to reach the server; without the pause the check
    // below could pass simply because the packet was still on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(session->Received().empty()) << "nothing after 50 ticks";
    owner.Tick(true);
    ASSERT_TRUE(session->WaitForPackets(1, 3000));
    // The count starts over once a keep-alive has gone out, so the second one is due after another
    // 51 ticks, at tick 102.
    for (int i = 0; i < 51; ++i) owner.Tick(true);
    ASSERT_TRUE(session->WaitForPackets(2, 3000));
    auto got = session->Received();
    EXPECT_EQ(got[0].name, "KeepAlive");
    EXPECT_EQ(got[1].opcode, 103);
    EXPECT_TRUE(got[1].payload.empty());
}

TEST_F(PacketStepTest, RetryOffersTheSamePacketUntilDone) {
    int answers = 0;
    std::vector<std::vector<uint8_t>> seen;
    owner.Handlers().Install(38, [&](ByteBuffer& payload, int32_t length, IsaacCipher*) {
        seen.emplace_back(payload.Data(), payload.Data() + length);
        // Answers 1, 2 and 3 are Retry and the fourth is Done, so the handler must run exactly
        // four times.
        return ++answers < 4 ? PacketResult::Retry : PacketResult::Done;
    });
    Record(12);
    ASSERT_TRUE(session->SendPacket(38, Bytes(23, 1)));
    ASSERT_TRUE(session->SendPacket(12, {}));
    // The wait stops at the first answer, which is Retry. A step that offered the packet again at
    // once would reach the fourth answer within the same tick, and packetWaiting would already be
    // false below.
    ASSERT_TRUE(RunUntil([&] { owner.Tick(true); }, [&] { return answers >= 1; }));
    EXPECT_TRUE(owner.packetWaiting);
    ASSERT_TRUE(TickUntil(1));
    EXPECT_EQ(answers, 4);
    EXPECT_FALSE(owner.packetWaiting);
    for (const auto& payload : seen) EXPECT_EQ(payload, Bytes(23, 1));
    EXPECT_EQ(calls[0].opcode, 12) << "nothing was read while the packet waited";
}

// A packet that waits for something that never comes is let go, once both
// bounds passed: the ticks, and the client clock when there is one.
TEST_F(PacketStepTest, APacketThatRetriesForEverIsDroppedAndTheStreamGoesOn) {
    struct Case {
        const char* what;
        bool clock;
        int64_t msPerTick;      // how far the clock moves a call
        int32_t expectedCalls;  // handler calls until the packet goes
    };
    constexpr int32_t kLimit = PacketHandlerOwner::kRetryLimit;
    // The first call starts both bounds and the packet goes when both are met. At 20 ms a call,
    // 250 further calls make 5000 ms, so both end on call 251. At 5 ms a call it takes 1000
    // further calls to make 5000 ms, hence 1001. The clock that jumps 10 s a call meets its bound
    // on the second call, and the ticks decide.
    const Case cases[] = {
        {"no clock: the ticks alone", false, 0, kLimit + 1},
        {"a clock far ahead of the ticks", true, 10000, kLimit + 1},
        // 20 ms a tick: 5 s is the 251st tick as well.
        {"the client's own pace", true, 20, kLimit + 1},
        // Ticks faster than the clock: the clock's 5 s decide.
        {"ticks four times the clock's pace", true, 5, 1001},
    };
    int64_t now = 0;
    int32_t attempts = 0;
    const Case* current = nullptr;
    // Installed once for all cases: it reads the pace through current, which the loop must set
    // before any step runs. The clock moves here rather than in the loop, so time advances exactly
    // once per offer.
    owner.Handlers().Install(38, [&](ByteBuffer&, int32_t, IsaacCipher*) {
        ++attempts;
        now += current->msPerTick;
        return PacketResult::Retry;
    });
    Record(12);
    for (const Case& c : cases) {
        current = &c;
        calls.clear();
        attempts = 0;
        now = 1000000;
        // An empty function means there is no client clock, which leaves the count of ticks as the
        // one bound.
        owner.clockMs = c.clock ? std::function<int64_t()>([&] { return now; }) : nullptr;
        ASSERT_TRUE(session->SendPacket(38, Bytes(23, 1)));
        ASSERT_TRUE(session->SendPacket(12, {}));
        CapturedLog log;
        // The counter runs on over all cases, which share one owner, so each case checks the
        // difference.
        const uint64_t dropped = owner.packetsDropped;
        // Packet 12 can be dispatched only once 38 is out of the way, so the first entry in calls
        // marks the drop. The longer limit leaves room for the case with 1001 steps.
        ASSERT_TRUE(RunUntil([&] { owner.ServerPacketStep(*owner.gameConnection); },
                             [&] { return !calls.empty(); }, 30000))
            << c.what << ": " << attempts << " calls and still waiting";
        EXPECT_EQ(attempts, c.expectedCalls) << c.what;
        EXPECT_EQ(calls[0].opcode, 12) << c.what;
        EXPECT_FALSE(owner.packetWaiting) << c.what;
        EXPECT_EQ(owner.packetsDropped, dropped + 1) << c.what;
        // This string hides the fixture's calls for the rest of the loop body, so checks on the
        // recorded packets have to stand above it.
        const std::string calls = std::to_string(c.expectedCalls);
        // The two numbers in the message are equal here because no awaitedDataComing is set, so
        // the bound runs from the first offer. Exactly one hit also shows that the waiting ticks
        // before the drop did not log it.
        EXPECT_EQ(
            CountOf(log.Text(), "Server packet 38 (" + std::string(kServerPacketKinds[38].name) +
                                    ") still waits for what it needs after " + calls + " ticks, the last " +
                                    calls + " with nothing on its way; the packet is dropped"),
            1u)
            << c.what << ": " << log.Text();
    }
    // The lambda refers to the local now, while owner belongs to the fixture and outlives it.
    owner.clockMs = nullptr;
}

// While what was asked for is on its way a packet waits however long that
// takes; once nothing is, the bound runs from there: 250 calls and 5 s.
TEST_F(PacketStepTest, APacketWaitsWhileItsDataIsOnItsWayAndTheBoundRunsAfter) {
    int64_t now = 1000000;
    owner.clockMs = [&] { return now; };
    bool coming = true;
    // Read by reference, so the assignment to coming further down takes effect at the next step
    // without installing a new function.
    owner.awaitedDataComing = [&] { return coming; };
    int32_t attempts = 0;
    owner.Handlers().Install(38, [&](ByteBuffer&, int32_t, IsaacCipher*) {
        ++attempts;
        now += 20;
        return PacketResult::Retry;
    });
    Record(12);
    ASSERT_TRUE(session->SendPacket(38, Bytes(23, 1)));
    ASSERT_TRUE(session->SendPacket(12, {}));
    ASSERT_TRUE(
        RunUntil([&] { owner.ServerPacketStep(*owner.gameConnection); }, [&] { return attempts > 0; }));
    // A minute of a paused update link: ten times either bound.
    while (attempts < 3000 && calls.empty()) owner.ServerPacketStep(*owner.gameConnection);
    // By now 3000 calls at 20 ms each have moved the clock 60 s, so both bounds would be long past
    // if they ran from the first offer.
    EXPECT_TRUE(owner.packetWaiting);
    EXPECT_TRUE(calls.empty()) << "dropped after " << attempts << " calls while its data was coming";
    EXPECT_EQ(owner.packetsDropped, 0u);

    coming = false;
    CapturedLog log;
    ASSERT_TRUE(RunUntil([&] { owner.ServerPacketStep(*owner.gameConnection); },
                         [&] { return !calls.empty(); }, 30000));
    // The first call with nothing coming starts the count: 251 of them.
    EXPECT_EQ(attempts, 3000 + PacketHandlerOwner::kRetryLimit + 1);
    EXPECT_EQ(calls[0].opcode, 12);
    EXPECT_EQ(owner.packetsDropped, 1u);
    // The message tells the whole wait from the part that counts: 3251 offers in all, 251 of them
    // since coming turned false. The numbers are written out, so they have to follow a change of
    // kRetryLimit or of the 3000 above.
    EXPECT_EQ(CountOf(log.Text(),
                      "still waits for what it needs after 3251 ticks, the last 251 with "
                      "nothing on its way; the packet is dropped"),
              1u)
        << log.Text();
    owner.clockMs = nullptr;
    owner.awaitedDataComing = nullptr;
}

// A clock that stands still keeps a packet waiting past the count of ticks:
// a tick loop running ahead of real time is no reason to drop it.
TEST_F(PacketStepTest, AWaitingPacketStaysWhileTheClockStandsStill) {
    // The clock's starting value does not matter, as the bound is on time passed, and here that
    // stays at zero.
    int64_t now = 500;
    owner.clockMs = [&] { return now; };
    int32_t attempts = 0;
    bool ready = false;
    owner.Handlers().Install(38, [&](ByteBuffer&, int32_t, IsaacCipher*) {
        ++attempts;
        return ready ? PacketResult::Done : PacketResult::Retry;
    });
    ASSERT_TRUE(session->SendPacket(38, Bytes(23, 1)));
    ASSERT_TRUE(
        RunUntil([&] { owner.ServerPacketStep(*owner.gameConnection); }, [&] { return attempts > 0; }));
    // With a limit of 250 this makes 1000 more offers, four times what the ticks alone would
    // allow.
    for (int i = 0; i < 4 * PacketHandlerOwner::kRetryLimit; ++i)
        owner.ServerPacketStep(*owner.gameConnection);
    EXPECT_TRUE(owner.packetWaiting);
    // The next single step must both offer the packet again and finish it; the bounds missed so
    // far leave no delay behind.
    ready = true;
    owner.ServerPacketStep(*owner.gameConnection);
    EXPECT_FALSE(owner.packetWaiting);
    EXPECT_EQ(owner.packetsHandled, 1u) << "the packet waited and was applied, not dropped";
    EXPECT_EQ(owner.packetsDropped, 0u);
    owner.clockMs = nullptr;
}

// A handler that faults would fault again on every tick: the step's own
// guard drops its packet, puts the signal actions back and reads on next time.
TEST_F(PacketStepTest, AHandlerThatFaultsLosesItsPacketAndNotTheClient) {
    // In this style gtest starts the test binary anew for the child instead of going on in a
    // forked copy. That matters because a fork carries over just the calling thread, and the
    // server needs its own. The child runs SetUp again and so has its own server and link.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int attempts = 0;
            owner.Handlers().Install(38, [&](ByteBuffer&, int32_t, IsaacCipher*) -> PacketResult {
                // This count lives in the child process. The parent sees it, and the other
                // results, through the line printed to stderr, which the pattern at the end
                // matches.
                ++attempts;
                // The address is read through a volatile at run time, so the compiler can't see a
                // constant bad pointer and drop or rewrite the store. Address 16 lies in the
                // lowest page, which is not normally mapped, so the write raises a signal.
                static volatile uintptr_t bad = 16;
                *reinterpret_cast<volatile int*>(bad) = 1;
                return PacketResult::Done;
            });
            Record(12);
            void (*const before)(int) = CrashGuard::ActiveHandler();
            CapturedLog log;
            session->SendPacket(38, Bytes(23, 1));
            session->SendPacket(12, {});
            const bool read = RunUntil([&] { owner.Tick(true); }, [&] { return !calls.empty(); });
            void (*const after)(int) = CrashGuard::ActiveHandler();
            const std::string text = log.Text();
            std::fprintf(stderr, "attempts %d read %d dropped %llu restored %d\n%s", attempts, read ? 1 : 0,
                         static_cast<unsigned long long>(owner.packetsDropped),
                         after == before ? 1 : 0, text.c_str());
            // Straight out: the abandoned handler's frames hold what a leak
            // check at exit would count.
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "attempts 1 read 1 dropped 1 restored 1\n"
        ".*Server packet 38 \\([A-Za-z0-9]+\\): the handler faulted \\(Invalid pointer access\\); the packet "
        "is "
        "dropped");
}

TEST_F(PacketStepTest, AThrowingHandlerIsReportedOnceAndItsPacketDropped) {
    CountingReporter reporter;
    ErrorReporter* previous = CurrentErrorReporter();
    // The reporter is global and this one is local, so the previous one has to be back in place
    // before the test returns.
    SetCurrentErrorReporter(&reporter);
    int attempts = 0;
    owner.Handlers().Install(38, [&](ByteBuffer&, int32_t, IsaacCipher*) -> PacketResult {
        ++attempts;
        throw std::runtime_error("no room");
    });
    Record(12);
    ASSERT_TRUE(session->SendPacket(38, Bytes(23, 1)));
    ASSERT_TRUE(session->SendPacket(12, {}));
    ASSERT_TRUE(TickUntil(1));
    // A packet kept for another try would be offered again during these extra ticks and raise
    // attempts above 1.
    for (int i = 0; i < 10; ++i) owner.Tick(true);
    SetCurrentErrorReporter(previous);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(reporter.reports, 1);
    EXPECT_TRUE(owner.gameConnection->IsConnected());
}

TEST_F(PacketStepTest, UnhandledKindIsConsumedWhole) {
    Record(12);
    ASSERT_TRUE(session->SendPacket(111, Bytes(5, 1)));
    ASSERT_TRUE(session->SendPacket(12, {}));
    ASSERT_TRUE(TickUntil(1));
    // The sum is one opcode byte, two length bytes and 5 payload bytes for packet 111, then the
    // single byte of packet 12. A packet without a handler still has its payload read, or the next
    // opcode would be taken from inside it.
    EXPECT_EQ(owner.gameConnection->receivedBytes, 1 + 2 + 5 + 1);
    EXPECT_EQ(owner.packetsDropped, 1u);
}

TEST_F(PacketStepTest, AHundredPacketsPerStep) {
    Record(12);
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(session->SendPacket(12, {}));
    // Waits without ticking until all 150 one-byte packets have arrived. Otherwise the first step
    // could stop for lack of bytes, and the count of 100 would not show the limit.
    ASSERT_TRUE(RunUntil([] {}, [&] { return owner.gameConnection->BytesAvailable() >= 150; }));
    owner.ServerPacketStep(*owner.gameConnection);
    EXPECT_EQ(calls.size(), 100u);
    owner.ServerPacketStep(*owner.gameConnection);
    EXPECT_EQ(calls.size(), 150u);
}

TEST_F(PacketStepTest, NothingIsReadWhileAScriptEventWaits) {
    Record(12);
    bool pending = true;
    owner.scriptEventsPending = [&] { return pending; };
    ASSERT_TRUE(session->SendPacket(12, {}));
    ASSERT_TRUE(RunUntil([] {}, [&] { return owner.gameConnection->BytesAvailable() >= 1; }));
    for (int i = 0; i < 5; ++i) owner.ServerPacketStep(*owner.gameConnection);
    EXPECT_TRUE(calls.empty());
    // Not even the opcode may be taken: the byte stays in the connection until the script events
    // are done.
    EXPECT_EQ(owner.gameConnection->receivedBytes, 0);
    pending = false;
    ASSERT_TRUE(TickUntil(1));
}

// Each way a server can break the stream ends the link cleanly: the client
// leaves the game state with reason 100 and nothing is dispatched past it.
struct Misbehaviour {
    // Serves as the failure text and, with other characters replaced, as the name of the test.
    const char* name;
    // Breaks the stream from the server's side. It runs on the test's own thread, after one good
    // packet was sent and before the client's first tick.
    std::function<void(gameserver::GameSession&)> act;
};

class MisbehavingServerTest : public PacketStepTest, public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(MisbehavingServerTest, EndsTheLinkCleanly) {
    Record(12);
    // Opcodes 7 and 8 get handlers so that a broken packet wrongly dispatched shows up as an extra
    // call; without one it would be dropped unseen.
    Record(7);
    Record(8);
    // A good packet ahead of the break shows that what arrived whole before it is still
    // dispatched, and makes the expected total exactly 1.
    ASSERT_TRUE(session->SendPacket(12, {}));
    GetParam().act(*session);
    ASSERT_TRUE(RunUntil([&] { owner.Tick(true); }, [&] { return client.GetState() == 35; }))
        << "link kept after " << GetParam().name;
    EXPECT_EQ(owner.disconnectReason, 100);
    EXPECT_FALSE(owner.gameConnection->IsConnected());
    // Stops the test before calls[0] is read from an empty vector.
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, 12);
    EXPECT_EQ(calls.size(), 1u) << "nothing after the break was dispatched";
}

INSTANTIATE_TEST_SUITE_P(
    PacketStep, MisbehavingServerTest,
    ::testing::Values(Misbehaviour{"bad opcode", [](gameserver::GameSession& s) { s.SendBadOpcode(); }},
                      Misbehaviour{"two-byte opcode past the table",
                                   [](gameserver::GameSession& s) { s.SendBadOpcode(300); }},
                      Misbehaviour{"length past the read buffer",
                                   [](gameserver::GameSession& s) { s.SendLengthPastClass(7, 60000); }},
                      Misbehaviour{"cut payload then drop",
                                   [](gameserver::GameSession& s) {
                                       s.SendCutPayload(7, std::vector<uint8_t>(400, 1), 100);
                                       // No client tick runs during this pause. It gives the bytes
                                       // sent so far time to cross the link, so that the client
                                       // meets the drop with part of a payload in hand.
                                       std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                       s.DropLink();
                                   }},
                      Misbehaviour{"drop", [](gameserver::GameSession& s) { s.DropLink(); }}),
    [](const ::testing::TestParamInfo<Misbehaviour>& info) {
        // gtest allows only letters, digits and underscores in these names and needs them to be
        // unique, so "bad opcode" becomes "bad_opcode". Two entries that differ only in
        // punctuation would clash.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(PacketStepTest, AReadPastThePayloadDropsThatPacketAlone) {
    // A count that says more than the packet holds.
    int attempts = 0;
    owner.Handlers().Install(8, [&](ByteBuffer& payload, int32_t, IsaacCipher*) {
        ++attempts;
        uint8_t count = payload.ReadU8();
        // The count says 200 but four bytes follow it. The first ReadU32 takes them all and the
        // second runs past the end, so the handler does not get to its Done.
        for (uint8_t i = 0; i < count; ++i) payload.ReadU32();
        return PacketResult::Done;
    });
    Record(12);
    ASSERT_TRUE(session->SendPacket(8, {200, 0, 0, 0, 1}));
    ASSERT_TRUE(session->SendPacket(12, {}));
    ASSERT_TRUE(TickUntil(1)) << "the packet after it is read in its place";
    EXPECT_EQ(calls[0].opcode, 12);
    EXPECT_EQ(attempts, 1) << "a malformed packet is not offered again";
    EXPECT_EQ(owner.packetsDropped, 1u);
    // Unlike a broken length or opcode, a bad count inside a payload leaves the framing whole: the
    // step knows from the length prefix where the next packet starts, so the game state and the
    // link are kept.
    EXPECT_EQ(client.GetState(), 30);
    EXPECT_TRUE(owner.gameConnection->IsConnected());
}

TEST_F(PacketStepTest, AStalledServerKeepsTheLink) {
    Record(12);
    session->SetStalled(true);
    // 120 ticks cover the keep-alives due at ticks 51 and 102 but not a third at 153, which is why
    // two packets are awaited once the server reads again.
    for (int i = 0; i < 120; ++i) owner.Tick(true);
    EXPECT_TRUE(owner.gameConnection->IsConnected());
    EXPECT_EQ(client.GetState(), 30);
    session->SetStalled(false);
    ASSERT_TRUE(session->WaitForPackets(2, 3000)) << "the keep-alives queued meanwhile arrive";
}

}  // namespace kel::test
