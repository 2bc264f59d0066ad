// The application against the project's own update server serving the
// default game data: once the definitions are ready, the interface groups of
// the login screen are decoded into their component trees, and a damaged
// group added to the archive fails alone.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/loopback_app_fixture.h"
#include "app/launcher_key_preferences.h"
#include "app/myr_app.h"
#include "cache/disk/disk_cache.h"
#include "cache/kvstore_test_support.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "core/diag/logger.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "gamedata/game_data_source.h"
#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"
#include "platform/user_folder.h"
#include "ui/container_component.h"
#include "ui/interface_manager.h"
#include "ui/shape_components.h"
#include "ui/text_component.h"

namespace kel {
namespace {

// The fixture alters the game data before it is served, and the test then follows it through
// loading. SetUp reads the default archives, adds one broken group to archive 3 and hands the set
// to the server. The test ticks the client until its definitions are ready while the log goes to a
// temporary file, then looks groups up in the interface cache. The cache's decode count, read
// before the first lookup and again after the last, shows that start-up did all the decoding.
class InterfaceGroupsLoopback : public test::LoopbackAppTest {
protected:
    void SetUp() override {
        std::vector<kx9peer::SourceArchive> archives =
            gamedata::ReadGameDataSource(kel::gamedata::kDefaultDataDir);
        // Taken by reference, so the added group lands in the list that is served below.
        for (kx9peer::SourceArchive& archive : archives) {
            if (archive.id != 3) continue;
            // Group 99: a container record cut inside its header.
            kx9peer::SourceGroup damaged;
            damaged.id = 99;
            damaged.files[0] = {0x00, 0x00, 0x00, 0x00, 0x00};
            archive.groups.push_back(damaged);
        }
        Serve(archives);
    }
};

TEST_F(InterfaceGroupsLoopback, LoginScreenGroupsDecodeOnceTheDefinitionsAreReady) {
    auto started = test::StartWithoutWindow(threads_, Args());
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    FILE* log = std::tmpfile();
    // The logger is shared by the whole process. No assertion stands between here and the switch
    // back to stderr, because a fatal one would return early and leave the logger writing to this
    // file.
    Logger::Instance().SetOutput(log);
    uint32_t tick = 0;
    // The result is not tested here; the state is asserted once the log is read and closed.
    TickUntil(app, tick, [&] { return app.GetState() >= client_state::kDefinitionsReady; });
    Logger::Instance().SetOutput(stderr);
    // After the writes the file position equals the number of bytes logged, which sizes the
    // buffer; the resize below trims it to what was really read.
    std::string lines(static_cast<size_t>(std::ftell(log)), '\0');
    std::rewind(log);
    lines.resize(std::fread(lines.data(), 1, lines.size(), log));
    std::fclose(log);
    ASSERT_GE(app.GetState(), client_state::kDefinitionsReady) << "registry state " << app.data.definitionRegistry->state;

    InterfaceManager& interfaces = *app.interfaces.interfaceManager;
    ASSERT_TRUE(interfaces.cache);
    // Taken before any lookup, so a group decoded on demand would raise the count and fail the
    // comparisons below.
    const uint32_t decodes = interfaces.cache->DecodeCount();
    LoadStatus status = LoadStatus::kNotYet;
    const InterfaceGroupRef login = interfaces.cache->GetGroup(status, 10, 0);
    ASSERT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(interfaces.cache->DecodeCount(), decodes) << "decoded at start-up, served from the cache";
    ASSERT_EQ(login->components.size(), 13u) << "with the status line and the debug column's anchor";
    ASSERT_EQ(login->roots.size(), 1u);
    auto* root = dynamic_cast<ContainerComponent*>(login->roots[0].component.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "login");
    // The root and its 12 children account for all 13 components, so nothing is nested deeper.
    EXPECT_EQ(root->staticChildren.size(), 12u)
        << "background, title, rule, two frames and their labels, button and its label, host, status line, "
           "the debug column's anchor";
    // The index is the component's number in the group: the root is 0, the background 1, the title
    // 2. The cast also checks the type, giving null for another class.
    auto* title = dynamic_cast<TextComponent*>(login->components[2].component.get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->fontId, 1);
    EXPECT_EQ(title->text, "<col=ffcc00>Myr</col> Online");
    auto* button = dynamic_cast<RectangleComponent*>(login->components[8].component.get());
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->hooks);
    ASSERT_NE(button->hooks->Find(4), nullptr);
    EXPECT_EQ(button->hooks->Find(4)->scriptId, 7);
    EXPECT_EQ(button->hooks->Find(6)->scriptId, 8);
    ASSERT_TRUE(button->keyTable);
    EXPECT_EQ(button->buttonText, "Log in");
    // A component id holds the group above bit 16 and the component below: 10 << 16 | 9 is 655369,
    // the button's label. Its parent is the root, not the button.
    EXPECT_EQ(interfaces.cache->GetComponent(status, 10 << 16 | 9)->parentIndex, 0);

    const InterfaceGroupRef news = interfaces.cache->GetGroup(status, 11, 0);
    ASSERT_EQ(status, LoadStatus::kReady);
    auto* welcome = dynamic_cast<TextComponent*>(news->components[1].component.get());
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->text, "Welcome to Myr.");
    EXPECT_EQ(welcome->hoverCursor, 0xffff) << "the oldest layout";
    ASSERT_TRUE(interfaces.cache->GetGroup(status, 12, 0));
    EXPECT_EQ(interfaces.GroupRootList(12)->size(), 1u);

    // The damaged group is named once; every other group loaded.
    EXPECT_NE(lines.find("Interface group 99 is damaged and is left out: interface 99, component 0, offset"),
              std::string::npos)
        << lines;
    EXPECT_FALSE(interfaces.cache->GetGroup(status, 99, 0));
    for (int32_t id : {0, 1, 2, 3, 4, 5, 10, 11, 12, 13}) {
        EXPECT_TRUE(interfaces.cache->GetGroup(status, id, 0)) << id;
        // The trailing space ends the number, so the search for group 1 cannot match a message
        // about group 10.
        EXPECT_EQ(lines.find("Interface group " + std::to_string(id) + " "), std::string::npos) << lines;
    }
    // No lookup decoded anything, not even the failed one for group 99.
    EXPECT_EQ(interfaces.cache->DecodeCount(), decodes);
    app.Shutdown();
}

}  // namespace
}  // namespace kel
