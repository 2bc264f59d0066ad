// The console's start-up and shut-down steps, its hooks in the interface
// driver (update and draw) and the overlays' figures from the client.
#include "app/console_area.h"

#include <cstdio>

#include "app/app_console_client.h"
#include "app/myr_app.h"
#include "app/object_ledger.h"
#include "app/storage_owner.h"
#include "cache/kx9_client.h"
#include "console/client_console.h"
#include "console/debug_overlays.h"
#include "platform/graphics_settings.h"
#include "platform/system_info.h"
#include "ui/interface_manager.h"
#include "ui/text/interface_canvas.h"

namespace kel {

namespace {

// The interface's plain font draws the console and the overlays.
constexpr int32_t kConsoleFontId = 0;

}  // namespace

ConsoleArea::ConsoleArea(MyrApp& app, ObjectLedger& objects) : app_(app), objects_(objects) {}

ConsoleArea::~ConsoleArea() = default;

// Runs after the client exists, because the frame rate and connection widgets capture its raw
// pointer. The widget list is emptied first, so a second start-up does not show each overlay
// twice. Without an interface manager there is nothing to fill and the call does nothing.
void ConsoleArea::CreateOverlays() {
    InterfaceManager* manager = app_.interfaces.interfaceManager.get();
    if (manager == nullptr) return;
    DebugOverlaySet& set = manager->overlays;
    set.widgets.clear();
    set.initialised = 0;
    AppConsoleClient* owner = client.get();
    auto frameRate = std::make_unique<FrameRateOverlay>([owner] { return owner->Frames(); });
    frameRate->sampleCount = [this] { return static_cast<int32_t>(app_.Frames().stats.sampleCount); };
    frameRate->resizeSamples = [this](int32_t n) {
        app_.Frames().stats.ResizeSamples(static_cast<uint32_t>(n));
    };
    frameRate->resetStatistics = [this] { app_.Frames().stats.ResetRates(); };
    set.widgets.push_back(std::move(frameRate));
    set.widgets.push_back(std::make_unique<MemoryOverlay>());
    set.widgets.push_back(std::make_unique<DiskCacheOverlay>(
        [this]() -> DiskCache* { return app_.data.kx9Client ? app_.data.kx9Client->Disk() : nullptr; }));
    set.widgets.push_back(std::make_unique<ConnectionStatusOverlay>([owner] { return owner->Connection(); }));
    // Shown from the start outside the live environment (and its row 10).
    const std::optional<int32_t>& environment = app_.parameters.environment;
    // The whole test binds before the conditional: an unset environment, 0 and 10 all give 0,
    // while 3 gives 1.
    set.visible = environment && *environment != 0 && *environment != 10 ? 1 : 0;
    manager->services.nowMs = [] { return FrameClock::Instance().currentMs; };
}

void ConsoleArea::Create() {
    // The client comes first: the overlays capture it, the view asks it for the named environment
    // and the console is built on a reference to it.
    objects_.Replace(client, std::make_unique<AppConsoleClient>(app_), "ConsoleClient");
    CreateOverlays();
    ConsoleView view;
    view.ticks = [this] { return uint64_t(app_.Frames().tickCount); };
    view.nowMs = [] { return FrameClock::Instance().currentMs; };
    view.namedEnvironment = client->NamedEnvironment();
    view.languageIndex = static_cast<int32_t>(app_.data.definitionLanguage);
    // The console's height is a third of the canvas it is built on.
    view.canvas = app_.interfaces.canvas2D;
    // Canvas and renderer are set here for the constructor only; RefreshView sets both again
    // before each update and draw.
    view.renderer = app_.render.renderer.get();
    objects_.Replace(console,
                     std::make_unique<ClientConsole>(app_.GetInputTarget(), std::move(view), *client),
                     "Console", true);
    // The build line names the platform the machine description gave.
    const SystemInfo* system = CurrentSystemInfo();
    char build[96];
    // A missing machine description leaves the name empty, giving "Build: 910:1/". A long platform
    // name is cut to fit the 96 bytes, terminator included.
    std::snprintf(build, sizeof build, "Build: %d:%d/%s", 910, 1, system ? system->platformName.CStr() : "");
    console->caption = build;
    // Without graphics settings the console keeps its own default; with settings but no such entry
    // the flag becomes false.
    if (GraphicsSettings* settings = app_.render.graphicsSettings.get())
        console->javaStylePageKeys =
            settings->consoleKeyJavaStyle && settings->consoleKeyJavaStyle->value == 1;
    // A second start-up's console opens the group afresh; the old one saved.
    historyGroup_.Clear();
    if (app_.data.storageOwner) {
        ClientConsole* c = console.get();
        historyGroup_.OpenWithCallback(*app_.data.storageOwner, "console",
                                       [c](SettingsGroup& group) { c->LoadHistory(group); });
        // The console keeps a pointer to this area's member, so the group object has to outlive
        // the console.
        console->SetHistoryGroup(&historyGroup_);
    }
    console->RegisterCommandSets(uint32_t(app_.GetState()));
    app_.rootInput().SetHost(client.get());
    if (InterfaceManager* manager = app_.interfaces.interfaceManager.get()) {
        manager->services.consoleUpdate = [this] { Update(); };
        manager->services.drawConsole = [this] { Draw(); };
    }
}

void ConsoleArea::Delete() {
    // The host and both interface hooks are taken away before anything is destroyed, so neither
    // the input nor the interface driver can call into objects that are going.
    app_.rootInput().SetHost(nullptr);
    if (InterfaceManager* manager = app_.interfaces.interfaceManager.get()) {
        manager->services.consoleUpdate = nullptr;
        manager->services.drawConsole = nullptr;
    }
    // The console goes while its history group is still open, and the client goes last because the
    // console holds a reference to it.
    objects_.Delete(console, "Console");
    historyGroup_.Clear();
    objects_.Delete(client, "ConsoleClient");
}

bool ConsoleArea::IsOpen() const {
    return console && console->open;
}

// Pulled anew on each update and draw, since the view holds plain pointers to objects that other
// areas create and replace. The font stays null until the interface canvas exists.
void ConsoleArea::RefreshView() {
    if (!console) return;
    InterfaceArea& interfaces = app_.interfaces;
    ConsoleView& view = console->view;
    view.canvas = interfaces.canvas2D;
    view.renderer = app_.render.renderer.get();
    view.font = interfaces.interfaceCanvas ? interfaces.interfaceCanvas->FindFont(kConsoleFontId) : nullptr;
    if (InterfaceManager* manager = interfaces.interfaceManager.get()) {
        // The overlays draw with the console's canvas and font, and receive them only here, so
        // without a console they are not refreshed.
        manager->overlays.canvas = view.canvas;
        manager->overlays.font = view.font;
    }
}

void ConsoleArea::Update() {
    if (!console) return;
    RefreshView();
    console->Update();
}

void ConsoleArea::Draw() {
    if (!console) return;
    RefreshView();
    console->Draw();
}

// Needs only the interface manager; the overlays tick whether or not a console exists.
void ConsoleArea::TickOverlays() {
    if (InterfaceManager* manager = app_.interfaces.interfaceManager.get())
        manager->overlays.Tick(FrameClock::Instance().currentMs);
}

}  // namespace kel
