// The application object: the client state and its listeners, the window and
// launcher roles, and the order of the start-up, tick, frame and shut-down.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_report_context.h"
#include "app/connection_area.h"
#include "app/console_area.h"
#include "app/data_area.h"
#include "app/interface_area.h"
#include "app/launch_parameters.h"
#include "app/object_ledger.h"
#include "app/render_area.h"
#include "app/root_input_handler.h"
#include "app/scene_wiring.h"
#include "app/script_area.h"
#include "app/sound_area.h"
#include "app/update_link.h"
#include "app/world_area.h"
#include "core/threads/thread_registry.h"
#include "gl/frame_step.h"
#include "gl/render_startup.h"
#include "platform/client.h"
#include "platform/client_state_listener.h"
#include "platform/diagnostic_sink.h"
#include "platform/launcher/launcher_connection.h"
#include "platform/main_window.h"

namespace kel {

class AppScriptClient;
class ClientSession;
class GlContext;
class InterfaceInputSystem;
class StartupCallbacks;
class ThreadRegistry;

// The launch configuration the program entry builds.
struct LaunchConfig {
    uint32_t windowWidth = 1280;
    uint32_t windowHeight = 720;
    uint8_t windowFlag = 1;
    float scale = 1.0f;
    uint64_t reserved = 0;
    std::vector<std::string> args;  // argv[0] first
};

// The application object keeps the order of things: the start-up stages, the
// client tick's steps, the frame's steps and the shut-down stages. Each
// area's objects and their wiring live in that area's unit (data_area.h,
// render_area.h, interface_area.h, connection_area.h, script_area.h,
// world_area.h, sound_area.h, console_area.h); the roles below (client,
// window host, launcher host) are implemented in app_roles.cpp.
// Main thread only, apart from the frame driver's queue (see FrameStepper).
class MyrApp final : public Client, public WindowHost, public LauncherHost, private FrameTarget {
public:
    // `clock` drives the frame and tick clock; `threads` is the registry the
    // tick services (the process-wide ones when null).
    explicit MyrApp(FrameClockSource* clock = nullptr, ThreadRegistry* threads = nullptr);
    MyrApp(const MyrApp&) = delete;
    MyrApp& operator=(const MyrApp&) = delete;
    ~MyrApp() override;

    // Client role.
    void SetState(int32_t newState) override;
    int32_t GetState() const override { return clientState_; }
    void AddStateListener(ClientStateListener* listener);
    // Takes a listener out; one that is not there is ignored.
    void RemoveStateListener(ClientStateListener* listener);
    const std::vector<ClientStateListener*>& StateListeners() const { return listeners_; }

    // First start-up step: reads the parameters and creates the subsystems.
    // On false, StartupError() says why in one line when the cause is known.
    bool Start(const LaunchConfig& config);
    bool CreateSubsystems();
    const std::string& StartupError() const { return startupError_; }
    // Progress after a start-up stage; false once a quit was requested.
    bool SendLoadingProgress(float percent);
    void Shutdown();

    // One main-loop pass; throws nothing.
    void FrameStep(float seconds);
    void TickClient(uint32_t tick, uint32_t frame, bool lastTickOfFrame) override;
    // The client tick's steps for `session`, which the session's own tick runs.
    void RunClientTick(ClientSession& session, uint32_t tick, uint32_t frame, bool lastTickOfFrame);
    // The client tick's full path in states 10 and above, once the render objects stand.
    void RunStateTick(ClientSession& session, int32_t state, uint32_t tick, bool lastTickOfFrame);
    // The end of the tick's state work, on both paths.
    void EndOfStateTick(ClientSession& session, int32_t state);
    FrameStepper& Frames() { return frames_; }
    void LeaveTickOnlyMode();

    // Window role. Where the main loop sends every input event:
    InputHandlerSet* GetInputTarget() override { return &rootInput_; }
    // The handler the input target offers every event to last; the client
    // session's input callables live in its sets.
    InputHandler& FallbackInput() { return fallbackInput_; }
    RootInputHandler& rootInput() { return rootInput_; }
    void ApplyLaunchConfig() override;
    const WindowCreateInfo& GetWindowCreateInfo() override { return windowInfo_; }
    // The launcher's copy of the window settings: the game's title and what
    // the handshake reply set; the first step copies it into the live ones.
    WindowCreateInfo& LauncherWindowInfo() override { return launcherWindowInfo_; }

    // Launcher role. SetRunning and PostToMainThread come from any thread,
    // the rest runs on the main thread.
    void SetRunning(bool run) override;
    void PostToMainThread(std::function<void()> task) override;
    // Calls `callable` now on the main thread, else queues a copy for the
    // main thread's next pass over the queue. Any thread.
    void RunOnMainThreadOrQueue(const std::function<void()>& callable);
    void ShowWindowFromLauncher(bool show) override;
    void SetSettingsResetRequest() override { settingsResetRequested = true; }
    void MoveFolder(Folder folder, const std::string& path) override;
    void DiskUsage(uint64_t& cacheBytes, uint64_t& userBytes) override;
    // The link to the launcher, null when not started by one.
    LauncherConnection* Launcher() const { return launcher_.get(); }
    // The reporter that uploads fatal errors and tells the launcher; the
    // program entry makes it the current one.
    UploadingErrorReporter& Reporter() { return reporter_; }
    ErrorReportUploader* Uploader() const { return uploader_.get(); }
    void SetWindow(std::unique_ptr<WindowHolder> holder) override;
    // Makes `window` the current window, and the holder's too when there is
    // one; the holder then reports the window's moves and resizes.
    void SetWindow(SharedRef<MainWindow> window);
    WindowHolder* GetWindow() override { return windowHolder_.get(); }
    void AdoptWindow(SharedRef<MainWindow> window) override;
    void SendWindowRect(WindowHolder& holder) override;
    SubscriberSet<>::Callable* CloseRequestCallable() override { return &closeRequest_; }
    // The window's close button: under the launcher it asks the launcher
    // (true, the close is taken); otherwise the application quits (false).
    bool RequestClose();
    // Drops the window; the program entry calls it after the shut-down.
    void DestroyWindow();
    // The main GL context, null without a window or after the shut-down.
    GlContext* MainContext() const { return render.MainContext(); }
    // Frames drawn since the start.
    uint32_t FrameCount() const { return frames_.frameCount; }
    // The frame statistics start again (a benchmark run begins).
    void ResetFrameStatistics();
    MainWindow* Window() const { return mainWindow_.Get(); }
    const LaunchConfig& Launch() const { return launchConfig_; }

    void OpenErrorPage(const char* page);
    // The script engine's view of the client; null before the start-up made it.
    AppScriptClient* Scripts() const { return script.scriptClient.get(); }
    // The interface's input, hook queues and change replay; null before the
    // start-up made it.
    InterfaceInputSystem* InterfaceInput() const { return interfaces.interfaceInput.get(); }
    bool HasLoadingScreen() const { return interfaces.loadingScreen != nullptr; }
    void DeleteLoadingScreen() { interfaces.DeleteLoadingScreen(); }

    bool openWindow = true;  // false: the start-up makes no window
    bool running = false;
    bool quitRequested = false;
    // The seed of the C library's generator (the palettes' display gamma and
    // the other draws of the start-up); 0 seeds it from the time of day. Runs
    // that must draw the same frames every time give one.
    unsigned randomSeed = 0;
    // The handshake asked for the graphics settings' defaults.
    bool settingsResetRequested = false;
    // How long the first step waits for the launcher's handshake.
    uint32_t launcherWaitMs = 20000;
    // What the program exits with: 1 after a failed start-up or an end on
    // an error, 0 otherwise (also when the launcher told the client to end).
    int exitCode = 0;
    std::string lastErrorPage;

    // Records creation ("create X"), deletion ("delete X"), progress
    // ("progress N") and the shut-down stages, in order.
    std::function<void(const std::string&)> trace;

    ThreadRegistry* threadRegistry;
    LaunchParameters parameters;
    // How the start-up starts the update worker's thread (tests make it fail).
    WorkerThreadStarter workerStarter = StartNamedWorkerThread;
    // The callables the start-up hands to other subsystems.
    std::unique_ptr<StartupCallbacks> startupCallbacks;

    // The size the main context was last given, in drawing units.
    int32_t DrawableWidth() const { return drawableWidth_; }
    int32_t DrawableHeight() const { return drawableHeight_; }

private:
    int32_t clientState_ = 0;
    std::vector<ClientStateListener*> listeners_;
    // Declared before the areas, which make and delete through it.
    ObjectLedger objects_{trace, listeners_};

public:
    // The areas, each owning its objects; the shut-down and the destructor
    // empty them in the stages' order.
    DataArea data{*this, objects_};
    RenderArea render{*this, objects_};
    InterfaceArea interfaces{*this, objects_};
    ConnectionArea connection{*this, objects_};
    ScriptArea script{*this, objects_};
    WorldArea world{*this, objects_};
    SoundArea sound{*this, objects_};
    ConsoleArea console{*this, objects_};
    // The frame's world drawing: the world frame driver and the scene step's wiring.
    SceneWiring scene{*this};

private:
    bool WindowHasFocus() override;
    bool CanDraw() override;
    void Present() override;
    void DrawFrame(float seconds) override;
    void SyncWindowSize() override;
    void RunPerFrameObjects() override;
    // Opens every attached joystick not yet open, so that it sends events,
    // and closes those that went away.
    void OpenAttachedJoysticks();
    void StartJoysticks();
    void StopJoysticks();

    // Start's steps, inside its crash guard.
    bool StartGuarded(const LaunchConfig& config);
    // The uploader of fatal error reports, and the launcher link when there is one.
    bool OpenReporting();
    // The shut-down's stages 1 to 26: every owned object that goes after the
    // workers stopped and before the GL side.
    void DeleteSubsystems();
    // Traces "at stage N" and tells the launcher, when there is one.
    void SendStage(int stage);

    FrameStepper frames_;
    RootInputHandler rootInput_;
    InputHandler fallbackInput_{&rootInput_};
    LaunchConfig launchConfig_;
    bool ownsSystemInfo_ = false;  // this application made the process's system information
    // No size until the launch configuration or the launcher gives one.
    static WindowCreateInfo UnsizedWindowRequest();
    WindowCreateInfo windowInfo_ = UnsizedWindowRequest();
    WindowCreateInfo launcherWindowInfo_;
    std::unique_ptr<WindowHolder> windowHolder_;
    SharedRef<MainWindow> mainWindow_;
    // Bound to RequestClose.
    SubscriberSet<>::Callable closeRequest_;
    int32_t drawableWidth_ = 0;
    int32_t drawableHeight_ = 0;
    // Set once the start-up has started SDL's joysticks; the destructor
    // closes what the frames opened and stops them again.
    bool joysticksStarted_ = false;
    std::vector<SDL_Joystick*> joysticks_;
    std::string startupError_;
    float lastProgress_ = -1.0f;
    // Set from the shut-down's first step: the window is not shown any more.
    bool shuttingDown_ = false;
    // The launcher's handshake told the client to end before it started.
    bool endedByLauncher_ = false;
    // A quit asked for on the launcher's reading thread, seen by the progress
    // reports before the main loop drains the queue.
    std::atomic<bool> launcherQuit_{false};
    std::unique_ptr<LauncherConnection> launcher_;
    // Current for the application's life; the sink before it returns after.
    AppDiagnosticSink diagnosticSink_;
    // Declared in this order so the reporter goes first and the context last.
    AppReportContext reportContext_{*this};
    std::unique_ptr<ErrorReportUploader> uploader_;
    UploadingErrorReporter reporter_;
};

}  // namespace kel
