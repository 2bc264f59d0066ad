// The console: the client console with its command sets and history group,
// the debug overlays of the interface's column, and the console's view of
// the client. New console objects are made and dropped here.
#pragma once

#include <memory>

#include "platform/settings_group.h"

namespace kel {

class AppConsoleClient;
class ClientConsole;
class MyrApp;
class ObjectLedger;

// Main thread only.
class ConsoleArea {
public:
    ConsoleArea(MyrApp& app, ObjectLedger& objects);
    ConsoleArea(const ConsoleArea&) = delete;
    ConsoleArea& operator=(const ConsoleArea&) = delete;
    ~ConsoleArea();

    // The overlays in their fixed order, then the console, its command sets
    // for the current state and the console key.
    void Create();
    void Delete();
    // Whether the console is open, which the interface's op keys read.
    bool IsOpen() const;
    // The interface driver's update (completion or the queue) and draw.
    void Update();
    void Draw();
    // The client tick's overlay step.
    void TickOverlays();

    std::unique_ptr<AppConsoleClient> client;
    std::unique_ptr<ClientConsole> console;

private:
    void CreateOverlays();
    // The font, canvas and renderer the console draws with, once they exist.
    void RefreshView();

    MyrApp& app_;
    ObjectLedger& objects_;
    SettingsGroup historyGroup_;
};

}  // namespace kel
