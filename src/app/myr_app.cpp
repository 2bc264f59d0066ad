// The application object: client state, start-up, shut-down and the frame.
#include "app/myr_app.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <type_traits>

#include "app/client_session.h"
#include "app/state_listeners.h"
#include "asset/asset_manager.h"
#include "asset/sprite_cache.h"
#include "audio/audio_system.h"
#include "cache/background_download.h"
#include "cache/kx9_client.h"
#include "console/console.h"
#include "core/threads/thread_pool.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "gfx/gl/device/gl_api.h"
#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/device/gl_device.h"
#include "gfx/gl/render_startup.h"
#include "gfx/pipeline/renderer.h"
#include "net/packet_handler_owner.h"
#include "net/server_connector.h"
#include "platform/error_reporter.h"
#include "platform/kel_exception.h"
#include "script/engine/script_manager.h"
#include "ui/interface_manager.h"
#include "ui/loading_screen.h"
#include "web/login_flow.h"
#include "world/scene/world_state.h"

namespace kel {

MyrApp::MyrApp(FrameClockSource* clock, ThreadRegistry* threads)
    : threadRegistry(threads ? threads : &ThreadRegistry::Instance()),
      frames_(clock ? *clock : FrameClockSource::Steady(), *this) {
    closeRequest_ = [this] {
        running = false;
        return true;
    };
    frames_.onQueuedError = [](const std::exception& e) {
        if (ErrorReporter* reporter = CurrentErrorReporter()) reporter->ReportStdException(e);
    };
}

MyrApp::~MyrApp() {
    DeleteAll();
    delete archiveTable;
    archiveTable = nullptr;
    if (GlDevice* device = GlDevice::Get()) RenderShutdown(*device, render_);
    device_.reset();
    DestroyWindow();
}

void MyrApp::ApplyLaunchConfig() {
    windowInfo_.width = static_cast<float>(launchConfig_.windowWidth) / launchConfig_.scale;
    windowInfo_.height = static_cast<float>(launchConfig_.windowHeight) / launchConfig_.scale;
    windowInfo_.windowFlag = launchConfig_.windowFlag;
    windowInfo_.title = "myrclient";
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
    // No launcher link is built yet: progress goes to the loading screen.
    if (percent != lastProgress_) {
        lastProgress_ = percent;
        Trace("progress " + std::to_string(static_cast<int>(percent)));
    }
    if (loadingScreen) loadingScreen->SetProgress(percent);
    return !quitRequested;
}

bool MyrApp::Start(const LaunchConfig& config) {
    parameters = LaunchParameters::Parse(config.args);
    launchConfig_ = config;
    // A quit seen at the progress report stops the next step at its entry.
    auto secondStep = [this] {
        SendLoadingProgress(3);
        return CreateSubsystems();
    };
    if (!openWindow) {
        frames_.RestartTickClock();
        return secondStep();
    }
    if (!GlDevice::Get()) device_ = std::make_unique<GlDevice>();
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
    if (parameters.launcherId == 0) Replace(loadingScreen, new LoadingScreen(), "LoadingScreen", false);
    // Each stage reports its progress; a quit seen there ends the start-up.
    auto stage = [this](float percent) {
        if (SendLoadingProgress(percent)) return true;
        startupError_ = "myrclient: start-up stopped, a quit was requested";
        return false;
    };
    if (!stage(6)) return false;
    startupError_ = parameters.MissingRequired();
    if (!startupError_.empty()) return false;
    if (!stage(7)) return false;
    Replace(serverConnector, new ServerConnector(), "ServerConnector", true);
    if (!stage(10)) return false;
    if (!archiveTable) archiveTable = RegisterArchives(GlDevice::Get());
    Replace(kx9Client, new Kx9Client(*archiveTable, MasterIndexKey::ProgramKey()), "Kx9Client", false);
    Replace(backgroundDownload, new BackgroundDownload(), "BackgroundDownload", false);
    if (!stage(11)) return false;
    Replace(definitionRegistry, new DefinitionRegistry(), "DefinitionRegistry", false);
    Replace(assetManager, new AssetManager(), "AssetManager", false);
    if (!stage(12)) return false;
    Replace(renderer, new Renderer(), "Renderer", false);
    if (!renderer->Init()) {
        startupError_ = "myrclient: cannot start, the renderer failed to initialise";
        return false;
    }
    if (!stage(15)) return false;
    Replace(spriteCache, new SpriteCache(), "SpriteCache", false);
    if (!stage(16)) return false;
    Replace(worldState, new WorldState(), "WorldState", false);
    if (!stage(17)) return false;
    if (!stage(18)) return false;
    // The listener table's order is behaviour: the client calls the listeners
    // last registered first. Rows of subsystems not built yet are left out.
    Replace(inputEventReporter, new InputEventReporter(*this), "InputEventReporter", true);
    Replace(session, new ClientSession(*this), "ClientSession", true);
    Replace(worldDrawObject, new WorldDrawObject(*this), "WorldDrawObject", true);
    Replace(packetState, new PacketStateHolder(*this), "PacketStateHolder", true);
    Replace(largeTable, new LargeTableHolder(*this), "LargeTableHolder", true);
    Replace(interfaceManager, new InterfaceManager(), "InterfaceManager", true);
    Replace(scriptManager, new ScriptManager(), "ScriptManager", true);
    Replace(packetHandlers, new PacketHandlerOwner(*this), "PacketHandlerOwner", true);
    Replace(keyedLists, new KeyedListMap(*this), "KeyedListMap", true);
    Replace(stateValueDefaults, new StateValueDefaults(*this), "StateValueDefaults", true);
    Replace(sharedPair, new SharedPairHolder(*this), "SharedPairHolder", true);
    Replace(loginFlow, new LoginFlow(*this), "LoginFlow", true);
    Replace(interfaceEvents, new InterfaceEventStore(*this), "InterfaceEventStore", true);
    Replace(regionCache, new RegionCacheWithList(*this), "RegionCacheWithList", true);
    Replace(gameKindHolder, new TextRecordLists(*this), "TextRecordLists", true);
    SetGameKindFromRow(*parameters.game);
    Replace(pooledEntries, new PooledEntryList(*this), "PooledEntryList", true);
    Replace(entityList, new EntityList(*this), "EntityList", true);
    Replace(transientSlotPairs, new TransientEntitySlotPairs(*this), "TransientEntitySlotPairs", true);
    Replace(ownedObjects, new OwnedObjectList(*this), "OwnedObjectList", true);
    Replace(transientSlots, new TransientEntitySlots(*this), "TransientEntitySlots", true);
    if (!audioSystem) Replace(audioSystem, new AudioSystem(), "AudioSystem", false);
    Replace(audioNames, new AudioNameList(*this), "AudioNameList", true);
    if (!stage(21)) return false;
    Replace(console, new Console(), "Console", true);
    if (!stage(24)) return false;
    return stage(25);
}

void MyrApp::Shutdown() {
    try {
        Trace("stage reset login");
        if (loginFlow) loginFlow->Reset(false);
        // The named workers go before the objects they work for.
        Trace("stage stop named workers");
        threadRegistry->StopAllWorkers();
        Trace("stage destroy subsystems");
        DeleteSubsystems();
        // The GL side goes once nothing that draws is left, and before the
        // pool workers, whose queued tasks its release waits for.
        Trace("stage release render");
        if (GlDevice* device = GlDevice::Get()) RenderShutdown(*device, render_);
        device_.reset();
        DeleteOwned(serverConnector, "ServerConnector");
    } catch (const KelException& e) {
        if (ErrorReporter* reporter = CurrentErrorReporter()) reporter->ReportException(e);
    } catch (const std::exception& e) {
        if (ErrorReporter* reporter = CurrentErrorReporter()) reporter->ReportStdException(e);
    }
    Trace("stage stop thread pool");
    threadRegistry->StopAllWorkers();  // again, in case a stage failed first
    ThreadPool::DestroyInstance();
}

void MyrApp::DeleteSubsystems() {
    // The shut-down's stage order: users before what they use, the entity
    // holders before the scripts and the world, the update client and the
    // audio system late. Every member is emptied before its object goes.
    DeleteOwned(backgroundDownload, "BackgroundDownload");
    DeleteOwned(assetManager, "AssetManager");
    DeleteOwned(entityList, "EntityList");
    DeleteOwned(pooledEntries, "PooledEntryList");
    DeleteOwned(regionCache, "RegionCacheWithList");
    DeleteOwned(transientSlots, "TransientEntitySlots");
    DeleteOwned(transientSlotPairs, "TransientEntitySlotPairs");
    DeleteOwned(ownedObjects, "OwnedObjectList");
    DeleteOwned(scriptManager, "ScriptManager");
    DeleteOwned(worldState, "WorldState");
    DeleteOwned(keyedLists, "KeyedListMap");
    DeleteOwned(gameKindHolder, "TextRecordLists");
    DeleteOwned(session, "ClientSession");
    DeleteOwned(worldDrawObject, "WorldDrawObject");
    DeleteOwned(loginFlow, "LoginFlow");
    DeleteOwned(interfaceManager, "InterfaceManager");
    DeleteOwned(interfaceEvents, "InterfaceEventStore");
    DeleteOwned(console, "Console");
    DeleteOwned(packetHandlers, "PacketHandlerOwner");
    DeleteOwned(inputEventReporter, "InputEventReporter");
    DeleteOwned(audioNames, "AudioNameList");
    DeleteOwned(largeTable, "LargeTableHolder");
    DeleteOwned(packetState, "PacketStateHolder");
    DeleteOwned(stateValueDefaults, "StateValueDefaults");
    DeleteOwned(sharedPair, "SharedPairHolder");
    DeleteOwned(spriteCache, "SpriteCache");
    DeleteOwned(definitionRegistry, "DefinitionRegistry");
    DeleteOwned(renderer, "Renderer");
    DeleteOwned(kx9Client, "Kx9Client");
    DeleteOwned(audioSystem, "AudioSystem");
    DeleteOwned(loadingScreen, "LoadingScreen");
}

void MyrApp::DeleteAll() {
    DeleteSubsystems();
    DeleteOwned(serverConnector, "ServerConnector");
}

void MyrApp::DeleteLoadingScreen() {
    DeleteOwned(loadingScreen, "LoadingScreen");
}

void MyrApp::FrameStep(float seconds) {
    ErrorReporter* reporter = CurrentErrorReporter();
    try {
        frames_.RunFrame(seconds);
    } catch (const KelException& e) {
        if (reporter) reporter->ReportException(e);
    } catch (const std::exception& e) {
        if (reporter) reporter->ReportStdException(e);
    } catch (...) {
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

void MyrApp::OpenErrorPage(const char* page) {
    lastErrorPage = page;
    quitRequested = true;
    running = false;
}

bool MyrApp::WindowHasFocus() {
    SDL_Window* focus = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardFocus() : nullptr;
    return focus != nullptr;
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
    if (renderer) renderer->DrawFrame(seconds);
    context.frameEndResetActive = false;
}

}  // namespace kel
