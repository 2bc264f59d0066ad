// The script engine as the started application runs it: the start-up makes
// the manager with its client and cache, the client tick resumes waiting
// runs, and the server packet step is held while scripts hold work.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/app_script_client.h"
#include "app/app_test_support.h"
#include "app/client_session.h"
#include "app/myr_app.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "net/packet_handler_owner.h"
#include "script/instructions/web_address_source.h"
#include "script/script_manager.h"
#include "script/script_opcode_table.h"
#include "script/script_status.h"

namespace kel {
namespace {

bool g_waiting = true;
int g_ran = 0;

// Waits while g_waiting is set, then counts the run.
ScriptStatus* WaitThenCount(ScriptClient&, ScriptState&) {
    if (g_waiting) return ScriptStatus::Suspend;
    ++g_ran;
    return ScriptStatus::Next;
}

TEST(ScriptTick, TheClientTickResumesScriptsAndHoldsThePacketStepMeanwhile) {
    ThreadRegistry threads;
    std::unique_ptr<MyrApp> app = test::StartWithoutWindow(threads);
    ASSERT_TRUE(app);
    ASSERT_NE(app->script.scriptManager, nullptr);
    ASSERT_NE(app->Scripts(), nullptr);
    EXPECT_EQ(app->Scripts()->Manager(), app->script.scriptManager.get());
    ASSERT_NE(app->Scripts()->Cache(), nullptr);
    ASSERT_TRUE(ScriptOpcodeTable::Filled());

    // Script 3 of the scripts archive: opcode 900, then the return.
    const uint8_t bytes[] = {
        't',  0,                                            // name
        0x03, 0x84, 0x00, 0x00, 0x79, 0x00,                 // 900, then 121
        0,    0,    0,    2,                                // two instructions
        0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0,  // no locals, no arguments
        0x00, 0x00, 0x01,                                   // no switch tables, L = 1
    };
    ASSERT_NE(app->data.definitionRegistry, nullptr);
    app->data.definitionRegistry->scriptGroupTable.resize(4);
    ByteBuffer group(sizeof bytes);
    std::memcpy(group.Data(), bytes, sizeof bytes);
    app->data.definitionRegistry->scriptGroupTable[3] = std::move(group);

    ScopedScriptHandler waiting(900, &WaitThenCount);
    g_waiting = true;
    g_ran = 0;
    ScriptEvent event;
    event.scriptId = 3;
    app->script.scriptManager->DispatchEvent(event, ScriptManager::kRunLimit);
    ASSERT_EQ(app->script.scriptManager->SuspendedCount(), 1u);
    EXPECT_FALSE(app->interfaces.session->PacketStepAllowed());
    ASSERT_NE(app->connection.packetHandlers, nullptr);
    ASSERT_TRUE(app->connection.packetHandlers->scriptEventsPending) << "the packet step's gate is wired";
    EXPECT_TRUE(app->connection.packetHandlers->scriptEventsPending());

    app->SetState(10);
    const uint32_t ticks = app->script.scriptManager->TickCount();
    app->TickClient(1, 1, true);
    EXPECT_EQ(app->script.scriptManager->TickCount(), ticks + 1) << "the client tick steps the scripts";
    EXPECT_FALSE(app->interfaces.session->PacketStepAllowed()) << "still waiting";
    g_waiting = false;
    app->TickClient(2, 2, true);
    EXPECT_EQ(g_ran, 1);
    EXPECT_TRUE(app->interfaces.session->PacketStepAllowed());
    EXPECT_FALSE(app->connection.packetHandlers->scriptEventsPending());
    app->Shutdown();
}

TEST(ScriptTick, WebPagesOfScriptsAreAddressedFromTheLaunch) {
    ThreadRegistry threads;
    std::vector<std::string> args = test::kGoodArgs;
    // The German row, affiliate 7, a "p" text, and the secure scheme.
    args[10] = "1";
    args[4] = "https://127.0.0.1/";
    for (const char* extra : {"24", "7", "35", "mob"}) args.push_back(extra);
    std::unique_ptr<MyrApp> app = test::StartWithoutWindow(threads, args);
    ASSERT_TRUE(app);
    ASSERT_EQ(CurrentWebAddressSource(), static_cast<WebAddressSource*>(app->Scripts()));
    PooledString url;
    ASSERT_TRUE(WebServiceAddress(url));
    EXPECT_EQ(std::string(url.CStr()), "https://www.vornhaven.com/l=1/a=7/p=mob/");
    app->Shutdown();
    EXPECT_EQ(CurrentWebAddressSource(), nullptr) << "the shut-down takes the source away";
    EXPECT_FALSE(WebServiceAddress(url));
}

}  // namespace
}  // namespace kel
