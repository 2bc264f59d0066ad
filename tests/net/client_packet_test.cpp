// Client packets: every kind made with the link's cipher, its length field
// written, queued and flushed to the loopback server, which decodes it with its
// own cipher and size table; and the bytes themselves against the kind list.
#include <gtest/gtest.h>

#include "core/containers/spare_buffer_list.h"
#include "gameserver/isaac_stream.h"
#include "loopback_link.h"
#include "net/protocol/client_packet.h"

namespace kel::test {

namespace {

// The size class of each client opcode, 0 to 123, as the protocol lists them.
const int32_t kExpectedSizes[124] = {
    15, 2, 3, -1, 3, -1, 3, -2, -1, -1, 4, -1, 9, -1, 4, 9,
    7, -1, 4, 1, -2, 17, 4, -1, -1, 7, 7, 9, -2, 8, 4, 3,
    -1, 5, -2, -1, 3, 4, -2, 9, 1, 11, -1, 1, 1, 6, -2, -1,
    3, 3, 8, 3, -1, 1, 3, 2, 3, 0, 16, 12, -1, 9, 3, 8,
    -2, -1, 8, 8, 8, 0, 8, -2, 7, -1, 4, -1, 3, 4, 18, 4,
    0, 7, 0, 8, -1, -1, 8, -2, 3, 5, 4, 3, -1, 1, -1, -1,
    9, -1, 6, 2, 9, -1, 3, 0, -1, 7, 0, 4, -2, -2, -1, 8,
    18, 11, 15, -1, 3, 3, 1, 9, -2, 7, 16, 6,
};

}  // namespace

TEST(ClientPackets, KindsCarryTheListedOpcodesAndSizes) {
    // The loop runs on the program's count and indexes the 124 sizes above, so a kind added there
    // needs its size here too. A size counts the payload without the opcode; -1 stands for a
    // one-byte length field and -2 for a two-byte one.
    for (int32_t op = 0; op < kClientPacketKindCount; ++op) {
        EXPECT_EQ(kClientPacketKinds[op].opcode, op);
        EXPECT_EQ(kClientPacketKinds[op].size, kExpectedSizes[op]) << kClientPacketKinds[op].name;
    }
    EXPECT_STREQ(GetClientPacketKind(ClientOpcode::KeepAlive).name, "KeepAlive");
    EXPECT_EQ(GetClientPacketKind(ClientOpcode::DisplayInfo).size, 6);
}

TEST(ClientPackets, OpcodeByteIsCodedWithTheNextCipherValue) {
    const uint32_t seed[4] = {7, 8, 9, 10};
    IsaacCipher cipher;
    cipher.Init(seed);
    // Both generators start from one seed and give one value per turn below; a packet that drew
    // two would put the later opcodes out of step.
    gameserver::IsaacStream reference(seed);
    for (int32_t op = 0; op < kClientPacketKindCount; ++op) {
        auto packet = MakeClientPacket(kClientPacketKinds[op], kClientPacketKinds[op].size, &cipher);
        // Only the opcode is in the buffer so far; a length field is left to the caller.
        ASSERT_EQ(packet->buffer.Position(), 1u);
        // The sum keeps its low byte: opcode 123 with a value ending in 0xF3 (243) makes 366,
        // stored as 110.
        EXPECT_EQ(packet->buffer.Data()[0], static_cast<uint8_t>(op + reference.Next())) << "opcode " << op;
    }
    auto plain = MakeClientPacket(ClientOpcode::WalkHere, nullptr);
    EXPECT_EQ(plain->buffer.Data()[0], 33) << "no cipher: the plain opcode";
}

TEST(ClientPackets, BufferCapacityFollowsTheSizeClass) {
    // The sizes stand on both sides of each step: 18 is the last to get 20 bytes and 19 the first
    // to get 98, then 98 and 99 do the same for 260.
    const struct {
        int32_t size;
        uint32_t capacity;
    } cases[] = {{-1, 260}, {-2, 10000}, {0, 20}, {9, 20}, {18, 20}, {19, 98}, {98, 98}, {99, 260}};
    for (const auto& c : cases) EXPECT_EQ(ClientPacketCapacity(c.size), c.capacity) << c.size;
}

TEST(ClientPackets, ReleasedBuffersAreReusedByTheNextPacketOfTheirCapacity) {
    // Buffers released by earlier tests may still be spare, and the counts below are exact, so the
    // lists of all four capacities are emptied first.
    for (uint32_t capacity : {20u, 98u, 260u, 10000u}) {
        ByteBuffer spare;
        while (TakeSparePacketBuffer(capacity, spare)) spare = ByteBuffer();
    }
    const uint8_t* released;
    {
        auto packet = MakeClientPacket(ClientOpcode::ChatText, nullptr);
        released = packet->buffer.Data();
    }
    EXPECT_EQ(SparePacketBufferCount(), 1u);
    auto fixed = MakeClientPacket(ClientOpcode::KeepAlive, nullptr);
    EXPECT_EQ(SparePacketBufferCount(), 1u) << "a 20-byte packet does not take a 260-byte buffer";
    // Both packets are held at once: the first takes the one spare buffer, and the second has to
    // get another while that address is in use.
    auto first = MakeClientPacket(ClientOpcode::ScriptString3, nullptr);
    auto second = MakeClientPacket(ClientOpcode::ScriptString3, nullptr);
    EXPECT_EQ(first->buffer.Data(), released);
    EXPECT_NE(second->buffer.Data(), released);
    EXPECT_EQ(SparePacketBufferCount(), 0u);
}

TEST(ClientPackets, EveryKindReachesTheServerWhole) {
    gameserver::GameServer server;
    ASSERT_TRUE(server.Start());
    auto connection = MakeServerConnection();
    ASSERT_TRUE(LinkTo(*connection, server.Port()));
    auto session = server.WaitForSession(1, 3000);
    ASSERT_TRUE(session);
    std::vector<std::vector<uint8_t>> payloads;
    for (int32_t op = 0; op < kClientPacketKindCount; ++op) {
        const ClientPacketKind& kind = kClientPacketKinds[op];
        // Opcode 3 (-1) gets 3 bytes, within what one length byte can hold; opcode 7 (-2) gets
        // 1007, which needs both bytes of its length.
        int32_t n = kind.size >= 0 ? kind.size : kind.size == -1 ? op % 200 : 1000 + op;
        std::vector<uint8_t> payload(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) payload[static_cast<size_t>(i)] = static_cast<uint8_t>(op * 3 + i);
        // Making the packet draws the next cipher value, so packets must be queued in the order
        // they are made or the server decodes wrong opcodes.
        auto packet = MakeClientPacket(kind, kind.size, connection->OutCipher());
        if (kind.size == -1) packet->buffer.WriteU8(static_cast<uint8_t>(n));
        // The zero holds the place of the length, which is patched in once the payload stands
        // behind it.
        if (kind.size == -2) packet->buffer.WriteU16(0);
        packet->buffer.WriteBytes(payload.data(), payload.size());
        if (kind.size == -2) packet->buffer.PatchLengthU16(payload.size());
        connection->QueuePacket(packet);
        EXPECT_EQ(packet->length, 1 + (kind.size == -1 ? 1 : kind.size == -2 ? 2 : 0) + n) << kind.name;
        payloads.push_back(std::move(payload));
        ASSERT_TRUE(connection->Flush());
    }
    // A flush never waits for the kernel: what it could not take leaves on
    // the next ones, as it does tick by tick.
    for (int i = 0; i < 5000 && (connection->QueuedPackets() > 0 || connection->Socket()->PendingBytes() > 0);
         ++i) {
        ASSERT_TRUE(connection->Flush());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(session->WaitForPackets(124, 5000)) << session->ReadError();
    auto got = session->Received();
    for (int32_t op = 0; op < kClientPacketKindCount; ++op) {
        EXPECT_EQ(got[static_cast<size_t>(op)].opcode, op);
        EXPECT_EQ(got[static_cast<size_t>(op)].name, kClientPacketKinds[op].name);
        EXPECT_EQ(got[static_cast<size_t>(op)].payload, payloads[static_cast<size_t>(op)]) << kClientPacketKinds[op].name;
    }
}

TEST(ClientPackets, CiphersMatchTheReferenceGenerator) {
    const uint32_t zero[4] = {};
    IsaacCipher cipher;
    cipher.Init(zero);
    EXPECT_EQ(cipher.Peek(), 0x182600f3u);
    EXPECT_EQ(cipher.Next(), 0x182600f3u);
    const uint32_t seed[4] = {1, 2, 3, 4};
    cipher.Init(seed);
    gameserver::IsaacStream server(seed);
    EXPECT_EQ(cipher.Next(), 0xdaf8863eu);
    EXPECT_EQ(server.Next(), 0xdaf8863eu);
    EXPECT_EQ(cipher.Next(), 0x74a5cb37u);
    EXPECT_EQ(server.Next(), 0x74a5cb37u);
    // Two values are already drawn, so the first here is value 2 counting from 0. ISAAC makes 256
    // values at a time; 1002 of them cross three refills.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(cipher.Next(), server.Next()) << "value " << i + 2;
}

}  // namespace kel::test
