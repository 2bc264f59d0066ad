// The application's roles: the client's state and listeners, the window
// host (window, joysticks, drawable size, presenting) and the launcher host
// (running flag, main-thread queue, folders, progress and error pages).
#include "app/myr_app.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "app/startup_first_step.h"
#include "cache/kvstore/key_value_store.h"
#include "cache/kvstore/store_folders.h"
#include "core/memory/main_thread_id.h"
#include "gl/device/gl_context.h"
#include "platform/error_pages.h"
#include "platform/user_folder.h"
#include "ui/loading_screen.h"
#include "web/server_connector.h"

namespace kel {

WindowCreateInfo MyrApp::UnsizedWindowRequest() {
    WindowCreateInfo info;
    info.width = info.height = 0;
    info.limits[4] = 160;
    info.limits[5] = 100;
    return info;
}

void MyrApp::ApplyLaunchConfig() {
    // A size the launcher's handshake or an earlier call gave stays.
    if (windowInfo_.width == 0) {
        windowInfo_.width = std::round(static_cast<float>(launchConfig_.windowWidth) / launchConfig_.scale);
        windowInfo_.height = std::round(static_cast<float>(launchConfig_.windowHeight) / launchConfig_.scale);
        windowInfo_.windowFlag = launchConfig_.windowFlag;
    }
    // The first step may have titled the window after the game.
    if (windowInfo_.title.empty()) windowInfo_.title = "myrclient";
}

void MyrApp::SetWindow(std::unique_ptr<WindowHolder> holder) {
    // The old holder goes after the new one is in place.
    std::unique_ptr<WindowHolder> old = std::move(windowHolder_);
    windowHolder_ = std::move(holder);
    if (old) old->closeListeners.Remove(&closeRequest_);
}

void MyrApp::SetWindow(SharedRef<MainWindow> window) {
    mainWindow_ = window;
    if (!windowHolder_) return;
    windowHolder_->window = std::move(window);
    windowHolder_->reportGeometry = true;
}

void MyrApp::AdoptWindow(SharedRef<MainWindow> window) {
    SetWindow(std::move(window));
}

void MyrApp::DestroyWindow() {
    SetWindow(std::unique_ptr<WindowHolder>());
    mainWindow_.Reset();
}

void MyrApp::SetState(int32_t newState) {
    if (newState == clientState_) return;
    // Last registered first; a listener still reads the old state.
    for (size_t i = listeners_.size(); i-- > 0;) listeners_[i]->OnStateChanged(clientState_, newState);
    // The world frame's loading phases follow the state, after every listener.
    scene.driver.OnStateChanged(clientState_, newState);
    clientState_ = newState;
}

void MyrApp::AddStateListener(ClientStateListener* listener) {
    assert(listener);
    listeners_.push_back(listener);
}

void MyrApp::RemoveStateListener(ClientStateListener* listener) {
    std::erase(listeners_, listener);
}

bool MyrApp::SendLoadingProgress(float percent) {
    if (percent != lastProgress_) {
        lastProgress_ = percent;
        objects_.Note("progress " + std::to_string(static_cast<int>(percent)));
    }
    // The launcher shows the progress itself; only without it is there a screen.
    if (launcher_)
        launcher_->SendLoadingProgress(percent);
    else if (interfaces.loadingScreen)
        interfaces.loadingScreen->SetProgress(percent);
    return !quitRequested && !launcherQuit_.load(std::memory_order_acquire);
}

void MyrApp::SetRunning(bool run) {
    if (!run) launcherQuit_.store(true, std::memory_order_release);
    auto apply = [this, run] {
        running = run;
        if (!run) quitRequested = true;
    };
    if (IsMainThread())
        apply();
    else
        PostToMainThread(apply);
}

void MyrApp::PostToMainThread(std::function<void()> task) {
    frames_.Queue().Post(std::move(task));
}

void MyrApp::RunOnMainThreadOrQueue(const std::function<void()>& callable) {
    if (IsMainThread())
        callable();  // an empty callable throws std::bad_function_call
    else
        frames_.Queue().Post(callable);
}

void MyrApp::ShowWindowFromLauncher(bool show) {
    if (shuttingDown_) return;
    MainWindow* window = mainWindow_.Get();
    if (window == nullptr || window->sdlWindow == nullptr) return;
    if (show) {
        SDL_ShowWindow(window->sdlWindow);
        if (launcher_) launcher_->OnWindowShown();
    }
    SDL_RaiseWindow(window->sdlWindow);
}

void MyrApp::MoveFolder(Folder folder, const std::string& path) {
    // Main thread only: the stores move their files under this call. The link
    // refuses empty paths, which would land in the working folder.
    assert(!path.empty());
    InitUserFolders();
    if (folder == kCacheFolder) {
        if (path == CacheFolder().CStr()) return;
        SetCacheFolder(path.c_str());
        StoreBaseFolders::MoveCacheFolder(path.c_str());
    } else {
        if (path == UserFolder().CStr()) return;
        SetUserFolder(path.c_str());
        StoreBaseFolders::MoveUserFolder(path.c_str());
    }
}

void MyrApp::DiskUsage(uint64_t& cacheBytes, uint64_t& userBytes) {
    // The update client's disk cache files lie in the cache folder too.
    cacheBytes = StoreUsageTotals::CacheFolderBytes() + data.DiskCacheBytes();
    userBytes = StoreUsageTotals::UserFolderBytes();
}

bool MyrApp::RequestClose() {
    // The launcher decides; without a link to it, closing is quitting. The
    // connection quits by itself when its pipes are gone.
    if (launcher_) return launcher_->RequestClose();
    SetRunning(false);
    return false;
}

void MyrApp::SendWindowRect(WindowHolder& holder) {
    MainWindow* window = holder.window.Get();
    if (!launcher_ || window == nullptr || window->sdlWindow == nullptr) return;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window->sdlWindow, &x, &y);
    SDL_GetWindowSize(window->sdlWindow, &w, &h);
    launcher_->SendWindowRect(x, y, w, h);
}

void MyrApp::LeaveTickOnlyMode() {
    if (!frames_.tickOnly) return;
    frames_.tickOnly = false;
    if (frames_.tickLength != 20) {
        frames_.tickLength = 20;
        frames_.RestartTickClock();
    }
}

namespace {

// The line on standard error for an end through an error page: the page may
// never open (no browser, no desktop), so the line alone must say it all.
std::string ErrorEndLine(const char* page, const ServerEndpoint* update) {
    std::string where = "the update server";
    if (update)
        where += " at " + std::string(update->host.IsEmpty() ? "(no host)" : update->host.CStr()) + ":" +
                 std::to_string(update->port);
    const std::string name = page;
    if (name == "kx9connect")
        return "myrclient: cannot reach " + where +
               "; check that it runs there (parameters 23 and 12 name it) and start the client again";
    if (name == "kx9connect_full") return "myrclient: " + where + " is full; try again in a few minutes";
    if (name == "kx9connect_outofdate")
        return "myrclient: " + where + " says this client is out of date; install the current one";
    if (name == "sessionexpired")
        return "myrclient: " + where + " says the session expired; sign in again from the launcher";
    return "myrclient: stopped on the error \"" + name + "\"; start the client again";
}

}  // namespace

void MyrApp::OpenErrorPage(const char* page) {
    // A page opened while the program is already stopping would outlive it.
    if (quitRequested || !running) return;
    lastErrorPage = page;
    const ServerEndpoint* update =
        connection.serverConnector ? connection.serverConnector->updateServerEndpoint.Get() : nullptr;
    std::fprintf(stderr, "%s\n", ErrorEndLine(page, update).c_str());
    exitCode = 1;
    // The web page base is launcher parameter 28; the built-in one when empty.
    OpenErrorPageInBrowser(parameters.Text(28).c_str(), page);
    running = false;
}

bool MyrApp::WindowHasFocus() {
    // The foreground limit is for the game's own window having the keyboard.
    const MainWindow* window =
        windowHolder_ != nullptr && windowHolder_->window ? windowHolder_->window.Get() : nullptr;
    if (window == nullptr || window->sdlWindow == nullptr || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
    return SDL_GetKeyboardFocus() == window->sdlWindow;
}

void MyrApp::OpenAttachedJoysticks() {
    if (!joysticksStarted_) return;
    joysticks_.erase(std::remove_if(joysticks_.begin(), joysticks_.end(),
                                    [](SDL_Joystick* joystick) {
                                        if (SDL_JoystickGetAttached(joystick)) return false;
                                        SDL_JoystickClose(joystick);
                                        return true;
                                    }),
                     joysticks_.end());
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        // Opening one already open would only count it once more.
        if (SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i)) != nullptr) continue;
        if (SDL_Joystick* joystick = SDL_JoystickOpen(i)) joysticks_.push_back(joystick);
    }
}

void MyrApp::SyncWindowSize() {
    MainWindow* window = mainWindow_.Get();
    GlContext* context = render.MainContext();
    if (window == nullptr || window->sdlWindow == nullptr || context == nullptr) return;
    int w = 1, h = 1;
    SDL_GetWindowSize(window->sdlWindow, &w, &h);
    const float width = static_cast<float>(w) / launchConfig_.scale;
    const float height = static_cast<float>(h) / launchConfig_.scale;
    if (!(width > 0.0f) || !(height > 0.0f)) return;
    const auto drawableWidth = static_cast<int32_t>(std::lround(width));
    const auto drawableHeight = static_cast<int32_t>(std::lround(height));
    // The context already has a size at its creation: the first frames
    // keep it too, or the cameras of a window never resized see 0 x 0.
    drawableWidth_ = drawableWidth;
    drawableHeight_ = drawableHeight;
    if (drawableWidth == context->width && drawableHeight == context->height) return;
    context->UpdateBackBufferSize(false);
    interfaces.KeepCanvasSize(*context);
}

void MyrApp::ResetFrameStatistics() {
    frames_.stats = FrameStats();
}

bool MyrApp::CanDraw() {
    return render.CanDraw();
}

void MyrApp::Present() {
    render.Present(windowHolder_.get());
}

void MyrApp::StartJoysticks() {
    // Joysticks send events only once opened; the frame step opens them.
    if (joysticksStarted_ || SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
    joysticksStarted_ = true;
    SDL_JoystickEventState(SDL_ENABLE);
}

void MyrApp::StopJoysticks() {
    for (SDL_Joystick* joystick : joysticks_) SDL_JoystickClose(joystick);
    joysticks_.clear();
    if (joysticksStarted_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

bool MyrApp::OpenReporting() {
    // An earlier uploader waits a bounded time for its running uploads as it
    // goes, then cancels them, so a stuck upload cannot hold the start.
    reporter_.uploader = nullptr;
    uploader_.reset();
    uploader_ = std::make_unique<ErrorReportUploader>(reportContext_);
    reporter_.uploader = uploader_.get();
    reporter_.sendFatalError = [](uint8_t kind) {
        if (LauncherLink* link = CurrentLauncherLink()) link->Connection().SendFatalError(kind);
    };
    if (parameters.launcherId != 0 && !OpenLauncherLink(*this, parameters.launcherId, launcherWaitMs,
                                                        launcher_, startupError_, &endedByLauncher_))
        return false;
    // The stores tell the launcher when their files move (messages 17 and 18).
    SetStoreFileMoveReporter([](int32_t message, int32_t error, const char* from, const char* to) {
        LauncherLink* link = CurrentLauncherLink();
        if (!link) return;
        ByteBuffer out;
        if (message == 17) {
            link->BuildFileMoveStarting(out, from, to);
        } else {
            link->BuildFileMoveDone(out, static_cast<uint16_t>(error), from, to);
        }
        link->Send(out);
    });
    return true;
}

}  // namespace kel
