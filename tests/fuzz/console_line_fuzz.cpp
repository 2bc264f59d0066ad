// Console lines as a user or a command file gives them: splitting with its
// quotes, the masked echo, running through the table and completion. No
// input may crash; each first byte picks the caret for completion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kel::Console* console = [] {
        auto* c = new kel::Console(nullptr, kel::ConsoleView{});
        for (const char* name : {"help", "helpme", "cls", "displayfps", "displayfpsfull", "say"})
            c->RegisterCommand(name, [c](const kel::ConsoleArgs& args) {
                for (const std::string& a : args) c->AddLine(a, 1);
            });
        c->RegisterMaskedCommand("dl", [](const kel::ConsoleArgs&) {}, 1);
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
    console->input.text = line;
    console->input.caret = data[0] % (static_cast<int>(line.size()) + 1);
    console->Complete();
    console->CloseCompletion();
    console->ClearOutput();
    console->history.entries.clear();
    return 0;
}
