// The game link against the loopback server: connecting off the main thread,
// raw hand-shake bytes, the cipher hand-over and the packet queue.
#include <gtest/gtest.h>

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

}  // namespace kel::test
