// The application object: client state, start-up, shut-down and the frame.
#include "app/myr_app.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "app/app_sub_interface_host.h"
#include "app/client_session.h"
#include "app/graphics_stand_in.h"
#include "app/preload_list.h"
#include "app/startup_callbacks.h"
#include "app/startup_first_step.h"
#include "app/state_listeners.h"
#include "app/storage_owner.h"
#include "app/update_link.h"
#include "app/web_sign_in.h"
#include "web/credential_store.h"
#include "web/one_time_login.h"
#include "web/web_session.h"
#include "asset/backdrop.h"
#include "asset/asset_manager.h"
#include "asset/image/object_icon_list.h"
#include "asset/image/sprite_cache.h"
#include "asset/image/sprite_store.h"
#include "asset/texture/texture_manager.h"
#include "audio/audio_system.h"
#include "cache/background_download.h"
#include "cache/cache_progress_tracker.h"
#include "cache/disk/disk_cache.h"
#include "cache/kvstore/key_value_store.h"
#include "cache/kvstore/store_folders.h"
#include "cache/kx9_client.h"
#include "console/console.h"
#include "core/memory/main_thread_id.h"
#include "core/threads/thread_pool.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/kx9_definition_source.h"
#include "defs/types/definition_type_factory.h"
#include "defs/types/npc_definition.h"
#include "app/benchmark_link.h"
#include "gfx/gl/benchmark/graphics_benchmark.h"
#include "gfx/gl/buffers/full_screen_quad.h"
#include "gfx/gl/device/gl_api.h"
#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/device/gl_device.h"
#include "gfx/gl/device/graphics_capabilities.h"
#include "gfx/gl/render_startup.h"
#include "gfx/gl/targets/render_target.h"
#include "gfx/shader/state/builtin_program_texts.h"
#include "gfx/pipeline/renderer.h"
#include "ui/canvas/canvas_2d.h"
#include "net/packet_handler_owner.h"
#include "net/sub_interface_packets.h"
#include "cache/kvstore/store_pump.h"
#include "platform/crash_guard.h"
#include "platform/error_pages.h"
#include "core/diag/error_reporter.h"
#include "platform/graphics_settings.h"
#include "platform/input_event_dispatch.h"
#include "core/diag/kel_exception.h"
#include "platform/random_device.h"
#include "platform/settings_group.h"
#include "platform/system_info.h"
#include "platform/user_folder.h"
#include "app/app_script_client.h"
#include "script/engine/instructions/web_address_source.h"
#include "app/app_script_command_host.h"
#include "script/engine/script_manager.h"
#include "gfx/scene/object_sprite_renderer.h"
#include "ui/graphic_component.h"
#include "ui/interface_manager.h"
#include "app/app_component_command_context.h"
#include "script/commands/script_command_families.h"
#include "ui/interface_input_system.h"
#include "ui/text/interface_canvas.h"
#include "ui/text/texture_glyph_sheets.h"
#include "ui/sub_interfaces.h"
#include "ui/loading_screen.h"
#include "web/login_connection.h"
#include "web/login_flow.h"
#include "app/login_wiring.h"
#include "web/server_connector.h"
#include "world/scene/world_state.h"

namespace kel {

MyrApp::MyrApp(FrameClockSource* clock, ThreadRegistry* threads)
    : threadRegistry(threads ? threads : &ThreadRegistry::Instance()),
      frames_(clock ? *clock : FrameClockSource::Steady(), *this) {
    closeRequest_ = [this] { return RequestClose(); };
    frames_.onQueuedError = [](const std::exception& e) {
        if (ErrorReporter* reporter = CurrentErrorReporter()) reporter->ReportStdException(e);
    };
    // The machine's description, which the error reports and the login blocks send.
    if (!CurrentSystemInfo()) {
        auto info = std::make_unique<SystemInfo>();
        info->Fill();
        SetCurrentSystemInfo(info.release());
        ownsSystemInfo_ = true;
    }
}

MyrApp::~MyrApp() {
    // Whatever an interrupted shut-down left is saved and deleted here with
    // the same side effects; what it deleted is an empty member and skipped.
    // The libcurl state is the web layer's, set up once for the process.
    UninstallStartupCallbacks(*this);
    if (ownsSystemInfo_) SetCurrentSystemInfo(nullptr);
    // Writes "Version" and every setting to the group "Config".
    DeleteOwned(graphicsSettings, "GraphicsSettings");
    // Emptied while the registry it points at still exists.
    clientVariables.Clear();
    clientVariables.SetRegistry(nullptr);
    if (PlayerGroup* player = std::exchange(playerGroup, nullptr)) {
        Trace("delete PlayerGroup");
        DeletePlayerGroup(player);
    }
    // Closed without the goodbye the shut-down sends.
    launcher_.reset();
    // Its destructor queues the last save of the list.
    DeleteOwned(preloadList, "PreloadList");
    DeleteOwned(worldState, "WorldState");
    DeleteOwned(assetManager, "AssetManager");
    DeleteOwned(serverConnector, "ServerConnector");
    DropInterfaceInput();
    DeleteOwned(scriptManager, "ScriptManager");
    SetScriptCommandHost(nullptr);
    commandHost_.reset();
    // Cached scripts hold variable definitions of the registry, which goes later.
    if (CurrentWebAddressSource() == scriptClient_.get()) SetWebAddressSource(nullptr);
    scriptClient_.reset();
    DeleteOwned(console, "Console");
    DeleteOwned(gameKindHolder, "TextRecordLists");
    DeleteOwned(pooledEntries, "PooledEntryList");
    DeleteOwned(entityList, "EntityList");
    DeleteOwned(session, "ClientSession");
    DeleteOwned(worldDrawObject, "WorldDrawObject");
    DeleteOwned(loginFlow, "LoginFlow");
    DeleteOwned(regionCache, "RegionCacheWithList");
    DeleteOwned(loadingScreen, "LoadingScreen");
    subInterfaces.reset();
    DeleteOwned(interfaceManager, "InterfaceManager");
    interfaceCanvas.reset();
    glyphSheets.reset();
    DeleteOwned(transientSlots, "TransientEntitySlots");
    DeleteOwned(transientSlotPairs, "TransientEntitySlotPairs");
    DeleteOwned(spriteStore, "SpriteStore");
    DeleteOwned(ownedObjects, "OwnedObjectList");
    DeleteOwned(interfaceEvents, "InterfaceEventStore");
    DeleteOwned(packetHandlers, "PacketHandlerOwner");
    DeleteOwned(inputEventReporter, "InputEventReporter");
    DeleteOwned(audioNames, "AudioNameList");
    DeleteOwned(largeTable, "LargeTableHolder");
    DeleteOwned(packetState, "PacketStateHolder");
    DeleteOwned(keyedLists, "KeyedListMap");
    DeleteOwned(loginConnection, "LoginConnection");
    DeleteOwned(sharedPair, "SharedPairHolder");
    DeleteOwned(audioSystem, "AudioSystem");
    // The stores close once nothing is left that writes to them, and only
    // after the last queued write reached its file.
    if (storageOwner) storageOwner->FlushStores(3000);
    DeleteOwned(storageOwner, "StorageOwner");
    listeners_.clear();
    listeners_.shrink_to_fit();
    scriptLoadingScreen.reset();
    backdrop.reset();
    DeleteOwned(spriteCache, "SpriteCache");
    DeleteOwned(spriteStore, "SpriteStore");
    GraphicComponent::SetServices(nullptr);
    graphicServices.reset();
    // Its pages are GL textures: it goes after the sprite holders and before the renderer.
    if (renderer) renderer->textureManager = nullptr;
    DeleteOwned(textureManager, "TextureManager");
    // Both hold GL objects: they go before the renderer, as in the shut-down.
    std::erase(frameComponents_, static_cast<ClientComponent*>(graphicsBenchmark));
    DeleteOwned(graphicsBenchmark, "GraphicsBenchmark");
    DeleteOwned(fullScreenQuad, "FullScreenQuad");
    canvas2D.reset();
    DeleteOwned(renderer, "Renderer");
    DeleteOwned(definitionRegistry, "DefinitionRegistry");
    // The download and the update client use the archive table, so it goes last.
    DeleteOwned(backgroundDownload, "BackgroundDownload");
    cacheProgress.reset();
    DeleteOwned(kx9Client, "Kx9Client");
    delete archiveTable;
    archiveTable = nullptr;
    if (GlDevice* device = GlDevice::Get()) RenderShutdown(*device, render_);
    device_.reset();
    DestroyWindow();
    for (SDL_Joystick* joystick : joysticks_) SDL_JoystickClose(joystick);
    joysticks_.clear();
    if (joysticksStarted_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void MyrApp::ApplyLaunchConfig() {
    windowInfo_.width = static_cast<float>(launchConfig_.windowWidth) / launchConfig_.scale;
    windowInfo_.height = static_cast<float>(launchConfig_.windowHeight) / launchConfig_.scale;
    windowInfo_.windowFlag = launchConfig_.windowFlag;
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
    clientState_ = newState;
}

void MyrApp::AddStateListener(ClientStateListener* listener) {
    assert(listener);
    listeners_.push_back(listener);
}

void MyrApp::Trace(const std::string& event) {
    if (trace) trace(event);
}

template <typename T>
void MyrApp::DeleteOwned(T*& member, const char* name) {
    if (!member) return;
    T* object = member;
    member = nullptr;
    if constexpr (std::is_base_of_v<ClientStateListener, T>) {
        // A deleted listener must not be called again.
        auto& l = listeners_;
        l.erase(std::remove(l.begin(), l.end(), static_cast<ClientStateListener*>(object)), l.end());
    }
    Trace(std::string("delete ") + name);
    delete object;
}

template <typename T>
void MyrApp::Replace(T*& member, T* fresh, const char* name, bool listener) {
    T* old = member;
    member = fresh;
    Trace(std::string("create ") + name);
    DeleteOwned(old, name);
    if constexpr (std::is_base_of_v<ClientStateListener, T>)
        if (listener) AddStateListener(fresh);
}

bool MyrApp::SendLoadingProgress(float percent) {
    if (percent != lastProgress_) {
        lastProgress_ = percent;
        Trace("progress " + std::to_string(static_cast<int>(percent)));
    }
    // The launcher shows the progress itself; only without it is there a screen.
    if (launcher_)
        launcher_->SendLoadingProgress(percent);
    else if (loadingScreen)
        loadingScreen->SetProgress(percent);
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
    cacheBytes = StoreUsageTotals::CacheFolderBytes();
    // The update client's disk cache files lie in the cache folder too.
    if (kx9Client)
        if (const DiskCache* disk = kx9Client->Disk()) cacheBytes += disk->totalBytes.load();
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

namespace {
struct FirstStepGuard {};

// The page addresses' game word and language number; the live ones without a row.
const char* ShortGameWord(const LaunchParameters& parameters) {
    const GameRow* game = parameters.Game();
    return game && game->shortName ? game->shortName : "";
}
uint32_t LanguageNumber(const LaunchParameters& parameters) {
    const LanguageRow* language = parameters.Language();
    return language ? static_cast<uint32_t>(language->id) : 0;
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
    // An earlier uploader waits a bounded time for its running uploads as it
    // goes, then cancels them, so a stuck upload cannot hold the start.
    reporter_.uploader = nullptr;
    uploader_.reset();
    uploader_ = std::make_unique<ErrorReportUploader>(reportContext_);
    reporter_.uploader = uploader_.get();
    reporter_.sendFatalError = [](uint8_t kind) {
        if (LauncherLink* link = CurrentLauncherLink()) link->Connection().SendFatalError(kind);
    };
    if (parameters.launcherId != 0 &&
        !OpenLauncherLink(*this, parameters.launcherId, launcherWaitMs, launcher_, startupError_,
                          &endedByLauncher_))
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
    if (!GlDevice::Get()) device_ = std::make_unique<GlDevice>();
    // The device layer compiles the built-in programs from the shader
    // subsystem's texts, which it cannot include itself.
    static BuiltinProgramTexts builtinProgramTexts;
    BuiltinPrograms::SetSources(&builtinProgramTexts);
    if (!RenderStartup(*this, *GlDevice::Get(), render_, frames_, secondStep)) {
        if (startupError_.empty()) startupError_ = render_.error;
        return false;
    }
    return true;
}

bool MyrApp::CreateSubsystems() {
    if (quitRequested) {
        startupError_ = "myrclient: start-up stopped, a quit was requested";
        return false;
    }
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The input target offers what its children leave to the embedded handler.
    if (!rootInput_.Fallback()) rootInput_.SetFallback(&fallbackInput_);
    if (parameters.launcherId == 0) Replace(loadingScreen, new LoadingScreen(), "LoadingScreen", false);
    // Each stage reports its progress; a quit seen there ends the start-up.
    auto stage = [this](float percent) {
        if (SendLoadingProgress(percent)) return true;
        startupError_ = "myrclient: start-up stopped, a quit was requested";
        return false;
    };
    InstallStartupCallbacks(*this);
    // Joysticks send events only once opened; the frame step opens them.
    if (!joysticksStarted_ && SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0) {
        joysticksStarted_ = true;
        SDL_JoystickEventState(SDL_ENABLE);
    }
    if (!stage(6)) return false;
    startupError_ = parameters.MissingRequired();
    if (!startupError_.empty()) return false;
    // The stores and the cache files live in a folder named after the game:
    // its display name, then "-" and the game variant (parameter 47).
    std::string gameFolder;
    if (const GameRow* game = parameters.Game()) {
        gameFolder = game->displayName;
        if (!parameters.Text(47).empty()) gameFolder += "-" + parameters.Text(47);
    }
    // The groups keep no pointer to it, so replacing it leaves them working.
    Replace(storageOwner, new KeyValueStorageOwner(gameFolder), "StorageOwner", false);
    if (!stage(7)) return false;
    endpointConfig = EndpointConfig{parameters.Environment(), parameters.secureAddress};
    const UpdateLinkEndpoints endpoints = BuildEndpoints(parameters, &endpointConfig);
    Replace(serverConnector, new ServerConnector(this, endpoints.world, endpoints.lobby, endpoints.update),
            "ServerConnector", true);
    if (!stage(10)) return false;
    RandomDevice::EnsureCreated();
    if (!archiveTable) archiveTable = RegisterArchives(GlDevice::Get());
    {
        MasterIndexKey key;
        InitUserFolders();
        if (!LoadMasterIndexKey(BaseFolder().CStr(), key, startupError_)) return false;
        auto* client = new Kx9Client(*archiveTable, key);
        if (parameters.Game()) client->cacheFolder.AssignCString(gameFolder.c_str());
        std::string error;
        // A client without a worker would never be answered: the start-up ends instead.
        if (!StartUpdateWorker(*client, *threadRegistry, endpoints, parameters, workerStarter, error)) {
            delete client;
            startupError_ = error;
            return false;
        }
        Replace(kx9Client, client, "Kx9Client", false);
    }
    Replace(backgroundDownload, new BackgroundDownload(*kx9Client, *archiveTable), "BackgroundDownload",
            false);
    cacheProgress = std::make_unique<CacheProgressTracker>(kx9Client, *archiveTable);
    // Both own GL objects, so they come only with a device and a main context.
    if (GlDevice::Get() && MainContext()) {
        Replace(fullScreenQuad, new FullScreenQuad(), "FullScreenQuad", false);
        if (!benchmarkLink_) benchmarkLink_ = std::make_unique<BenchmarkLink>(*this);
        std::erase(frameComponents_, static_cast<ClientComponent*>(graphicsBenchmark));
        Replace(graphicsBenchmark, new GraphicsBenchmark(benchmarkLink_.get()), "GraphicsBenchmark", false);
        frameComponents_.push_back(graphicsBenchmark);
    }
    if (!stage(11)) return false;
    {
        // Every type is loaded (2, with 1 for 27, 28 and 34 and 3 for 83),
        // with the extended load of the scripts and interfaces.
        DeleteOwned(definitionRegistry, "DefinitionRegistry");
        definitionSource_ = std::make_unique<Kx9DefinitionSource>(*kx9Client, *archiveTable);
        if (!typeListFactory_) typeListFactory_ = std::make_unique<DefinitionTypeFactory>();
        // NPCs that leave their opcode-158 flag open take it from whether
        // this is the game the client is built for.
        NpcDefinition::SetHomeGameRecord(&GameTable[0]);
        definitionLanguage_ = parameters.Language() ? static_cast<uint32_t>(parameters.Language()->id) : 0;
        Replace(definitionRegistry,
                new DefinitionRegistry(definitionSource_.get(), typeListFactory_.get(), &definitionLanguage_,
                                       parameters.Game(), 1, DefaultBackendKinds(), true),
                "DefinitionRegistry", false);
        definitionRegistry->AttachToGlDevice();
        if (commandHost_) commandHost_->BindSource(definitionSource_.get(), &definitionLanguage_);
    }
    clientVariables.SetRegistry(definitionRegistry);
    Replace(assetManager, new AssetManager(kx9Client, definitionRegistry), "AssetManager", false);
    if (!stage(12)) return false;
    Replace(renderer, new Renderer(), "Renderer", false);
    if (!renderer->Init()) {
        startupError_ = "myrclient: cannot start, the renderer failed to initialise";
        return false;
    }
    if (kx9Client && archiveTable) renderer->AttachTextureSource(*kx9Client, *archiveTable);
    // Frames wait for the display's refresh where the driver lets us ask;
    // the context starts without.
    if (GlContext* context = MainContext()) context->SetSwapInterval(1);
    if (GlContext* context = MainContext()) {
        canvas2D = std::make_unique<Canvas2D>(*renderer);
        KeepCanvasSize(*context);
        // Without its programs the canvas still takes every call and draws nothing.
        canvas2D->CreateGpuResources(*context);
    }
    if (!stage(15)) return false;
    {
        // Pages are capped at the device's largest texture, and at 2048 on
        // the lowest memory tier.
        const GlDevice* device = GlDevice::Get();
        int32_t pageCap = device ? device->maxTextureSize : 0;
        if (device && device->systemMemoryTier <= 0) pageCap = pageCap > 0 ? std::min(pageCap, 2048) : 2048;
        Replace(textureManager, new TextureManager(definitionSource_.get(), pageCap, renderer), "TextureManager",
                false);
        if (renderer) renderer->textureManager = textureManager;
        // The store's frame textures are GL resources: no device, no store.
        if (device) Replace(spriteStore, new SpriteStore(textureManager, definitionSource_.get()), "SpriteStore", false);
    }
    Replace(spriteCache, new SpriteCache(textureManager, definitionSource_.get()), "SpriteCache", false);
    scriptLoadingScreen = std::make_unique<LoadingScreen>();
    scriptLoadingScreen->AttachImageSources(textureManager, spriteCache);
    backdrop = std::make_unique<Backdrop>();
    {
        // Web pictures take the game server's address as it stands when one
        // is first asked for; plain http is for local environments only.
        if (!objectSprites) objectSprites = std::make_unique<ObjectSpriteRenderer>();
        if (!objectIcons) objectIcons = std::make_unique<ObjectIconList>();
        graphicServices = std::make_unique<GraphicServices>();
        graphicServices->textures = textureManager;
        graphicServices->iconRenderer = objectSprites.get();
        graphicServices->iconList = objectIcons.get();
        graphicServices->webImageSource = [this] {
            WebImageSource source;
            if (serverConnector && serverConnector->worldEndpoint)
                source.baseUrl = serverConnector->worldEndpoint->BaseUrl().CStr();
            const int32_t* environment = parameters.Environment();
            source.localEnvironment = environment != nullptr && *environment != 0;
            return source;
        };
        GraphicComponent::SetServices(graphicServices.get());
    }
    if (!stage(16)) return false;
    Replace(worldState, new WorldState(), "WorldState", false);
    if (!stage(17)) return false;
    {
        if (!graphicsTarget_) graphicsTarget_ = std::make_unique<StandInGraphicsRenderer>();
        if (!graphicsFeatures_) graphicsFeatures_ = std::make_unique<StandInFeatureSet>();
        const GlDevice* device = GlDevice::Get();
        GraphicsCapabilities caps =
            device ? GraphicsCapabilitiesOf(*device) : GraphicsCapabilities{};
        // 's' held while the settings load asks for their defaults.
        auto keyHeld = [](int32_t key) {
            int count = 0;
            const Uint8* keys = SDL_GetKeyboardState(&count);
            SDL_Scancode code = SDL_GetScancodeFromKey(key);
            return keys != nullptr && code > SDL_SCANCODE_UNKNOWN && code < count && keys[code] != 0;
        };
        Replace(graphicsSettings,
                new GraphicsSettings(caps, *graphicsTarget_, *graphicsFeatures_, settingsResetRequested,
                                     storageOwner, keyHeld),
                "GraphicsSettings", false);
        BindSettingsListeners(*this);
    }
    if (!stage(18)) return false;
    // The listener table's order is behaviour: the client calls the listeners
    // last registered first. Rows of subsystems not built yet are left out.
    Replace(inputEventReporter, new InputEventReporter(*this), "InputEventReporter", true);
    Replace(session, new ClientSession(*this), "ClientSession", true);
    Replace(worldDrawObject, new WorldDrawObject(*this), "WorldDrawObject", true);
    Replace(packetState, new PacketStateHolder(*this), "PacketStateHolder", true);
    Replace(largeTable, new LargeTableHolder(*this), "LargeTableHolder", true);
    Replace(interfaceManager, new InterfaceManager(), "InterfaceManager", true);
    WireInterfaceManager();
    if (!scriptClient_) scriptClient_ = std::make_unique<AppScriptClient>(*this);
    scriptClient_->webAddress = WebAddressContext{parameters.Environment(), ShortGameWord(parameters),
                                                  LanguageNumber(parameters),
                                                  static_cast<uint32_t>(parameters.Integer(24)),
                                                  parameters.Text(35).c_str()};
    scriptClient_->secureWeb = parameters.secureAddress;
    SetWebAddressSource(scriptClient_.get());
    if (!commandHost_) commandHost_ = std::make_unique<AppScriptCommandHost>(*this);
    commandHost_->BindSource(definitionSource_.get(), &definitionLanguage_);
    SetScriptCommandHost(commandHost_.get());
    DropInterfaceInput();
    Replace(scriptManager, new ScriptManager(*scriptClient_, ScriptCommandFamilies()), "ScriptManager", true);
    interfaceInput_ = std::make_unique<InterfaceInputSystem>(commandHost_->Packets());
    interfaceInput_->SetScriptManager(scriptManager);
    interfaceInput_->input.SetClientState([this] { return GetState(); });
    interfaceInput_->AttachManager(*interfaceManager);
    scriptManager->SetHookSource(interfaceInput_.get());
    rootInput_.AddChild("interface", &interfaceInput_->collector.Handler());
    componentCommands_ = std::make_unique<AppComponentCommandContext>(*this);
    SetComponentCommandContext(componentCommands_.get());
    Replace(packetHandlers, new PacketHandlerOwner(*this), "PacketHandlerOwner", true);
    // Target mode is not part of the running client yet: nothing to leave.
    InstallSubInterfacePackets(packetHandlers->Handlers(),
                               {[this] { return subInterfaces.get(); },
                                [this] {
                                    ++scriptClient_->changeLog.updateCounter;
                                    scriptClient_->changeLog.confirmFlag = 1;
                                },
                                nullptr});
    Replace(keyedLists, new KeyedListMap(*this), "KeyedListMap", true);
    Replace(loginConnection, new LoginConnection(*this), "LoginConnection", true);
    Replace(sharedPair, new SharedPairHolder(*this), "SharedPairHolder", true);
    StartWebSignIn(*this);
    Replace(loginFlow, new LoginFlow(*this), "LoginFlow", true);
    // A lobby link that is still being set up is not lost.
    packetHandlers->loginStepInProgress = [this] { return loginFlow && loginFlow->Busy(); };
    // Packets apply only after the script work queued before them.
    packetHandlers->scriptEventsPending = [this] { return scriptManager && scriptManager->HoldsWork(); };
    // The ping report's clock and frame rate.
    packetHandlers->clockMs = [] { return static_cast<int64_t>(SDL_GetTicks64()); };
    packetHandlers->framesPerSecond = [this] { return static_cast<int32_t>(frames_.stats.framesPerSecond + 0.5f); };
    if (!WireLoginFlow(*this, startupError_)) return false;
    Replace(interfaceEvents, new InterfaceEventStore(*this), "InterfaceEventStore", true);
    Replace(regionCache, new RegionCacheWithList(*this), "RegionCacheWithList", true);
    Replace(gameKindHolder, new TextRecordLists(*this), "TextRecordLists", true);
    SetGameKindFromRow(*parameters.game);
    Replace(pooledEntries, new PooledEntryList(*this), "PooledEntryList", true);
    Replace(entityList, new EntityList(*this), "EntityList", true);
    Replace(transientSlotPairs, new TransientEntitySlotPairs(*this), "TransientEntitySlotPairs", true);
    Replace(ownedObjects, new OwnedObjectList(*this), "OwnedObjectList", true);
    Replace(transientSlots, new TransientEntitySlots(*this), "TransientEntitySlots", true);
    // The saved list is the graphic services' object-icon list.
    if (!objectIcons) objectIcons = std::make_unique<ObjectIconList>();
    Replace(preloadList, new SpritePreloadList(this, *storageOwner, *objectIcons), "PreloadList", true);
    if (!audioSystem) Replace(audioSystem, new AudioSystem(), "AudioSystem", false);
    Replace(audioNames, new AudioNameList(*this), "AudioNameList", true);
    if (!stage(21)) return false;
    Replace(console, new Console(), "Console", true);
    if (!stage(24)) return false;
    {
        PlayerGroup* fresh = new PlayerGroup();
        try {
            fresh->group.OpenWithCallback(*storageOwner, "player",
                                          [fresh](SettingsGroup&) { LoadDeviceUid(*fresh); });
        } catch (...) {
            delete fresh;
            throw;
        }
        PlayerGroup* old = std::exchange(playerGroup, fresh);
        Trace("create PlayerGroup");
        if (old) {
            Trace("delete PlayerGroup");
            DeletePlayerGroup(old);
        }
    }
    return stage(25);
}

struct ShutdownGuard {};

void MyrApp::Shutdown() {
    // What a step throws, or a fault in it, is reported and ends the steps.
    RunGuarded<ShutdownGuard>([&] {
        // The state change below must not show a window nobody asked to see.
        shuttingDown_ = true;
        Trace("stage reset login");
        if (loginFlow) loginFlow->Reset(false);
        // Its destructor queues the list's last save; the stores flush it in stage 2.
        DeleteOwned(preloadList, "PreloadList");
        SendStage(0);
        // The workers go before any object they work for.
        Trace("stage stop named workers");
        threadRegistry->StopAllWorkers();
        // What the workers posted last is for objects about to go: dropped unrun.
        threadRegistry->ForgetCallbacksAndQueue();
        frames_.Queue().DropAll();
        DeleteOwned(backgroundDownload, "BackgroundDownload");
        cacheProgress.reset();
        // Its files close now; the update client itself goes in stage 20.
        if (kx9Client)
            if (DiskCache* disk = kx9Client->Disk()) {
                Trace("stop DiskCache");
                disk->Stop();
            }
        Trace("stage destroy subsystems");
        DeleteSubsystems();
        // The GL side goes once nothing that draws is left, and before the
        // pool workers, whose queued tasks its release waits for.
        Trace("stage release render");
        SendStage(27);
        if (GlDevice* device = GlDevice::Get()) RenderShutdown(*device, render_);
        device_.reset();
        SendStage(28);
        // Waits, bounded, for an upload still on its way.
        reporter_.uploader = nullptr;
        if (uploader_) {
            Trace("delete ErrorReportUploader");
            uploader_.reset();
        }
        DeleteOwned(serverConnector, "ServerConnector");
        SendStage(29);
    });
    if (launcher_) launcher_->Close();  // the goodbye
    Trace("stage stop thread pool");
    threadRegistry->StopAllWorkers();  // again, in case a stage failed first
    ThreadPool::DestroyInstance();
}

void MyrApp::SendStage(int stage) {
    Trace("at stage " + std::to_string(stage));
    // The launcher sees how far a shut-down got when the client hangs on its way out.
    if (launcher_) launcher_->SendStage(stage);
}

void MyrApp::DeleteSubsystems() {
    // Stages 1 to 26: users before what they use, the entity holders before
    // the scripts and the world, the update client and the audio system
    // late. Every member is emptied before its object goes.
    auto stage = [this](int n) { SendStage(n); };
    stage(1);
    stage(2);
    if (PlayerGroup* player = std::exchange(playerGroup, nullptr)) {
        Trace("delete PlayerGroup");
        DeletePlayerGroup(player);
    }
    // Its destructor writes every setting to the group "Config".
    DeleteOwned(graphicsSettings, "GraphicsSettings");
    // Every queued write reaches its file before the stores close, so a
    // setting changed just before quitting is there on the next start.
    if (storageOwner) storageOwner->FlushStores(3000);
    DeleteOwned(storageOwner, "StorageOwner");
    stage(3);
    DeleteOwned(assetManager, "AssetManager");
    DeleteOwned(entityList, "EntityList");
    stage(4);
    DeleteOwned(pooledEntries, "PooledEntryList");
    stage(5);
    DeleteOwned(regionCache, "RegionCacheWithList");
    stage(6);
    DeleteOwned(transientSlots, "TransientEntitySlots");
    DeleteOwned(transientSlotPairs, "TransientEntitySlotPairs");
    DeleteOwned(ownedObjects, "OwnedObjectList");
    stage(7);
    DropInterfaceInput();
    DeleteOwned(scriptManager, "ScriptManager");
    SetScriptCommandHost(nullptr);
    commandHost_.reset();
    // Cached scripts hold variable definitions of the registry, which goes later.
    if (CurrentWebAddressSource() == scriptClient_.get()) SetWebAddressSource(nullptr);
    scriptClient_.reset();
    DeleteOwned(worldState, "WorldState");
    stage(8);
    DeleteOwned(keyedLists, "KeyedListMap");
    DeleteOwned(gameKindHolder, "TextRecordLists");
    stage(9);
    stage(10);
    DeleteOwned(session, "ClientSession");
    DeleteOwned(worldDrawObject, "WorldDrawObject");
    DeleteOwned(loginFlow, "LoginFlow");
    StopWebSignIn(*this);
    stage(11);
    subInterfaces.reset();
    DeleteOwned(interfaceManager, "InterfaceManager");
    interfaceCanvas.reset();
    glyphSheets.reset();
    stage(12);
    DeleteOwned(interfaceEvents, "InterfaceEventStore");
    DeleteOwned(console, "Console");
    stage(13);
    DeleteOwned(packetHandlers, "PacketHandlerOwner");
    DeleteOwned(inputEventReporter, "InputEventReporter");
    DeleteOwned(audioNames, "AudioNameList");
    stage(14);
    DeleteOwned(largeTable, "LargeTableHolder");
    DeleteOwned(packetState, "PacketStateHolder");
    stage(15);
    DeleteOwned(loginConnection, "LoginConnection");
    DeleteOwned(sharedPair, "SharedPairHolder");
    stage(16);
    scriptLoadingScreen.reset();
    backdrop.reset();
    DeleteOwned(spriteCache, "SpriteCache");
    DeleteOwned(spriteStore, "SpriteStore");
    GraphicComponent::SetServices(nullptr);
    graphicServices.reset();
    if (renderer) renderer->textureManager = nullptr;
    DeleteOwned(textureManager, "TextureManager");
    stage(17);
    DeleteOwned(definitionRegistry, "DefinitionRegistry");
    stage(18);
    // Their GL objects go before the renderer's and long before the context.
    std::erase(frameComponents_, static_cast<ClientComponent*>(graphicsBenchmark));
    DeleteOwned(graphicsBenchmark, "GraphicsBenchmark");
    DeleteOwned(fullScreenQuad, "FullScreenQuad");
    canvas2D.reset();
    DeleteOwned(renderer, "Renderer");
    stage(19);
    stage(20);
    DeleteOwned(kx9Client, "Kx9Client");
    stage(21);
    // The embedded handler outlives the shut-down: nothing it calls may be left.
    fallbackInput_.Reset();
    stage(22);
    DeleteOwned(audioSystem, "AudioSystem");
    // The registry it checked changes against is gone by now.
    clientVariables.Clear();
    clientVariables.SetRegistry(nullptr);
    stage(23);
    stage(24);
    stage(25);
    // The update client and the download that used it are gone by now.
    delete archiveTable;
    archiveTable = nullptr;
    stage(26);
    DeleteOwned(loadingScreen, "LoadingScreen");
}

void MyrApp::DeleteLoadingScreen() {
    DeleteOwned(loadingScreen, "LoadingScreen");
}

struct FrameStepGuard {};

void MyrApp::LoadInterfaceGroups() {
    if (!interfaceManager || !definitionRegistry) return;
    interfaceManager->languageIndex = static_cast<int32_t>(definitionLanguage_);
    interfaceManager->AttachGroupFiles(&definitionRegistry->interfaceGroupTable);
    interfaceManager->DecodeAllGroups();
    if (!subInterfaceHost) subInterfaceHost = std::make_unique<AppSubInterfaceHost>(*this);
    subInterfaces = std::make_unique<SubInterfaces>();
    subInterfaces->Attach(interfaceManager->cache.get(), subInterfaceHost.get());
    interfaceManager->services.subInterfaces = subInterfaces.get();
    if (interfaceInput_) interfaceInput_->SetCache(interfaceManager->cache.get());
    if (!canvas2D || !textureManager) return;
    glyphSheets = std::make_unique<TextureGlyphSheets>(*textureManager);
    interfaceCanvas = std::make_unique<InterfaceCanvas>(*canvas2D);
    interfaceCanvas->context = MainContext();
    for (const auto& font : definitionRegistry->fonts.Entries())
        if (font.value) interfaceCanvas->AddFont(font.id, std::make_unique<Font>(*glyphSheets, *font.value));
    interfaceManager->services.componentCanvas = interfaceCanvas.get();
}

void MyrApp::WireInterfaceManager() {
    InterfaceServices& services = interfaceManager->services;
    services.renderer = renderer;
    services.canvas = canvas2D.get();
    services.registry = definitionRegistry;
    services.window = mainWindow_.Get();
    services.sprites = spriteCache;
    services.pointer = [this](float& x, float& y) {
        if (!session) return;
        x = session->Input().canvasX;
        y = session->Input().canvasY;
    };
    services.mouseButtons = [this] {
        if (!session) return 0;
        const SessionInputState& input = session->Input();
        return int32_t{input.buttonHeld[0]} | int32_t{input.buttonHeld[1]} << 1 | int32_t{input.buttonHeld[2]} << 2;
    };
    services.endStartupPhase = [this] { LeaveTickOnlyMode(); };
    services.consoleOpen = [this] { return console && console->open; };
    services.queueHookEvent = [this](int32_t kind, uint64_t reference, const ComponentRef& component) {
        if (interfaceInput_) interfaceInput_->QueueHook(kind, reference, component);
    };
    services.runLoadHooks = [this](int32_t interfaceId) {
        if (scriptManager) scriptManager->RunQueuedComponentHook(interfaceId);
    };
    // The interface configuration's record is not decoded yet: the default
    // game data's login screen is interface 10.
    interfaceManager->loginRootId = 10;
}


void MyrApp::DropInterfaceInput() {
    if (ComponentCommands() == componentCommands_.get()) SetComponentCommandContext(nullptr);
    componentCommands_.reset();
    if (!interfaceInput_) return;
    if (interfaceManager) interfaceInput_->DetachManager(*interfaceManager);
    rootInput_.RemoveChild("interface");
    if (scriptManager) scriptManager->SetHookSource(nullptr);
    interfaceInput_.reset();
}

void MyrApp::TickInterfaces(bool lastTickOfFrame) {
    if (interfaceInput_) {
        // Logged changes first, so the walk sees the components as the server left them.
        if (scriptClient_) scriptClient_->changeLog.Tick(interfaceInput_->replay);
        interfaceInput_->BeginTick();
        // The op keys read the held keys as the session saw them this tick.
        HeldKeyState& keys = interfaceInput_->input.heldKeys;
        keys = {};
        if (session) {
            const SessionInputState& held = session->Input();
            keys = {held.held, SessionInputState::kKeySlots, held.keysHeld, held.modifiers, false};
        }
        keys.consoleOpen = console && console->open;
        // Hook positions are relative to the pointer the walk tests.
        if (interfaceManager && interfaceManager->services.pointer) {
            float x = -1.0f, y = -1.0f;
            interfaceManager->services.pointer(x, y);
            interfaceInput_->input.Snapshot().pointerX = static_cast<int32_t>(x);
            interfaceInput_->input.Snapshot().pointerY = static_cast<int32_t>(y);
        }
    }
    if (interfaceManager) interfaceManager->Update(lastTickOfFrame);
    if (interfaceInput_) interfaceInput_->EndTick();
}

void MyrApp::InterfaceCanvasSize(int32_t& width, int32_t& height) const {
    if (canvas2D && canvas2D->viewport.windowWidth > 0) {
        width = canvas2D->viewport.windowWidth;
        height = canvas2D->viewport.windowHeight;
        return;
    }
    width = static_cast<int32_t>(launchConfig_.windowWidth);
    height = static_cast<int32_t>(launchConfig_.windowHeight);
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
        ErrorReporter* reporter = CurrentErrorReporter();
        // The loop must go on whatever a frame throws.
        if (reporter)
            reporter->ReportStdException(std::runtime_error("frame threw a non-standard exception"));
    }
}

void MyrApp::TickClient(uint32_t tick, uint32_t frame, bool lastTickOfFrame) {
    if (session) session->ClientMainTick(tick, frame, lastTickOfFrame);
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
    const ServerEndpoint* update = serverConnector ? serverConnector->updateServerEndpoint.Get() : nullptr;
    std::fprintf(stderr, "%s\n", ErrorEndLine(page, update).c_str());
    exitCode = 1;
    // The web page base is launcher parameter 28; the built-in one when empty.
    OpenErrorPageInBrowser(parameters.Text(28).c_str(), page);
    running = false;
}

bool MyrApp::WindowHasFocus() {
    SDL_Window* focus = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardFocus() : nullptr;
    return focus != nullptr;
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
    GlContext* context = render_.mainContext.Get();
    if (window == nullptr || window->sdlWindow == nullptr || context == nullptr) return;
    int w = 1, h = 1;
    SDL_GetWindowSize(window->sdlWindow, &w, &h);
    const float width = static_cast<float>(w) / launchConfig_.scale;
    const float height = static_cast<float>(h) / launchConfig_.scale;
    if (!(width > 0.0f) || !(height > 0.0f)) return;
    const auto drawableWidth = static_cast<int32_t>(std::lround(width));
    const auto drawableHeight = static_cast<int32_t>(std::lround(height));
    if (drawableWidth == context->width && drawableHeight == context->height) return;
    drawableWidth_ = drawableWidth;
    drawableHeight_ = drawableHeight;
    context->UpdateBackBufferSize(false);
    KeepCanvasSize(*context);
}

void MyrApp::KeepCanvasSize(const GlContext& context) {
    if (!canvas2D) return;
    // The canvas follows the drawable size; there is no interface scale yet.
    canvas2D->viewport.windowWidth = context.width;
    canvas2D->viewport.windowHeight = context.height;
    canvas2D->UpdateSize(false);
}

void MyrApp::RunPerFrameObjects() {
    GlDevice* device = GlDevice::Get();
    if (device && device->mainContext && device->mainContext->restoreState == 0) device->RunPerFrameResources();
    // Index walk: a component may end its own run and leave the list.
    for (size_t i = 0; i < frameComponents_.size(); ++i) frameComponents_[i]->Finish();
}

void MyrApp::ResetFrameStatistics() {
    frames_.stats = FrameStats();
}

void MyrApp::ApplyBenchmarkScores(const BenchmarkScores& scores) {
    if (graphicsSettings && graphicsTarget_ && graphicsFeatures_)
        graphicsSettings->RunAutoSetup(scores, *graphicsTarget_, *graphicsFeatures_);
}

bool MyrApp::CanDraw() {
    return render_.mainContext && render_.mainContext->restoreState == 0;
}

void MyrApp::Present() {
    GlContext* context = render_.mainContext.Get();
    // Only the holder's window, when the context was made on it, is swapped.
    MainWindow* shown = windowHolder_ ? windowHolder_->window.Get() : nullptr;
    if (!context || !shown || context->sdlWindow == nullptr || shown->sdlWindow != context->sdlWindow) return;
    SDL_GL_SwapWindow(context->sdlWindow);
    const GlDevice* device = GlDevice::Get();
    if (device && device->hasInvalidateFramebuffer) {
        GlStateCache& cache = *context->stateCache;
        if (cache.currentFramebuffer != context->defaultFramebuffer || cache.currentRenderTarget != nullptr) {
            Gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
            cache.currentFramebuffer = 0;
            cache.currentRenderTarget = nullptr;
        }
        const GLenum attachments[3] = {GL_BACK_LEFT, GL_DEPTH, GL_STENCIL};
        Gl().InvalidateFramebuffer(GL_FRAMEBUFFER, 3, attachments);
    }
}

namespace {

// Not built yet: the configuration definition that names the sprites of the
// sprite store's 13 slots. Until it exists every slot names no sprite.
std::array<int32_t, SpriteStore::kSlotCount> ConfiguredSpriteSlots() {
    std::array<int32_t, SpriteStore::kSlotCount> ids;
    ids.fill(-1);
    return ids;
}

}  // namespace

void MyrApp::DrawFrame(float seconds) {
    GlContext& context = *render_.mainContext;
    context.frameTimeSeconds = FrameClock::Instance().elapsed;
    context.CountFrameStatistics();
    context.ResetState(false);
    if (const RenderStatePresets* presets = RenderStatePresets::Get()) {
        context.ApplyDepthStencilState(presets->depthStencil[0]);
        context.ApplyRasterState(presets->raster[0]);
        context.ApplyBlendState(presets->blend[0]);
    }
    context.frameEndResetActive = true;
    // The world draws over a cleared window; until it exists that is all.
    Gl().ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    Gl().Clear(GL_COLOR_BUFFER_BIT);
    // The world update's asset pass: polls, dispatches and finishes streamed
    // resources once a frame.
    if (assetManager) assetManager->Update();
    // Then the texture manager's pending images, and the enabling of the
    // sprite store.
    if (textureManager) textureManager->RunPendingStep();
    if (spriteStore && !spriteStore->Enabled()) spriteStore->Enable(ConfiguredSpriteSlots());
    // Then the material atlas uploads and the texture caches' ageing.
    if (renderer) renderer->UpdateTextures();
    // A benchmark run draws its scene in place of the world.
    if (graphicsBenchmark && graphicsBenchmark->IsRunning())
        graphicsBenchmark->DrawFrame(static_cast<float>(FrameClock::Instance().frameDelta));
    else if (renderer && renderer->drawWorld && sceneDrawing)
        renderer->DrawFrame(seconds);
    // The interface frame draws after the world; whatever it batched is drawn now.
    if (canvas2D) {
        KeepCanvasSize(context);
        if (glyphSheets) glyphSheets->Update();
        if (interfaceManager) interfaceManager->DrawFrame();
        const int32_t noInsets[4] = {0, 0, 0, 0};
        if (loadingScreen) loadingScreen->DrawMessageBox(*canvas2D, noInsets);
        if (scriptLoadingScreen) scriptLoadingScreen->DrawMessageBox(*canvas2D, noInsets);
        canvas2D->Flush();
    }
    // Targets drawn into this frame need not keep their contents.
    RenderTarget::InvalidateBoundTargets();
    context.frameEndResetActive = false;
}

}  // namespace kel
