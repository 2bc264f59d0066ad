// The client tick.
#include "app/client_session.h"

#include <SDL.h>

#include "net/store_pump.h"

#include "app/myr_app.h"
#include "cache/background_download.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "gfx/pipeline/renderer.h"
#include "platform/user_folder.h"
#include "ui/loading_screen.h"
#include "web/login_flow.h"

namespace kel {

namespace {

void RunIdleWork(MyrApp& app) {
    Kx9Client* kx9 = app.kx9Client;
    const DefinitionRegistry* registry = app.definitionRegistry;
    if (!kx9 || InstanceIndex() != 0 || !registry || registry->state != 4) return;
    if (app.loginFlow && app.loginFlow->step != 0) return;
    if (DiskCache* disk = kx9->Disk(); disk && disk->instanceOwner) disk->idleAllowed = 1;
    BackgroundDownload* download = app.backgroundDownload;
    if (!download) return;
    // The download follows the client the start-up made, and a replaced one.
    if (download->Client() != kx9 && app.archiveTable) download->Attach(*kx9, *app.archiveTable);
    download->Step(SDL_GetTicks64());
}

}  // namespace

const char* ClientSession::ErrorPageFor(int32_t errorCode, int32_t errorCount) {
    if (errorCount <= 0) return nullptr;
    if (errorCode == 6) return "kx9connect_outofdate";
    if (errorCode == 48) return "sessionexpired";
    if (errorCount < 4) return nullptr;
    if (errorCode == 7 || errorCode == 26) return "kx9connect_full";
    return "kx9connect";
}

std::optional<float> ClientSession::LoadingPercent(const DefinitionRegistry& r) {
    float base = 0.0f;
    bool withStartupPart = true;
    switch (r.state) {
        case 0:
            base = 1.0f;
            break;
        case 1:
        case 2:
            base = 1.0f;
            if (r.typeCount > 0) {
                base += 10.0f * static_cast<float>(r.typeListsCreated) / static_cast<float>(r.typeCount);
                withStartupPart = false;
            }
            break;
        case 3:
            base = 11.0f;
            break;
        case 4:
            if (!r.backendsLoading) return std::nullopt;
            base = 11.0f;
            // Nothing counted yet gives no share rather than a division by 0.
            if (r.unitsToLoad != 0)
                base += 34.0f * static_cast<float>(r.unitsLoaded) / static_cast<float>(r.unitsToLoad);
            break;
        default:
            break;
    }
    float startup = 0.0f;
    if (withStartupPart && r.startupJobsReported && r.startupItemsExpected != 0)
        startup = 30.0f * static_cast<float>(r.startupItemsDone) / static_cast<float>(r.startupItemsExpected);
    return base + startup + 25.0f;
}

void ClientSession::ClientMainTick(uint32_t, uint32_t frame, bool) {
    // 1. Worker completions and finished threads.
    app_.threadRegistry->ServiceMainThread();

    // 2. Finished key-value store requests reach their callables here, on the main thread.
    PumpKeyValueStores();

    // 3. Cache link upkeep: posts, master index, disk results, ageing, requests.
    if (Kx9Client* kx9 = app_.kx9Client) kx9->Tick();

    // 5. Idle work, left to the first instance so that two clients do not
    // both download into the same cache files.
    RunIdleWork(app_);

    // 6. Cache link errors end the application through an error page.
    if (Kx9Client* kx9 = app_.kx9Client) {
        if (const char* page = ErrorPageFor(kx9->answerCode, static_cast<int32_t>(kx9->attempts))) {
            app_.OpenErrorPage(page);
            if (app_.HasLoadingScreen()) return;
        }
    }

    // 7. Renderer.
    if (app_.renderer) app_.renderer->Tick();

    // 8. Definitions.
    DefinitionRegistry* registry = app_.definitionRegistry;
    if (registry) {
        registry->RunStateMachine();
        if (std::optional<float> percent = LoadingPercent(*registry)) app_.SendLoadingProgress(*percent);
    }

    // 9. The loading screen is kept until the first frames have been shown.
    if (app_.HasLoadingScreen() && frame >= 2) app_.DeleteLoadingScreen();

    // 10. Client state dispatch.
    int32_t state = app_.GetState();
    if (state == client_state::kBoot) {
        if (registry && registry->state == 4 && !registry->BackendsLoading())
            app_.SetState(client_state::kDefinitionsReady);
        return;
    }
    if (state == client_state::kDefinitionsReady) {
        app_.SetState(client_state::kLoginScreen);
        return;
    }
    // 11. Per-tick work in states 10 and above.
    if (state == client_state::kServerChange) {
        LoginFlow* login = app_.loginFlow;
        int32_t code = login ? login->gameResult : -2;
        if (code != -3 && code != 2 && code != 15) app_.SetState(client_state::kLinkLost);
    }
}

void ClientSession::OnStateChanged(int32_t, int32_t newState) {
    // Entering the login screen ends the tick-only start: frames are drawn.
    if (newState == client_state::kLoginScreen) app_.LeaveTickOnlyMode();
}

}  // namespace kel
