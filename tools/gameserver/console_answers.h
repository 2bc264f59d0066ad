// The loopback server's side of the developer console: what it sends back
// for each console line the client hands it (client packet 84). A line to
// run gets a game-message line (its output, or the unknown-command error),
// a completion request the server's matching commands with their
// descriptions, and "clientrun" hands its text back as a line to run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gameserver/server_world.h"

namespace gameserver {

inline constexpr int32_t kClientConsoleLine = 84;
// The game message's kinds the console shows: a plain line and an error.
inline constexpr int32_t kConsoleLineMessage = 99, kConsoleErrorMessage = 96;

struct ServerConsoleCommand {
    std::string name;
    std::string description;
};

// The commands this server runs, sorted by name.
const std::vector<ServerConsoleCommand>& ServerConsoleCommands();

// The answer to one packet-84 payload (generated, completing, the text and
// its 0); nothing for a payload that is not a whole one or an empty line.
std::vector<OutPacket> AnswerConsoleLine(const std::vector<uint8_t>& payload);

}  // namespace gameserver
