// The interface's client packets through the game link to the loopback game
// server: the change replay's update confirmation (one packet with the running
// total, held until a link is there) and a component op with its 8 bytes.
#include <gtest/gtest.h>

#include "app/game_link_fixture.h"
#include "app/myr_app.h"
#include "core/threads/thread_registry.h"
#include "gameserver/game_server.h"
#include "net/packet_handler_owner.h"
#include "net/script_packet_sink.h"
#include "ui/component_event_queues.h"
#include "ui/component_input.h"
#include "ui/interface_change_replay.h"
#include "ui/text_component.h"

namespace kel::test {

TEST(InterfacePacketsLoopback, ConfirmsAndOpsReachTheGameServer) {
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    PacketHandlerOwner owner(app);
    ConnectionScriptPacketSink sink(&owner);
    ChangeTracker tracker;
    InterfaceChangeReplay replay(nullptr, tracker, &sink);
    ComponentChangeLog log;
    for (int i = 0; i < 10; ++i) {
        ++log.updateCounter;
        log.confirmFlag = 1;
    }
    // No link yet: the confirmation waits.
    log.Tick(replay);
    EXPECT_EQ(log.confirmFlag, 1);

    ::gameserver::GameServer server;
    ServerConnection& link = *owner.gameConnection;
    std::shared_ptr<::gameserver::GameSession> peer;
    ASSERT_NO_FATAL_FAILURE(OpenGameLink(server, link, peer));

    log.Tick(replay);
    log.Tick(replay);
    EXPECT_EQ(log.confirmFlag, 0);

    ComponentEventQueues queues;
    ComponentInput input(queues, tracker);
    input.SetPacketSink(&sink);
    input.SetClientState([] { return 30; });
    auto text = std::make_shared<TextComponent>(nullptr, nullptr, 4, 0);
    text->interfaceId = 258;
    text->componentIndex = 3;
    text->objectId = 300;
    text->eventMask = 1u << 4;
    input.RunComponentOp(text, text->ComponentId(), 5, 4, nullptr);
    ASSERT_TRUE(link.Flush());

    ASSERT_TRUE(peer->WaitForPackets(2, 3000));
    const auto received = peer->Received();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0].opcode, 22);
    EXPECT_EQ(received[0].payload, (std::vector<uint8_t>{0, 0, 0, 10}));
    EXPECT_EQ(received[1].opcode, 29);
    EXPECT_EQ(received[1].payload, (std::vector<uint8_t>{172, 1, 0, 5, 1, 2, 0, 3}));
    server.Stop();
}

}  // namespace kel::test
