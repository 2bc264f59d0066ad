// The input reports on a real game link to the loopback server, which decodes
// each client packet with its own size table: keys with their capped time
// deltas, camera turns 20 ticks apart, focus and window changes, the display
// on entering the game, and the settings block once.
#include "net/input_event_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback_link.h"

namespace kel::test {
namespace {

// Runs an InputEventReporter over a live link to a loopback GameServer and checks the packets as
// the server received them, so what is tested is the bytes on the wire. SetUp starts the server,
// links the client and wires the reporter's sources to fixture fields or fixed values. A test
// changes those fields, ticks the reporter and reads payloads back by opcode through Of. The
// received list runs from the start of the link, so the counts given to Tick are totals and not
// packets per tick.
class InputReports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        client.SetState(client_state::kInGame);
        ASSERT_TRUE(LinkTo(*owner.gameConnection, server.Port()));
        session = server.WaitForSession(1, 3000);
        ASSERT_TRUE(session);
        InputReportSources s;
        s.clientState = [this] { return client.GetState(); };
        s.gameConnection = [this] { return owner.gameConnection.Get(); };
        s.mousePaths = [this] { ++pathSends; };
        s.keyEvents = [this] { return &keys; };
        // The flag's address is handed out because the reporter clears it when a turn is sent; the
        // tests read a cleared flag as a sign of a send.
        s.cameraMoved = [this] { return &moved; };
        s.cameraOrientation = [this](int32_t& p, int32_t& y) {
            p = pitch;
            y = yaw;
            return hasOrientation;
        };
        s.hasKeyboardFocus = [this] { return focused; };
        s.windowState = [this] { return window; };
        s.outputSize = [](int32_t& w, int32_t& h) {
            w = 1024;
            h = 768;
        };
        s.antialiasingMode = [] { return 2; };
        // Each byte holds its own index, so a 57 at position 57 shows that the block arrived in
        // order and uncut.
        s.settingsBlock = [] {
            std::vector<uint8_t> block(58);
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
            return block;
        };
        reporter = std::make_unique<InputEventReporter>(std::move(s));
    }
    // One tick, then what the server decoded of it (waits for `count` packets in all).
    void Tick(size_t count) {
        reporter->Tick();
        owner.gameConnection->Flush();
        // More packets than `count` also pass here, so tests check exact numbers with Of. A failed
        // assertion leaves only this helper, and the test body goes on.
        ASSERT_TRUE(RunUntil([] {}, [&] { return session->Received().size() >= count; }, 3000))
            << "got " << session->Received().size() << " of " << count;
    }
    std::vector<std::vector<uint8_t>> Of(int32_t opcode) {
        std::vector<std::vector<uint8_t>> out;
        for (const gameserver::ReceivedPacket& p : session->Received())
            if (p.opcode == opcode) out.push_back(p.payload);
        return out;
    }
    size_t Count() { return session->Received().size(); }

    gameserver::GameServer server;
    StateOnlyClient client;
    // Built from `client`, so it must stay declared after it. The reporter, declared later still,
    // is destroyed before both, as its sources reach into them.
    PacketHandlerOwner owner{client};
    std::shared_ptr<gameserver::GameSession> session;
    std::unique_ptr<InputEventReporter> reporter;
    std::vector<KeyEvent> keys;
    bool moved = false, hasOrientation = true, focused = false;
    int32_t pitch = 0, yaw = 0, window = 1;
    int pathSends = 0;
};

using Bytes = std::vector<uint8_t>;

TEST_F(InputReports, TheFirstTickSendsTheDisplayAndTheSettingsOnce) {
    reporter->OnStateChanged(client_state::kLobby, client_state::kInGame);
    Tick(1);
    // Each size takes two bytes, high byte first: 1024 is 0x0400 and 768 is 0x0300.
    EXPECT_EQ(Of(123), (std::vector<Bytes>{{1, 0x04, 0x00, 0x03, 0x00, 2}})) << "state, 1024, 768, mode 2";
    Tick(2);
    ASSERT_EQ(Of(9).size(), 1u);
    EXPECT_EQ(Of(9)[0].size(), 58u);
    EXPECT_EQ(Of(9)[0][57], 57);
    const size_t before = Count();
    // An extra tick with nothing changed: a second settings block sent from it would show in the
    // count of opcode 9 below.
    reporter->Tick();
    owner.gameConnection->Flush();
    window = 3;
    Tick(before + 1);
    EXPECT_EQ(Of(9).size(), 1u) << "the settings go once";
    EXPECT_EQ(Of(123).back(), (Bytes{3, 0x04, 0x00, 0x03, 0x00, 2})) << "a minimised window is told";
}

TEST_F(InputReports, KeysCarryTheirTimeSinceTheLastReportedKeyCappedAt24Bits) {
    // Settings and window state are marked as already reported, which leaves the key packet as the
    // only one this tick has to send.
    reporter->settingsSent = true;
    reporter->windowState = 1;
    reporter->keyTimeMs = 1000;
    // Each reported key takes four bytes: its code, then the delta in three bytes, high byte
    // first. The delta of 67 is at least 0x1000000 whether counted from 1250 or 1300, one past the
    // 24-bit limit of 0xFFFFFF.
    keys = {{65, false, 1250}, {66, true, 1300}, {67, false, 1300 + 0x1000000}, {68, false, 5}};
    Tick(1);
    // 65 after 250 ms; 66 is skipped; 67 after more than 24 bits; 68 is older
    // than 67, which an unsigned difference caps as well.
    EXPECT_EQ(Of(87), (std::vector<Bytes>{{65, 0, 0, 250, 67, 0xFF, 0xFF, 0xFF, 68, 0xFF, 0xFF, 0xFF}}));
    // The base follows the last reported key even when its time runs backwards.
    EXPECT_EQ(reporter->keyTimeMs, 5);
    EXPECT_EQ(pathSends, 1) << "the mouse paths go each tick in the game";
    keys = {{1, true, 9}};
    const size_t before = Count();
    // The focus change gives Tick a packet to wait for, since the skipped key sends none.
    focused = true;
    Tick(before + 1);
    EXPECT_EQ(Of(87).size(), 1u) << "only skipped events: no key packet";
    EXPECT_EQ(Of(93), (std::vector<Bytes>{{1}}));
}

TEST_F(InputReports, CameraTurnsAreTwentyTicksApart) {
    reporter->settingsSent = true;
    reporter->windowState = 1;
    pitch = 300;
    yaw = 1024;  // (3072 - 1024) mod 2048 = 0
    moved = true;
    Tick(1);
    // Pitch goes first and unconverted, 300 being 0x012C, then the converted yaw.
    EXPECT_EQ(Of(37), (std::vector<Bytes>{{0x01, 0x2C, 0x00, 0x00}}));
    EXPECT_FALSE(moved);
    yaw = 100;  // 2972 mod 2048 = 924
    int sent = 1;
    for (int tick = 1; tick <= 25; ++tick) {
        moved = true;
        // Called directly because the fixture's Tick would wait for packets that most of these
        // ticks do not send. The flag is raised again on each pass, so finding it cleared marks
        // the tick that sent.
        reporter->Tick();
        owner.gameConnection->Flush();
        if (!moved) {
            ++sent;
            EXPECT_EQ(tick, 20) << "the next turn goes 20 ticks after the first";
        }
    }
    ASSERT_TRUE(RunUntil([] {}, [&] { return Of(37).size() == 2; }, 3000));
    // The converted yaw of 924 is 0x039C.
    EXPECT_EQ(Of(37)[1], (Bytes{0x01, 0x2C, 0x03, 0x9C}));
    EXPECT_EQ(sent, 2);
    hasOrientation = false;
    // With the countdown at zero, the missing orientation is all that holds the turn back.
    reporter->cameraCountdown = 0;
    moved = true;
    reporter->Tick();
    EXPECT_TRUE(moved) << "without an orientation the flag waits";
}

TEST_F(InputReports, NothingGoesOutOfTheGameOrWithoutALink) {
    client.SetState(client_state::kLobby);
    keys = {{65, false, 1}};
    focused = true;
    reporter->Tick();
    reporter->SendDisplayInfo();  // the link is up: the display may go anywhere
    owner.gameConnection->Flush();
    ASSERT_TRUE(RunUntil([] {}, [&] { return Count() == 1; }, 3000));
    EXPECT_EQ(Of(123).size(), 1u);
    EXPECT_FALSE(reporter->focus) << "out of the game the tick does nothing";
    EXPECT_EQ(pathSends, 0);

    owner.gameConnection->Close();
    client.SetState(client_state::kInGame);
    // A value unlike the 1 that `window` reports, so storing the state after a failed send would
    // show.
    reporter->windowState = 7;
    reporter->Tick();
    reporter->SendDisplayInfo();
    EXPECT_EQ(reporter->windowState, 7) << "a display that did not go is not stored";
    EXPECT_FALSE(reporter->settingsSent);
    EXPECT_EQ(pathSends, 0) << "no link: the mouse rings keep their samples";
}

}  // namespace
}  // namespace kel::test
