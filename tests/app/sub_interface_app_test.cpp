// The application against the update server serving the default game data:
// the login screen's news group opens as a sub-interface in its host on the
// login root, is laid out in the host's size, finds its parent across the
// host, and closes again, all through the objects MyrApp made.
#include <memory>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "defs/registry/definition_registry.h"
#include "ui/container_component.h"
#include "ui/group_slot_pool.h"
#include "ui/interface_manager.h"
#include "ui/sub_interfaces.h"
#include "ui/text_component.h"

namespace kel {
namespace {

constexpr int32_t kLoginRoot = 10;
constexpr int32_t kNews = 11;
constexpr uint32_t kNewsHost = kLoginRoot << 16 | 10;

class SubInterfaceApp : public test::LoopbackAppTest {};

TEST_F(SubInterfaceApp, NewsOpensInItsHostUnderTheLoginScreenAndCloses) {
    auto started = test::StartWithoutWindow(threads_, Args());
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    uint32_t tick = 0;
    TickUntil(app, tick, [&] { return app.GetState() >= client_state::kDefinitionsReady; });
    ASSERT_GE(app.GetState(), client_state::kDefinitionsReady) << "registry state " << app.definitionRegistry->state;
    ASSERT_TRUE(app.subInterfaces);
    InterfaceManager& interfaces = *app.interfaceManager;
    // The application does not step the manager yet: attach the login root.
    interfaces.rootId = kLoginRoot;
    interfaces.Update(true);
    ASSERT_TRUE(interfaces.rootGroup);
    EXPECT_GT(GroupSlotPool::Instance().TakenCount(), 0u) << "the decoded groups live in the pool";

    SubInterfaces& table = *app.subInterfaces;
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
    EXPECT_EQ(host->computedWidth, 300);
    EXPECT_EQ(table.FindParent(status, newsRoot, *group), host) << "the parent lies across the host";
    EXPECT_EQ(status, LoadStatus::kReady);
    auto* welcome = dynamic_cast<TextComponent*>(group->components[1].component.get());
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(table.FindParent(status, *welcome, *group).get(), &newsRoot);

    // Reopening the same interface keeps its group; closing evicts it.
    auto again = std::make_shared<SubInterface>(kNews, kNewsHost, SubInterface::kScriptKind, 1);
    ASSERT_TRUE(table.Open(again, true));
    EXPECT_EQ(news->state, SubInterface::kClosing);
    EXPECT_EQ(interfaces.cache->GetGroup(status, kNews, 0), group);
    EXPECT_TRUE(table.CloseOnHost(kNewsHost, true, true));
    EXPECT_FALSE(table.Find(kNewsHost));
    EXPECT_NE(interfaces.cache->GetGroup(status, kNews, 0), group) << "decoded afresh after the close";
    // The login root cannot show inside its own host.
    EXPECT_FALSE(table.Open(std::make_shared<SubInterface>(kLoginRoot, kNewsHost, 3, 1), true));
    app.Shutdown();
}

TEST_F(SubInterfaceApp, ShutDownGivesEveryGroupSlotBack) {
    {
        auto started = test::StartWithoutWindow(threads_, Args());
        ASSERT_TRUE(started);
        MyrApp& app = *started;
        uint32_t tick = 0;
        TickUntil(app, tick, [&] { return app.GetState() >= client_state::kDefinitionsReady; });
        ASSERT_GE(app.GetState(), client_state::kDefinitionsReady);
        ASSERT_TRUE(app.subInterfaces);
        ASSERT_TRUE(app.subInterfaces->Open(std::make_shared<SubInterface>(kNews, kNewsHost, 3, 1), true));
        EXPECT_GT(GroupSlotPool::Instance().TakenCount(), 0u);
        app.Shutdown();
    }
    EXPECT_EQ(GroupSlotPool::Instance().TakenCount(), 0u);
    EXPECT_EQ(GroupSlotPool::Instance().HeapCount(), 0u);
}

}  // namespace
}  // namespace kel
