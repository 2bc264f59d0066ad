// The client tick's idle work: the background download runs only for the
// first instance, outside a login, once the definitions are ready, and it
// follows the update client the start-up made.
#include <memory>

#include <gtest/gtest.h>

#include "app/client_session.h"
#include "app/myr_app.h"
#include "cache/background_download.h"
#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "platform/user_folder.h"
#include "web/login_flow.h"

namespace kel {
namespace {

TEST(ClientTickIdleWork, TheDownloadRunsOnlyWhenTheClientIsIdle) {
    // The scratch HOME of the application tests holds the lock.
    ASSERT_EQ(AcquireInstanceLock(), 0) << "another client holds instance slot 0";
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    std::unique_ptr<ArchiveTable> table(RegisterArchives(nullptr));
    Kx9Client kx9(*table, MasterIndexKey{});
    DefinitionRegistry registry;
    LoginFlow login(app);
    BackgroundDownload download;
    download.parallelLimit = 4;
    app.archiveTable = table.get();
    app.kx9Client = &kx9;
    app.definitionRegistry = &registry;
    app.loginFlow = &login;
    app.backgroundDownload = &download;
    ClientSession session(app);

    struct Case {
        const char* what;
        int32_t registryState;
        int32_t loginStep;
        bool runs;
    } cases[] = {
        {"definitions loading", 3, 0, false},
        {"a login running", 4, 2, false},
        {"idle", 4, 0, true},
    };
    uint32_t tick = 1;
    for (const Case& c : cases) {
        registry.state = c.registryState;
        login.step = c.loginStep;
        session.ClientMainTick(tick, tick, true);
        ++tick;
        EXPECT_EQ(download.Client() == &kx9, c.runs) << c.what;
    }
    EXPECT_GT(download.ArchiveCount(), 0u);
    EXPECT_EQ(download.state, BackgroundDownload::kSizing) << "no master index yet";

    // A replaced update client is followed, and the walk starts over.
    Kx9Client second(*table, MasterIndexKey{});
    app.kx9Client = &second;
    session.ClientMainTick(tick, tick, true);
    EXPECT_EQ(download.Client(), &second);

    app.archiveTable = nullptr;
    app.kx9Client = nullptr;
    app.definitionRegistry = nullptr;
    app.loginFlow = nullptr;
    app.backgroundDownload = nullptr;
}

}  // namespace
}  // namespace kel
