// The session object: the client tick, the input state and touch gestures,
// the stat table, the persistent client variables ("vt-varc") and the
// remembered direct login ("directlogin"). Built once by the start-up after
// the graphics settings; the steps of later subsystems are still empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session_input_state.h"
#include "defs/registry/stat_info.h"
#include "defs/types/client_variable_store.h"
#include "net/input_event_reporter.h"
#include "platform/client_state_listener.h"
#include "platform/settings_group.h"
#include "platform/touch_handlers.h"

namespace kel {

class CredentialStore;

class DefinitionRegistry;
struct RegistryProgress;
class MyrApp;

// One stat of the game definitions and the player's standing in it.
struct StatTableEntry {
    const void* stat = nullptr;
    uint8_t flag = 0;
    int32_t experience = 0;
    int32_t level = 1;
    int32_t baseLevel = 1;
};

struct StatTable {
    uint32_t count = 0;
    std::unique_ptr<StatTableEntry[]> entries;
};

// One entry per stat, each at experience 0, level 1 and base level 1.
std::unique_ptr<StatTable> MakeStatTable(const std::vector<StatInfo>& stats);

// The client variables kept between runs in the group "vt-varc", under the
// variable's id in decimal. Main thread only.
class PersistentVarDomain {
public:
    static constexpr uint32_t kTextLimit = 80;

    PersistentVarDomain() = default;
    ~PersistentVarDomain() { group.Clear(); }
    PersistentVarDomain(const PersistentVarDomain&) = delete;
    PersistentVarDomain& operator=(const PersistentVarDomain&) = delete;

    // Opens "vt-varc"; the group's load sets the loaded flag.
    void Open(StorageOwner& owner);

    // Before the group has loaded, reads give the variable's default.
    int32_t GetInt(int32_t id, int32_t fallback);
    // The stored text read as a 64-bit number, so longs come back whole.
    int64_t GetLong(int32_t id, int64_t fallback);
    std::string GetText(int32_t id, const std::string& fallback);
    void SetInt(int32_t id, int32_t value);
    void SetLong(int32_t id, int64_t value);
    // Texts past the limit (in characters) are cut to it.
    void SetText(int32_t id, const std::string& value);

    uint8_t loaded = 0;
    SettingsGroup group;
};

// Main thread only. The input callables run inside the event loop's offers,
// the swipe actions are queued to run outside them.
class ClientSession final : public ClientStateListener {
public:
    // Registers the input callables and touch handlers with the
    // application's fallback input handler and opens the two groups.
    explicit ClientSession(MyrApp& app);
    ~ClientSession() override;
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    void ClientMainTick(uint32_t tick, uint32_t frame, bool lastTickOfFrame);
    // The client ticks run so far; the world step hands it to the scene.
    uint32_t TickCount() const { return ticksRun_; }
    // False while the script manager's queues hold work: the server packet
    // step then does nothing this tick.
    bool PacketStepAllowed() const;
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    // The error page a cache link error opens; null for none.
    static const char* ErrorPageFor(int32_t errorCode, int32_t errorCount);
    // The loading percentage the tick reports; none once the registry is
    // ready with nothing left loading.
    static std::optional<float> LoadingPercent(const RegistryProgress& registry);

    // The user name of the remembered direct login; empty for none.
    std::string DirectLoginUser();
    // Remembers only the user name: a password never goes into the group.
    void RememberDirectLoginUser(const std::string& user);
    // Moves a password an older client left in the group into the credential
    // store and takes it out of the group; with no store, or one that will not
    // take it, it stays where it is. True when one was moved.
    bool MoveStoredPassword(CredentialStore* store);
    // Logs in again with the remembered user and the credential store's
    // password; without either it says so on the console and does nothing.
    void DirectLogin();
    // The console key: off the live environment Shift first repeats the
    // direct login; Ctrl with rights above 1 switches the camera instead of
    // the console.
    void OnConsoleKey();
    // A gesture's pair of codes: (2, 4) toggles the console, (3, 4) on the
    // login screen repeats the direct login off the live environment. Only
    // posts work to the main thread.
    void OnShortcutPair(int32_t group, int32_t code);

    SessionInputState& Input() { return *input_; }
    SwipeDetector& Swipes() { return swipe_; }
    TouchPointerEmulator& TouchPointer() { return touchPointer_; }
    PinchDetector& Pinches() { return pinch_; }
    PersistentVarDomain& PersistentVars() { return persistentVars_; }
    SettingsGroup& DirectLoginGroup() { return directLogin_; }

    float tickFraction = 0.02f;
    // Built by the client tick from the game's stats; null until then.
    std::unique_ptr<StatTable> stats;
    uint64_t nextPingReportMs = 0;
    uint8_t pingReportPending = 0;
    // Set by the tick from the changed client variables (client codes 5 and 6).
    ClientVariableFlags variableFlags;
    uint8_t hadKeyboardFocus = 0;
    // The client's keyboard event list: this tick's key presses, refilled
    // from the input state's key ring each tick so that each goes out once;
    // a held key's repeats are flagged to be skipped.
    std::vector<KeyEvent> keyEvents;
    void TakeKeyEvents();

private:
    bool OnSwipe(const SwipeEvent& event);
    bool OnPinch(const PinchEvent& event);
    // Toggles the developer console; the first opening prints its greeting.
    void ToggleConsole();
    // True when the client runs in an environment other than the live one.
    bool OffLiveEnvironment() const;

    MyrApp& app_;
    std::unique_ptr<SessionInputState> input_;
    SubscriberSet<const SwipeEvent&>::Callable swipeCallable_;
    SwipeDetector swipe_;
    TouchPointerEmulator touchPointer_;
    SubscriberSet<const PinchEvent&>::Callable pinchCallable_;
    PinchDetector pinch_;
    PersistentVarDomain persistentVars_;
    SettingsGroup directLogin_;

    uint32_t ticksRun_ = 0;
};

}  // namespace kel
