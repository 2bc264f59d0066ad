// The client's console: the console with a first-open welcome and command
// sets that follow the client state (the client set only in the lobby, in
// game and while changing server; the login set only in a named environment;
// the built-in set always). ConsoleClient is what the sets reach of the client.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "platform/client_state_listener.h"

namespace kel {

class DebugOverlaySet;

// What the command sets need of the client; the application implements it.
// Main thread only.
// A player variable as "getclientvarp" shows it.
struct ConsoleVariable {
    enum Kind : int32_t { kUnknown, kInt, kLong, kText, kPosition, kOther };
    Kind kind = kUnknown;  // kUnknown: the definitions hold no such variable
    int64_t number = 0;
    std::string text;
    int32_t position[4] = {-1, 0, 0, 0};  // level, x, y, z
};

class ConsoleClient {
public:
    virtual ~ConsoleClient() = default;
    virtual int32_t ClientState() const = 0;
    // Not the default (live) environment: the login set exists only then.
    virtual bool NamedEnvironment() const = 0;
    // The rights of the last login, -1 without one.
    virtual int32_t Rights() const { return -1; }
    // A connected game link, where unknown lines go.
    virtual bool GameConnected() const = 0;
    // Queues a whole client packet payload on the game link; false when none.
    virtual bool SendGamePacket(uint16_t opcode, const uint8_t* payload, size_t length) = 0;
    virtual DebugOverlaySet* Overlays() { return nullptr; }
    virtual void DeleteCaches() {}
    // (level, x, y, z) of the camera and of what it looks at.
    virtual bool CameraPosition(int32_t position[4], int32_t lookAt[4]) {
        position[0] = lookAt[0] = -1;
        position[1] = position[2] = position[3] = lookAt[1] = lookAt[2] = lookAt[3] = 0;
        return false;
    }
    // The local player's tile (level, tile x, tile z): false without a login
    // or while the player's slot holds no actor.
    virtual bool PlayerTile(int32_t& level, int32_t& x, int32_t& z) {
        (void)level, (void)x, (void)z;
        return false;
    }
    // "debugcamera": the free-fly view on or off.
    virtual void ToggleFreeFly() {}
    // "clientdrop": the game link's live socket is set aside (kept, not
    // closed), so the client reacts as to a lost link; nothing is sent.
    virtual void DropGameConnection() {}
    // "360camera": the panorama capture on or off.
    virtual void TogglePanoramaCapture() {}
    // "toggleoverlays": the players' and NPCs' overlays shown or hidden.
    virtual void ToggleEntityOverlays() {}
    // "getclientvarp": the definition and value of a player variable.
    virtual ConsoleVariable PlayerVariable(uint32_t id) {
        (void)id;
        return {};
    }
    // "getclientvarpbit": a varpbit's field of its player variable; false
    // while the registry is not ready or has no such varpbit.
    virtual bool PlayerVarBit(int32_t id, int32_t& value) {
        (void)id, (void)value;
        return false;
    }
    // The login set's actions; each does nothing where the client has no flow.
    virtual void SetLobby(int32_t node, const std::string& server) { (void)node, (void)server; }
    virtual void LoginWithToken() {}
    virtual void RevokeRefreshToken() {}
    virtual void DisableAutoWorldSelect() {}
    virtual void EnableDesktopOneTimeLogin() {}
    // Keeps the user name and the password (credential store), then logs in.
    virtual void DirectLogin(const std::string& user, const std::string& password, const std::string& code) {
        (void)user, (void)password, (void)code;
    }
    // The GL strings and extensions for "renderer".
    virtual void RendererInfo(std::string& version, std::string& vendor, std::string& renderer,
                              std::vector<std::string>& extensions) {
        (void)version, (void)vendor, (void)renderer, (void)extensions;
    }
};

// Main thread only.
class ClientConsole final : public Console, public ClientStateListener {
public:
    ClientConsole(InputHandlerSet* dispatcher, ConsoleView view, ConsoleClient& client);

    void Toggle() override;
    bool PageKeysBrowseHistory() const override { return javaStylePageKeys; }
    bool OnMouseWheel(float x, float y, float delta) override;
    void OnStateChanged(int32_t, int32_t newState) override { RegisterCommandSets(uint32_t(newState)); }
    void RegisterCommandSets(uint32_t state);
    // Runs "tele" for an absolute tile; it reaches the server through the fallback.
    void Teleport(int32_t plane, int32_t x, int32_t z);

    ConsoleClient& client;
    uint32_t commandSetState = 0;
    bool welcomeShown = false;
    // "ConsoleKeyJavaStyle" is 1: Page Up and Page Down browse the history.
    bool javaStylePageKeys = false;
};

// The sets, as RegisterCommandSets calls them.
void RegisterBuiltinCommands(Console& console, ConsoleClient& client);
void RegisterLoginCommands(Console& console, ConsoleClient& client);
void RegisterClientCommands(Console& console, ConsoleClient& client);
// The client set's fallback: packet 84 on the game link. Lines longer than
// the packet holds, and lines without a game link, are dropped.
void SendCommandToServer(Console& console, ConsoleClient& client, const std::string& line, bool generated,
                         bool completing);

}  // namespace kel
