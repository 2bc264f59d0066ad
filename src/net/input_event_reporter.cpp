/*
 * Polls the client through a set of optional hooks and queues what it finds as packets on the game
 * connection. Entering the game sends the display report straight away; after that Tick does the
 * work, in the order mouse paths, keys, camera, focus, window state and settings. What was last
 * reported stays in the public fields, and Tick compares against them so that an unchanged focus
 * or window state sends nothing. SendDisplayInfo serves both paths and records the window state it
 * sent.
 */
#include "net/input_event_reporter.h"

#include <algorithm>

#include "net/protocol/client_packet.h"
#include "net/protocol/server_connection.h"

namespace kel {

ServerConnection* InputEventReporter::Link() const {
    ServerConnection* link = sources_.gameConnection ? sources_.gameConnection() : nullptr;
    return link && link->IsConnected() ? link : nullptr;
}

void InputEventReporter::OnStateChanged(int32_t, int32_t newState) {
    if (newState == client_state::kInGame) SendDisplayInfo();
}

void InputEventReporter::SendDisplayInfo() {
    ServerConnection* link = Link();
    if (!link) return;
    int32_t width = 0, height = 0;
    if (sources_.outputSize) sources_.outputSize(width, height);
    // Remembered with the send, so that Tick's comparison stays quiet until the state changes
    // again. Without a hook the state goes out as 2.
    windowState = sources_.windowState ? sources_.windowState() : 2;
    SharedRef<ClientPacket> packet = MakeClientPacket(ClientOpcode::DisplayInfo, link->OutCipher());
    packet->buffer.WriteU8(static_cast<uint8_t>(windowState));
    packet->buffer.WriteU16(static_cast<uint16_t>(width));
    packet->buffer.WriteU16(static_cast<uint16_t>(height));
    packet->buffer.WriteU8(static_cast<uint8_t>(sources_.antialiasingMode ? sources_.antialiasingMode() : 0));
    link->QueuePacket(packet);
}

void InputEventReporter::Tick() {
    if (!sources_.clientState || sources_.clientState() != client_state::kInGame) return;
    ServerConnection* link = Link();
    if (!link) return;

    if (sources_.mousePaths) sources_.mousePaths();

    // Keys: code and the time since the last reported key, capped at 24 bits.
    if (const std::vector<KeyEvent>* events = sources_.keyEvents ? sources_.keyEvents() : nullptr) {
        const auto count =
            std::count_if(events->begin(), events->end(), [](const KeyEvent& e) { return !e.skip; });
        // 4 bytes an event; more than the packet holds is one tick's flood, dropped.
        const uint32_t room = ClientPacketCapacity(GetClientPacketKind(ClientOpcode::InputEvent87).size) - 3;
        // A dropped batch leaves keyTimeMs alone, so the next reported key's delta also covers the
        // dropped time.
        if (count > 0 && static_cast<uint64_t>(count) * 4 <= room) {
            SharedRef<ClientPacket> packet = MakeClientPacket(ClientOpcode::InputEvent87, link->OutCipher());
            packet->buffer.WriteU16(static_cast<uint16_t>(4 * count));
            for (const KeyEvent& e : *events) {
                if (e.skip) continue;
                // Unsigned: an event older than the last reported one is capped too.
                const uint64_t delta = static_cast<uint64_t>(e.timeMs - keyTimeMs);
                const uint32_t capped = static_cast<uint32_t>(std::min<uint64_t>(delta, kMaxKeyDelta));
                packet->buffer.WriteU8(e.code);
                // The 24-bit delta is split into its high byte and low 16 bits: 70000 ms is
                // written as 1, then 4464.
                packet->buffer.WriteU8(static_cast<uint8_t>(capped >> 16));
                packet->buffer.WriteU16(static_cast<uint16_t>(capped));
                keyTimeMs = e.timeMs;
            }
            link->QueuePacket(packet);
        }
    }

    // Camera turns, at least 20 ticks apart.
    if (cameraCountdown > 0) --cameraCountdown;
    bool* moved = sources_.cameraMoved ? sources_.cameraMoved() : nullptr;
    int32_t pitch = 0, yaw = 0;
    if (moved && *moved && cameraCountdown == 0 && sources_.cameraOrientation &&
        sources_.cameraOrientation(pitch, yaw)) {
        // Counted down before the test above, so the next turn goes out 20 ticks later at the
        // earliest. A turn made during the gap keeps its moved flag and stays pending.
        cameraCountdown = kCameraGapTicks;
        *moved = false;
        SharedRef<ClientPacket> packet = MakeClientPacket(ClientOpcode::InputEvent37, link->OutCipher());
        packet->buffer.WriteU16(static_cast<uint16_t>(pitch));
        // Mirrors yaw into 0 to 2047. The remainder of a negative number is negative in C++, hence
        // the second step: yaw 3500 gives -428, then 1620, while yaw 0 gives 1024.
        packet->buffer.WriteU16(static_cast<uint16_t>(((3072 - yaw) % 2048 + 2048) % 2048));
        link->QueuePacket(packet);
    }

    const bool focused = sources_.hasKeyboardFocus && sources_.hasKeyboardFocus();
    if (focused != focus) {
        focus = focused;
        SharedRef<ClientPacket> packet = MakeClientPacket(ClientOpcode::InputEvent93, link->OutCipher());
        packet->buffer.WriteU8(focused ? 1 : 0);
        link->QueuePacket(packet);
    }

    if (sources_.windowState && sources_.windowState() != windowState) SendDisplayInfo();

    // A block of another size is not sent and leaves the flag unset, so the next tick asks again.
    if (!settingsSent && sources_.settingsBlock) {
        const std::vector<uint8_t> block = sources_.settingsBlock();
        if (block.size() == 58) {
            SharedRef<ClientPacket> packet = MakeClientPacket(ClientOpcode::InputEvent9, link->OutCipher());
            packet->buffer.WriteU8(58);
            packet->buffer.WriteBytes(block.data(), block.size());
            link->QueuePacket(packet);
            settingsSent = true;
        }
    }
}

}  // namespace kel
