// The client tick drives the game link: against the loopback game server the
// application's tick dispatches server packets, sends the keep-alive on its
// 51st call and leaves the game state when the server drops the link.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_test_support.h"
#include "app/client_session.h"
#include "app/game_link_fixture.h"
#include "app/myr_app.h"
#include "core/threads/thread_registry.h"
#include "gameserver/game_server.h"
#include "net/packet_handler_owner.h"

namespace kel::test {

TEST(GameLinkTick, TheClientTickRunsThePacketStepAndTheKeepAlive) {
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    // The tick's full path, as once the renderer stands.
    app.render.objectsReady = 1;
    PacketHandlerOwner& owner = Plant(app.connection.packetHandlers, app);
    ClientSession session(app);
    ::gameserver::GameServer server;
    ServerConnection& link = *owner.gameConnection;
    std::shared_ptr<::gameserver::GameSession> peer;
    ASSERT_NO_FATAL_FAILURE(OpenGameLink(server, link, peer));
    app.SetState(30);

    int handled = 0;
    owner.Handlers().Install(12, [&](ByteBuffer&, int32_t, IsaacCipher*) {
        ++handled;
        return PacketResult::Done;
    });
    ASSERT_TRUE(peer->SendPacket(12, {}));
    for (uint32_t tick = 1; tick <= 51 && handled == 0; ++tick) {
        session.ClientMainTick(tick, 1, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(handled, 1);
    for (uint32_t tick = 0; tick < 60; ++tick) session.ClientMainTick(100 + tick, 1, true);
    ASSERT_TRUE(peer->WaitForPackets(1, 3000));
    EXPECT_EQ(peer->Received()[0].name, "KeepAlive");
    EXPECT_EQ(app.interfaces.changeTracker.currentTick, 159) << "the tick advances the change tracker";

    peer->DropLink();
    for (int i = 0; i < 500 && app.GetState() == 30; ++i) {
        session.ClientMainTick(200, 1, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(app.GetState(), 35);
    EXPECT_EQ(owner.disconnectReason, 100);
}

}  // namespace kel::test
