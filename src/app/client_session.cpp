// The client session: its construction and destruction, the client tick,
// the state-change reaction and the remembered direct login.
#include "app/client_session.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cache/kvstore/store_pump.h"

#include "app/app_script_client.h"
#include "app/login_wiring.h"
#include "app/myr_app.h"
#include "app/storage_owner.h"
#include "app/variable_store.h"
#include "cache/background_download.h"
#include "cache/cache_progress_tracker.h"
#include "cache/disk/disk_cache.h"
#include "cache/kx9_client.h"
#include "console/client_console.h"
#include "core/diag/logger.h"
#include "core/text/text_conversion.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "net/packet_handler_owner.h"
#include "platform/graphics_settings.h"
#include "platform/input_handler_set.h"
#include "platform/user_folder.h"
#include "render/renderer.h"
#include "script/script_manager.h"
#include "ui/interface_manager.h"
#include "ui/loading_screen.h"
#include "web/credential_store.h"
#include "web/login_flow.h"
#include "web/one_time_login.h"
#include "web/web_session.h"

namespace kel {

// Each entry keeps a pointer into `stats`, so that vector must outlive the table and must not
// reallocate or move its elements while the table is in use. Entry i belongs to stat i. An empty
// vector gives a table with count 0 and null `entries`, which loops bounded by `count` never
// touch.
std::unique_ptr<StatTable> MakeStatTable(const std::vector<StatInfo>& stats) {
    auto table = std::make_unique<StatTable>();
    table->count = static_cast<uint32_t>(stats.size());
    if (table->count != 0) {
        table->entries = std::make_unique<StatTableEntry[]>(stats.size());
        for (size_t i = 0; i < stats.size(); ++i) table->entries[i].stat = &stats[i];
    }
    return table;
}

// Codes 6 and 48 get their page from the first error on, while the others are held back until the
// fourth, so a brief failure opens nothing. Code 7 with a count of 3 gives null, with a count of 4
// "kx9connect_full"; code 6 with a count of 1 already gives "kx9connect_outofdate".
const char* ClientSession::ErrorPageFor(int32_t errorCode, int32_t errorCount) {
    if (errorCount <= 0) return nullptr;
    if (errorCode == 6) return "kx9connect_outofdate";
    if (errorCode == 48) return "sessionexpired";
    if (errorCount < 4) return nullptr;
    if (errorCode == 7 || errorCode == 26) return "kx9connect_full";
    return "kx9connect";
}

// The parts add up to 100: 25 fixed, up to 11 for the type lists, up to 34 for the units and up to
// 30 for the start-up items. In state 4 with all units and start-up items done that is 11 + 34 +
// 30 + 25. In state 3 with half of the start-up items done it is 11 + 15 + 25 = 51.
std::optional<float> ClientSession::LoadingPercent(const RegistryProgress& r) {
    float base = 0.0f;
    bool withStartupPart = true;
    switch (r.state) {
        case 0:
            base = 1.0f;
            break;
        case 1:
        case 2:
            base = 1.0f;
            // While type lists are being counted, the start-up share is left out. With 20 of 40
            // lists created the result is 1 + 5 + 25 = 31. A type count of 0 skips the division
            // and keeps the base of 1.
            if (r.typeCount > 0) {
                base += 10.0f * static_cast<float>(r.typeListsCreated) / static_cast<float>(r.typeCount);
                withStartupPart = false;
            }
            break;
        case 3:
            base = 11.0f;
            break;
        case 4:
            // State 4 without loading backends is the one case that reports no percentage at all.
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

void ClientSession::ClientMainTick(uint32_t tick, uint32_t frame, bool lastTickOfFrame) {
    // Counted before the application's tick runs, so TickCount() already includes the current tick
    // for the steps inside it.
    ++ticksRun_;
    // The steps and their order are the application's.
    app_.RunClientTick(*this, tick, frame, lastTickOfFrame);
}

bool ClientSession::PacketStepAllowed() const {
    const ScriptManager* scripts = app_.script.scriptManager.get();
    // Without a script manager no queue can hold work, so packets may be handled.
    return scripts == nullptr || !scripts->HoldsWork();
}

void ClientSession::OnStateChanged(int32_t oldState, int32_t newState) {
    using namespace client_state;
    // 1. The login screen ends the tick-only start once there is an interface to draw.
    if (newState == kLoginScreen && app_.interfaces.interfaceManager &&
        app_.interfaces.interfaceManager->rootId != -1) {
        FrameStepper& frames = app_.Frames();
        frames.tickOnly = false;
        // The clock is restarted only when the length really changes; a client already at 20 keeps
        // its tick timing undisturbed.
        if (frames.tickLength != 20) {
            frames.tickLength = 20;
            frames.RestartTickClock();
        }
        app_.ShowWindowFromLauncher(true);
    }
    // 2. Stats start over with every state.
    if (stats)
        for (uint32_t i = 0; i < stats->count; ++i) {
            // Only the standing is reset. The `stat` pointer and `flag` stay, so the table need
            // not be rebuilt.
            StatTableEntry& entry = stats->entries[i];
            entry.experience = 0;
            entry.level = 1;
            entry.baseLevel = 1;
        }
    // A reconnect that gave up is the end of a lost game link: say so once.
    if (newState == kLoginScreen && (oldState == kLinkLost || oldState == kReconnecting)) {
        Logger::Instance().Log(
            "game link: the game server could not be reached again; back to the login screen");
    }
    // 3. A lost or changing link starts the client variables' batch over:
    // the server keeps none of a batch whose last packet it did not get.
    if (newState == kLinkLost || newState == kReconnecting || newState == kServerChange) {
        if (AppScriptClient* scripts = app_.script.scriptClient.get()) scripts->variableStore.RestartBatch();
    }
    // 4, 5. Client variables belong to one state.
    app_.world.clientVariables.Clear();
    // 6. The registry's entry cache is for one side of the game's door.
    if (DefinitionRegistry* registry = app_.data.definitionRegistry.get()) {
        // Both directions clear the entry cache, because entries cached under one `inGame` value
        // must not be served under the other. Changes between two states outside the game leave
        // the cache alone.
        if (oldState == kInGame) {
            registry->ClearEntryCache();
            registry->inGame = 0;
        } else if (newState == kInGame) {
            registry->ClearEntryCache();
            registry->inGame = 1;
            if (app_.render.graphicsSettings) app_.render.graphicsSettings->gameStartTime = SDL_GetTicks64();
        }
    }
    // 7. Only the first running client downloads and keeps the cache files up.
    if (InstanceIndex() < 0) AcquireInstanceLock();
    // Every instance but the one with index 0 stops here, so the download limit and the disk
    // cache's background permission are left untouched by it. A negative index means that no lock
    // is held yet, which is why the acquisition is tried again on each state change first.
    if (InstanceIndex() != 0) return;
    const bool idleState =
        newState == kLoginScreen || newState == kLobby || newState == kLoginSecondConnection;
    // 8. The background download runs only outside the game (limit 0 stops it).
    if (app_.data.backgroundDownload) app_.data.backgroundDownload->parallelLimit = idleState ? 500 : 0;
    // 9. Free-page checks and VACUUM likewise.
    if (Kx9Client* kx9 = app_.data.kx9Client.get())
        if (DiskCache* disk = kx9->Disk()) disk->backgroundAllowed = idleState ? 1 : 0;
}

// The members are built in the order of their declaration, each callable before its detector. They
// are destroyed in reverse, so a detector is gone before the callable its subscriber set points
// to. Keep that order when adding gestures.
ClientSession::ClientSession(MyrApp& app)
    : app_(app),
      input_(std::make_unique<SessionInputState>(app.FallbackInput(),
                                                 [&app](float x, float y, float& cx, float& cy) {
                                                     // The renderer is looked up on each call, so it may
                                                     // be created or replaced after the session. Until
                                                     // there is one, window coordinates pass through
                                                     // unchanged.
                                                     if (app.render.renderer) {
                                                         app.render.renderer->WindowToCanvas(x, y, cx, cy);
                                                     } else {
                                                         cx = x;
                                                         cy = y;
                                                     }
                                                 })),
      touchPointer_(app.GetInputTarget()) {
    // Without a storage owner neither group is opened: `loaded` stays 0 and the persistent
    // variables read as their defaults.
    if (app.data.storageOwner) {
        persistentVars_.Open(*app.data.storageOwner);
        directLogin_.Open(*app.data.storageOwner, 1, "directlogin");
    }
    swipeCallable_ = [this](const SwipeEvent& event) { return OnSwipe(event); };
    pinchCallable_ = [this](const PinchEvent& event) { return OnPinch(event); };
    swipe_.subscribers.Add(&swipeCallable_);
    pinch_.subscribers.Add(&pinchCallable_);
    OrderedSet<TouchHandler*>& updates = app.FallbackInput().updateList;
    // A throwing constructor never reaches the destructor, yet the detectors are destroyed. All
    // three pointers are therefore taken out of the application's list before the exception goes
    // on, whichever insertion failed.
    try {
        updates.FindOrInsert(&swipe_);
        updates.FindOrInsert(&touchPointer_);
        updates.FindOrInsert(&pinch_);
    } catch (...) {
        updates.EraseKey(&swipe_);
        updates.EraseKey(&touchPointer_);
        updates.EraseKey(&pinch_);
        throw;
    }
}

ClientSession::~ClientSession() {
    // Only the direct-login group is cleared by hand; the persistent variables clear theirs in
    // their own destructor.
    directLogin_.Clear();
    // The fallback handler outlives the session: nothing of ours may stay in
    // its update list once we are gone.
    OrderedSet<TouchHandler*>& updates = app_.FallbackInput().updateList;
    updates.EraseKey(&swipe_);
    updates.EraseKey(&touchPointer_);
    updates.EraseKey(&pinch_);
}

void ClientSession::ToggleConsole() {
    Console* console = app_.console.console.get();
    if (!console) return;
    // The client console prints its welcome on the first opening itself.
    console->Toggle();
}

bool ClientSession::OnSwipe(const SwipeEvent& event) {
    // A four-finger swipe is the touch form of the shortcut pairs.
    if (event.fingerCount == 4) OnShortcutPair(event.direction, event.fingerCount);
    return true;
}

bool ClientSession::OffLiveEnvironment() const {
    // An unknown environment counts as the live one.
    const std::optional<int32_t>& environment = app_.parameters.environment;
    return environment && *environment != 0;
}

// The swipe's direction arrives as `group` and its finger count as `code`, so a four-finger swipe
// in direction 2 becomes (2, 4) and toggles the console. Environment and state are tested when the
// pair arrives, not when the queued work runs.
void ClientSession::OnShortcutPair(int32_t group, int32_t code) {
    if (code != 4) return;
    if (group == 2) {
        app_.RunOnMainThreadOrQueue([this] { ToggleConsole(); });
    } else if (group == 3 && OffLiveEnvironment() && app_.GetState() == client_state::kLoginScreen) {
        app_.RunOnMainThreadOrQueue([this] {
            DirectLogin();
            ToggleConsole();
        });
    }
}

void ClientSession::OnConsoleKey() {
    // These are SDL key codes: E1 and E5 are left and right Shift, E0 and E4 below left and right
    // Ctrl. The Shift branch does not return, so the console still toggles after the login attempt
    // and shows its message.
    if (OffLiveEnvironment() && (LookupKeyFlag(0x400000E1) || LookupKeyFlag(0x400000E5))) DirectLogin();
    if (LookupKeyFlag(0x400000E0) || LookupKeyFlag(0x400000E4)) {
        const ClientLoginRecord& login = app_.connection.loginRecord;
        // Ctrl replaces the console only after a login record has arrived with rights of 2 or
        // more. With rights 1 the key falls through and toggles the console as usual.
        if (login.received && login.info.rights > 1) {
            app_.world.camera.ToggleFreeFly();
            return;
        }
    }
    ToggleConsole();
}

void ClientSession::DirectLogin() {
    ClientConsole* console = app_.console.console.get();
    // Shared by both failures, a missing user name and a missing password, so the console gives
    // the same advice for either.
    auto missing = [console] {
        if (console)
            console->AddLine("No previous direct login attempt found - please login manually the first time",
                             console_kind::kUsage);
    };
    const std::string user = DirectLoginUser();
    if (user.empty()) return missing();
    CredentialStore* store = app_.connection.credentialStore.get();
    std::optional<std::string> password;
    if (store) {
        // The move has to come before the lookup: a password still lying in the settings group is
        // then found by this very attempt. If nothing was moved, the lookup still finds one stored
        // earlier.
        MoveStoredPassword(store);
        password = store->Lookup(CredentialStore::kDirectLogin);
    }
    if (!password) return missing();
    // Prints the user name only; the password must not reach the console.
    if (console) console->Printf(console_kind::kHelp, "Attempting direct login as: %s", user.c_str());
    if (LoginFlow* flow = app_.connection.loginFlow.get())
        flow->LoginWithPassword(user, *password, "", false);
}

bool ClientSession::OnPinch(const PinchEvent& event) {
    InterfaceManager* interfaces = app_.interfaces.interfaceManager.get();
    if (!interfaces) return true;
    // A start id of -1 on either finger means the pinch is no longer held by two fingers, and the
    // interface is told to end it rather than given another movement.
    if (event.finger1.start.id == -1 || event.finger2.start.id == -1)
        interfaces->EndPinch();
    else
        interfaces->HandlePinch(event);
    return true;
}

namespace {

// The value of `key` in `group`, empty when there is none.
std::string GroupText(SettingsGroup& group, const char* key) {
    // Length 0 covers a missing key, so callers cannot tell it from an empty value by the result
    // alone. Otherwise the buffer gets one spare byte, and `capacity` goes in as the room
    // available and comes back as the size to keep: for 3 bytes it goes in as 4, and the string is
    // resized to 3.
    const uint32_t length = group.GetLength(key);
    if (length == 0) return {};
    std::string value(length + 1, '\0');
    uint32_t capacity = length + 1;
    if (!group.GetBytes(key, value.data(), capacity)) return {};
    value.resize(capacity);
    return value;
}

}  // namespace

std::string ClientSession::DirectLoginUser() {
    return GroupText(directLogin_, "username");
}

void ClientSession::RememberDirectLoginUser(const std::string& user) {
    // The size is passed explicitly, so the stored value does not depend on a terminator.
    directLogin_.Set("username", user.data(), static_cast<uint32_t>(user.size()));
}

// Rotation by 13 is its own inverse: "uryyb" becomes "hello". A null store ends the expression at
// once with false, before the group is touched.
bool ClientSession::MoveStoredPassword(CredentialStore* store) {
    // Older clients kept the password with its letters rotated; the same
    // rotation turns it back. It is never rewritten in that form.
    auto rotateBack = [](const std::string& stored) {
        String password;
        Rot13Copy(password, String::FromRange(stored.data(), stored.data() + stored.size()));
        return std::string(password.CStr(), password.Length());
    };
    return store &&
           store->MoveFromSettings(directLogin_, "password", CredentialStore::kDirectLogin, rotateBack);
}

void PersistentVarDomain::Open(StorageOwner& owner) {
    // The callback keeps `this`, so the domain must stay at its address while the group is open;
    // its deleted copy operations help to keep that so.
    group.OpenWithCallback(owner, "vt-varc", [this](SettingsGroup&) { loaded = 1; });
}

namespace {

// Twelve bytes hold the longest key, "-2147483648", which is 11 characters and the terminator.
void IdKey(int32_t id, char (&key)[12]) {
    std::snprintf(key, sizeof key, "%d", id);
}

}  // namespace

int32_t PersistentVarDomain::GetInt(int32_t id, int32_t fallback) {
    if (!loaded) return fallback;
    char key[12];
    IdKey(id, key);
    int32_t value = 0;
    return group.GetInt(key, value) ? value : fallback;
}

int64_t PersistentVarDomain::GetLong(int32_t id, int64_t fallback) {
    if (!loaded) return fallback;
    char key[12];
    IdKey(id, key);
    // Checked before parsing because strtoll turns an empty text into 0, which would hide the
    // variable's default behind a value nobody stored.
    if (group.GetLength(key) == 0) return fallback;
    // An unparsable text reads as 0, as the int read does.
    return std::strtoll(GroupText(group, key).c_str(), nullptr, 10);
}

std::string PersistentVarDomain::GetText(int32_t id, const std::string& fallback) {
    if (!loaded) return fallback;
    char key[12];
    IdKey(id, key);
    // A length of 0 gives the fallback, not an empty text.
    if (group.GetLength(key) == 0) return fallback;
    return GroupText(group, key);
}

// Unlike the getters, the setters do not look at `loaded`. Callers who must not write before the
// load check it themselves, as ClientVarcStore::Set does.
void PersistentVarDomain::SetInt(int32_t id, int32_t value) {
    char key[12];
    IdKey(id, key);
    group.SetInt(key, value);
}

void PersistentVarDomain::SetLong(int32_t id, int64_t value) {
    char key[12];
    IdKey(id, key);
    group.SetInt(key, value);
}

void PersistentVarDomain::SetText(int32_t id, const std::string& value) {
    char key[12];
    IdKey(id, key);
    PooledString cut;
    // The cut counts characters, not bytes, so 80 characters that take more than one byte each are
    // stored with more than 80 bytes. A text within the limit is written unchanged below.
    if (CutToCharacters(value.data(), value.size(), kTextLimit, cut)) {
        group.Set(key, cut.CStr(), static_cast<uint32_t>(cut.Length()));
        return;
    }
    group.Set(key, value.data(), static_cast<uint32_t>(value.size()));
}

// Replaces the previous tick's list and drains the ring, so a tick without key presses leaves
// `keyEvents` empty. The read index moves on only after its entry has been copied, and goes from
// the last slot, kSlots - 1, back to 0.
void ClientSession::TakeKeyEvents() {
    keyEvents.clear();
    EventRing<KeyEventRecord, 255>& ring = input_->keyRing;
    for (; !ring.Empty(); ring.read = ring.read + 1 == ring.kSlots ? 0 : ring.read + 1) {
        const KeyEventRecord& e = ring.entries[ring.read];
        keyEvents.push_back({static_cast<uint8_t>(e.key), e.repeat != 0, static_cast<int64_t>(e.timeMs)});
    }
}

}  // namespace kel
