// Five small packets of no larger family: two open a web page with an address
// enciphered by the link's incoming stream (77, 60), one carries the server's
// debug commands (24), one sets or clears the camera's focus tile (64) and
// one removes a value table (68).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "net/protocol/server_packet_table.h"

namespace kel {

class CameraSystem;
class ValueTableSet;

struct BrowserDebugPacketServices {
    // Opens a deciphered address; the service decides whether it may be opened.
    std::function<void(const std::string& url)> openUrl;
    // Runs a debug command code; codes without an effect do nothing.
    std::function<void(int32_t code)> debugCommand;
    CameraSystem* camera = nullptr;
    ValueTableSet* valueTables = nullptr;
    std::function<void()> noteServerChange;
};

inline constexpr int32_t kServerDebugCommandOpcode = 24, kOpenUrlChoiceOpcode = 60, kFocusTileOpcode = 64,
                         kValueTableRemoveOpcode = 68, kOpenUrlOpcode = 77;

// A text deciphered byte by byte with the stream, up to its terminator (a
// byte equal to the stream's value) or the payload's end; one stream value
// a byte read, the terminator's included. UTF-8 from the 8-bit code page.
std::string ReadEncipheredText(ByteBuffer& payload, IsaacCipher* cipher);

// Main thread only, like the packet step.
void InstallBrowserDebugPackets(ServerPacketTable& handlers, BrowserDebugPacketServices services);

}  // namespace kel
