// The game link against the loopback server: connecting off the main thread,
// raw hand-shake bytes, the cipher hand-over and the packet queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "core/diag/logger.h"
#include "core/captured_log.h"
#include "gameserver/silent_listener.h"
#include "loopback_link.h"
#include "net/protocol/client_packet.h"

namespace kel::test {

TEST(ServerConnection, ConnectsWithoutBlockingAndQueuedPacketsArriveInOrder) {
    gameserver::GameServer server;
    ASSERT_TRUE(server.Start());
    auto connection = MakeServerConnection();
    ASSERT_TRUE(LinkTo(*connection, server.Port()));
    auto session = server.WaitForSession(1, 3000);
    ASSERT_TRUE(session);

    auto walk = MakeClientPacket(ClientOpcode::WalkToTile, connection->OutCipher());
    walk->buffer.WriteU32(0x01020304);
    connection->QueuePacket(walk);
    connection->QueuePacket(MakeClientPacket(ClientOpcode::KeepAlive, connection->OutCipher()));
    auto text = MakeClientPacket(ClientOpcode::ScriptString3, connection->OutCipher());
    text->buffer.WriteU8(3);
    text->buffer.WriteBytes("abc", 3);
    connection->QueuePacket(text);
    EXPECT_EQ(connection->QueuedBytes(), 5 + 1 + 5);
    ASSERT_TRUE(connection->Flush());
    EXPECT_EQ(connection->sentBytes, 11);

    ASSERT_TRUE(session->WaitForPackets(3, 3000)) << session->ReadError();
    auto got = session->Received();
    EXPECT_EQ(got[0].opcode, 107);
    EXPECT_EQ(got[0].payload, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(got[1].opcode, 103);
    EXPECT_EQ(got[1].name, "KeepAlive");
    EXPECT_EQ(got[2].opcode, 3);
    EXPECT_EQ(got[2].payload, (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(ServerConnection, ConnectToAClosedPortFailsAndFlushReportsNoLink) {
    uint16_t port;
    {
        gameserver::GameServer probe;
        ASSERT_TRUE(probe.Start());
        port = probe.Port();
    }
    auto connection = MakeServerConnection();
    EXPECT_FALSE(LinkTo(*connection, port));
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_FALSE(connection->Flush()) << "no socket";
}

TEST(ServerConnection, ASilentHostTimesOutWithoutHoldingTheCaller) {
    auto connection = MakeServerConnection();
    // A documentation address: nothing answers there.
    connection->BeginConnect("192.0.2.1", 9, 150);
    ConnectProgress progress;
    while ((progress = connection->PollConnect()) == ConnectProgress::Pending)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(progress == ConnectProgress::TimedOut || progress == ConnectProgress::Failed);
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_FALSE(connection->Flush());
}

TEST(ServerConnection, CloseDropsQueuedPacketsAndCounters) {
    gameserver::GameServer server;
    ASSERT_TRUE(server.Start());
    auto connection = MakeServerConnection();
    ASSERT_TRUE(LinkTo(*connection, server.Port()));
    connection->QueuePacket(MakeClientPacket(ClientOpcode::KeepAlive, connection->OutCipher()));
    connection->Flush();
    connection->QueuePacket(MakeClientPacket(ClientOpcode::KeepAlive, connection->OutCipher()));
    connection->Close();
    EXPECT_EQ(connection->sentBytes, 0);
    EXPECT_EQ(connection->receivedBytes, 0);
    EXPECT_EQ(connection->QueuedPackets(), 0u);
    EXPECT_FALSE(connection->IsConnected());
}

namespace {

using test::CapturedLog;

ConnectProgress PollToEnd(ServerConnection& connection) {
    ConnectProgress progress;
    while ((progress = connection.PollConnect()) == ConnectProgress::Pending)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return progress;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(ServerConnection, TimedOutConnectsFreeTheirThreadsSoTheLinkStillConnects) {
    gameserver::SilentListener silent;
    ASSERT_TRUE(silent.Start());
    gameserver::GameServer server;
    ASSERT_TRUE(server.Start());
    auto connection = MakeServerConnection();
    // More attempts than the link has connect threads, each left by its time-out.
    for (int i = 0; i < 10; ++i) {
        connection->BeginConnect("127.0.0.1", silent.Port(), 100);
        // The job gives up at the same deadline the poll watches: either may
        // see it first, and both call it a time-out.
        ASSERT_EQ(PollToEnd(*connection), ConnectProgress::TimedOut) << "attempt " << i;
    }
    EXPECT_TRUE(LinkTo(*connection, server.Port())) << "no connect thread was free";
}

// A poll that comes only after the job has ended still tells a connect that
// ran out of time from one the peer refused.
TEST(ServerConnection, APollAfterTheJobEndedTellsATimeOutFromARefusal) {
    gameserver::SilentListener silent;
    ASSERT_TRUE(silent.Start());
    uint16_t closedPort;
    {
        gameserver::GameServer probe;
        ASSERT_TRUE(probe.Start());
        closedPort = probe.Port();
    }
    struct Case {
        const char* what;
        uint16_t port;
        ConnectProgress expected;
    };
    const Case cases[] = {
        {"a silent host", silent.Port(), ConnectProgress::TimedOut},
        {"a closed port", closedPort, ConnectProgress::Failed},
    };
    for (const Case& c : cases) {
        auto connection = MakeServerConnection();
        connection->BeginConnect("127.0.0.1", c.port, 100);
        // Well past the job's own deadline: it has ended before the poll.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_EQ(connection->PollConnect(), c.expected) << c.what;
        EXPECT_FALSE(connection->IsConnected()) << c.what;
    }
}

TEST(ServerConnection, ALinkDestroyedAfterATimedOutConnectEndsAtOnce) {
    gameserver::SilentListener silent;
    ASSERT_TRUE(silent.Start());
    auto connection = MakeServerConnection();
    connection->BeginConnect("127.0.0.1", silent.Port(), 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(connection->PollConnect(), ConnectProgress::Pending);
    connection->BeginConnect("127.0.0.1", silent.Port(), 100);
    ASSERT_EQ(PollToEnd(*connection), ConnectProgress::TimedOut);
    const auto start = std::chrono::steady_clock::now();
    connection = nullptr;
    EXPECT_LT(SecondsSince(start), 1.0) << "the destructor waited for a connect the kernel still held";
}

TEST(ServerConnection, APeerThatStopsReadingNeverHoldsFlushAndLosesTheLink) {
    gameserver::GameServerOptions options;
    options.stopReading = true;
    gameserver::GameServer server(options);
    ASSERT_TRUE(server.Start());
    auto connection = MakeServerConnection();
    ASSERT_TRUE(LinkTo(*connection, server.Port()));
    auto session = server.WaitForSession(1, 3000);
    ASSERT_TRUE(session);
    // Far more than the two kernels' buffers hold.
    for (int i = 0; i < 4000; ++i) {
        auto packet = MakeClientPacket(ClientOpcode::ScriptString3, connection->OutCipher());
        packet->buffer.WriteU8(250);
        for (int k = 0; k < 250; ++k) packet->buffer.WriteU8(static_cast<uint8_t>(k));
        connection->QueuePacket(packet);
    }
    // Should a flush wait for the peer after all, the server lets go after
    // a while, so the test fails instead of hanging.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) session->DropLink();
    });
    CapturedLog log;
    double longest = 0;
    int flushes = 0;
    bool linked = true;
    while (linked && flushes < 3 * ServerConnection::kSendStallFlushes) {
        const auto start = std::chrono::steady_clock::now();
        linked = connection->Flush();
        longest = std::max(longest, SecondsSince(start));
        ++flushes;
    }
    done = true;
    watchdog.join();
    // A flush that blocks on the peer lasts until the watchdog's 20 s; a busy
    // machine can hold a flush that never blocks for a moment.
    EXPECT_LT(longest, 5.0) << "a flush waited for the peer";
    EXPECT_FALSE(linked);
    EXPECT_FALSE(connection->IsConnected());
    EXPECT_GT(flushes, ServerConnection::kSendStallFlushes);
    EXPECT_LT(flushes, ServerConnection::kSendStallFlushes + 200) << "the link was kept past the stall limit";
    EXPECT_NE(log.Text().find("has taken no bytes for 2000 ticks"), std::string::npos) << log.Text();
}

}  // namespace kel::test
