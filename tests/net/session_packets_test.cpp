// The session packets' fields against bytes typed by hand and the loopback
// server's encoders: the query's reply order, the identifier's CRC, the
// endpoint fields, and a payload cut short reading nothing past its end.
#include "net/session_packets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/diag/kel_exception.h"
#include "gameserver/session_packets.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// Feeds payloads to the installed session handlers and checks what reaches the services behind
// them. SetUp wires each callback to a member that records its arguments or counts its calls, and
// Run takes one payload through the handler for an opcode. A test then reads the recording
// members, whose initial values mean that the callback never ran. Payloads come partly from typed
// bytes and partly from the gameserver encoders, so the two sides are also held against each
// other.
class SessionPackets : public ::testing::Test {
protected:
    void SetUp() override {
        SessionPacketServices s;
        s.disconnectReason = &reason_;
        s.sessionEnd = [this](int32_t r) { ended_.push_back(r); };
        s.sessionEndForget = [this](int32_t r) { forgot_.push_back(r); };
        s.sessionRestart = [this] { ++restarts_; };
        s.moveToServer = [this](const ServerMove& m) { move_ = m; };
        s.setLobbyEndpoint = [this](const LobbyEndpointValues& l) { lobby_ = l; };
        // The parameter is a reference to an array of exactly 24 bytes; they are copied out, and
        // the counter tells a call from no call.
        s.setClientUid = [this](const uint8_t(&uid)[24]) {
            uid_.assign(uid, uid + 24);
            ++uids_;
        };
        s.lobbyLinkMessage = [this](const std::string& m) { message_ = m; };
        InstallSessionPackets(handlers_, s);
    }
    // Runs one packet; false when it read past its payload.
    bool Run(int32_t opcode, const std::vector<uint8_t>& payload) {
        // Sized to the payload exactly, so that a read past the last byte throws instead of
        // finding spare room.
        ByteBuffer b(payload.size());
        if (!payload.empty()) b.WriteBytes(payload.data(), payload.size());
        // Writing moved the position to the end; the handler has to start reading at 0.
        b.SetPosition(0);
        try {
            EXPECT_EQ((*handlers_.Handler(opcode))(b, static_cast<int32_t>(payload.size()), nullptr),
                      PacketResult::Done);
        } catch (const KelException&) {
            return false;
        }
        // Reached only when nothing was thrown; it catches the opposite mistake, a handler that
        // leaves bytes unread.
        EXPECT_EQ(b.Position(), payload.size()) << "opcode " << opcode << " reads its whole payload";
        return true;
    }

    ServerPacketTable handlers_;
    int32_t reason_ = 0;
    std::vector<int32_t> ended_, forgot_;
    int32_t restarts_ = 0;
    ServerMove move_;
    LobbyEndpointValues lobby_;
    std::vector<uint8_t> uid_;
    int32_t uids_ = 0;
    std::string message_;
};

TEST(ServerQueryReply, TakesTheWordsInItsMixedOrders) {
    uint8_t out[9];
    // The eight bytes of the two words all differ, so any other byte order would show.
    WriteServerQueryReply(out, 3, 0x11223344, 0xAABBCCDD);
    // 256 - 3; a as b2 b3 b0 b1; b as b1 b0 b3 b2.
    const uint8_t expected[9] = {0xFD, 0x22, 0x11, 0x44, 0x33, 0xCC, 0xDD, 0xAA, 0xBB};
    EXPECT_EQ(std::memcmp(out, expected, 9), 0);
    // 256 - 0 does not fit in a byte and wraps to 0.
    WriteServerQueryReply(out, 0, 0, 0);
    EXPECT_EQ(out[0], 0);
}

TEST_F(SessionPackets, TheIdentifierCountsOnlyWithItsCrc) {
    std::array<uint8_t, 24> uid;
    for (int i = 0; i < 24; ++i) uid[i] = static_cast<uint8_t>(i + 1);
    // The CRC-32 of the bytes 1 to 24, as zlib gives it.
    std::vector<uint8_t> typed(uid.begin(), uid.end());
    typed.insert(typed.end(), {0x92, 0x8E, 0x10, 0xA3});
    // Pins the encoder to the typed bytes first, since the wrong-CRC payload below is made by the
    // same encoder.
    ASSERT_EQ(gs::SetClientUid(uid), typed);
    // Run still returns true: a CRC mismatch is not an error, and the packet is read to its end
    // and answered with Done.
    ASSERT_TRUE(Run(kSetClientUidOpcode, gs::SetClientUid(uid, 1)));
    EXPECT_EQ(uids_, 0) << "a wrong CRC changes nothing";
    ASSERT_TRUE(Run(kSetClientUidOpcode, typed));
    EXPECT_EQ(uids_, 1);
    EXPECT_EQ(uid_, std::vector<uint8_t>(uid.begin(), uid.end()));
}

TEST_F(SessionPackets, EndpointsAndTheMessageReadTheirFields) {
    // Numbers are big-endian: 0x9C40 is 156 * 256 + 64 = 40000, and 0x01BB is 256 + 187 = 443. The
    // 0 after "ho" ends the host.
    ASSERT_TRUE(Run(kMoveToServerOpcode, {0x01, 0x02, 'h', 'o', 0, 0x9C, 0x40, 0x01, 0xBB, 1}));
    EXPECT_EQ(move_.nodeId, 0x0102);
    EXPECT_EQ(move_.host, "ho");
    EXPECT_EQ(move_.port, 40000);
    EXPECT_EQ(move_.alternatePort, 443);
    EXPECT_EQ(move_.keepReturn, 1);
    // keepReturn is 1 from the packet before, so a 0 here also shows that the field was
    // overwritten.
    ASSERT_TRUE(Run(kMoveToServerOpcode, gs::MoveToServer(7, "w7.example", 43594, 443, 2)));
    EXPECT_EQ(move_.keepReturn, 0) << "only 1 keeps the way back";
    ASSERT_TRUE(Run(kSetLobbyEndpointOpcode, gs::SetLobbyEndpoint("lobby.example", 1100, 43595, 444)));
    EXPECT_EQ(lobby_.host, "lobby.example");
    EXPECT_EQ(lobby_.nodeId, 1100);
    EXPECT_EQ(lobby_.port, 43595);
    EXPECT_EQ(lobby_.alternatePort, 444);
    ASSERT_TRUE(Run(kLobbyLinkMessageOpcode, gs::LobbyLinkMessage("Queue: 3")));
    EXPECT_EQ(message_, "Queue: 3");
}

TEST_F(SessionPackets, EndsSetTheReasonFirst) {
    ASSERT_TRUE(Run(kSessionEndOpcode, gs::SessionEnd(20)));
    EXPECT_EQ(reason_, 20);
    // The same encoder serves both kinds of end; the different numbers, 20 and 7, show that each
    // lands in its own list.
    ASSERT_TRUE(Run(kSessionEndForgetOpcode, gs::SessionEnd(7)));
    EXPECT_EQ(reason_, 7);
    ASSERT_TRUE(Run(kSessionRestartOpcode, {}));
    EXPECT_EQ(ended_, std::vector<int32_t>{20});
    EXPECT_EQ(forgot_, std::vector<int32_t>{7});
    EXPECT_EQ(restarts_, 1);
}

TEST_F(SessionPackets, APayloadCutShortChangesNothing) {
    struct Case {
        int32_t opcode;
        std::vector<uint8_t> payload;
    };
    // Ten bytes: two for the node id, three for "w7" and its end, two for each port and one for
    // keepReturn. Without the last byte everything but keepReturn is readable, so the handler must
    // read all fields before it calls moveToServer.
    const std::vector<uint8_t> move = gs::MoveToServer(7, "w7", 1, 2, 1);
    const Case cases[] = {
        {kMoveToServerOpcode, std::vector<uint8_t>(move.begin(), move.end() - 1)},
        {kMoveToServerOpcode, {0, 7, 'w', '7'}},  // a host without its end
        {kSetLobbyEndpointOpcode, {'l', 0, 0, 1, 0}},
        {kSetClientUidOpcode, std::vector<uint8_t>(27, 0)},
        {kServerQueryOpcode, {1, 2, 3, 4, 5, 6, 7}},
        {kLobbyLinkMessageOpcode, {'a', 'b'}},
        {kSessionEndOpcode, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        EXPECT_FALSE(Run(c.opcode, c.payload));
    }
    // The cases share one fixture, so a callback made by any of them would still be visible here.
    EXPECT_EQ(move_.host, "");
    EXPECT_EQ(lobby_.host, "");
    EXPECT_EQ(uids_, 0);
    EXPECT_EQ(message_, "");
    EXPECT_TRUE(ended_.empty());
}

}  // namespace
}  // namespace kel
