// The application object: it owns every subsystem object, carries the client
// state and its listeners, and drives the frame and the client tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_report_context.h"
#include "platform/client.h"
#include "platform/client_state_listener.h"
#include "defs/types/client_variable_store.h"
#include "app/launch_parameters.h"
#include "app/login_record.h"
#include "app/root_input_handler.h"
#include "app/update_link.h"
#include "core/threads/thread_registry.h"
#include "gfx/gl/frame_step.h"
#include "gfx/gl/render_startup.h"
#include "platform/diagnostic_sink.h"
#include "platform/launcher/launcher_connection.h"
#include "platform/main_window.h"
#include "world/actors/actor_list.h"
#include "world/actors/player_ref.h"

namespace kel {

class AppScriptClient;
class ArchiveTable;
class AssetManager;
class AudioNameList;
class AudioSystem;
class EntityList;
class BackgroundDownload;
class ClientSession;
class Console;
class DefinitionRegistry;
class BenchmarkLink;
class Canvas2D;
struct BenchmarkScores;
class ClientComponent;
class FullScreenQuad;
class GlContext;
class GraphicsBenchmark;
class GlDevice;
class DefinitionSource;
class TypeListFactory;
class GraphicsSettings;
class InputEventReporter;
class InterfaceEventStore;
class InterfaceManager;
class InterfaceInputSystem;
class AppComponentCommandContext;
class InterfaceCanvas;
class SubInterfaces;
class AppSubInterfaceHost;
class KeyedListMap;
class Kx9Client;
class KeyValueStorageOwner;
class LargeTableHolder;
class LoadingScreen;
class Backdrop;
class CacheProgressTracker;
class LoginConnection;
class LoginFlow;
class CredentialStore;
class OneTimeLogin;
class WebSession;
class OwnedObjectList;
class PacketHandlerOwner;
class AppScriptCommandHost;
class PacketStateHolder;
class PooledEntryList;
struct PlayerGroup;
class RegionCacheWithList;
class Renderer;
class ScriptManager;
class ServerConnector;
class SharedPairHolder;
class SpriteCache;
class SpritePreloadList;
class SpriteStore;
class TextureManager;
class TextureGlyphSheets;

struct GraphicServices;
class ObjectIconList;
class ObjectSpriteRenderer;
class StartupCallbacks;
class StandInFeatureSet;
class StandInGraphicsRenderer;
class TextRecordLists;
class ThreadRegistry;
class TransientEntitySlotPairs;
class TransientEntitySlots;
class WorldDrawObject;
class WorldState;

// The launch configuration the program entry builds.
struct LaunchConfig {
    uint32_t windowWidth = 1280;
    uint32_t windowHeight = 720;
    uint8_t windowFlag = 1;
    float scale = 1.0f;
    uint64_t reserved = 0;
    std::vector<std::string> args;  // argv[0] first
};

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
    FrameStepper& Frames() { return frames_; }
    void LeaveTickOnlyMode();

    // Window role. Where the main loop sends every input event:
    InputHandlerSet* GetInputTarget() override { return &rootInput_; }
    // The handler the input target offers every event to last; the client
    // session's input callables live in its sets.
    InputHandler& FallbackInput() { return fallbackInput_; }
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
    GlContext* MainContext() const { return render_.mainContext.Get(); }
    // Frames drawn since the start.
    uint32_t FrameCount() const { return frames_.frameCount; }
    // The frame statistics start again (a benchmark run begins).
    void ResetFrameStatistics();
    // The graphics settings choose their levels from a finished benchmark run.
    void ApplyBenchmarkScores(const BenchmarkScores& scores);
    MainWindow* Window() const { return mainWindow_.Get(); }
    const LaunchConfig& Launch() const { return launchConfig_; }

    void OpenErrorPage(const char* page);
    // Drops the world's objects and has the camera rebuild the scene; true
    // when the scene was rebuilt.
    bool ReloadWorld();
    // Resets the world's entity holders as a change into the current state
    // would. Server packets that rebuild the world call it too.
    void ResetWorldObjects();
    // The local player's slot when it holds a player, else the empty slot.
    const PlayerSlot& GetLocalPlayerSlot() const;
    // The script engine's view of the client; null before the start-up made it.
    AppScriptClient* Scripts() const { return scriptClient_.get(); }
    // The interface's input, hook queues and change replay; null before the
    // start-up made it.
    InterfaceInputSystem* InterfaceInput() const { return interfaceInput_.get(); }
    // The interface step of the client tick: logged changes applied, the
    // tick's input taken, the manager's update and walk, then the hook events.
    void TickInterfaces(bool lastTickOfFrame);
    // The size the root interface is laid out against: the canvas's window
    // size, or the launch size before a canvas exists.
    void InterfaceCanvasSize(int32_t& width, int32_t& height) const;
    bool HasLoadingScreen() const { return loadingScreen != nullptr; }
    // The cache's groups as the definitions read them; null before the update client.
    DefinitionSource* CacheSource() const { return definitionSource_.get(); }
    // Once the definitions are ready: the interface groups of archive 3
    // decode, a damaged one logged and left out.
    void LoadInterfaceGroups();
    // Gives the interface manager the renderer, canvas, registry and input.
    void WireInterfaceManager();
    void DeleteLoadingScreen();

    bool openWindow = true;  // false: the start-up makes no window
    bool running = false;
    bool quitRequested = false;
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

    // Owned subsystem objects; each is created, replaced and deleted through
    // the one deleter below.
    LoadingScreen* loadingScreen = nullptr;  // only without the launcher
    // Opens and flushes the stores of the settings groups and the preload list.
    KeyValueStorageOwner* storageOwner = nullptr;
    ServerConnector* serverConnector = nullptr;
    Kx9Client* kx9Client = nullptr;
    ArchiveTable* archiveTable = nullptr;  // outlives the update client; freed by the destructor
    BackgroundDownload* backgroundDownload = nullptr;
    // How far the cache check and download have come, for the loading
    // scripts; made with the update client, ticked after it, gone with the download.
    std::unique_ptr<CacheProgressTracker> cacheProgress;
    DefinitionRegistry* definitionRegistry = nullptr;
    AssetManager* assetManager = nullptr;
    Renderer* renderer = nullptr;
    // The 2D canvas the interface draws on: made with the renderer once a
    // main context exists, kept at the window's size; it goes before the
    // renderer whose clip rectangle it reads.
    std::unique_ptr<Canvas2D> canvas2D;
    SpriteCache* spriteCache = nullptr;
    // Packs interface images into page textures; made after the renderer.
    TextureManager* textureManager = nullptr;
    // The loading screen the loading scripts configure: unlike the built-in
    // one it lasts, and draws its message box once its images are held. It
    // and the backdrop hold texture entries and go before the texture manager.
    std::unique_ptr<LoadingScreen> scriptLoadingScreen;
    std::unique_ptr<Backdrop> backdrop;
    // What graphic components draw from (textures, web pictures, object
    // icons and their list); cleared before the texture manager goes.
    std::unique_ptr<GraphicServices> graphicServices;
    std::unique_ptr<ObjectSpriteRenderer> objectSprites;
    std::unique_ptr<ObjectIconList> objectIcons;
    WorldState* worldState = nullptr;
    GraphicsSettings* graphicsSettings = nullptr;
    // Made once the GL device and the main context exist.
    FullScreenQuad* fullScreenQuad = nullptr;
    GraphicsBenchmark* graphicsBenchmark = nullptr;
    // The client's second drawing switch, beside the renderer's own.
    bool sceneDrawing = true;
    // The client-state listeners, in registration order after the connector.
    InputEventReporter* inputEventReporter = nullptr;
    ClientSession* session = nullptr;
    WorldDrawObject* worldDrawObject = nullptr;
    PacketStateHolder* packetState = nullptr;
    LargeTableHolder* largeTable = nullptr;
    InterfaceManager* interfaceManager = nullptr;
    // What the interface draws its shapes and texts through, made once the
    // definitions are ready; the fonts' sheets come from the texture manager.
    std::unique_ptr<TextureGlyphSheets> glyphSheets;
    std::unique_ptr<InterfaceCanvas> interfaceCanvas;
    // The open sub-interfaces over the manager's group cache, made with it
    // in LoadInterfaceGroups and gone before it.
    std::unique_ptr<SubInterfaces> subInterfaces;
    std::unique_ptr<AppSubInterfaceHost> subInterfaceHost;
    ScriptManager* scriptManager = nullptr;  // its client: Scripts()
    PacketHandlerOwner* packetHandlers = nullptr;
    KeyedListMap* keyedLists = nullptr;
    LoginConnection* loginConnection = nullptr;  // the second connection of state 23
    SharedPairHolder* sharedPair = nullptr;
    LoginFlow* loginFlow = nullptr;
    // The web sign-in (app/web_sign_in.h), made just before the login flow.
    std::unique_ptr<CredentialStore> credentialStore;
    std::unique_ptr<WebSession> webSession;
    std::unique_ptr<OneTimeLogin> oneTimeLogin;
    // The web services address; empty: the "web_services_url" preference.
    std::string webServicesUrl;
    InterfaceEventStore* interfaceEvents = nullptr;
    RegionCacheWithList* regionCache = nullptr;
    TextRecordLists* gameKindHolder = nullptr;
    PooledEntryList* pooledEntries = nullptr;
    EntityList* entityList = nullptr;
    TransientEntitySlotPairs* transientSlotPairs = nullptr;
    OwnedObjectList* ownedObjects = nullptr;
    TransientEntitySlots* transientSlots = nullptr;
    AudioSystem* audioSystem = nullptr;
    AudioNameList* audioNames = nullptr;
    Console* console = nullptr;
    SpritePreloadList* preloadList = nullptr;
    PlayerGroup* playerGroup = nullptr;  // the "player" group and the device id
    SpriteStore* spriteStore = nullptr;  // none without a GL device
    // The callables the start-up hands to other subsystems.
    StartupCallbacks* startupCallbacks = nullptr;

    ThreadRegistry* threadRegistry;
    LaunchParameters parameters;
    // What every server endpoint's base address depends on; set by the start-up.
    EndpointConfig endpointConfig;
    // How the start-up starts the update worker's thread (tests make it fail).
    WorkerThreadStarter workerStarter = StartNamedWorkerThread;
    // The player's variables: scripts and server packets write them, the
    // client tick hears their changes; the registry says which changes count.
    ClientVariableStore clientVariables;
    // Where the local player is; the server packets point it at its slot.
    PlayerRef localPlayer;
    // The login's hand-over (app/login_wiring.cpp): what the final reply told
    // the client, the actors a reconnection rebuilds, and the count of server
    // script runs the login blocks report.
    ClientLoginRecord loginRecord;
    ActorList actors;
    uint32_t scriptRunCounter = 0;

    // The size the main context was last given, in drawing units.
    int32_t DrawableWidth() const { return drawableWidth_; }
    int32_t DrawableHeight() const { return drawableHeight_; }

private:
    bool WindowHasFocus() override;
    bool CanDraw() override;
    void Present() override;
    void DrawFrame(float seconds) override;
    void SyncWindowSize() override;
    // Gives the 2D canvas the context's drawable size.
    void KeepCanvasSize(const GlContext& context);
    void RunPerFrameObjects() override;
    // Opens every attached joystick not yet open, so that it sends events,
    // and closes those that went away.
    void OpenAttachedJoysticks();

    void Trace(const std::string& event);
    // Start's steps, inside its crash guard.
    bool StartGuarded(const LaunchConfig& config);
    // Stores `fresh` in `member`, then deletes what it held before.
    template <typename T>
    void Replace(T*& member, T* fresh, const char* name, bool listener);
    // The owned-object deleter: empties the member, unregisters the object
    // and deletes it; an empty member is skipped.
    template <typename T>
    void DeleteOwned(T*& member, const char* name);
    // The shut-down's stages 1 to 26: every owned object that goes after the
    // workers stopped and before the GL side.
    void DeleteSubsystems();
    // Traces "at stage N" and tells the launcher, when there is one.
    void SendStage(int stage);

    int32_t clientState_ = 0;
    std::vector<ClientStateListener*> listeners_;
    FrameStepper frames_;
    RootInputHandler rootInput_;
    InputHandler fallbackInput_{&rootInput_};
    LaunchConfig launchConfig_;
    bool ownsSystemInfo_ = false;  // this application made the process's system information
    WindowCreateInfo windowInfo_;
    WindowCreateInfo launcherWindowInfo_;
    std::unique_ptr<WindowHolder> windowHolder_;
    SharedRef<MainWindow> mainWindow_;
    // Made by the start-up when no device exists yet; gone at the shut-down.
    std::unique_ptr<GlDevice> device_;
    RenderState render_;
    // What the graphics settings push into until the renderer takes them.
    std::unique_ptr<StandInGraphicsRenderer> graphicsTarget_;
    std::unique_ptr<StandInFeatureSet> graphicsFeatures_;
    std::unique_ptr<BenchmarkLink> benchmarkLink_;
    // The per-frame components, told once a frame after the drawing.
    std::vector<ClientComponent*> frameComponents_;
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
    // What the definition registry asks of the update client and how it
    // makes its type lists; both outlive the registry.
    std::unique_ptr<DefinitionSource> definitionSource_;
    std::unique_ptr<TypeListFactory> typeListFactory_;
    // What script runs reach of the client; made with the script manager.
    std::unique_ptr<AppScriptClient> scriptClient_;
    // What the script commands reach beyond the script client; made with it.
    std::unique_ptr<AppScriptCommandHost> commandHost_;
    // Made with the script manager, gone before it.
    std::unique_ptr<InterfaceInputSystem> interfaceInput_;
    std::unique_ptr<AppComponentCommandContext> componentCommands_;
    void DropInterfaceInput();
    uint32_t definitionLanguage_ = 0;
    // Current for the application's life; the sink before it returns after.
    AppDiagnosticSink diagnosticSink_;
    // Declared in this order so the reporter goes first and the context last.
    AppReportContext reportContext_{*this};
    std::unique_ptr<ErrorReportUploader> uploader_;
    UploadingErrorReporter reporter_;
};

}  // namespace kel
