// What the game server hears of the player's input and display while in the
// game: mouse paths and clicks, key presses with their timing, camera turns,
// keyboard focus, the window's state and size, and the graphics settings
// once. One step per client tick, nothing while the game link is down.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/client_state_listener.h"

namespace kel {

class ServerConnection;

// One entry of the client's keyboard event list.
struct KeyEvent {
    uint8_t code = 0;
    bool skip = false;
    int64_t timeMs = 0;
};

// What the reporter reads of the client; a hook left empty reads as nothing.
struct InputReportSources {
    std::function<int32_t()> clientState;
    std::function<ServerConnection*()> gameConnection;
    // The game view's mouse path and click, then the window's, sent on the link.
    std::function<void()> mousePaths;
    // Read, never changed: its owner drops a tick's events before the next.
    std::function<const std::vector<KeyEvent>*()> keyEvents;
    // The camera's moved flag, and its active controller's orientation in
    // 2048ths of a turn (false while it has none).
    std::function<bool*()> cameraMoved;
    std::function<bool(int32_t& pitch, int32_t& yaw)> cameraOrientation;
    std::function<bool()> hasKeyboardFocus;
    // 1 shown with a size, 2 other, 3 minimised.
    std::function<int32_t()> windowState;
    std::function<void(int32_t& width, int32_t& height)> outputSize;
    std::function<int32_t()> antialiasingMode;
    // The 58 bytes of the login's settings block.
    std::function<std::vector<uint8_t>()> settingsBlock;
};

class InputEventReporter final : public ClientStateListener {
public:
    static constexpr int32_t kCameraGapTicks = 20;
    static constexpr uint32_t kMaxKeyDelta = 0xFFFFFF;

    explicit InputEventReporter(InputReportSources sources) : sources_(std::move(sources)) {}

    void Tick();
    // Entering the game sends the display at once.
    void OnStateChanged(int32_t oldState, int32_t newState) override;
    // Nothing goes out (and nothing is stored) while the link is down.
    void SendDisplayInfo();

    bool focus = false;
    int64_t keyTimeMs = 0;
    int32_t cameraCountdown = 0;
    int32_t windowState = 0;
    // Also set by a login block that carried the settings.
    bool settingsSent = false;

private:
    ServerConnection* Link() const;

    InputReportSources sources_;
};

}  // namespace kel
