// The console's view of the client, wired by the console area.
#include "app/app_console_client.h"

#include "app/client_session.h"
#include "app/entity_overlay_wiring.h"
#include "app/myr_app.h"
#include "app/render_area.h"
#include "cache/disk/migration.h"
#include "cache/kx9_client.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/client_variable_store.h"
#include "defs/types/var_definitions.h"
#include "defs/types/var_store.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/server_connection.h"
#include "net/script_packet_sink.h"
#include "platform/graphics_settings.h"
#include "platform/socket/net_stats.h"
#include "platform/socket/socket_stream.h"
#include "render/environment_capture_target.h"
#include "ui/interface_manager.h"
#include "web/credential_store.h"
#include "web/login_flow.h"
#include "web/server_connector.h"
#include "web/web_session.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_entity.h"
#include "world/actors/player_table.h"
#include "world/scene/world_state.h"

namespace kel {

int32_t AppConsoleClient::ClientState() const {
    return app_.GetState();
}

// An unset environment and an explicit 0 both answer false; a value such as 3 answers true.
bool AppConsoleClient::NamedEnvironment() const {
    const std::optional<int32_t>& environment = app_.parameters.environment;
    return environment && *environment != 0;
}

// The -1 means that no login record has been received yet, which keeps that case apart from an
// account whose rights are 0.
int32_t AppConsoleClient::Rights() const {
    const ClientLoginRecord& record = app_.connection.loginRecord;
    return record.received ? record.info.rights : -1;
}

// The three outputs are written only on the path that returns true. Without a login record, a
// local slot or a player in that slot, the caller's variables keep what they held.
bool AppConsoleClient::PlayerTile(int32_t& level, int32_t& x, int32_t& z) {
    if (!app_.connection.loginRecord.received) return false;
    const PlayerSlot* slot = app_.world.localPlayer.GetSlot();
    if (slot == nullptr || !slot->player) return false;
    const TilePosition tile = slot->player->GetTilePosition(false);
    level = tile.level;
    x = tile.x;
    z = tile.z;
    return true;
}

// Works on two independent targets: the session's direct-login settings and the server connector.
// If one is absent, only its half is skipped, so the settings can change without an endpoint being
// set, and the other way round.
void AppConsoleClient::SetLobby(int32_t node, const std::string& server) {
    if (ClientSession* session = app_.interfaces.session.get()) {
        SettingsGroup& group = session->DirectLoginGroup();
        // The settings group takes bytes with a length, so the number is stored as decimal text.
        // It is the node as given, not the shifted nodeId used for the endpoint below.
        const std::string id = std::to_string(node);
        group.Set("lobbyID", id.data(), static_cast<uint32_t>(id.size()));
        group.Set("host", server.data(), static_cast<uint32_t>(server.size()));
    }
    ServerConnector* connector = app_.connection.serverConnector.get();
    if (connector == nullptr) return;
    // The lobby's host in the game's web domain; its ports follow the node.
    const GameRow* game = app_.parameters.Game();
    // The shortName test matters as much as the game test: adding a null character pointer to a
    // std::string is undefined behaviour.
    const std::string host = server + "." + (game && game->shortName ? game->shortName : "") + ".com";
    // Both ports derive from the shifted id. Node 1 gives id 1100 and the ports 41100 and 51100.
    // The modulo brings larger sums back into the 16-bit range: node 15000 gives id 16099, so the
    // first port is 56099 and the second is 66099 % 65536 = 563.
    const int32_t nodeId = node + 1099;
    connector->SetLobbyEndpoint(nodeId, host.c_str(), static_cast<uint16_t>((nodeId + 40000) % 65536),
                                static_cast<uint16_t>((nodeId + 50000) % 65536));
}

void AppConsoleClient::RevokeRefreshToken() {
    if (app_.connection.webSession) app_.connection.webSession->RevokeRefreshToken();
}

// The tests run from the outside in, and each guards the next: no packet handlers, no game
// connection and a connection that is not up all answer false.
bool AppConsoleClient::GameConnected() const {
    PacketHandlerOwner* owner = app_.connection.packetHandlers.get();
    return owner != nullptr && owner->gameConnection && owner->gameConnection->IsConnected();
}

bool AppConsoleClient::SendGamePacket(uint16_t opcode, const uint8_t* payload, size_t length) {
    // Besides refusing to send on a dead link, this establishes that the packet handler owner
    // exists before its raw pointer goes to the sink. False can therefore mean either that nothing
    // was tried or that the sink reported failure.
    if (!GameConnected()) return false;
    ConnectionScriptPacketSink sink(app_.connection.packetHandlers.get());
    return sink.Send(opcode, payload, length);
}

DebugOverlaySet* AppConsoleClient::Overlays() {
    InterfaceManager* manager = app_.interfaces.interfaceManager.get();
    // The pointer leads into the interface manager itself, so it must not be kept beyond the
    // manager's life. It is null while there is no manager.
    return manager ? &manager->overlays : nullptr;
}

void AppConsoleClient::DeleteCaches() {
    if (app_.data.kx9Client) DeleteAllCaches(*app_.data.kx9Client);
}

// Both arrays are filled whatever the result. The result speaks for the eye position alone, since
// the look-at call's own result is not passed on.
bool AppConsoleClient::CameraPosition(int32_t position[4], int32_t lookAt[4]) {
    // Each record stays {-1, 0, 0, 0} until its controller is ready.
    LevelPosition eye, target;
    Camera& camera = app_.world.camera.ActiveCamera();
    const bool ready = camera.GetPositionLevelPosition(eye);
    camera.GetLookAtLevelPosition(target);
    // One loop writes both records, so the two arrays share the layout level, x, y, z. The pairs
    // hold pointers, so the values are read from eye and target directly.
    for (auto [record, out] : {std::pair{&eye, position}, std::pair{&target, lookAt}}) {
        out[0] = record->level;
        out[1] = static_cast<int32_t>(record->x);
        out[2] = static_cast<int32_t>(record->y);
        out[3] = static_cast<int32_t>(record->z);
    }
    return ready;
}

void AppConsoleClient::LoginWithToken() {
    if (app_.connection.loginFlow) app_.connection.loginFlow->LoginWithToken("", false);
}

void AppConsoleClient::DisableAutoWorldSelect() {
    // The flag lives on the login flow, so a call made before the flow exists has no effect and is
    // not remembered for later.
    if (app_.connection.loginFlow) app_.connection.loginFlow->autoWorldSelectDisabled = true;
}

void AppConsoleClient::EnableDesktopOneTimeLogin() {
    if (app_.connection.loginFlow) app_.connection.loginFlow->oneTimeLoginOnDesktop = true;
}

// Each of the three steps is skipped on its own when its object is missing. The user and the
// password are handed over before the login starts, and nothing here takes them back if that login
// fails.
void AppConsoleClient::DirectLogin(const std::string& user, const std::string& password,
                                   const std::string& code) {
    // The user is remembered for the direct-login shortcut; the password goes
    // to the credential store only, never to a settings group.
    if (ClientSession* session = app_.interfaces.session.get()) session->RememberDirectLoginUser(user);
    if (app_.connection.credentialStore)
        app_.connection.credentialStore->Store(CredentialStore::kDirectLogin, password);
    if (app_.connection.loginFlow) app_.connection.loginFlow->LoginWithPassword(user, password, code, true);
}

void AppConsoleClient::RendererInfo(std::string& version, std::string& vendor, std::string& renderer,
                                    std::vector<std::string>& extensions) {
    // OpenGL queries need a context. Without one the caller's strings and list are left unchanged
    // rather than emptied.
    if (app_.MainContext() == nullptr) return;
    // GetString returns null on an error, and building a std::string from null is undefined, so
    // null becomes an empty text.
    auto text = [](GLenum name) {
        const GLubyte* s = Gl().GetString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    version = text(GL_VERSION);
    vendor = text(GL_VENDOR);
    renderer = text(GL_RENDERER);
    // Starts at 0 so that a failed query, which leaves the variable alone, makes the loop below
    // run zero times.
    GLint n = 0;
    Gl().GetIntegerv(GL_NUM_EXTENSIONS, &n);
    // Extensions are fetched by index because core profiles no longer offer them as one string.
    // Names are appended to what the list already holds, and a null entry is passed over.
    for (GLint i = 0; i < n; ++i)
        if (const GLubyte* s = Gl().GetStringi(GL_EXTENSIONS, GLuint(i)))
            extensions.emplace_back(reinterpret_cast<const char*>(s));
}

bool AppConsoleClient::ConsoleKeyNeedsAlt() {
    const std::optional<int32_t>& environment = app_.parameters.environment;
    GraphicsSettings* settings = app_.render.graphicsSettings.get();
    int32_t keyPress = 0;
    if (settings && settings->consoleKeyPress) keyPress = settings->consoleKeyPress->value;
    // The leading :: is needed: inside this method the plain name finds the member and hides the
    // free function. An unset environment is passed as 0, while missing settings have their own
    // argument, so they stay distinct from a key press value of 0.
    return ::kel::ConsoleKeyNeedsAlt(environment ? *environment : 0, settings != nullptr, keyPress);
}

void AppConsoleClient::ToggleFreeFly() {
    app_.world.camera.ToggleFreeFly();
}

void AppConsoleClient::DropGameConnection() {
    PacketHandlerOwner* owner = app_.connection.packetHandlers.get();
    // All three parts must exist, the socket included; otherwise there is no link to drop and the
    // call does nothing.
    if (owner == nullptr || !owner->gameConnection || owner->gameConnection->Socket() == nullptr) return;
    owner->gameConnection->SetSocketAside();
}

void AppConsoleClient::TogglePanoramaCapture() {
    WorldState* state = app_.world.worldState.get();
    // Without a world state or a capture target there is nothing to toggle, so the call ends
    // before the context is looked up.
    if (state == nullptr || !state->captureTarget) return;
    // The back buffer's size: the drawable size reads 0 in a window never
    // resized since it opened.
    GlContext* context = app_.render.MainContext();
    if (context == nullptr) return;
    state->captureTarget->Toggle(context->width, context->height);
}

void AppConsoleClient::ToggleEntityOverlays() {
    AppEntityOverlays& overlays = *app_.scene.EntityOverlayWiring();
    overlays.shown = !overlays.shown;
}

// Returns a default-built result when the registry, the definition or the expected definition type
// is missing. A variable that is found but holds a type not listed below is reported as kOther
// instead.
ConsoleVariable AppConsoleClient::PlayerVariable(uint32_t id) {
    ConsoleVariable out;
    DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    if (!registry) return out;
    const SharedRef<Definition>* found =
        registry->GetVarDefinition(VarDomain::At(0), static_cast<int32_t>(id));
    const VarDefinition* variable = found ? DefinitionAs<VarDefinition>(*found) : nullptr;
    if (!variable) return out;
    // The store the scripts read as the player's variables.
    const AnyValue& value = app_.world.clientVariables.Find(*variable);
    // The stored type decides which accessor may be called, so the type is read once and every
    // accessor stays inside its own branch.
    const uint32_t type = value.TypeNumber();
    if (type == AnyValueTypeIdInt()) {
        out.kind = ConsoleVariable::kInt;
        out.number = value.AsInt();
    } else if (type == AnyValueTypeId()) {
        out.kind = ConsoleVariable::kLong;
        out.number = value.AsLong();
    } else if (type == AnyValueTypeIdString()) {
        out.kind = ConsoleVariable::kText;
        // Copies by length, so the result owns its text and zero bytes inside it survive.
        out.text.assign(value.AsString().CStr(), value.AsString().Length());
    } else if (type == AnyValueTypeIdPosition()) {
        const AnyValuePosition p = value.AsPosition();
        out.kind = ConsoleVariable::kPosition;
        out.position[0] = p.level;
        out.position[1] = static_cast<int32_t>(p.x);
        out.position[2] = static_cast<int32_t>(p.y);
        out.position[3] = static_cast<int32_t>(p.z);
    } else {
        out.kind = ConsoleVariable::kOther;
    }
    return out;
}

// Unlike PlayerVariable, this also requires the registry to report itself ready. The output is
// written only on success, so a false result leaves the caller's value as it was.
bool AppConsoleClient::PlayerVarBit(int32_t id, int32_t& value) {
    DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    if (!registry || !registry->IsReady()) return false;
    const SharedRef<Definition>* found = registry->GetVarBitDefinition(id);
    const VarpBitDefinition* bits = found ? DefinitionAs<VarpBitDefinition>(*found) : nullptr;
    // A bit range is read out of a base variable, so a definition without one has no value to
    // give.
    if (!bits || !bits->Variable()) return false;
    value = app_.world.clientVariables.GetBits(*bits);
    return true;
}

void AppConsoleClient::ConsoleKeyAction() {
    if (ClientSession* session = app_.interfaces.session.get()) {
        session->OnConsoleKey();
        // The session takes the key whenever it exists. Without this return the same key press
        // would also toggle the console.
        return;
    }
    if (ClientConsole* console = app_.console.console.get()) console->Toggle();
}

FrameFigures AppConsoleClient::Frames() const {
    const FrameStats& stats = app_.Frames().stats;
    FrameFigures f;
    f.fps = stats.framesPerSecond;
    f.workMs = stats.averageWorkMs;
    // A negative mean is raised to 0 before the unsigned conversion; otherwise -5 would show as
    // 4294967291.
    f.meanFps = uint32_t(std::max(stats.meanRate, 0));
    f.bestFps = stats.bestRate;
    f.worstFps = stats.worstRate;
    f.lastFrameNs = int64_t(stats.frameInterval);
    return f;
}

ConnectionFigures AppConsoleClient::Connection() const {
    ConnectionFigures f;
    if (const Kx9Client* kx9 = app_.data.kx9Client.get()) {
        // An answer code of 0 counts as connected only once a reply has been seen.
        f.dataConnected = kx9->replySeen != 0 && kx9->answerCode == 0;
        f.dataReady = f.dataConnected;
    }
    // Every socket's traffic, and what the last read found waiting.
    const NetStats& stats = NetStats::Instance();
    // Relaxed loads keep each counter whole but do not tie the three together, so the figures may
    // come from slightly different moments.
    f.sentTotal = stats.bytesSent.load(std::memory_order_relaxed);
    f.receivedTotal = stats.bytesReceived.load(std::memory_order_relaxed);
    f.waitingBytes = stats.lastReadable.load(std::memory_order_relaxed);
    // Shared by the game and lobby links. A missing connection leaves its figures at their
    // defaults.
    auto link = [](const SharedRef<ServerConnection>& c, LinkFigures& out) {
        if (!c) return;
        SocketStream* socket = c->Socket();
        out.connected = c->IsConnected();
        // Connecting is reported only while not connected, so the two flags are never both set.
        out.connecting = !out.connected && socket != nullptr && socket->state == SocketStream::kConnecting;
        out.sent = c->sentBytes;
        out.received = c->receivedBytes;
        // The -1 marks a ping that cannot be asked for, because the link is down or has no socket.
        out.pingMs = out.connected && socket != nullptr ? socket->GetPing() : -1;
    };
    if (PacketHandlerOwner* owner = app_.connection.packetHandlers.get()) {
        link(owner->gameConnection, f.game);
        link(owner->lobbyConnection, f.lobby);
    }
    return f;
}

}  // namespace kel
