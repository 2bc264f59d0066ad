// The interfaces' start-up, tick, frame and shut-down steps.
#include "app/interface_area.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "app/app_component_command_context.h"
#include "app/app_script_client.h"
#include "app/app_script_command_host.h"
#include "app/app_sub_interface_host.h"
#include "app/client_session.h"
#include "app/data_area.h"
#include "app/menu_wiring.h"
#include "app/minimap_wiring.h"
#include "app/mouse_report_driver.h"
#include "app/myr_app.h"
#include "app/object_ledger.h"
#include "app/script_area.h"
#include "app/state_listeners.h"
#include "app/world_area.h"
#include "app/world_map_wiring.h"
#include "asset/image/object_icon_list.h"
#include "asset/image/sprite_cache.h"
#include "asset/image/sprite_store.h"
#include "asset/texture/texture_manager.h"
#include "cache/client/archive_index.h"
#include "console/client_console.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/records/startup_record3.h"
#include "defs/types/player_variant_variables.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/var_definitions.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "model/anim/animation_instance_baker.h"
#include "net/input_event_reporter.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/server_connection.h"
#include "net/script_packet_sink.h"
#include "platform/graphics_settings.h"
#include "platform/main_window.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "scene_draw/appearance_model.h"
#include "scene_draw/backdrop.h"
#include "scene_draw/object_sprite_renderer.h"
#include "script/script_manager.h"
#include "ui/graphic_component.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"
#include "ui/loading_screen.h"
#include "ui/mini_menu.h"
#include "ui/model_component.h"
#include "ui/model_sprite_renderer.h"
#include "ui/small_components.h"
#include "ui/special/world_map.h"
#include "ui/sprite_texture_cache.h"
#include "ui/sub_interfaces.h"
#include "ui/text/interface_canvas.h"
#include "ui/text/texture_glyph_sheets.h"
#include "web/login_blocks.h"
#include "web/login_flow.h"
#include "web/server_connector.h"
#include "world/actors/ground_markers.h"
#include "world/actors/player_entity.h"
#include "world/actors/player_table.h"

namespace kel {

namespace {

// The default game data's login screen is interface 10.
constexpr InterfaceConfiguration kDefaultInterfaceConfiguration{10, 10};

// The player a player model component names by its model id: -1 the local
// player, 0 and above a slot of the player table, below -1 a keyed player.
std::shared_ptr<PlayerEntity> SpritePlayer(MyrApp& app, int32_t modelId) {
    if (modelId == -1) return app.world.localPlayer.GetPlayer();
    PlayerTable& players = app.world.actors.players;
    return modelId >= 0 ? players.Player(modelId) : players.GetExtraPlayer(modelId, false);
}

// The sprite store's slots from start-up record 3: its first six sprite ids,
// then the first six of its second list; the thirteenth slot names none.
// False while the registry has not read the record.
bool ConfiguredSpriteSlots(const DefinitionRegistry* registry,
                           std::array<int32_t, SpriteStore::kSlotCount>& ids) {
    const StartupRecord3* record = registry ? registry->startupRecords.record3.get() : nullptr;
    if (record == nullptr) return false;
    ids.fill(-1);
    for (size_t i = 0; i < 6; ++i) {
        ids[i] = record->ids22a[i];
        ids[6 + i] = record->ids22b[i];
    }
    return true;
}

// The connection's packet handlers are looked up on every send: the
// interface input is made before them.
class LiveGamePacketSink final : public ScriptPacketSink {
public:
    explicit LiveGamePacketSink(MyrApp& app) : app_(app) {}
    bool Send(uint16_t opcode, const uint8_t* payload, size_t length) override {
        ConnectionScriptPacketSink sink(app_.connection.packetHandlers.get());
        return sink.Send(opcode, payload, length);
    }

private:
    MyrApp& app_;
};

}  // namespace

InterfaceArea::InterfaceArea(MyrApp& app, ObjectLedger& objects) : app_(app), objects_(objects) {}

InterfaceArea::~InterfaceArea() = default;

void InterfaceArea::CreateStartupLoadingScreen() {
    objects_.Replace(loadingScreen, std::make_unique<LoadingScreen>(), "LoadingScreen");
}

void InterfaceArea::DeleteLoadingScreen() {
    objects_.Delete(loadingScreen, "LoadingScreen");
}

void InterfaceArea::CreateCanvas(Renderer& renderer, GlContext* context) {
    if (!context) return;
    // The renderer's one canvas, its GPU side made with the renderer.
    canvas2D = renderer.canvas.get();
    KeepCanvasSize(*context);
}

void InterfaceArea::ReleaseRendererUsers() {
    if (minimap) minimap->system.ReleaseTargets();
    ModelComponent::SetSpriteRenderer(nullptr);
    modelSprites.reset();
    if (objectSprites) objectSprites->ReleaseGlObjects();
}

void InterfaceArea::CreateImageStores(DataArea& data, Renderer* renderer) {
    const GlDevice* device = GlDevice::Get();
    const int32_t pageCap = device ? TextureManager::PageCap(*device) : 0;
    objects_.Replace(textureManager,
                     std::make_unique<TextureManager>(data.definitionSource.get(), pageCap, renderer),
                     "TextureManager");
    if (renderer) renderer->textureManager = textureManager.get();
    // The store's frame textures are GL resources: no device, no store.
    if (device)
        objects_.Replace(spriteStore,
                         std::make_unique<SpriteStore>(textureManager.get(), data.definitionSource.get()),
                         "SpriteStore");
    objects_.Replace(spriteCache,
                     std::make_unique<SpriteCache>(textureManager.get(), data.definitionSource.get()),
                     "SpriteCache");
    spriteTextures = std::make_unique<SpriteTextureCache>(data.definitionSource.get(), textureManager.get());
    scriptLoadingScreen = std::make_unique<LoadingScreen>();
    scriptLoadingScreen->AttachImageSources(textureManager.get(), spriteCache.get());
    backdrop = std::make_unique<Backdrop>();
    // Web pictures take the game server's address as it stands when one is
    // first asked for; plain http is for local environments only.
    // Object icons are rendered from the items' models with the renderer of
    // this start-up; the model builds are the world's, made later.
    objectSprites = std::make_unique<ObjectSpriteRenderer>(renderer, app_.data.definitionRegistry.get(),
                                                           textureManager.get(),
                                                           [this] { return app_.world.modelBuilds.get(); });
    modelSprites = std::make_unique<ModelSpriteRenderer>(renderer, app_.data.definitionRegistry.get(),
                                                         [this] { return app_.world.modelBuilds.get(); });
    // An NPC's variant follows the client's variables as they stand at the draw.
    auto variables = std::make_shared<PlayerVariantVariables>(nullptr, nullptr);
    modelSprites->variables = [this, variables]() -> const VariantVariables* {
        variables->Bind(app_.data.definitionRegistry.get(), &app_.world.clientVariables);
        return variables.get();
    };
    modelSprites->playerFound = [this](int32_t modelId, int32_t appearanceKey) {
        const std::shared_ptr<PlayerEntity> player = SpritePlayer(app_, modelId);
        if (!player) return false;
        // Another slot's player is shown only while it is the one the
        // component's script expects: a slot may have passed to someone else.
        if (modelId < 0 || app_.world.actors.players.localIndex == modelId) return true;
        return NameHash(player->playerName.c_str()) == appearanceKey;
    };
    modelSprites->playerModel = [this](AssetHandle<Model>& handle, uint64_t& version, int32_t modelId,
                                       int32_t animationId) {
        const std::shared_ptr<PlayerEntity> player = SpritePlayer(app_, modelId);
        if (!player) return LoadStatus::kNotYet;
        // The sequence's hand items dress the figure for this build only, as
        // an action's build does in the world.
        int32_t mainHand = -1, offHand = -1;
        DefinitionRegistry* registry = app_.data.definitionRegistry.get();
        if (registry != nullptr && registry->IsReady() && animationId >= 0) {
            const SharedRef<Definition>* found = registry->GetType12Definition(animationId);
            if (const auto* sequence =
                    found != nullptr ? dynamic_cast<const SequenceDefinition*>(found->Get()) : nullptr) {
                mainHand = sequence->mainHandPart;
                offHand = sequence->offHandPart;
            }
        }
        player->ApplyTemporaryParts(mainHand, offHand);
        const LoadStatus status = player->BuildModel(handle);
        player->ApplyTemporaryParts(-1, -1);
        version = player->AppearanceVersion();
        return status;
    };
    modelSprites->playerHeadModel = [this](AssetHandle<Model>& handle, uint64_t& version, int32_t modelId) {
        const std::shared_ptr<PlayerEntity> player = SpritePlayer(app_, modelId);
        if (!player) return LoadStatus::kNotYet;
        const LoadStatus status = player->BuildHeadModel(handle);
        version = player->AppearanceVersion();
        return status;
    };
    modelSprites->playerLook = [this](int32_t modelId) -> EntityModelComposer* {
        const std::shared_ptr<PlayerEntity> player = SpritePlayer(app_, modelId);
        AppearanceModel* look = player ? player->CurrentLook() : nullptr;
        return look != nullptr ? &look->composer : nullptr;
    };
    // Animated sprites bake their frames as the world's actors do and play
    // on the actors' clock.
    modelSprites->animations = [this]() -> AnimationAssetOwner* { return app_.world.animationBaker.get(); };
    modelSprites->animationTick = [] { return static_cast<int32_t>(FrameClock::Instance().currentMs / 20); };
    modelSprites->frameCounter = [this] { return app_.FrameCount(); };
    ModelComponent::SetSpriteRenderer(modelSprites.get());
    if (!objectIcons) objectIcons = std::make_unique<ObjectIconList>();
    graphicServices = std::make_unique<GraphicServices>();
    graphicServices->textures = textureManager.get();
    graphicServices->iconRenderer = objectSprites.get();
    graphicServices->iconList = objectIcons.get();
    // Pictures in the player's colours are built from the local player's look.
    graphicServices->localAppearance = [this]() -> EntityModelComposer* {
        const std::shared_ptr<PlayerEntity> player = app_.world.localPlayer.GetPlayer();
        AppearanceModel* look = player ? player->CurrentLook() : nullptr;
        return look != nullptr ? &look->composer : nullptr;
    };
    graphicServices->webImageSource = [this] {
        WebImageSource source;
        const ServerConnector* connector = app_.connection.serverConnector.get();
        if (connector && connector->worldEndpoint)
            source.baseUrl = connector->worldEndpoint->BaseUrl().CStr();
        const int32_t* environment = app_.parameters.Environment();
        source.localEnvironment = environment != nullptr && *environment != 0;
        return source;
    };
    GraphicComponent::SetServices(graphicServices.get());
}

void InterfaceArea::CreateInputReporter() {
    MyrApp& app = app_;
    InputReportSources sources;
    sources.clientState = [&app] { return app.GetState(); };
    sources.gameConnection = [&app]() -> ServerConnection* {
        PacketHandlerOwner* packets = app.connection.packetHandlers.get();
        return packets ? packets->gameConnection.Get() : nullptr;
    };
    sources.mousePaths = [&app] {
        if (MouseReportDriver* mouse = app.interfaces.mouseReports.get()) mouse->SendPaths();
    };
    sources.keyEvents = [&app]() -> const std::vector<KeyEvent>* {
        ClientSession* session = app.interfaces.session.get();
        return session ? &session->keyEvents : nullptr;
    };
    sources.cameraMoved = [&app] { return &app.world.camera.cameraReportDue; };
    sources.cameraOrientation = [&app](int32_t& pitch, int32_t& yaw) {
        Quatd orientation;
        CameraAngles angles;
        if (!app.world.camera.ActiveCamera().GetLookAtAngles(orientation, angles)) return false;
        pitch = angles.pitch;
        yaw = angles.yaw;
        return true;
    };
    sources.hasKeyboardFocus = [&app] {
        MainWindow* window = app.Window();
        return window && window->sdlWindow && SDL_GetKeyboardFocus() == window->sdlWindow;
    };
    sources.windowState = [&app] {
        MainWindow* window = app.Window();
        if (!window || !window->sdlWindow) return 2;
        const uint32_t flags = SDL_GetWindowFlags(window->sdlWindow);
        if (flags & SDL_WINDOW_MINIMIZED) return 3;
        int32_t w = 0, h = 0;
        SDL_GetWindowSize(window->sdlWindow, &w, &h);
        return (flags & SDL_WINDOW_SHOWN) && w > 0 && h > 0 ? 1 : 2;
    };
    sources.outputSize = [&app](int32_t& width, int32_t& height) {
        GlDevice* device = GlDevice::Get();
        if (device && device->mainContext) {
            width = device->mainContext->width;
            height = device->mainContext->height;
        } else if (MainWindow* window = app.Window(); window && window->sdlWindow) {
            SDL_GetWindowSize(window->sdlWindow, &width, &height);
        }
    };
    sources.antialiasingMode = [&app] {
        const GraphicsSettings* settings = app.render.graphicsSettings.get();
        return settings && settings->antialiasingMode ? settings->antialiasingMode->value : 0;
    };
    sources.settingsBlock = [&app]() -> std::vector<uint8_t> {
        LoginFlow* flow = app.connection.loginFlow.get();
        if (!flow) return {};
        if (flow->facts.refresh) flow->facts.refresh(flow->facts);
        return SendLoginSettingsBlock(flow->facts);
    };
    objects_.Replace(inputEventReporter, std::make_unique<InputEventReporter>(std::move(sources)),
                     "InputEventReporter", true);
}

void InterfaceArea::CreateSession() {
    objects_.Replace(session, std::make_unique<ClientSession>(app_), "ClientSession", true);
}

void InterfaceArea::CreateManager() {
    objects_.Replace(interfaceManager, std::make_unique<InterfaceManager>(), "InterfaceManager", true);
    WireManager();
    worldMap = std::make_unique<WorldMapWiring>(app_);
    minimap = std::make_unique<MinimapWiring>(app_);
    CreateMenu(app_);
    smallComponents = std::make_unique<SmallComponentServices>();
    smallComponents->menu = miniMenu.get();
    smallComponents->targetMode = &interfaceManager->targetMode;
    smallComponents->overlays = &interfaceManager->overlays;
    smallComponents->compassSpriteId = kCompassSprite;
    smallComponents->cameraYaw = [this](float& yaw) { return minimap && minimap->CameraYaw(yaw); };
    SmallComponentServices::Set(smallComponents.get());
}

void InterfaceArea::WireManager() {
    InterfaceServices& services = interfaceManager->services;
    services.renderer = app_.render.renderer.get();
    services.canvas = canvas2D;
    services.registry = app_.data.definitionRegistry.get();
    interfaceManager->WatchWindow(app_.Window());
    services.gameViewSwapInterval = [this](bool gameViewDrawn) {
        GlContext* context = app_.MainContext();
        const GlDevice* device = GlDevice::Get();
        if (context == nullptr) return;
        if (gameViewDrawn) {
            const GraphicsSettings* settings = app_.render.graphicsSettings.get();
            const GraphicsSetting* vsync = settings != nullptr ? settings->vSync : nullptr;
            context->SetSwapInterval(vsync != nullptr ? vsync->value : 1);
        } else if (device != nullptr && device->hasSwapControl) {
            // Outside the game the frames wait for every refresh.
            context->SetSwapInterval(1);
        }
    };
    services.sprites = spriteCache.get();
    services.pointer = [this](float& x, float& y) {
        if (!session) return;
        x = session->Input().canvasX;
        y = session->Input().canvasY;
    };
    services.mouseButtons = [this] {
        if (!session) return 0;
        const SessionInputState& input = session->Input();
        return int32_t{input.buttonHeld[0]} | int32_t{input.buttonHeld[1]} << 1 |
               int32_t{input.buttonHeld[2]} << 2;
    };
    services.endStartupPhase = [this] { app_.LeaveTickOnlyMode(); };
    services.clientState = [this] { return app_.GetState(); };
    services.consoleOpen = [this] { return app_.console.console && app_.console.console->open; };
    services.clearWorldHover = [] {
        if (WorldMapSystem* map = WorldMapSystem::Get()) {
            map->pressState = 0;
            map->hovered = false;
            map->walkPending = false;
        }
    };
    services.queueHookEvent = [this](int32_t kind, uint64_t reference, const ComponentRef& component) {
        if (interfaceInput) interfaceInput->QueueHook(kind, reference, component);
    };
    services.drainEventQueues = [this] {
        if (interfaceInput) interfaceInput->EndTick();
    };
    services.runLoadHooks = [this](int32_t interfaceId) {
        if (ScriptManager* scripts = app_.script.scriptManager.get())
            scripts->RunQueuedComponentHook(interfaceId);
    };
    // No file of the game data carries the interface configuration: the
    // registry's record is the default data's, held here. Its lobby has no
    // screen of its own and keeps the login screen's.
    services.configuration = [this]() -> const InterfaceConfiguration* {
        return app_.data.definitionRegistry ? &kDefaultInterfaceConfiguration : nullptr;
    };
}

void InterfaceArea::CreateInput(ScriptArea& script) {
    inputPackets = std::make_unique<LiveGamePacketSink>(app_);
    interfaceInput = std::make_unique<InterfaceInputSystem>(inputPackets.get(), changeTracker);
    interfaceInput->SetScriptManager(script.scriptManager.get());
    interfaceInput->input.SetClientState([this] { return app_.GetState(); });
    interfaceInput->input.SetMenuOpen([this] { return miniMenu && miniMenu->isOpen; });
    // The change hooks wait while a server packet waits to be handled again.
    interfaceInput->input.SetPacketRetry([this] {
        const PacketHandlerOwner* owner = app_.connection.packetHandlers.get();
        return owner != nullptr && owner->packetWaiting;
    });
    interfaceInput->AttachManager(*interfaceManager);
    // A started drag keeps presses and holds from the components it passes.
    interfaceInput->input.dragActive = [this] {
        return interfaceManager && interfaceManager->componentDrag.IsStarted();
    };
    // The server's destination marker: the destination record, and the
    // ground markers while they are switched on.
    interfaceInput->replay.SetDestinationSetter([this](int32_t x, int32_t z) {
        GroundMarkerList& markers = app_.world.actors.groundMarkers;
        const uint64_t now = FrameClock::Instance().currentMs;
        // The record takes the server's word even when that is "none" (-1),
        // which leaves no destination flag standing on the minimap.
        if (AppMiniMenuHost* host = menuHost.get()) {
            host->destinationX = x;
            host->destinationZ = z;
            host->destinationFlag = 1;
        }
        if (x == -1 || z == -1) {
            markers.FadeOutAll(now);
            return;
        }
        const std::shared_ptr<PlayerEntity> local = app_.world.localPlayer.GetPlayer();
        markers.PlaceDestination(local ? local->level : 0, static_cast<float>(x), static_cast<float>(z), now);
    });
    // Server-set client variables (domain 2) land in the script client's store.
    interfaceInput->replay.SetVariableSetter([this](int32_t id, const AnyValue& value) {
        DefinitionRegistry* registry = app_.data.definitionRegistry.get();
        AppScriptClient* scripts = app_.script.scriptClient.get();
        if (!registry || !registry->IsReady() || !scripts) return false;
        const SharedRef<Definition>* found = registry->GetVarDefinition(VarDomain::At(2), id);
        const VarDefinition* variable = found && *found ? DefinitionAs<VarDefinition>(*found) : nullptr;
        if (!variable) return false;
        // Straight into the table: the server's own value is no change to send back.
        if (value.TypeNumber() == AnyValueTypeIdString()) {
            const PooledString& text = value.AsString();
            scripts->variableStore.Apply(
                VariableChange::SetText(id, std::string(text.CStr(), text.Length())));
        } else if (value.TypeNumber() == AnyValueTypeId()) {
            scripts->variableStore.Apply(VariableChange::SetLong(id, value.AsLong()));
        } else if (value.TypeNumber() == AnyValueTypeIdInt()) {
            scripts->variableStore.Apply(VariableChange::SetInt(id, value.AsInt()));
        }
        return true;
    });
    script.scriptManager->SetHookSource(interfaceInput.get());
    app_.GetInputTarget()->AddChild("interface", &interfaceInput->collector.Handler());
    componentCommands = std::make_unique<AppComponentCommandContext>(app_);
    SetComponentCommandContext(componentCommands.get());
}

void InterfaceArea::CreateEventStore() {
    objects_.Replace(interfaceEvents, std::make_unique<InterfaceEventStore>(app_), "InterfaceEventStore",
                     true);
}

ObjectIconList& InterfaceArea::ObjectIcons() {
    if (!objectIcons) objectIcons = std::make_unique<ObjectIconList>();
    return *objectIcons;
}

void InterfaceArea::LoadGroups(DataArea& data) {
    DefinitionRegistry* registry = data.definitionRegistry.get();
    if (!interfaceManager || !registry) return;
    interfaceManager->languageIndex = static_cast<int32_t>(data.definitionLanguage);
    if (miniMenu) miniMenu->ApplyLanguage(interfaceManager->languageIndex);
    interfaceManager->AttachGroupFiles(&registry->interfaceGroupTable);
    interfaceManager->DecodeAllGroups();
    if (!subInterfaceHost) subInterfaceHost = std::make_unique<AppSubInterfaceHost>(app_);
    subInterfaces = std::make_unique<SubInterfaces>();
    subInterfaces->Attach(interfaceManager->cache.get(), subInterfaceHost.get());
    interfaceManager->services.subInterfaces = subInterfaces.get();
    if (interfaceInput) interfaceInput->SetCache(interfaceManager->cache.get());
    if (!canvas2D || !textureManager) return;
    glyphSheets = std::make_unique<TextureGlyphSheets>(*textureManager);
    interfaceCanvas = std::make_unique<InterfaceCanvas>(*canvas2D);
    interfaceCanvas->context = app_.MainContext();
    for (const auto& font : registry->fonts.Entries())
        if (font.value) interfaceCanvas->AddFont(font.id, std::make_unique<Font>(*glyphSheets, *font.value));
    interfaceManager->services.componentCanvas = interfaceCanvas.get();
}

void InterfaceArea::Tick(bool lastTickOfFrame) {
    if (interfaceInput) {
        // Logged changes first, so the walk sees the components as the server left them.
        if (AppScriptClient* scripts = app_.script.scriptClient.get())
            scripts->changeLog.Tick(interfaceInput->replay);
        interfaceInput->BeginTick();
        // The op keys read the held keys as the session saw them this tick.
        HeldKeyState& keys = interfaceInput->input.heldKeys;
        keys = {};
        if (session) {
            const SessionInputState& held = session->Input();
            keys = {held.held, SessionInputState::kKeySlots, held.keysHeld, held.modifiers, false};
        }
        keys.consoleOpen = app_.console.IsOpen();
        // Hook positions are relative to the pointer the walk tests.
        if (interfaceManager && interfaceManager->services.pointer) {
            float x = -1.0f, y = -1.0f;
            interfaceManager->services.pointer(x, y);
            interfaceInput->input.Snapshot().pointerX = static_cast<int32_t>(x);
            interfaceInput->input.Snapshot().pointerY = static_cast<int32_t>(y);
        }
    }
    // The menu is emptied before the walk's producers fill it, and acts on
    // the tick's click after them.
    ResetMenuForTick(app_, lastTickOfFrame);
    if (interfaceManager) interfaceManager->Update(lastTickOfFrame);
    UpdateMenu(app_);
    // What the menu's choice queued runs in this tick too.
    if (interfaceInput) interfaceInput->EndTick();
}

void InterfaceArea::RunImageSteps() {
    if (textureManager) textureManager->RunPendingStep();
    std::array<int32_t, SpriteStore::kSlotCount> ids;
    if (spriteStore && !spriteStore->Enabled() &&
        ConfiguredSpriteSlots(app_.data.definitionRegistry.get(), ids))
        spriteStore->Enable(ids);
    // The markup's image tags draw slot 7's frames, retried each frame until they arrive.
    if (spriteStore && spriteStore->Enabled()) spriteStore->LoadMarkupTable();
    // The menu's click marker takes the configured sprite once it is known.
    if (miniMenu && spriteStore && spriteStore->Enabled()) {
        MenuClickMarker& marker = miniMenu->clickMarker;
        const int32_t configured = spriteStore->slots[SpriteStore::kClickMarkerSlot].spriteId;
        if (marker.defaultSprite != configured) {
            marker.defaultSprite = configured;
            if (marker.overrideSprite == -1) marker.frames = SharedRef<SpriteFrameList>();
        }
    }
}

void InterfaceArea::DrawFrame(const GlContext& context) {
    if (!canvas2D) return;
    KeepCanvasSize(context);
    if (glyphSheets) glyphSheets->Update();
    if (interfaceManager) interfaceManager->DrawFrame();
    canvas2D->Flush();
}

void InterfaceArea::KeepCanvasSize(const GlContext& context) {
    if (!canvas2D) return;
    // The canvas follows the drawable size over the interface scale, which
    // the setting holds in hundredths: 200 draws every interface twice as
    // large. Read each frame, so a script's change shows on the next one.
    canvas2D->viewport.windowWidth = context.width;
    canvas2D->viewport.windowHeight = context.height;
    canvas2D->viewport.scaleFactor = InterfaceScaleFactor();
    canvas2D->UpdateSize(false);
}

float InterfaceArea::InterfaceScaleFactor() const {
    const GraphicsSettings* settings = app_.render.graphicsSettings.get();
    if (settings == nullptr || settings->interfaceScale == nullptr) return 1.0f;
    const auto hundredths = static_cast<uint32_t>(settings->interfaceScale->value);
    return hundredths == 0 ? 1.0f : static_cast<float>(hundredths) / 100.0f;
}

void InterfaceArea::CanvasSize(int32_t& width, int32_t& height) const {
    // In canvas units, as everything laid out on the canvas measures.
    if (canvas2D && canvas2D->viewport.windowWidth > 0) {
        width = DivideByScaleRounded(canvas2D->viewport.windowWidth, canvas2D->viewport.scaleFactor);
        height = DivideByScaleRounded(canvas2D->viewport.windowHeight, canvas2D->viewport.scaleFactor);
        return;
    }
    width = static_cast<int32_t>(app_.Launch().windowWidth);
    height = static_cast<int32_t>(app_.Launch().windowHeight);
}

void InterfaceArea::DropInput() {
    if (ComponentCommands() == componentCommands.get()) SetComponentCommandContext(nullptr);
    componentCommands.reset();
    if (!interfaceInput) return;
    if (interfaceManager) interfaceInput->DetachManager(*interfaceManager);
    app_.GetInputTarget()->RemoveChild("interface");
    if (ScriptManager* scripts = app_.script.scriptManager.get()) scripts->SetHookSource(nullptr);
    interfaceInput.reset();
}

void InterfaceArea::DeleteManager() {
    SmallComponentServices::Set(nullptr);
    smallComponents.reset();
    worldMap.reset();
    mouseReports.reset();
    minimap.reset();
    miniMenu.reset();
    menuHost.reset();
    subInterfaces.reset();
    objects_.Delete(interfaceManager, "InterfaceManager");
    interfaceCanvas.reset();
    glyphSheets.reset();
}

void InterfaceArea::DeleteImageStores() {
    scriptLoadingScreen.reset();
    backdrop.reset();
    spriteTextures.reset();
    objects_.Delete(spriteCache, "SpriteCache");
    objects_.Delete(spriteStore, "SpriteStore");
    GraphicComponent::SetServices(nullptr);
    graphicServices.reset();
    ModelComponent::SetSpriteRenderer(nullptr);
    modelSprites.reset();
    if (Renderer* renderer = app_.render.renderer.get()) renderer->textureManager = nullptr;
    objects_.Delete(textureManager, "TextureManager");
}

void InterfaceArea::DeleteCanvas() {
    canvas2D = nullptr;
}

}  // namespace kel
