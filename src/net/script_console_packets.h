// The packets that reach past the world into the script engine, the
// developer console and the cache: run a client script, run or complete a
// console line, set the local player's values A and B (each change fires a
// trigger script) and fetch sound groups and scenery models ahead of use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/protocol/server_packet_table.h"

namespace kel {

class PlayerRef;
struct ScriptEvent;

// The server's answer to a console completion request.
struct ConsoleCompletions {
    std::string text;
    std::string prefix;
    int32_t serverMatches = 0;
    // With the prefix and its blank before each, when a prefix was given.
    std::vector<std::string> candidates;
};

struct ScriptConsolePacketServices {
    // Counts the run and hands the event to the script manager.
    std::function<void(const ScriptEvent& event)> runClientScript;
    // Runs the trigger script of a trigger id with the subjects -1, -1.
    std::function<void(int32_t triggerId)> runTrigger;
    std::function<PlayerRef*()> localPlayer;
    std::function<void(const std::string& line)> consoleCommand;
    std::function<void(const ConsoleCompletions& completions)> consoleCompletions;
    // Each is called only when there is something to fetch it with.
    std::function<void(int32_t group)> preloadSoundGroup;
    std::function<void(int32_t sceneryId, int32_t modelKind)> preloadSceneryModels;
};

inline constexpr int32_t kConsoleCompletionsOpcode = 51, kPreloadSoundGroupOpcode = 97,
                         kConsoleCommandOpcode = 117, kPreloadSceneryModelsOpcode = 124,
                         kRunClientScriptOpcode = 156, kSetPlayerValueBOpcode = 188,
                         kSetPlayerValueAOpcode = 194;
inline constexpr int32_t kPlayerValueATrigger = 19, kPlayerValueBTrigger = 21;
inline constexpr uint32_t kClientScriptLimit = 500000;
// Candidates past this many are read and dropped: a console list is not a
// place for a server to fill memory.
inline constexpr uint32_t kMaxCompletionCandidates = 1024;

void InstallScriptConsolePackets(ServerPacketTable& handlers, ScriptConsolePacketServices services);

}  // namespace kel
