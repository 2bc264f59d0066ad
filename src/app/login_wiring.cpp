// The login flow's hooks into the rest of the client.
//
// The direct login of a local run takes its user from MYR_DIRECT_LOGIN_USER,
// only in the local environment (4). Its password is the credential store's
// "directlogin" entry; where no store can be reached, the file that
// MYR_DIRECT_LOGIN_PASSWORD_FILE names stands in for it. Either way the
// password is only read into memory, never written to a settings group or a log.
#include "app/login_wiring.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/app_script_client.h"
#include "app/menu_wiring.h"
#include "app/myr_app.h"
#include "app/storage_owner.h"
#include "audio/audio_system.h"
#include "cache/client/archive_table.h"
#include "cache/client/master_index.h"
#include "cache/kx9_client.h"
#include "core/diag/kel_exception.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/values/var_domain.h"
#include "defs/types/var_definitions.h"
#include "defs/types/variable_change.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "net/input_event_reporter.h"
#include "net/local_player_state.h"
#include "net/packet_handler_owner.h"
#include "net/social_packets.h"
#include "platform/error_pages.h"
#include "platform/graphics_settings.h"
#include "platform/main_window.h"
#include "platform/settings_group.h"
#include "platform/system_info.h"
#include "platform/user_folder.h"
#include "web/credential_store.h"
#include "web/login_connection.h"
#include "web/login_flow.h"
#include "web/login_server_link.h"
#include "web/one_time_login.h"
#include "web/server_connector.h"
#include "web/web_session.h"
#include "web/web_token_steps.h"

namespace kel {

namespace {

bool ReadTextFile(const char* path, std::string& text, size_t limit) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    text.assign(limit, '\0');
    const size_t got = std::fread(text.data(), 1, limit, file);
    std::fclose(file);
    text.resize(got);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return true;
}

// The direct login's state: 0 not asked, 1 lobby login running, 2 game login running, 3 done.
struct DirectLogin {
    int phase = 0;
    int32_t lastCode = -2;
    std::string user;
    std::string password;
};
DirectLogin& Direct() {
    static DirectLogin direct;
    return direct;
}

// The GL version text, taken once a main context exists (it does not change after).
const std::string& GlVersionText() {
    static std::string text;
    if (text.empty() && SDL_GL_GetCurrentContext() && Gl().GetString)
        if (const GLubyte* version = Gl().GetString(GL_VERSION)) text = reinterpret_cast<const char*>(version);
    return text;
}

// What the login blocks copy from the running client, read when a block is made.
void RefreshLoginFacts(MyrApp& app, LoginClientFacts& f) {
    // The renderer's output: the main context's back buffer, else the
    // window, else the size the client was started with.
    int32_t width = 0, height = 0;
    GlDevice* device = GlDevice::Get();
    if (device && device->mainContext) {
        width = device->mainContext->width;
        height = device->mainContext->height;
    }
    MainWindow* window = app.Window();
    if ((width <= 0 || height <= 0) && window && window->sdlWindow)
        SDL_GetWindowSize(window->sdlWindow, &width, &height);
    if (width <= 0 || height <= 0) {
        width = static_cast<int32_t>(app.Launch().windowWidth);
        height = static_cast<int32_t>(app.Launch().windowHeight);
    }
    f.renderWidth = static_cast<uint16_t>(std::clamp(width, 0, 0xFFFF));
    f.renderHeight = static_cast<uint16_t>(std::clamp(height, 0, 0xFFFF));
    // 1 shown with a size, 3 minimised, 2 anything else (no window at all).
    f.windowState = 2;
    if (window && window->sdlWindow) {
        const uint32_t flags = SDL_GetWindowFlags(window->sdlWindow);
        if (flags & SDL_WINDOW_MINIMIZED)
            f.windowState = 3;
        else if ((flags & SDL_WINDOW_SHOWN) && width > 0 && height > 0)
            f.windowState = 1;
    }
    if (app.data.playerGroup) std::memcpy(f.uid, app.data.playerGroup->deviceUid, sizeof f.uid);
    const GraphicsSettings* settings = app.render.graphicsSettings.get();
    f.setting = [settings](const char* name) -> int32_t {
        if (!settings) return 0;
        for (int i = 0; i < GraphicsSettings::kSettingCount; ++i) {
            const GraphicsSetting* s = settings->Settings()[i];
            if (s && s->key && std::strcmp(s->key, name) == 0) return s->value;
        }
        return 0;
    };
    LoginSystemInfo& out = f.systemInfo;
    out = LoginSystemInfo{};
    if (const SystemInfo* info = CurrentSystemInfo()) {
        out.kind = static_cast<uint8_t>(info->platformKind);
        out.flag = info->flag;
        out.value3 = static_cast<uint8_t>(info->platformMajor);
        out.value4 = std::min<uint32_t>(info->memoryMiB, 0xFFFFFF);
        out.value7 = static_cast<uint8_t>(info->platformMinor);
        out.value8 = info->reservedFlag;
        out.values9to12[0] = info->basicFeaturesEcx;
        out.values9to12[1] = info->basicFeaturesEdx;
        out.values9to12[2] = info->extendedFeaturesEdx;
        out.values9to12[3] = info->signature;
        out.texts[0].assign(info->platformName.CStr(), info->platformName.Length());
        out.texts[2].assign(info->cpuVendor.CStr(), info->cpuVendor.Length());
        out.texts[4].assign(info->text1.CStr(), info->text1.Length());
        out.texts[5].assign(info->text2.CStr(), info->text2.Length());
        out.texts[6].assign(info->cpuBrand.CStr(), info->cpuBrand.Length());
        if (info->date != 0) {
            // The date is seconds since the epoch, read in local time.
            const time_t seconds = static_cast<time_t>(info->date);
            std::tm local{};
            if (localtime_r(&seconds, &local)) {
                out.month = static_cast<uint8_t>(local.tm_mon + 1);
                out.year = static_cast<uint16_t>(local.tm_year + 1900);
            }
        }
    }
    if (device) out.texts[1] = device->rendererName;
    out.texts[3] = GlVersionText();
}

// The player variable of `id`, null while the definitions lack it.
const VarDefinition* PlayerVariable(MyrApp& app, uint16_t id) {
    DefinitionRegistry* registry = app.data.definitionRegistry.get();
    if (!registry || !registry->IsReady()) return nullptr;
    const VarDomain* players = VarDomain::ByIndex(0);
    const SharedRef<Definition>* handle = players ? registry->GetVarDefinition(players, id) : nullptr;
    return handle && *handle ? DefinitionAs<VarDefinition>(*handle) : nullptr;
}

// The wire form of a player variable's value: its script type's kind; a
// record that names no script type holds an int.
int32_t VarWireType(const VarDefinition& variable) {
    const ValueTypeDescriptor* base = variable.BaseType();
    if (!base) return kVarInt;
    switch (base->KindNumber()) {
        case ValueTypeDescriptor::kInteger: return kVarInt;
        case ValueTypeDescriptor::kLong: return kVarLong;
        case ValueTypeDescriptor::kText: return kVarString;
        case ValueTypeDescriptor::kPosition: return kVarVector;
        default: return -1;
    }
}

// A chunk's value as the variable store holds it.
AnyValue VarValueOf(const VarDefinition& variable, const LoginVar& v) {
    AnyValue value;
    switch (v.type) {
        case kVarInt: value.AssignInt(static_cast<int32_t>(v.number)); break;
        case kVarLong: value.Assign(v.number); break;
        case kVarString: value.FromStringRange(v.text.data(), v.text.data() + v.text.size()); break;
        case kVarVector:
            value.AssignPosition(AnyValuePosition{v.vectorTag, v.vector[0], v.vector[1], v.vector[2]});
            break;
        default: break;
    }
    const ValueTypeDescriptor* base = variable.BaseType();
    value.SetDescriptor(base ? base : &ValueTypeDescriptor::Integer());
    return value;
}

}  // namespace

bool WireLoginFlow(MyrApp& app, std::string& error) {
    LoginFlow* flow = app.connection.loginFlow.get();
    if (!flow) return true;
    flow->Attach(app.connection.serverConnector.get());
    // The login runs on the packet layer's own two links, so that the
    // ciphers it installs are the ones the packet step reads with.
    if (PacketHandlerOwner* owner = app.connection.packetHandlers.get(); owner && owner->gameConnection && owner->lobbyConnection)
        flow->SetLinks(std::make_unique<ServerConnectionLink>(owner->gameConnection),
                       std::make_unique<ServerConnectionLink>(owner->lobbyConnection));
    PathString path;
    std::string refused;
    if (ReadPreference(BaseFolder().CStr(), "login_key", path, &refused)) {
        std::string modulus;
        if (!ReadTextFile(path.CStr(), modulus, 4096) || modulus.empty()) {
            error = std::string("myrclient: cannot start, the login key file \"") + path.CStr() +
                    "\" cannot be read; fix the login_key preference or remove it";
            return false;
        }
        try {
            flow->rsaKey = LoginRsaKey::FromHex("10001", modulus.c_str());
        } catch (const KelException& e) {
            error = std::string("myrclient: cannot start, the login key file \"") + path.CStr() +
                    "\" holds no key: " + e.Message();
            return false;
        }
    }
    LoginClientFacts& facts = flow->facts;
    const LaunchParameters* parameters = &app.parameters;
    // The login blocks read every parameter as its text: flags as "true" or
    // empty, numbers in decimal, table entries as their row index.
    facts.parameter = [parameters](int n) -> std::string {
        if (n < 1 || n > LaunchParameters::kCount) return {};
        const LaunchParameter& r = parameters->Record(n);
        switch (r.kind) {
            case LaunchParameterKind::kFlag: return r.flag ? "true" : "";
            case LaunchParameterKind::kInteger: return std::to_string(r.integer);
            case LaunchParameterKind::kText: return r.text;
            case LaunchParameterKind::kLanguage:
                return parameters->language ? std::to_string(*parameters->language) : "";
            case LaunchParameterKind::kEnvironment:
                return parameters->environment ? std::to_string(*parameters->environment) : "";
            case LaunchParameterKind::kGame: return parameters->game ? std::to_string(*parameters->game) : "";
        }
        return {};
    };
    if (const LanguageRow* language = parameters->Language()) facts.languageId = static_cast<uint8_t>(language->id);
    if (const GameRow* game = parameters->Game()) facts.gameId = static_cast<uint8_t>(game->id);
    MyrApp* owner = &app;
    facts.settingsWritten = [owner] {
        if (owner->interfaces.inputEventReporter) owner->interfaces.inputEventReporter->settingsSent = true;
    };
    facts.refresh = [owner](LoginClientFacts& f) {
        RefreshLoginFacts(*owner, f);
        f.scriptRunCounter = owner->script.scriptRunCounter;
    };
    flow->hooks.archivePending = [owner](int archive) {
        // No cache client running: no index can be ready, so the request waits.
        if (!owner->data.kx9Client || !owner->data.archiveTable) return true;
        const ArchiveDescriptor* descriptor = owner->data.archiveTable->Get(static_cast<uint32_t>(archive));
        // Before the master index every archive waits; after it, one the
        // index does not list, or lists with an empty row (crc and version
        // both 0: the server holds no such archive), has no index to wait for.
        const auto* master = owner->data.kx9Client->Master();
        if (master) {
            const auto* entry = master->Entry(static_cast<uint32_t>(archive));
            if (!entry || (entry->crc == 0 && entry->version == 0)) return false;
        }
        return descriptor && owner->data.kx9Client->GetArchiveIndexStatus(*descriptor) == LoadStatus::kNotYet;
    };
    facts.archiveCrc = [owner](int archive) -> uint32_t {
        const auto* master = owner->data.kx9Client ? owner->data.kx9Client->Master() : nullptr;
        const auto* entry = master ? master->Entry(static_cast<uint32_t>(archive)) : nullptr;
        return entry ? entry->crc : 0;
    };
    flow->hooks.steadyMs = [] { return static_cast<int64_t>(SDL_GetTicks64()); };
    if (app.data.storageOwner) flow->OpenSettings(*app.data.storageOwner);
    // Trust values live only in the credential store, under the account key's
    // decimal text; one an older client left in "totp" moves there first.
    flow->hooks.findTrust = [owner, flow](int32_t accountKey, uint32_t& value) {
        if (!owner->connection.credentialStore) return false;
        const std::string name = std::to_string(accountKey);
        if (flow->totpGroup.HasStore()) {
            flow->totpGroup.WaitLoaded();
            owner->connection.credentialStore->MoveFromSettings(flow->totpGroup, name.c_str(), name.c_str(), nullptr);
        }
        const std::optional<uint32_t> found = owner->connection.credentialStore->LookupTrustValue(accountKey);
        if (found) value = *found;
        return found.has_value();
    };
    flow->hooks.storeTrust = [owner](int32_t accountKey, uint32_t value) {
        if (owner->connection.credentialStore)
            owner->connection.credentialStore->Store(std::to_string(accountKey).c_str(), std::to_string(value));
    };
    flow->hooks.revokeRefreshToken = [owner] {
        if (owner->connection.webSession) owner->connection.webSession->RevokeRefreshToken();
    };
    flow->hooks.hasAccessToken = [owner] { return owner->connection.webSession && !owner->connection.webSession->accessToken.IsEmpty(); };
    flow->hooks.requestPlaySession = [owner] {
        if (owner->connection.webSession && owner->connection.loginFlow) BeginTokenLogin(*owner->connection.webSession, owner->connection.loginFlow->authMode);
    };
    flow->hooks.tokenReplyPending = [owner] {
        return owner->connection.webSession && owner->connection.webSession->state == kWebTokenReplyPending;
    };
    flow->hooks.takeWebOutcome = [owner](int32_t mode, std::string& text) {
        if (!owner->connection.webSession || !owner->connection.oneTimeLogin) return -1;
        WebTokenOutcome outcome = TakeWebTokenOutcome(*owner->connection.webSession, *owner->connection.oneTimeLogin, mode);
        if (outcome.kind == WebTokenOutcome::kWait) return -2;
        if (outcome.kind == WebTokenOutcome::kFailed) return -1;
        text.assign(outcome.sessionToken.CStr(), outcome.sessionToken.Length());
        return outcome.webTokenFlag ? 1407 : 0;
    };
    flow->hooks.exchangeTokenGrant = [owner](const std::vector<std::string>& texts) {
        if (!owner->connection.webSession || texts.size() < 5) return;
        TokenGrant grant;
        grant.grantType.AssignCString(texts[0].c_str());
        grant.token.AssignCString(texts[1].c_str());
        grant.redirectTo.AssignCString(texts[2].c_str());
        grant.signature.AssignCString(texts[3].c_str());
        grant.displayName.AssignCString(texts[4].c_str());
        ExchangeTokenGrant(*owner->connection.webSession, grant);
    };
    flow->hooks.storeAccountKey = [flow](int32_t key) {
        if (flow->loginGroup.HasStore()) flow->loginGroup.SetInt(LoginFlow::kAccountKeyName, key);
    };
    flow->hooks.loadAccountKey = [flow](int32_t& key) {
        return flow->loginGroup.HasStore() && flow->loginGroup.GetInt(LoginFlow::kAccountKeyName, key);
    };
    flow->hooks.storeDisplayName = [flow](const std::string& name) { flow->StoreDisplayName(name); };
    // The sign-in page and the server's notice open in the desktop's browser,
    // which refuses any address outside its allowed form.
    flow->hooks.openUrl = [](const std::string& url) { return OpenUrlInBrowser(url.c_str()); };
    // The chunks' values take the forms their definitions give them.
    flow->hooks.varTypes = [owner](uint16_t id) -> int32_t {
        const VarDefinition* variable = PlayerVariable(*owner, id);
        return variable ? VarWireType(*variable) : -1;
    };
    // The chunks go to the player state, which the client variables read
    // through: the client variables themselves are emptied by the change
    // into the game state that follows the login.
    flow->hooks.setPlayerVar = [owner](const LoginVar& v) {
        LocalPlayerState* player = owner->world.playerState.get();
        if (!player) return;
        const VarDefinition* variable = PlayerVariable(*owner, v.id);
        if (!variable) return;
        switch (v.type) {
            case kVarInt:
                VariableChange::SetInt(v.id, static_cast<int32_t>(v.number)).Apply(player->variables.values);
                break;
            case kVarLong:
                VariableChange::SetLong(v.id, v.number).Apply(player->variables.values);
                break;
            case kVarString:
                VariableChange::SetText(v.id, v.text).Apply(player->variables.values);
                break;
            default:
                // A position has no change record of its own.
                player->variables.Set(*variable, VarValueOf(*variable, v));
                break;
        }
    };
    // Reply 2 of a game login: the chunks fill an empty store, and the
    // queued calls go unrun.
    flow->hooks.clearPlayerVars = [owner] {
        if (LocalPlayerState* player = owner->world.playerState.get()) {
            player->ClearVariables();
            player->ClearQueuedCalls();
        }
    };
    // The same reply: the client variables' unsent changes are dropped, as
    // the server's chunks that follow are what it holds.
    flow->hooks.clearPendingVariableChanges = [owner] {
        if (AppScriptClient* scripts = owner->script.scriptClient.get()) scripts->variableStore.ClearPendingChanges();
    };
    flow->hooks.reconnectPayload = [owner](const std::vector<uint8_t>& update) {
        owner->connection.loginRecord.info.reconnected = true;
        owner->world.actors.CreateFromUpdate(update);
    };
    flow->hooks.finalReply = [owner](const FinalReply& reply) {
        ClientLoginRecord& record = owner->connection.loginRecord;
        record.info = reply.info;
        record.flags = reply.flags;
        record.received = true;
        // What the type lists hand out follows the reply's world flag.
        if (DefinitionRegistry* registry = owner->data.definitionRegistry.get())
            registry->SetWorldFlag(reply.flags.worldFlag ? 1 : 0);
        record.gameTimerTicks = 0;
        if (owner->connection.loginFlow && owner->connection.loginFlow->kind == LoginFlow::kKindGame) {
            record.displayName = reply.displayName;
            // The game reply's free-chat flags; server packet 126 changes the
            // blocked one later.
            owner->world.localPlayer.freeChatBlocked = reply.info.flag25;
            // A game session starts with none of the last one's player options.
            if (auto* options = owner->connection.playerOptions.get()) options->fill(PlayerOption{});
            // Nor with its walk's destination: the minimap would keep its flag.
            if (AppMiniMenuHost* menu = owner->interfaces.menuHost.get()) menu->ForgetDestination();
        }
        record.loginTick = owner->connection.loginFlow ? owner->connection.loginFlow->clientTick : 0;
        if (LauncherConnection* launcher = owner->Launcher()) launcher->SendLoginState(true);
        // The keep-alive counts from the login: the reply itself was traffic.
        if (PacketHandlerOwner* packets = owner->connection.packetHandlers.get()) {
            if (owner->connection.loginFlow && owner->connection.loginFlow->kind == LoginFlow::kKindGame)
                packets->keepAliveGame = 0;
            else
                packets->keepAliveLobby = 0;
        }
        // The new session's server has not heard of the camera yet.
        owner->world.camera.cameraReportDue = true;
        if (owner->connection.loginFlow && owner->connection.loginFlow->kind == LoginFlow::kKindGame)
            if (DefinitionRegistry* registry = owner->data.definitionRegistry.get())
                registry->SetAlternativeContent(reply.flags.alternativeContent);
    };
    flow->hooks.loggedIn = [owner](bool on) {
        if (LauncherConnection* launcher = owner->Launcher()) launcher->SendLoginState(on);
    };
    flow->hooks.abandoned = [owner] {
        if (owner->connection.oneTimeLogin) owner->connection.oneTimeLogin->Stop();
        if (AudioSystem* audio = owner->sound.audioSystem.get()) {
            audio->StopMusic(false, 1.2f);
            audio->StopJingle();
            audio->StopCategory(0);
        }
    };
    // The second connection runs on the lobby link; a login of the flow
    // waits while it is busy.
    if (LoginConnection* second = app.connection.loginConnection.get()) {
        if (PacketHandlerOwner* packets = app.connection.packetHandlers.get(); packets && packets->lobbyConnection) {
            second->Attach(std::make_unique<ServerConnectionLink>(packets->lobbyConnection), app.connection.serverConnector.get(),
                           &flow->facts, &flow->rsaKey);
            packets->secondConnectionStep = [second] { return second->state; };
        }
        second->replaceLocalPlayer = [owner] { owner->world.localPlayer = PlayerRef(); };
        flow->hooks.secondConnectionBusy = [second] { return second->state != LoginConnection::kStateIdle; };
    }

    Direct() = DirectLogin{};
    const std::optional<int32_t>& environment = app.parameters.environment;
    if (const int32_t* entry = app.parameters.Environment()) flow->environment = *entry;
    const char* user = std::getenv("MYR_DIRECT_LOGIN_USER");
    const char* passwordFile = std::getenv("MYR_DIRECT_LOGIN_PASSWORD_FILE");
    std::optional<std::string> stored;
    if (environment && *environment == 4 && user && *user && app.connection.credentialStore)
        stored = app.connection.credentialStore->Lookup(CredentialStore::kDirectLogin);
    if (environment && *environment == 4 && user && *user && (stored || (passwordFile && *passwordFile))) {
        DirectLogin& direct = Direct();
        direct.user = user;
        if (stored) {
            direct.password = std::move(*stored);
        } else if (!ReadTextFile(passwordFile, direct.password, 512)) {
            error = std::string("myrclient: cannot start, the direct login's password file \"") + passwordFile +
                    "\" cannot be read";
            return false;
        }
        std::fprintf(stderr, "myrclient: the direct login of \"%s\" takes its password from %s\n", user,
                     stored ? "the credential store" : "the local password file");
        flow->resultCallback = [](int32_t code) { Direct().lastCode = code; };
        flow->StartDirectLogin();
    }
    return true;
}

bool StartSocialSignIn(MyrApp& app) {
    LoginFlow* flow = app.connection.loginFlow.get();
    if (!flow || !app.connection.oneTimeLogin || flow->Busy()) return false;
    if (flow->hooks.secondConnectionBusy && flow->hooks.secondConnectionBusy()) return false;
    app.connection.oneTimeLogin->Start();
    flow->LoginWithToken("", false);
    // The token comes from the one-time sign-in, not from the web session.
    flow->authMode = kAuthModeOneTime;
    return flow->Busy();
}

void LoginTick(MyrApp& app) {
    LoginFlow* flow = app.connection.loginFlow.get();
    if (!flow) return;
    DirectLogin& direct = Direct();
    if (flow->directLoginAsked && !direct.user.empty()) {
        const int32_t state = app.GetState();
        if (direct.phase == 0 && state == client_state::kLoginScreen && !flow->Busy()) {
            direct.phase = 1;
            flow->LobbyLoginWithPassword(direct.user, direct.password);
        } else if (direct.phase == 1 && state == client_state::kLobby && !flow->Busy()) {
            direct.phase = 2;
            // A local run's log shows how far the login came.
            std::fprintf(stderr, "myrclient: the direct login reached the lobby\n");
            flow->LoginWithPassword(direct.user, direct.password, "", false);
        } else if (direct.phase == 2 && state == client_state::kInGame) {
            direct.phase = 3;
            std::fprintf(stderr, "myrclient: the direct login reached the game\n");
        } else if ((direct.phase == 1 || direct.phase == 2) && !flow->Busy() &&
                   state == client_state::kLoginScreen) {
            // One try: a refusal leaves the login screen to the user.
            std::fprintf(stderr, "myrclient: the direct login ended with code %d%s%s\n",
                         direct.lastCode,
                         flow->FailureReason().empty() ? "" : ": ", flow->FailureReason().c_str());
            direct.phase = 3;
        }
    }
    flow->Tick();
    if (LoginConnection* second = app.connection.loginConnection.get()) second->Tick();
}

}  // namespace kel
