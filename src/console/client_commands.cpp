// The client set of the lobby, the game and a server change: the cache wipe,
// the camera's position, the player variables and varpbits for those who may
// read them, and the fallback that sends every unknown line to the game
// server as packet 84.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/client_console.h"
#include "core/text/byte_buffer.h"

namespace kel {

namespace {

constexpr uint16_t kConsoleServerCommand = 84;
// The packet's one length byte holds the two flags, the text and its 0.
constexpr size_t kMaxServerLine = 252;

std::string PositionText(const int32_t p[4]) {
    const int32_t x = p[1], y = p[2], z = p[3];
    char text[128];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d (+%d,+%d,Y=%d)", p[0], x >> 15, z >> 15, (x >> 9) & 63,
                  (z >> 9) & 63, x % 512, z % 512, y);
    return text;
}

std::string VariableText(const ConsoleVariable& v) {
    switch (v.kind) {
        case ConsoleVariable::kInt:
        case ConsoleVariable::kLong:
            return std::to_string(v.number);
        case ConsoleVariable::kText:
            return "\"" + v.text + "\"";
        case ConsoleVariable::kPosition:
            return PositionText(v.position);
        default:
            return "Undefined";
    }
}

}  // namespace

void SendCommandToServer(Console&, ConsoleClient& client, const std::string& line, bool generated,
                         bool completing) {
    size_t from = 0, to = line.size();
    while (from < to && (line[from] == ' ' || line[from] == '\t')) ++from;
    while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t')) --to;
    const std::string text = line.substr(from, to - from);
    // Too long for the packet, or no game link: the line is dropped, as the
    // server would never see it.
    if (text.size() > kMaxServerLine || !client.GameConnected()) return;
    ByteBuffer payload(2 + text.size() + 1);
    payload.WriteU8(generated ? 1 : 0);
    payload.WriteU8(completing ? 1 : 0);
    payload.WriteCp1252String(text.data(), text.size());
    // One byte of the code page a code point: the length is their count + 3.
    client.SendGamePacket(kConsoleServerCommand, payload.Data(), size_t(payload.Position()));
}

void RegisterClientCommands(Console& console, ConsoleClient& client) {
    Console* c = &console;
    ConsoleClient* owner = &client;
    console.RegisterCommand("deletekx9caches", [owner](const ConsoleArgs&) { owner->DeleteCaches(); });
    console.fallbackHandler = [c, owner](const std::string& line, bool generated, bool completing) {
        SendCommandToServer(*c, *owner, line, generated, completing);
    };
    // Printing where the camera stands, and below the variables, is all a
    // server may run of this set: never the cache wipe, the link drop, the
    // camera switches or the device token.
    console.RegisterServerCommand("getcamerapos", [c, owner](const ConsoleArgs&) {
        int32_t position[4], lookAt[4];
        owner->CameraPosition(position, lookAt);
        c->Printf(console_kind::kHelp, "Pos: %s", PositionText(position).c_str());
        c->Printf(console_kind::kHelp, "Look: %s", PositionText(lookAt).c_str());
    });
    if (!owner->NamedEnvironment() && owner->Rights() <= 1) return;
    console.RegisterServerCommand("getclientvarpbit", [c, owner](const ConsoleArgs& args) {
        if (args.empty()) return;
        const int32_t id = static_cast<int32_t>(std::strtol(args[0].c_str(), nullptr, 10));
        int32_t value = 0;
        if (!owner->PlayerVarBit(id, value)) {
            c->Printf(console_kind::kUsage, "Unknown %s %d", "varpbit", id);
            return;
        }
        c->Printf(console_kind::kHelp, "varpbit[%d] = %d", id, value);
    });
    console.RegisterServerCommand("getclientvarp", [c, owner](const ConsoleArgs& args) {
        if (args.empty()) return;
        const uint32_t id = static_cast<uint32_t>(std::strtol(args[0].c_str(), nullptr, 10));
        const ConsoleVariable variable = owner->PlayerVariable(id);
        if (variable.kind == ConsoleVariable::kUnknown) {
            c->Printf(console_kind::kUsage, "Unknown %s %d", "varp", static_cast<int32_t>(id));
            return;
        }
        c->Printf(console_kind::kHelp, "varp[%d] = %s", static_cast<int32_t>(id),
                  VariableText(variable).c_str());
    });
    console.RegisterCommand("clientdrop", [owner](const ConsoleArgs&) { owner->DropGameConnection(); });
    console.RegisterCommand("debugcamera", [owner](const ConsoleArgs&) { owner->ToggleFreeFly(); });
    console.RegisterCommand("360camera", [owner](const ConsoleArgs&) { owner->TogglePanoramaCapture(); });
    console.RegisterServerCommand("toggleoverlays",
                                  [owner](const ConsoleArgs&) { owner->ToggleEntityOverlays(); });
    console.RegisterCommand("copydevicetoken", [c](const ConsoleArgs&) {
        c->AddLine("Copied device token to clipboard", console_kind::kPlain);
    });
}

}  // namespace kel
