// Console lines as a user or a command file gives them: splitting with its
// quotes, the masked echo, running through the table and completion; and as
// a server sends them, when only the command marked as the server's may run.
// No input may crash; each first byte picks the caret for completion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"

namespace {
// Runs of the commands a server may not run, while a server's line runs.
int refusedRuns = 0;
bool fromServer = false;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kel::Console* console = [] {
        auto* c = new kel::Console(nullptr, kel::ConsoleView{});
        for (const char* name : {"help", "helpme", "cls", "displayfps", "displayfpsfull", "say"})
            c->RegisterCommand(name, [c](const kel::ConsoleArgs& args) {
                if (fromServer) ++refusedRuns;
                for (const std::string& a : args) c->AddLine(a, 1);
            });
        c->RegisterServerCommand("displayfps", [c](const kel::ConsoleArgs& args) {
            for (const std::string& a : args) c->AddLine(a, 1);
        });
        c->RegisterMaskedCommand(
            "dl",
            [](const kel::ConsoleArgs&) {
                if (fromServer) ++refusedRuns;
            },
            1);
        c->open = true;
        return c;
    }();
    if (size == 0) return 0;
    const std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);
    const kel::ConsoleSplit split = kel::Console::SplitCommandLine(line);
    (void)split;
    std::string shown;
    console->MaskSecretArguments(shown, line);
    if (shown.size() != line.size()) __builtin_trap();
    console->Execute(line, false, "fuzz.cfg", 1);
    // From the server only the marked command may run, and no fallback.
    fromServer = true;
    console->fallbackHandler = [](const std::string&, bool, bool) { ++refusedRuns; };
    console->ExecuteFromServer(line);
    console->fallbackHandler = nullptr;
    fromServer = false;
    if (refusedRuns != 0) __builtin_trap();
    console->input.text = line;
    console->input.caret = data[0] % (static_cast<int>(line.size()) + 1);
    console->Complete();
    console->CloseCompletion();
    console->ClearOutput();
    console->history.entries.clear();
    return 0;
}
