// Console lines the loopback server answers. The texts arrive in the
// client's code page; every answer goes back in it unchanged.
#include "gameserver/console_answers.h"

#include <algorithm>

#include "gameserver/chat_packets.h"
#include "gameserver/state_packets.h"

namespace gameserver {

namespace {

constexpr int32_t kConsoleCommandOpcode = 117, kConsoleCompletionsOpcode = 51;

OutPacket Line(int32_t kind, const std::string& text) {
    return {kGameMessage, GameMessage(kind, 0, "", "", text)};
}

std::string Trimmed(const std::string& text) {
    const size_t from = text.find_first_not_of(" \t");
    if (from == std::string::npos) return std::string();
    return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

}  // namespace

const std::vector<ServerConsoleCommand>& ServerConsoleCommands() {
    static const std::vector<ServerConsoleCommand> commands = {
        {"clientrun", "Run the rest of the line on the client's console"},
        {"echo", "Print the rest of the line"},
        {"serverinfo", "Print which server this is"},
    };
    return commands;
}

std::vector<OutPacket> AnswerConsoleLine(const std::vector<uint8_t>& payload) {
    // Two flag bytes, then the text up to its 0.
    if (payload.size() < 3 || payload.back() != 0) return {};
    const bool completing = payload[1] != 0;
    const std::string line = Trimmed(std::string(payload.begin() + 2, payload.end() - 1));
    if (line.empty()) return {};
    const size_t blank = line.find_first_of(" \t");
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : Trimmed(line.substr(blank));

    if (completing) {
        // Only the command word is completed; past it the client keeps its line.
        std::vector<std::string> candidates;
        if (blank == std::string::npos)
            for (const ServerConsoleCommand& c : ServerConsoleCommands())
                if (c.name.compare(0, word.size(), word) == 0) candidates.push_back(c.name + ": " + c.description);
        return {{kConsoleCompletionsOpcode,
                 ConsoleCompletions(line, "", static_cast<int32_t>(candidates.size()), candidates)}};
    }
    if (word == "echo") return {Line(kConsoleLineMessage, rest)};
    if (word == "serverinfo") return {Line(kConsoleLineMessage, "myr-gameserver, the loopback game server")};
    if (word == "clientrun") {
        if (rest.empty()) return {Line(kConsoleErrorMessage, "Usage: clientrun <line>")};
        return {{kConsoleCommandOpcode, ConsoleCommand(rest)}};
    }
    // The client's own words for a word no one knows.
    return {Line(kConsoleErrorMessage, "Unknown developer command: " + word)};
}

}  // namespace gameserver
