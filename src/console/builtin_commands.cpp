// The commands of every client state: help, clearing, the overlay switches,
// the snow switches and the graphics driver's printout.
#include "console/client_console.h"
#include "ui/debug_overlay_column.h"

namespace kel {

namespace {

// The list is fixed text, not read from the registered commands, so a new command appears in the
// help only once a line is added here.
void PrintCommandHelp(Console& console) {
    console.AddLine("commands - This command", console_kind::kHelp);
    console.AddLine("cls - Clear console", console_kind::kHelp);
    console.AddLine("displayfps - Toggle FPS and other information", console_kind::kHelp);
    console.AddLine("renderer - Print graphics renderer information", console_kind::kHelp);
    console.AddLine("getcamerapos - Print location and direction of camera for use in bug reports",
                    console_kind::kHelp);
}

// full: memory, disk cache and connection too; graphs and pointer tracking
// follow the command.
void SwitchOverlays(ConsoleClient& client, bool full, bool graphs, bool trackPointer) {
    // A client without overlays returns null, the default of ConsoleClient, and the command then
    // does nothing.
    DebugOverlaySet* set = client.Overlays();
    if (set == nullptr) return;
    // Everything goes off first, so the widgets left on depend on this command alone and not on
    // the one run before it.
    for (auto& overlay : set->widgets) overlay->enabled = 0;
    // Turns on the first widget of a kind and stops; a second one of that kind stays off, and a
    // kind the set lacks is skipped.
    auto enableFirst = [&](int32_t kind) {
        for (auto& overlay : set->widgets)
            if (overlay->kind == kind) {
                overlay->enabled = 1;
                return;
            }
    };
    enableFirst(DebugOverlay::kFrameRate);
    if (full) {
        enableFirst(DebugOverlay::kMemory);
        enableFirst(DebugOverlay::kDiskCache);
        enableFirst(DebugOverlay::kConnection);
    }
    set->graphMode = graphs ? 1 : 0;
    set->hoverExpand = trackPointer ? 1 : 0;
    // The three display commands share this one flag and each run flips it: displayfpssmall typed
    // while the displayfps overlays are up hides them, and a second run shows the small set.
    set->visible = set->visible ? 0 : 1;
}

// The default RendererInfo leaves its arguments untouched, so for such a client only the backend
// line is printed.
void PrintRendererInfo(Console& console, ConsoleClient& client) {
    std::string version, vendor, renderer;
    std::vector<std::string> extensions;
    client.RendererInfo(version, vendor, renderer, extensions);
    console.Printf(console_kind::kHelp, "Backend: %s %s", "OpenGL", " (XGL)");
    if (!version.empty()) console.Printf(console_kind::kHelp, "Name: %s", version.c_str());
    if (!vendor.empty()) console.Printf(console_kind::kHelp, "Vendor: %s", vendor.c_str());
    if (!renderer.empty()) console.Printf(console_kind::kHelp, "Renderer: %s", renderer.c_str());
    if (extensions.empty()) return;
    // Four columns a row; the first row's first column holds the label.
    std::string row = "Capabilities:\b" + extensions[0];
    // Counts cells from the label as 0 and the first extension as 1, so the next is 2. A row is
    // printed after the cell where c % 4 is 3: the first row takes three extensions, later ones
    // four.
    int32_t c = 2;
    for (size_t i = 1; i < extensions.size(); ++i) {
        row += '\b';
        row += extensions[i];
        if (c % 4 == 3) {
            console.AddLine(row, console_kind::kHelp);
            row.clear();
        }
        ++c;
    }
    // With three extensions the loop has just printed the row and nothing is left. With five, c
    // ends at 6 and two blank cells fill the second row.
    if (!row.empty()) {
        while (c % 4 != 0) {
            row += "\b ";
            ++c;
        }
        console.AddLine(row, console_kind::kHelp);
    }
}

}  // namespace

// The handlers keep plain pointers, so the console and the client must outlive the registered
// commands.
void RegisterBuiltinCommands(Console& console, ConsoleClient& client) {
    Console* c = &console;
    ConsoleClient* owner = &client;
    // Every one of these only prints or changes what the console and the
    // overlays show: the game server may run them too.
    console.RegisterServerCommand("help", [c](const ConsoleArgs&) { PrintCommandHelp(*c); });
    console.RegisterServerCommand("commands", [c](const ConsoleArgs&) { PrintCommandHelp(*c); });
    console.RegisterServerCommand("cls", [c](const ConsoleArgs&) { c->ClearOutput(); });
    console.RegisterServerCommand("displayfps",
                                  [owner](const ConsoleArgs&) { SwitchOverlays(*owner, true, true, false); });
    console.RegisterServerCommand("displayfpsfull",
                                  [owner](const ConsoleArgs&) { SwitchOverlays(*owner, true, true, true); });
    console.RegisterServerCommand(
        "displayfpssmall", [owner](const ConsoleArgs&) { SwitchOverlays(*owner, false, false, false); });
    console.RegisterServerCommand("disablesnow", [c](const ConsoleArgs&) { c->snowEnabled = false; });
    console.RegisterServerCommand("enablesnow", [c](const ConsoleArgs&) { c->snowEnabled = true; });
    console.RegisterServerCommand("renderer",
                                  [c, owner](const ConsoleArgs&) { PrintRendererInfo(*c, *owner); });
}

}  // namespace kel
