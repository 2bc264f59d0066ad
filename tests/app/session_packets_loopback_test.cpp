// The session packets and the server list against the running application:
// the loopback game server sends each with values the test chooses, and the
// client's connector, login connection, "player" group, login flow and state
// must show it. The query's reply comes back to the server.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "gameserver/game_server.h"
#include "gameserver/group_packets.h"
#include "gameserver/session_packets.h"
#include "net/group_records.h"
#include "net/packet_handler_owner.h"
#include "platform/client_state_listener.h"
#include "platform/settings_group.h"
#include "web/login_connection.h"
#include "web/login_flow.h"
#include "web/server_connector.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// Every state change the client announces.
struct StateLog final : ClientStateListener {
    // Entries go in at the end in the order of the announcements, so a change made while another
    // is still being announced lands right behind it.
    void OnStateChanged(int32_t oldState, int32_t newState) override {
        changes.push_back({oldState, newState});
    }
    // Looks at the new state of each entry, not at the state the client is in now, so a state that
    // was only passed through still counts.
    bool Saw(int32_t newState) const {
        for (const auto& [from, to] : changes)
            if (to == newState) return true;
        return false;
    }
    std::vector<std::pair<int32_t, int32_t>> changes;
};

// Runs the application against a loopback game server. SetUp starts the server, Join links the
// client to it, and Send delivers one packet and ticks the client until its effect shows.
class SessionPacketsLoopback : public test::LoopbackAppTest {
protected:
    // A fatal failure here skips the test body, but gtest still calls TearDown, which is why
    // TearDown checks its pointers before using them.
    void SetUp() override {
        test::LoopbackAppTest::SetUp();
        game_ =
            std::make_unique<gs::GameServer>(gs::GameServerOptions{.rootInterface = gs::kDefaultGameRoot});
        ASSERT_TRUE(game_->Start());
    }
    void TearDown() override {
        if (app_) {
            // The listener is a member of the fixture, so it is taken off before the shutdown;
            // state changes made while shutting down are not logged.
            app_->RemoveStateListener(&states_);
            app_->Shutdown();
        }
        // The client goes before the server stops. It also has to go here and not in the fixture's
        // destructor, where states_, declared after app_, would be destroyed first.
        app_.reset();
        if (game_) game_->Stop();
        test::LoopbackAppTest::TearDown();
    }
    // Takes the client from start-up to the in-game state over a real socket. An ASSERT in here
    // only returns from Join, so tests call it inside ASSERT_NO_FATAL_FAILURE to stop as well.
    void Join() {
        ASSERT_NO_FATAL_FAILURE(StartReady(app_, tick_));
        ServerConnection& link = *app_->connection.packetHandlers->gameConnection;
        link.BeginConnect("127.0.0.1", game_->Port(), 3000);
        ConnectProgress progress;
        // The connect does not block, so it is polled every millisecond. The loop has no limit of
        // its own and ends when PollConnect reports something other than Pending.
        while ((progress = link.PollConnect()) == ConnectProgress::Pending)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(progress, ConnectProgress::Connected);
        // The same four numbers as seed below, each as four bytes with the highest first: 0, 0, 0,
        // 2 is 2. The two arrays must be changed together, or the two ends would start from
        // different seeds.
        const uint8_t seedBytes[16] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
        ASSERT_TRUE(link.SendRaw(seedBytes, 16));
        const uint32_t seed[4] = {1, 2, 3, 4};
        // Comes after SendRaw, so the seed itself crosses the link before the ciphers are in
        // place.
        link.InstallCiphers(seed);
        ASSERT_TRUE(game_->WaitForSession(1, 3000));
        // Taken once the server reports its first session; Send and the tests talk to the client
        // through it.
        session_ = game_->Sessions().front();
        app_->SetState(client_state::kInGame);
        // Added after SetState, so the step into kInGame is not logged. Each test starts with an
        // empty log, and the first entry is the first change its own packets cause.
        app_->AddStateListener(&states_);
    }
    // Sends one packet and ticks until done holds, then evaluates done again for the result, so
    // running out of time shows as false. The condition has to be repeatable, and one that already
    // held before the packet would prove nothing about it.
    template <typename Done>
    bool Send(int32_t opcode, const gs::Payload& payload, Done done) {
        EXPECT_TRUE(session_->SendPacket(opcode, payload));
        TickUntil(*app_, tick_, done);
        return done();
    }
    // Dereferences app_ and its connector, so it may be called only after Join has started the
    // application.
    ServerConnector& Connector() { return *app_->connection.serverConnector; }

    std::unique_ptr<gs::GameServer> game_;
    std::shared_ptr<gs::GameSession> session_;
    std::unique_ptr<MyrApp> app_;
    StateLog states_;
    uint32_t tick_ = 0;
};

// Sends the packets that only store a value or answer, one after the other in one session, and
// checks at the end that the client's state never changed.
TEST_F(SessionPacketsLoopback, StateKindsLeaveTheirValues) {
    ASSERT_NO_FATAL_FAILURE(Join());
    // The query: the reply goes straight back with the scripts' value.
    app_->connection.packetHandlers->queryReplyValue = 3;
    const size_t before = session_->Received().size();
    ASSERT_TRUE(session_->SendPacket(gs::kServerQuery, gs::ServerQuery(0x11223344, 0xAABBCCDD)));
    std::vector<uint8_t> reply;
    // The answer is looked for among the packets the server has received, while the client is
    // ticked so that it can handle the query and write the reply.
    TickUntil(*app_, tick_, [&] {
        for (const gs::ReceivedPacket& p : session_->Received())
            if (p.opcode == 100) reply = p.payload;
        return !reply.empty();
    });
    // Nine bytes in mixed orders. 0xFD is -3 as a byte, from the reply value 3. 0x11223344 comes
    // high half first with each half's low byte first: 22 11, 44 33. 0xAABBCCDD comes low half
    // first with each half's high byte first: CC DD, AA BB.
    EXPECT_EQ(reply, (std::vector<uint8_t>{0xFD, 0x22, 0x11, 0x44, 0x33, 0xCC, 0xDD, 0xAA, 0xBB}));
    EXPECT_GT(session_->Received().size(), before);

    // The identifier: a wrong CRC first, which changes nothing.
    std::array<uint8_t, 24> uid;
    // Fills the identifier with 0xA0 up to 0xB7, so every byte differs and a shifted or swapped
    // copy would not compare equal.
    for (int i = 0; i < 24; ++i) uid[i] = static_cast<uint8_t>(0xA0 + i);
    PlayerGroup& player = *app_->data.playerGroup;
    // A refused packet leaves no value to wait for, so the count of handled packets tells when the
    // client has dealt with it. Without that wait the next check could pass before the packet had
    // arrived.
    const uint64_t handled = app_->connection.packetHandlers->packetsHandled;
    ASSERT_TRUE(Send(gs::kSetClientUid, gs::SetClientUid(uid, 1),
                     [&] { return app_->connection.packetHandlers->packetsHandled > handled; }));
    EXPECT_NE(std::memcmp(player.deviceUid, uid.data(), 24), 0);
    // The right CRC this time, so the wait can be on the stored bytes themselves.
    ASSERT_TRUE(Send(gs::kSetClientUid, gs::SetClientUid(uid),
                     [&] { return std::memcmp(player.deviceUid, uid.data(), 24) == 0; }));
    char text[64] = {};
    // Goes in as the size of the buffer and comes back as the length of the text. 24 bytes make 48
    // hex digits, which leaves room for the closing NUL in 64.
    uint32_t length = sizeof text;
    ASSERT_TRUE(player.group.GetBytes("uid", text, length));
    EXPECT_EQ(std::string(text, length), "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7");

    LoginConnection& second = *app_->connection.loginConnection;
    EXPECT_TRUE(Send(gs::kLobbyLinkMessage, gs::LobbyLinkMessage("Lobby is full"),
                     [&] { return second.message == "Lobby is full" && second.messageStatus == 2; }));

    EXPECT_TRUE(Send(gs::kSetLobbyEndpoint, gs::SetLobbyEndpoint("lobby.test", 1200, 43595, 444), [&] {
        // The reference is empty until an endpoint is stored, so the pointer is tested before the
        // fields, on each tick.
        const ServerEndpoint* lobby = Connector().lobbyEndpoint.Get();
        return lobby && lobby->host.EqualsCString("lobby.test") && lobby->nodeId == 1200 &&
               lobby->port == 43595 && lobby->alternatePort == 444 && lobby->kind == EndpointKind::kLobby;
    }));

    // The server list in three chunks.
    gs::ServerListMessage list;
    list.categories = {{44, "Europe"}};
    // Entries and statuses give their place counted from minKey. With minKey 1, place 0 is server
    // 1 (Lake) and place 2 is server 3 (Moor). Place 1 has no entry, so the list ends up with two
    // servers although the range covers three.
    list.minKey = 1;
    list.maxKey = 3;
    list.entries = {{2, 0, 1, 0, "", "Moor", ""}, {0, 0, 0, 0, "", "Lake", ""}};
    list.statuses = {{0, 12}, {2, 0xFFFF}};
    for (const gs::Payload& chunk : gs::ServerListChunks(gs::EncodeServerList(list), 10))
        ASSERT_TRUE(session_->SendPacket(gs::kServerListChunk, chunk));
    // All the chunks are sent before the first tick here; the list counts as complete when both
    // servers are in it. The ASSERT after it keeps the indexing below within bounds.
    TickUntil(*app_, tick_, [&] { return Connector().serverList.sorted.size() == 2; });
    ASSERT_EQ(Connector().serverList.sorted.size(), 2u);
    EXPECT_EQ(Connector().serverList.sorted[0]->text1, "Lake");
    EXPECT_EQ(Connector().serverList.sorted[0]->number, 1);
    // Status 12 was sent for place 0, so it has to end up at server 1, although Lake was the
    // second entry in the message.
    EXPECT_EQ(Connector().serverList.sorted[0]->status, 12);
    EXPECT_EQ(Connector().serverList.sorted[1]->number, 3);
    EXPECT_EQ(Connector().serverList.sorted[1]->categoryName, "Europe");

    EXPECT_EQ(app_->GetState(), client_state::kInGame) << "none of these ends the session";
    EXPECT_TRUE(states_.changes.empty());
}

// A whole group record from the server marks its change where the
// interfaces look, as a batch does: ranked groups stamp 4, channels stamp 5.
TEST_F(SessionPacketsLoopback, GroupSnapshotsStampTheInterfacesChange) {
    ASSERT_NO_FATAL_FAILURE(Join());
    GroupRecordHolder& holder = *app_->connection.groupRecords;
    ChangeTracker& changes = app_->interfaces.changeTracker;
    // The checks below need stamps greater than the ones read before the packets, so the tracker's
    // tick is first brought above zero.
    TickUntil(*app_, tick_, [&] { return changes.currentTick > 0; });
    const int32_t rankedBefore = changes.stamps[kRankedGroupStamp].tick;
    const int32_t channelBefore = changes.stamps[kGroupChannelStamp].tick;
    gs::RankedGroupRecord ranked;
    ranked.id = 4;
    ranked.name = "Guild";
    ranked.members = {{"ann", 3, 0, 0, false}};
    ASSERT_TRUE(Send(gs::kRankedGroupSnapshot, gs::RankedGroupSnapshot(1, &ranked),
                     [&] { return static_cast<bool>(holder.rankedA); }));
    EXPECT_GT(changes.stamps[kRankedGroupStamp].tick, rankedBefore);
    // A stamp may not lie ahead of the tracker's current tick.
    EXPECT_LE(changes.stamps[kRankedGroupStamp].tick, changes.currentTick);
    gs::GroupChannelRecord channel;
    channel.id = 9;
    channel.name = "Hall";
    channel.members = {{"bob", 1, 2, 0, false}};
    ASSERT_TRUE(Send(gs::kGroupChannelSnapshot, gs::GroupChannelSnapshot(1, &channel),
                     [&] { return static_cast<bool>(holder.channelA); }));
    EXPECT_GT(changes.stamps[kGroupChannelStamp].tick, channelBefore);
}

TEST_F(SessionPacketsLoopback, AServerMoveKeepsTheWayBackAndLeavesTheGame) {
    ASSERT_NO_FATAL_FAILURE(Join());
    // Copied out as text, because the move changes the endpoint this is read from.
    const std::string oldHost(Connector().worldEndpoint->host.CStr());
    const uint16_t oldPort = Connector().worldEndpoint->port;
    // Without the return flag: a failed relogin leaves the new endpoint in place.
    EXPECT_TRUE(Send(gs::kMoveToServer, gs::MoveToServer(77, "127.0.0.2", 43600, 443, 0),
                     [&] { return states_.Saw(client_state::kServerChange); }));
    const ServerEndpoint& world = *Connector().worldEndpoint;
    EXPECT_TRUE(world.host.EqualsCString("127.0.0.2"));
    EXPECT_EQ(world.nodeId, 77);
    EXPECT_EQ(world.port, 43600);
    EXPECT_EQ(world.alternatePort, 443);
    // The way back must exist before its fields are read; an ASSERT stops the test here instead of
    // following an empty reference.
    ASSERT_TRUE(Connector().previousWorld);
    EXPECT_TRUE(Connector().previousWorld->host.EqualsCString(oldHost.c_str()));
    EXPECT_EQ(Connector().previousWorld->port, oldPort);
    EXPECT_EQ(Connector().previousWorld->useAlternatePort, 1);
    EXPECT_EQ(Connector().restorePreviousWorld, 0);
    ASSERT_FALSE(states_.changes.empty());
    // Only the first change is compared, as the outcome of the new login may add others behind it.
    EXPECT_EQ(states_.changes.front(),
              (std::pair<int32_t, int32_t>{client_state::kInGame, client_state::kServerChange}));
}

// A move with the return flag whose login the new server refuses: the client
// goes back to the world it came from (or, when the copy kept of it has no
// node or no host, tries the new one again) through state 36 and logs in
// again as a reconnection, without the login screen.
enum class Previous { kKnown, kNoNode, kNoHost };
struct ReturnCase {
    const char* what;
    Previous previous;
};

class ServerMoveReturnLoopback : public SessionPacketsLoopback,
                                 public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ServerMoveReturnLoopback, LogsInAgainThroughStateThirtySix) {
    const ReturnCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Join());
    // Changed before the move is sent, because the move keeps what worldEndpoint holds at that
    // moment as the previous world.
    if (c.previous == Previous::kNoNode) Connector().worldEndpoint->nodeId = -1;
    if (c.previous == Previous::kNoHost) Connector().worldEndpoint->host = String();
    const std::string oldHost(Connector().worldEndpoint->host.CStr());
    const uint16_t oldPort = Connector().worldEndpoint->port;
    ServerConnection& link = *app_->connection.packetHandlers->gameConnection;
    ASSERT_NE(link.Socket(), nullptr);
    // The credentials the move logs in with again.
    LoginFlow& flow = *app_->connection.loginFlow;
    flow.userName = "tester";
    flow.password = "secret";
    // The last argument is the return flag; restorePreviousWorld below shows that the client kept
    // it.
    ASSERT_TRUE(Send(gs::kMoveToServer, gs::MoveToServer(77, "127.0.0.2", 43600, 443, 1),
                     [&] { return app_->GetState() == client_state::kServerChange; }));
    EXPECT_EQ(Connector().restorePreviousWorld, 1);
    EXPECT_EQ(flow.kind, 2);
    EXPECT_EQ(flow.worldResult, -3) << "the move logs in to the new server";
    // The new server refuses the login: the reply code's ending leaves the
    // flow idle with the code and the link closed.
    flow.step = 0;
    flow.worldResult = 5;
    flow.GameLink().Close();
    TickUntil(*app_, tick_, [&] { return states_.Saw(client_state::kLinkLost); });

    // The third pair starts from kServerChange, not from kLinkLost, because the change to
    // kReconnecting is made before the one to kLinkLost has finished. Two changes in sequence
    // would have given kLinkLost as its old state.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {client_state::kInGame, client_state::kServerChange},
        {client_state::kServerChange, client_state::kLinkLost},
        {client_state::kServerChange, client_state::kReconnecting}};
    // Guards begin() + 3 below. Later changes are allowed and not compared.
    ASSERT_GE(states_.changes.size(), expected.size());
    EXPECT_EQ(std::vector(states_.changes.begin(), states_.changes.begin() + 3), expected)
        << "the 36 change runs inside the 35 one";
    EXPECT_FALSE(states_.Saw(client_state::kLoginScreen)) << "the login screen is not shown";
    const ServerEndpoint& world = *Connector().worldEndpoint;
    if (c.previous == Previous::kKnown) {
        EXPECT_TRUE(world.host.EqualsCString(oldHost.c_str())) << world.host.CStr();
        EXPECT_EQ(world.port, oldPort);
    } else {
        EXPECT_TRUE(world.host.EqualsCString("127.0.0.2")) << world.host.CStr();
        EXPECT_EQ(world.nodeId, 77);
        EXPECT_EQ(world.port, 43600);
    }
    // Either way a world login runs again, as a reconnection.
    EXPECT_EQ(flow.kind, 2);
    // The test had set step to 0 and worldResult to 5 by hand, so a step other than 0 and a result
    // of -3 can only come from a login started afterwards.
    EXPECT_NE(flow.step, 0);
    EXPECT_TRUE(flow.reconnect);
    EXPECT_EQ(flow.worldResult, -3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ServerMoveReturnLoopback,
                         ::testing::Values(ReturnCase{"the previous world is known", Previous::kKnown},
                                           ReturnCase{"the previous world has no node", Previous::kNoNode},
                                           ReturnCase{"the previous world has no host", Previous::kNoHost}),
                         [](const ::testing::TestParamInfo<ReturnCase>& info) {
                             // gtest allows only letters, digits and underscores in these names,
                             // so the sentences in the table cannot serve. The default branch
                             // stands for kNoHost and gives every path a return value.
                             switch (info.param.previous) {
                                 case Previous::kKnown:
                                     return "Known";
                                 case Previous::kNoNode:
                                     return "NoNode";
                                 default:
                                     return "NoHost";
                             }
                         });

// One way the server ends a session: the packet and its reason, the flag the login flow holds
// beforehand, and the state the client must go to.
struct SessionEndCase {
    const char* what;
    int32_t opcode;
    uint8_t reason;
    bool logoutFlag;
    int32_t expectedState;
};

class SessionEndLoopback : public SessionPacketsLoopback,
                           public ::testing::WithParamInterface<SessionEndCase> {};

TEST_P(SessionEndLoopback, TakesTheReasonAndResetsTheLogin) {
    const SessionEndCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Join());
    LoginFlow& flow = *app_->connection.loginFlow;
    // Set before the packet goes out, as the client reads the flag when it handles the session's
    // end.
    flow.resetRelogin = c.logoutFlag;
    ASSERT_TRUE(flow.loginGroup.HasStore());
    // Key and name are stored first, so the checks at the end can tell a login that was forgotten
    // from one that never had them.
    flow.loginGroup.SetInt(LoginFlow::kAccountKeyName, 1234);
    flow.StoreDisplayName("Ann");
    EXPECT_TRUE(Send(c.opcode, gs::SessionEnd(c.reason), [&] { return states_.Saw(c.expectedState); }));
    EXPECT_EQ(app_->connection.packetHandlers->disconnectReason, c.reason);
    ASSERT_FALSE(states_.changes.empty());
    // The expected state must be the first change, so a detour through another state fails even
    // though Saw would find it.
    EXPECT_EQ(states_.changes.front().second, c.expectedState);
    // Only the forgetting end drops the remembered account key and name.
    const bool forgot = c.opcode == gs::kSessionEndForget;
    // A missing key has length 0. Comparing with forgot tests both directions: the forgetting end
    // must drop the key, and the other end must keep it.
    EXPECT_EQ(flow.loginGroup.GetLength(LoginFlow::kAccountKeyName) == 0, forgot);
    EXPECT_EQ(flow.loginGroup.GetLength(LoginFlow::kDisplayNameKey) == 0, forgot);
}

// Reason 5 follows the flag: clear leads to the login screen, set leads to logging out. Reason 20
// and the forgetting end reach the login screen even with the flag set.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SessionEndLoopback,
    ::testing::Values(SessionEndCase{"reason 20 keeps the logout flag clear", gs::kSessionEnd, 20, true,
                                     client_state::kLoginScreen},
                      SessionEndCase{"another reason takes the stored flag", gs::kSessionEnd, 5, false,
                                     client_state::kLoginScreen},
                      SessionEndCase{"another reason with the flag set logs out", gs::kSessionEnd, 5, true,
                                     client_state::kLoggingOut},
                      SessionEndCase{"the forgetting end never logs out", gs::kSessionEndForget, 9, true,
                                     client_state::kLoginScreen}),
    [](const ::testing::TestParamInfo<SessionEndCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(SessionPacketsLoopback, ARestartGoesBackToStateZeroAndLogsInAgain) {
    ASSERT_NO_FATAL_FAILURE(Join());
    // The counts run on from the start-up, which has already made a link, so the checks below
    // compare with these values and not with fixed numbers.
    const size_t handshakes = server_->Stats().handshakes.size();
    const uint32_t links = server_->Stats().linksAccepted;
    // The packet has no payload. kBoot is looked for in the log, because the client moves on from
    // it by itself.
    EXPECT_TRUE(Send(gs::kSessionRestart, {}, [&] { return states_.Saw(client_state::kBoot); }));
    // A game login started with the stored credentials.
    EXPECT_EQ(app_->connection.loginFlow->kind, LoginFlow::kKindGame);
    // The update link was closed and is made again for the new session.
    TickUntil(*app_, tick_, [&] { return server_->Stats().handshakes.size() > handshakes; });
    // The wait ends at one handshake or more; the exact counts then make sure that the restart
    // made a single new link.
    EXPECT_EQ(server_->Stats().handshakes.size(), handshakes + 1);
    EXPECT_EQ(server_->Stats().linksAccepted, links + 1);
}

}  // namespace
}  // namespace kel
