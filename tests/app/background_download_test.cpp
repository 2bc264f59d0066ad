// The client tick's idle work: the background download runs only for the
// first instance, outside a login and a world pre-load's first 90 %, once the
// definitions are ready, and it
// follows the update client the start-up made.
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "app/client_session.h"
#include "app/myr_app.h"
#include "cache/background_download.h"
#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "platform/user_folder.h"
#include "world/actors/camera/camera_system.h"
#include "web/login_flow.h"

namespace kel {
namespace {

TEST(ClientTickIdleWork, TheDownloadRunsOnlyWhenTheClientIsIdle) {
    // The scratch HOME of the application tests holds the lock.
    ASSERT_EQ(AcquireInstanceLock(), 0) << "another client holds instance slot 0";
    ThreadRegistry threads;
    MyrApp app(nullptr, &threads);
    app.data.archiveTable.reset(RegisterArchives(nullptr));
    ArchiveTable& table = *app.data.archiveTable;
    Kx9Client& kx9 = *(app.data.kx9Client = std::make_unique<Kx9Client>(table, MasterIndexKey{}));
    DefinitionRegistry& registry = *(app.data.definitionRegistry = std::make_unique<DefinitionRegistry>());
    LoginFlow& login = *(app.connection.loginFlow = std::make_unique<LoginFlow>(app));
    BackgroundDownload& download = *(app.data.backgroundDownload = std::make_unique<BackgroundDownload>());
    download.parallelLimit = 4;
    ClientSession session(app);

    // A world pre-load at its tile, with its percentage so far (-1: none).
    WorldPreloadRequest& preload = app.world.camera.worldPreload;
    struct Case {
        const char* what;
        int32_t registryState;
        int32_t loginStep;
        int32_t preloadPercent;
        bool runs;
    } cases[] = {
        {"definitions loading", 3, 0, -1, false},
        {"a login running", 4, 2, -1, false},
        {"the world pre-loading at 90 %", 4, 0, 90, false},
        {"the world pre-loading past 90 %", 4, 0, 91, true},
    };
    uint32_t tick = 1;
    for (const Case& c : cases) {
        registry.state = c.registryState;
        login.step = c.loginStep;
        preload.MakeIdle();
        preload.enabled = c.preloadPercent >= 0;
        if (c.preloadPercent >= 0) {
            preload.marker = 1;
            preload.tileX = 3200;
            preload.tileZ = 3200;
            preload.percentage.value = c.preloadPercent;
        }
        session.ClientMainTick(tick, tick, true);
        ++tick;
        EXPECT_EQ(download.Client() == &kx9, c.runs) << c.what;
    }
    EXPECT_GT(download.ArchiveCount(), 0u);
    EXPECT_EQ(download.state, BackgroundDownload::kSizing) << "no master index yet";

    // A replaced update client is followed, and the walk starts over.
    auto replacement = std::make_unique<Kx9Client>(table, MasterIndexKey{});
    Kx9Client& second = *replacement;
    std::unique_ptr<Kx9Client> first = std::exchange(app.data.kx9Client, std::move(replacement));
    session.ClientMainTick(tick, tick, true);
    EXPECT_EQ(download.Client(), &second);
}

}  // namespace
}  // namespace kel
