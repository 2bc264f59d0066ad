// The handlers of the server's single-value, browser, debug, marker, script,
// console and component value packets, wired to the client state they feed.
#pragma once

#include <string>

namespace kel {

class Console;
class MyrApp;
struct ConsoleCompletions;

// Called once the packet handlers exist.
void InstallStatePacketWiring(MyrApp& app);

// Whether the server may have the browser open an address: https only, plain
// http only to 127.0.0.1 in a local environment. A refused one is logged.
bool ServerUrlAllowed(const std::string& url, bool localEnvironment);

// The server's completion answer merged with the console's own commands.
void ApplyServerCompletions(Console& console, const ConsoleCompletions& completions);

}  // namespace kel
