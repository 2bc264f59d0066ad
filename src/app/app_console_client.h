// What the console's command sets and overlays reach of the running client:
// its state and environment, the game link for unknown lines, the login
// flow, the disk cache and the frame statistics. Also the console key's host.
#pragma once

#include "app/root_input_handler.h"
#include "console/client_console.h"
#include "console/debug_overlays.h"

namespace kel {

class MyrApp;

// Main thread only.
class AppConsoleClient final : public ConsoleClient, public ConsoleKeyHost {
public:
    explicit AppConsoleClient(MyrApp& app) : app_(app) {}

    int32_t ClientState() const override;
    bool NamedEnvironment() const override;
    int32_t Rights() const override;
    bool GameConnected() const override;
    bool SendGamePacket(uint16_t opcode, const uint8_t* payload, size_t length) override;
    DebugOverlaySet* Overlays() override;
    void DeleteCaches() override;
    bool CameraPosition(int32_t position[4], int32_t lookAt[4]) override;
    bool PlayerTile(int32_t& level, int32_t& x, int32_t& z) override;
    void SetLobby(int32_t node, const std::string& server) override;
    void RevokeRefreshToken() override;
    void ToggleFreeFly() override;
    void DropGameConnection() override;
    void TogglePanoramaCapture() override;
    void ToggleEntityOverlays() override;
    ConsoleVariable PlayerVariable(uint32_t id) override;
    bool PlayerVarBit(int32_t id, int32_t& value) override;
    void LoginWithToken() override;
    void DisableAutoWorldSelect() override;
    void EnableDesktopOneTimeLogin() override;
    void DirectLogin(const std::string& user, const std::string& password, const std::string& code) override;
    void RendererInfo(std::string& version, std::string& vendor, std::string& renderer,
                      std::vector<std::string>& extensions) override;

    // ConsoleKeyHost.
    bool ConsoleKeyNeedsAlt() override;
    void ConsoleKeyAction() override;

    // The overlays' figures.
    FrameFigures Frames() const;
    ConnectionFigures Connection() const;

private:
    MyrApp& app_;
};

}  // namespace kel
