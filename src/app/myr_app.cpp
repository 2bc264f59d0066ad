// The order of the application: the start-up stages with their loading
// percentages, the client tick's steps, the frame's steps and the shut-down
// stages 0 to 29. What each step does lives in its area's unit; the order
// here is behaviour (listeners are called last registered first, users go
// before what they use), so a new step goes where its Part puts it.
#include "app/myr_app.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "app/client_session.h"
#include "app/login_wiring.h"
#include "app/mouse_report_driver.h"
#include "app/preload_list.h"
#include "app/startup_callbacks.h"
#include "app/startup_first_step.h"
#include "app/state_listeners.h"
#include "app/storage_owner.h"
#include "app/window_icon.h"
#include "asset/asset_manager.h"
#include "asset/image/sprite_store.h"
#include "cache/kvstore/store_pump.h"
#include "cache/kx9_client.h"
#include "console/client_console.h"
#include "core/diag/error_reporter.h"
#include "core/statics/random_source_file.h"
#include "core/statics/singleton_slots.h"
#include "core/threads/thread_pool.h"
#include "defs/registry/definition_registry.h"
#include "gl/device/gl_context.h"
#include "net/input_event_reporter.h"
#include "net/local_player_state.h"
#include "net/packet_handler_owner.h"
#include "platform/crash_guard.h"
#include "platform/input_event_dispatch.h"
#include "platform/system_info.h"
#include "platform/user_folder.h"
#include "web/login_connection.h"
#include "web/login_flow.h"
#include "web/server_connector.h"
#include "world/scene/world_state.h"

namespace kel {

MyrApp::MyrApp(FrameClockSource* clock, ThreadRegistry* threads)
    : threadRegistry(threads ? threads : &ThreadRegistry::Instance()),
      frames_(clock ? *clock : FrameClockSource::Steady(), *this) {
    closeRequest_ = [this] { return RequestClose(); };
    // A fatal error in the middle of a frame lets the frame's targets go.
    reporter_.releaseFrameTargets = [this] { render.ReleaseFrameTargets(); };
    frames_.onQueuedError = [](const std::exception& e) { ReportCaughtFault("main-thread call", e); };
    // The machine's description, which the error reports and the login blocks send.
    if (!CurrentSystemInfo()) {
        auto info = std::make_unique<SystemInfo>();
        info->Fill();
        SetCurrentSystemInfo(info.release());
        ownsSystemInfo_ = true;
    }
}

namespace {
struct FirstStepGuard {
    static constexpr const char* kPlace = "start-up";
};
struct ShutdownGuard {
    static constexpr const char* kPlace = "shut-down";
};
struct FrameStepGuard {
    static constexpr const char* kPlace = "frame step";
};

// The stores and the cache files live in a folder named after the game: its
// display name, then "-" and the game variant (parameter 47).
std::string GameFolder(const LaunchParameters& parameters) {
    std::string folder;
    if (const GameRow* game = parameters.Game()) {
        folder = game->displayName;
        if (!parameters.Text(47).empty()) folder += "-" + parameters.Text(47);
    }
    return folder;
}
}  // namespace

bool MyrApp::Start(const LaunchConfig& config) {
    // Whatever the guard catches is reported and makes the start fail.
    bool result = false;
    endedByLauncher_ = false;
    GuardOutcome outcome = RunGuarded<FirstStepGuard>([&] { result = StartGuarded(config); });
    // A launcher that told the client to end is obeyed, not a failed start.
    if (!result) exitCode = endedByLauncher_ ? 0 : 1;
    if (outcome == GuardOutcome::kCompleted) return result;
    exitCode = 1;
    if (startupError_.empty())
        startupError_ = "myrclient: the start-up failed; the error report above says why";
    return false;
}

bool MyrApp::StartGuarded(const LaunchConfig& config) {
    launchConfig_ = config;
    shuttingDown_ = false;
    // The first store to open reads the instance number for its file names
    // ("Settings-1" for a second client), so the lock comes before any store.
    InitUserFolders();
    AcquireInstanceLock();
    CreateFirstStepBlockPools();
    parameters = LaunchParameters::Parse(config.args);
    launcherWindowInfo_ = windowInfo_;
    if (const GameRow* game = parameters.Game(); game && game->displayName)
        launcherWindowInfo_.title = game->displayName;
    if (!OpenReporting()) return false;
    if (!SendLoadingProgress(3)) {
        startupError_ = "myrclient: start-up stopped, a quit was requested";
        return false;
    }
    // What the handshake reply set comes in with the launcher's copy.
    windowInfo_ = launcherWindowInfo_;
    auto secondStep = [this] { return CreateSubsystems(); };
    if (!openWindow) {
        frames_.RestartTickClock();
        return secondStep();
    }
    return render.Start(*this, frames_, secondStep, startupError_);
}

bool MyrApp::CreateSubsystems() {
    if (quitRequested) {
        startupError_ = "myrclient: start-up stopped, a quit was requested";
        return false;
    }
    std::srand(randomSeed != 0 ? randomSeed : static_cast<unsigned>(std::time(nullptr)));
    // The input target offers what its children leave to the embedded handler.
    if (!rootInput_.Fallback()) rootInput_.SetFallback(&fallbackInput_);
    // Started by the launcher, the client shows the launcher's icon and
    // progress; on its own, its own.
    if (parameters.launcherId == 0) {
        if (MainWindow* window = Window(); window && SetWindowIcon(window->sdlWindow))
            objects_.Note("window icon");
        interfaces.CreateStartupLoadingScreen();
    }
    // Each stage reports its progress; a quit seen there ends the start-up.
    auto stage = [this](float percent) {
        if (SendLoadingProgress(percent)) return true;
        startupError_ = "myrclient: start-up stopped, a quit was requested";
        return false;
    };
    InstallStartupCallbacks(*this);
    StartJoysticks();
    if (!stage(6)) return false;
    startupError_ = parameters.MissingRequired();
    if (!startupError_.empty()) return false;
    const std::string gameFolder = GameFolder(parameters);
    data.CreateStorage(gameFolder);
    if (!stage(7)) return false;
    connection.endpointConfig = EndpointConfig{parameters.Environment(), parameters.secureAddress};
    const UpdateLinkEndpoints endpoints = BuildEndpoints(parameters, &connection.endpointConfig);
    connection.CreateConnector(endpoints);
    if (!stage(10)) return false;
    // The login's generators seed from it; it stays open to the end of the run.
    if (!RandomSourceFileSlot.IsSet()) RandomSourceFileSlot.Emplace().Open("/dev/random");
    // A second start-up's old scenes use the cache, registry, assets and
    // renderer about to be replaced.
    world.ResetWorldState();
    if (!data.CreateUpdateClient(endpoints, gameFolder, startupError_)) return false;
    render.CreateFrameObjects();
    if (!stage(11)) return false;
    data.CreateDefinitions();
    script.BindDefinitions(data);
    world.clientVariables.SetRegistry(data.definitionRegistry.get());
    data.CreateAssets();
    if (!stage(12)) return false;
    // What draws through the last start-up's renderer lets go of it first.
    interfaces.ReleaseRendererUsers();
    if (!render.CreateRenderer(data, startupError_)) return false;
    interfaces.CreateCanvas(*render.renderer, MainContext());
    if (!stage(15)) return false;
    interfaces.CreateImageStores(data, render.renderer.get());
    if (!stage(16)) return false;
    world.CreateWorldState();
    if (!stage(17)) return false;
    render.CreateGraphicsSettings(data.storageOwner.get(), settingsResetRequested);
    world.StoreGraphicsSettings();
    world.CreateCycleTickets();
    if (!stage(18)) return false;
    // The listener table's order is behaviour: the client calls the listeners
    // last registered first. The rows of objects this client holds elsewhere
    // or not at all (the small holder, the render objects, the script-side
    // table, the network game object, the entity-side object, request holder
    // and entity table) are not registered.
    interfaces.CreateInputReporter();
    interfaces.CreateSession();
    world.CreateDrawObject();
    connection.CreatePacketState();
    world.RegisterCameraSystem();
    world.CreateLargeTable();
    interfaces.CreateManager();
    script.CreateClient(data);
    interfaces.DropInput();
    script.CreateManager();
    interfaces.CreateInput(script);
    connection.CreatePacketHandlers();
    connection.CreateLinks();
    connection.CreateLoginFlow();
    if (!WireLoginFlow(*this, startupError_)) return false;
    interfaces.CreateEventStore();
    world.CreateEntityHolders();
    // The saved list is the graphic services' object-icon list.
    data.CreatePreloadList(interfaces.ObjectIcons());
    sound.Create();
    if (!stage(21)) return false;
    console.Create();
    if (!stage(24)) return false;
    data.CreatePlayerGroup();
    return stage(25);
}

void MyrApp::TickClient(uint32_t tick, uint32_t frame, bool lastTickOfFrame) {
    if (interfaces.session) interfaces.session->ClientMainTick(tick, frame, lastTickOfFrame);
}

void MyrApp::RunClientTick(ClientSession& session, uint32_t tick, uint32_t frame, bool lastTickOfFrame) {
    // What changes this tick is stamped with its number.
    interfaces.changeTracker.Advance(static_cast<int32_t>(tick));
    // 1. Worker completions and finished threads.
    threadRegistry->ServiceMainThread();
    // 2. Finished key-value store requests reach their callables here, on the main thread.
    PumpKeyValueStores();
    // 3. Cache link upkeep, and the loading scripts' count of what it brought.
    data.TickUpdateClient();
    // 4. A client that found every instance slot taken tries again each tick.
    if (InstanceIndex() < 0) AcquireInstanceLock();
    // 5. Idle work, left to the first instance so that two clients do not
    // both download into the same cache files, and held while a login runs
    // or the camera pre-loads the world.
    if (!(connection.loginFlow && connection.loginFlow->step != 0) && !world.camera.worldPreload.HoldsIdleWork())
        data.RunIdleWork();
    // 6. Cache link errors end the application through an error page.
    if (const char* page = data.CacheLinkErrorPage()) {
        OpenErrorPage(page);
        if (HasLoadingScreen()) return;
    }
    // A start-up whose master index never verifies would wait on a black
    // window for ever: it ends with the reason instead.
    if (GetState() == client_state::kBoot && running) {
        if (const std::string line = data.UnverifiedMasterIndexLine(); !line.empty()) {
            std::fprintf(stderr, "%s\n", line.c_str());
            exitCode = 1;
            running = false;
            return;
        }
    }
    // 7. Renderer, and the frame-rate limits from the settings; the debug
    // overlays' tick, enabled or not.
    render.Tick(frames_);
    console.TickOverlays();
    // 8. Definitions.
    if (std::optional<float> percent = data.TickDefinitions()) SendLoadingProgress(*percent);
    // 9. The loading screen is kept until the first frames have been shown.
    if (HasLoadingScreen() && frame >= 2) DeleteLoadingScreen();
    // 10. Client state dispatch.
    const int32_t state = GetState();
    if (state == client_state::kBoot) {
        if (data.DefinitionsReady()) {
            session.stats = MakeStatTable(data.definitionRegistry->StatList());
            if (world.playerState) world.playerState->SizeStats(data.definitionRegistry->StatList());
            interfaces.LoadGroups(data);
            world.ReadActorConfiguration();
            SetState(client_state::kDefinitionsReady);
        }
    } else if (state == client_state::kDefinitionsReady) {
        SetState(client_state::kLoginScreen);
    } else if (render.objectsReady == 0) {
        // 11, short path: until the render objects stand nothing is drawn,
        // so only what keeps the entities, interfaces, scripts and the link
        // going runs; the server's packets wait.
        world.camera.StepWorldEntities(tick);
        interfaces.Tick(lastTickOfFrame);
        script.Tick();
        connection.TickPackets(tick, false);
        EndOfStateTick(session, state);
    } else {
        RunStateTick(session, state, tick, lastTickOfFrame);
        EndOfStateTick(session, state);
    }
    // 12. Common tail: the sound cache ages, the audio device hears of a
    // regained keyboard focus.
    sound.Tick();
    sound.NoteKeyboardFocus(Window(), session.hadKeyboardFocus);
}

void MyrApp::RunStateTick(ClientSession& session, int32_t state, uint32_t tick, bool lastTickOfFrame) {
    // 11.2. Server packets of the link the state uses, the keep-alive and the flush.
    connection.TickPackets(tick, true);
    // 11.3. The variables the server packets and scripts changed reach the
    // interfaces' change hooks once due; in game their changes go to the server.
    world.clientVariables.DeliverChanges(session.variableFlags, [this](int32_t id) {
        interfaces.changeTracker.Append(ChangeTracker::kPlayerVariableRing, id);
    });
    if (state == client_state::kInGame) connection.SyncClientVariables();
    // 11.7. A world switch that did not take ends as a lost link.
    if (state == client_state::kServerChange) {
        const int32_t code = connection.loginFlow ? connection.loginFlow->worldResult : -2;
        if (code != -3 && code != 2 && code != 15) SetState(client_state::kLinkLost);
    }
    // 11.8, 11.9. The web sign-in's replies are read before the login steps.
    connection.TickWebSignIn();
    // 11.10, 11.13. The login steps and the second connection.
    LoginTick(*this);
    // 11.11. The world entity step and the camera input come before the
    // interface update.
    world.camera.StepWorldEntities(tick);
    world.StepZoneChanges(tick);
    if (state == client_state::kInGame) world.FeedCameraInput(session.Input());
    interfaces.Tick(lastTickOfFrame);
    // 11.14. The chat phrases' values, once the registry is ready, in the
    // client's text form of a value.
    data.InstallPhraseValueText();
    // 11.15. Scripts: the interface's replayed changes, the walk and the hook
    // scripts, then suspended runs resume and the queued events and triggers run.
    script.Tick();
    // 11.16. The tick's pointer moves, clicks and key presses, reported to
    // the game server with the camera, focus and window.
    if (interfaces.mouseReports) interfaces.mouseReports->Tick();
    session.TakeKeyEvents();
    if (interfaces.inputEventReporter) interfaces.inputEventReporter->Tick();
    // 11.17. Announced sound names past their time go.
    sound.DropExpiredNames(tick);
}

void MyrApp::EndOfStateTick(ClientSession& session, int32_t state) {
    // 11.19. This tick's input becomes the previous tick's; the login
    // record's timer steps down.
    session.Input().TickSnapshot();
    connection.TickLoginTimer();
    // 11.20. The login screens' music and the world list's round trips.
    if (state == client_state::kLoginScreen || state == client_state::kLobby ||
        state == client_state::kLoginSecondConnection) {
        sound.PlayLoginMusic(data.definitionRegistry ? data.definitionRegistry->loginMusicId : -1);
        if (connection.serverConnector) connection.serverConnector->UpdateWorldPings();
    }
}

void MyrApp::FrameStep(float seconds) {
    try {
        // A fault or exception in a frame is reported and the loop goes on.
        RunGuarded<FrameStepGuard>([&] {
            // A held touch turns into a right click here, between the events
            // and the frame.
            UpdateTouchHandlers(GetInputTarget());
            OpenAttachedJoysticks();
            frames_.RunFrame(seconds);
        });
    } catch (...) {
        // The loop must go on whatever a frame throws.
        ReportCaughtFault(FrameStepGuard::kPlace, std::runtime_error("frame threw a non-standard exception"));
    }
}

void MyrApp::DrawFrame(float seconds) {
    GlContext& context = *render.MainContext();
    render.BeginFrame(context);
    // The asset pass and the image steps, the world step while no game view
    // takes it, the renderer's texture work, then the interface, whose game
    // view draws the world.
    scene.seconds = seconds;
    scene.driver.UpdateAndDrawWorld(seconds);
    // Sound follows the world step, so voices hear this frame's listener.
    sound.Frame(seconds);
    render.EndFrame(context);
}

void MyrApp::RunPerFrameObjects() {
    render.RunPerFrameObjects();
}

void MyrApp::Shutdown() {
    // What a step throws, or a fault in it, is reported and ends the steps.
    RunGuarded<ShutdownGuard>([&] {
        // The state change below must not show a window nobody asked to see.
        shuttingDown_ = true;
        objects_.Note("stage reset login");
        if (connection.loginFlow) connection.loginFlow->Reset(false);
        // Its destructor queues the list's last save; the stores flush it in stage 2.
        scene.ReleaseIconPreload();
        objects_.Delete(data.preloadList, "PreloadList");
        SendStage(0);
        // The audio threads stop in their own order: the device, its
        // decoders last first, then the mixer.
        sound.StopAudio();
        // The workers go before any object they work for.
        objects_.Note("stage stop named workers");
        threadRegistry->StopAllWorkers();
        // What the workers posted last is for objects about to go: dropped unrun.
        threadRegistry->ForgetCallbacksAndQueue();
        frames_.Queue().DropAll();
        // The disk cache's files close now; the update client itself goes in stage 20.
        data.StopDownload();
        objects_.Note("stage destroy subsystems");
        DeleteSubsystems();
        objects_.Note("stage release render");
        SendStage(27);
        render.ReleaseGl();
        SendStage(28);
        // Waits, bounded, for an upload still on its way.
        reporter_.uploader = nullptr;
        if (uploader_) {
            objects_.Note("delete ErrorReportUploader");
            uploader_.reset();
        }
        connection.DeleteConnector();
        SendStage(29);
    });
    if (launcher_) launcher_->Close();  // the goodbye
    objects_.Note("stage stop thread pool");
    threadRegistry->StopAllWorkers();  // again, in case a stage failed first
    ThreadPool::DestroyInstance();
}

void MyrApp::SendStage(int stage) {
    objects_.Note("at stage " + std::to_string(stage));
    // The launcher sees how far a shut-down got when the client hangs on its way out.
    if (launcher_) launcher_->SendStage(stage);
}

void MyrApp::DeleteSubsystems() {
    // Stages 1 to 26: users before what they use, the entity holders before
    // the scripts and the world, the update client and the audio system
    // late. Every member is emptied before its object goes.
    SendStage(1);
    SendStage(2);
    data.DeletePlayerGroup();
    // Its destructor writes every setting to the group "Config", so it goes
    // before the stores close, and a setting changed just before quitting is
    // there on the next start.
    render.DeleteGraphicsSettings();
    data.CloseStores();
    SendStage(3);
    // The scenes' squares hold asset requests: they go before the assets.
    world.ResetWorldState();
    objects_.Delete(data.assetManager, "AssetManager");
    objects_.Delete(world.entityList, "EntityList");
    SendStage(4);
    objects_.Delete(world.pooledEntries, "PooledEntryList");
    // What the actors hold of their looks (models, meshes, animation
    // players) goes with them here, long before the renderer.
    world.DeletePlayerTable();
    SendStage(5);
    world.DeleteNpcTable();
    world.DropZoneChanges();
    SendStage(6);
    objects_.Delete(world.transientSlots, "TransientEntitySlots");
    world.DropMarkerLists();
    SendStage(7);
    interfaces.DropInput();
    script.Delete();
    objects_.Delete(world.worldState, "WorldState");
    world.DeleteCycleTickets();
    SendStage(8);
    objects_.Delete(connection.keyedLists, "KeyedListMap");
    objects_.Delete(world.gameKindHolder, "TextRecordLists");
    world.DeletePlayerState();
    world.DeleteCameraSystem();
    SendStage(9);
    SendStage(10);
    objects_.Delete(interfaces.session, "ClientSession");
    objects_.Delete(world.worldDrawObject, "WorldDrawObject");
    connection.DeleteLoginFlow();
    SendStage(11);
    interfaces.DeleteManager();
    SendStage(12);
    objects_.Delete(interfaces.interfaceEvents, "InterfaceEventStore");
    console.Delete();
    SendStage(13);
    objects_.Delete(connection.packetHandlers, "PacketHandlerOwner");
    objects_.Delete(interfaces.inputEventReporter, "InputEventReporter");
    sound.DeleteNames();
    SendStage(14);
    objects_.Delete(world.largeTable, "LargeTableHolder");
    objects_.Delete(connection.packetState, "PacketStateHolder");
    SendStage(15);
    objects_.Delete(connection.loginConnection, "LoginConnection");
    objects_.Delete(connection.stateDefaults, "StateValueDefaults");
    objects_.Delete(connection.sharedPair, "SharedPairHolder");
    SendStage(16);
    interfaces.DeleteImageStores();
    SendStage(17);
    objects_.Delete(data.definitionRegistry, "DefinitionRegistry");
    SendStage(18);
    // Their GL objects go before the renderer's and long before the context.
    render.DeleteFrameObjects();
    interfaces.DeleteCanvas();
    // The world views point at the renderer's passes.
    scene.ReleasePasses();
    render.DeleteRenderer();
    SendStage(19);
    SendStage(20);
    objects_.Delete(data.kx9Client, "Kx9Client");
    SendStage(21);
    // The embedded handler outlives the shut-down: nothing it calls may be left.
    fallbackInput_.Reset();
    SendStage(22);
    sound.DeleteSystem();
    // The registry it checked changes against is gone by now.
    world.ClearVariables();
    SendStage(23);
    SendStage(24);
    SendStage(25);
    data.DeleteArchiveTable();
    SendStage(26);
    interfaces.DeleteLoadingScreen();
}

MyrApp::~MyrApp() {
    // Whatever an interrupted shut-down left is saved and deleted here with
    // the same side effects; what it deleted is an empty member and skipped.
    UninstallStartupCallbacks(*this);
    if (ownsSystemInfo_) SetCurrentSystemInfo(nullptr);
    render.DeleteGraphicsSettings();
    world.ClearVariables();
    data.DeletePlayerGroup();
    // Closed without the goodbye the shut-down sends.
    launcher_.reset();
    scene.ReleaseIconPreload();
    objects_.Delete(data.preloadList, "PreloadList");
    world.ResetWorldState();
    world.DeletePlayerTable();
    world.DeleteNpcTable();
    objects_.Delete(world.worldState, "WorldState");
    world.DeleteCycleTickets();
    objects_.Delete(data.assetManager, "AssetManager");
    connection.DeleteConnector();
    interfaces.DropInput();
    script.Delete();
    console.Delete();
    objects_.Delete(world.gameKindHolder, "TextRecordLists");
    world.DeletePlayerState();
    world.DeleteCameraSystem();
    objects_.Delete(world.pooledEntries, "PooledEntryList");
    objects_.Delete(world.entityList, "EntityList");
    objects_.Delete(interfaces.session, "ClientSession");
    objects_.Delete(world.worldDrawObject, "WorldDrawObject");
    objects_.Delete(connection.loginFlow, "LoginFlow");
    world.DropZoneChanges();
    interfaces.DeleteLoadingScreen();
    interfaces.DeleteManager();
    objects_.Delete(world.transientSlots, "TransientEntitySlots");
    objects_.Delete(interfaces.spriteStore, "SpriteStore");
    world.DropMarkerLists();
    objects_.Delete(interfaces.interfaceEvents, "InterfaceEventStore");
    objects_.Delete(connection.packetHandlers, "PacketHandlerOwner");
    objects_.Delete(interfaces.inputEventReporter, "InputEventReporter");
    sound.DeleteNames();
    objects_.Delete(world.largeTable, "LargeTableHolder");
    objects_.Delete(connection.packetState, "PacketStateHolder");
    objects_.Delete(connection.keyedLists, "KeyedListMap");
    objects_.Delete(connection.loginConnection, "LoginConnection");
    objects_.Delete(connection.stateDefaults, "StateValueDefaults");
    objects_.Delete(connection.sharedPair, "SharedPairHolder");
    sound.DeleteSystem();
    // The stores close once nothing is left that writes to them, and only
    // after the last queued write reached its file.
    data.CloseStores();
    listeners_.clear();
    listeners_.shrink_to_fit();
    interfaces.DeleteImageStores();
    render.DeleteFrameObjects();
    interfaces.DeleteCanvas();
    // The world views point at the renderer's passes.
    scene.ReleasePasses();
    render.DeleteRenderer();
    objects_.Delete(data.definitionRegistry, "DefinitionRegistry");
    // The download and the update client use the archive table, so it goes last.
    data.DeleteUpdateClient();
    data.DeleteArchiveTable();
    render.ReleaseGl();
    DestroyWindow();
    StopJoysticks();
}

}  // namespace kel
