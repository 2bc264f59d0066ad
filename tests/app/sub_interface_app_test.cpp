// The application against the update server serving the default game data:
// the login screen's news group opens as a sub-interface in its host on the
// login root, is laid out in the host's size, finds its parent across the
// host, and closes again, all through the objects MyrApp made.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app_script_client.h"
#include "app/app_test_support.h"
#include "app/assembled_script.h"
#include "app/game_link_fixture.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "defs/registry/definition_registry.h"
#include "gameserver/game_server.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/server_connection.h"
#include "script/script_manager.h"
#include "script_asm/script_assembler.h"
#include "ui/container_component.h"
#include "ui/group_slot_pool.h"
#include "ui/interface_manager.h"
#include "ui/sub_interfaces.h"
#include "ui/text_component.h"

namespace kel {
namespace {

using test::RunScript;

constexpr int32_t kLoginRoot = 10;
constexpr int32_t kNews = 11;
// A component id holds the group in its upper 16 bits and the component in its lower 16. The shift
// binds tighter than the or, so this is (10 << 16) | 10 = 655370, component 10 of the login root.
constexpr uint32_t kNewsHost = kLoginRoot << 16 | 10;

using SubInterfaceApp = test::LoopbackAppTest;

// Live groups, in slots or (with the pools passed through) on the heap.
size_t GroupBlocks() {
    // Adding both counts keeps the checks valid whichever way the groups were allocated.
    return GroupSlotPool::Instance().TakenCount() + GroupSlotPool::Instance().HeapCount();
}

TEST_F(SubInterfaceApp, NewsOpensInItsHostUnderTheLoginScreenAndCloses) {
    std::unique_ptr<MyrApp> started;
    uint32_t tick = 0;
    // StartReady fills in both arguments. A fatal failure inside a helper returns from the helper
    // alone, so the wrapper is what stops the test before the empty pointer is used.
    ASSERT_NO_FATAL_FAILURE(StartReady(started, tick));
    MyrApp& app = *started;
    ASSERT_TRUE(app.interfaces.subInterfaces);
    InterfaceManager& interfaces = *app.interfaces.interfaceManager;
    ASSERT_NO_FATAL_FAILURE(AttachLoginRoot(interfaces));
    EXPECT_GT(GroupBlocks(), 0u) << "the decoded groups live in the pool";

    SubInterfaces& table = *app.interfaces.subInterfaces;
    // Kept in a local pointer so its state can still be read after the table has replaced it.
    auto news = std::make_shared<SubInterface>(kNews, kNewsHost, SubInterface::kScriptKind, 1);
    ASSERT_TRUE(table.Open(news, true));
    EXPECT_EQ(news->state, SubInterface::kOpen);
    EXPECT_EQ(table.Find(kNewsHost), news);

    LoadStatus status = LoadStatus::kNotYet;
    const ComponentRef host = interfaces.cache->GetComponent(status, static_cast<int32_t>(kNewsHost));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->name, "news host");
    const InterfaceGroupRef group = interfaces.cache->GetGroup(status, kNews, 0);
    ASSERT_TRUE(group);
    const InterfaceComponent& newsRoot = *group->RootList()[0].component;
    EXPECT_EQ(newsRoot.computedWidth, host->computedWidth) << "laid out in the host";
    EXPECT_EQ(newsRoot.computedHeight, host->computedHeight);
    // Pins the actual width, as the two equalities above would also hold if nothing had been laid
    // out and both sizes were zero.
    EXPECT_EQ(host->computedWidth, 300);
    EXPECT_EQ(table.FindParent(status, newsRoot, *group), host) << "the parent lies across the host";
    EXPECT_EQ(status, LoadStatus::kReady);
    auto* welcome = dynamic_cast<TextComponent*>(group->components[1].component.get());
    ASSERT_NE(welcome, nullptr);
    // For a component inside the group the search ends at the group's own root and does not cross
    // to the host.
    EXPECT_EQ(table.FindParent(status, *welcome, *group).get(), &newsRoot);

    // Reopening the same interface keeps its group; closing evicts it.
    auto again = std::make_shared<SubInterface>(kNews, kNewsHost, SubInterface::kScriptKind, 1);
    // The old entry on the host is marked as closing, while the cached group stays the same object
    // because both entries show interface 11.
    ASSERT_TRUE(table.Open(again, true));
    EXPECT_EQ(news->state, SubInterface::kClosing);
    EXPECT_EQ(interfaces.cache->GetGroup(status, kNews, 0), group);
    EXPECT_TRUE(table.CloseOnHost(kNewsHost, true, true));
    EXPECT_FALSE(table.Find(kNewsHost));
    // `group` still holds the old object, so its address cannot have been given to the new one and
    // the comparison is meaningful.
    EXPECT_NE(interfaces.cache->GetGroup(status, kNews, 0), group) << "decoded afresh after the close";
    // The login root cannot show inside its own host.
    EXPECT_FALSE(table.Open(std::make_shared<SubInterface>(kLoginRoot, kNewsHost, 3, 1), true));
    app.Shutdown();
}

TEST_F(SubInterfaceApp, TheGameServersOpenPacketOpensTheNewsAndTheAnswerGoesBack) {
    std::unique_ptr<MyrApp> started;
    uint32_t tick = 0;
    ASSERT_NO_FATAL_FAILURE(StartReady(started, tick));
    MyrApp& app = *started;

    ::gameserver::GameServer server;
    ServerConnection& link = *app.connection.packetHandlers->gameConnection;
    std::shared_ptr<::gameserver::GameSession> peer;
    // The app's own game connection is linked to the test server, so the packet below takes the
    // normal receiving path.
    ASSERT_NO_FATAL_FAILURE(test::OpenGameLink(server, link, peer));
    app.SetState(client_state::kInGame);
    InterfaceManager& interfaces = *app.interfaces.interfaceManager;
    ASSERT_NO_FATAL_FAILURE(AttachLoginRoot(interfaces));

    // Interface 11 on 10:10, link type 0 (the byte 128), host little-endian.
    const uint32_t countBefore = app.Scripts()->changeLog.updateCounter;
    // The leading 00 0b is 11 with the high byte first. The bytes 0a 00 0a 00, low byte first,
    // make 0x000a000a, which equals kNewsHost.
    ASSERT_TRUE(peer->SendPacket(
        38, {0x00, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x0a, 0x00, 0x0a, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The packet is handled while the app ticks, so the test ticks until the table holds the
    // entry.
    TickUntil(app, tick, [&] { return app.interfaces.subInterfaces->Count() == 1; });
    const SubInterfaceRef& news = app.interfaces.subInterfaces->Find(kNewsHost);
    ASSERT_TRUE(news);
    EXPECT_EQ(news->interfaceId, kNews);
    EXPECT_EQ(news->kind, SubInterface::kModalKind);
    // Opening from the server must raise the counter exactly once.
    EXPECT_EQ(app.Scripts()->changeLog.updateCounter, countBefore + 1);

    // The news text answers; close-modal then closes the news.
    LoadStatus status = LoadStatus::kNotYet;
    // Component 1 of group 11. The same id appears as 00 0b 00 01 at the end of the answer's
    // payload below.
    ASSERT_TRUE(app.interfaces.subInterfaces->SetAnsweredComponent(
        interfaces.cache->GetComponent(status, kNews << 16 | 1)));
    // Answer first, then close: the server must see opcode 98 before 57.
    EXPECT_TRUE(app.interfaces.subInterfaces->SendAnswerPacket());
    app.interfaces.subInterfaces->CloseModal();
    EXPECT_EQ(app.interfaces.subInterfaces->Count(), 0u);
    // The app is not ticked again after the answers, so the test pushes the queued packets out
    // itself.
    for (int i = 0; i < 50; ++i) link.Flush();
    // The session's own reports (display, focus) go out beside the answers.
    std::vector<::gameserver::ReceivedPacket> received;
    // Each pass filters the peer's full list anew, hence the clear. If the first two packets are
    // one report and one answer, a single match is found and the next pass waits for three. A wait
    // that times out ends the loop, and the size check below then stops the test before any
    // indexing.
    for (size_t wanted = 2; received.size() < 2 && peer->WaitForPackets(wanted, 3000); ++wanted) {
        received.clear();
        for (const ::gameserver::ReceivedPacket& r : peer->Received()) {
            if (r.opcode == 98 || r.opcode == 57) received.push_back(r);
        }
    }
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[0].opcode, 98);
    EXPECT_EQ(received[0].payload, (std::vector<uint8_t>{0xff, 0x7f, 0x00, 0x0b, 0x00, 0x01}));
    EXPECT_EQ(received[1].opcode, 57);
    EXPECT_TRUE(received[1].payload.empty());
    // The server and the peer are declared after the app and are destroyed before it, so the app
    // is shut down while both still exist.
    app.Shutdown();
}

TEST_F(SubInterfaceApp, AScriptOpensTheNewsInItsHostAndClosesIt) {
    std::unique_ptr<MyrApp> started;
    uint32_t tick = 0;
    ASSERT_NO_FATAL_FAILURE(StartReady(started, tick));
    MyrApp& app = *started;
    ASSERT_NE(app.script.scriptManager, nullptr);
    InterfaceManager& interfaces = *app.interfaces.interfaceManager;
    ASSERT_NO_FATAL_FAILURE(AttachLoginRoot(interfaces));

    const std::string host = "    PushConstant int " + std::to_string(kNewsHost) + "\n";
    // The host id is pushed first and the interface id second, the order op37 expects.
    RunScript(app, 900, host + "    PushConstant int 11\n" + "    op37\n");
    // A copy of the handle, not a reference into the table, so the state can be read after the
    // second script has removed the entry.
    const SubInterfaceRef news = app.interfaces.subInterfaces->Find(kNewsHost);
    ASSERT_TRUE(news);
    EXPECT_EQ(news->interfaceId, kNews);
    EXPECT_EQ(news->kind, SubInterface::kScriptKind);
    EXPECT_EQ(news->state, SubInterface::kOpen);
    LoadStatus status = LoadStatus::kNotYet;
    const InterfaceGroupRef group = interfaces.cache->GetGroup(status, kNews, 0);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->RootList()[0].component->computedWidth, 300) << "laid out in the host";

    // Closing needs the host id alone.
    RunScript(app, 901, host + "    op1230\n");
    EXPECT_FALSE(app.interfaces.subInterfaces->Find(kNewsHost));
    EXPECT_EQ(news->state, SubInterface::kClosing);
    app.Shutdown();
}

TEST_F(SubInterfaceApp, ShutDownGivesEveryGroupSlotBack) {
    {
        // The inner scope destroys the app as well, so the counts below are taken after both the
        // shut-down and the destructor.
        std::unique_ptr<MyrApp> started;
        uint32_t tick = 0;
        ASSERT_NO_FATAL_FAILURE(StartReady(started, tick));
        MyrApp& app = *started;
        ASSERT_TRUE(app.interfaces.subInterfaces);
        ASSERT_TRUE(
            app.interfaces.subInterfaces->Open(std::make_shared<SubInterface>(kNews, kNewsHost, 3, 1), true));
        // Without groups in use here, the zero counts at the end would prove nothing.
        EXPECT_GT(GroupBlocks(), 0u);
        app.Shutdown();
    }
    // The pool is one instance for the whole process, so a group left behind by an earlier test in
    // the same run would show up here too.
    EXPECT_EQ(GroupSlotPool::Instance().TakenCount(), 0u);
    EXPECT_EQ(GroupSlotPool::Instance().HeapCount(), 0u);
}

}  // namespace
}  // namespace kel
