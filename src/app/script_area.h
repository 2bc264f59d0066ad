// The scripts: the script manager, the client as scripts see it and what the
// script commands reach beyond it. Cached scripts hold variable definitions
// of the registry, so everything here goes before the registry does.
#pragma once

#include <cstdint>
#include <memory>

namespace kel {

class AppScriptClient;
class AppScriptCommandHost;
class DataArea;
class MyrApp;
class ObjectLedger;
class ScriptManager;

// Main thread only.
class ScriptArea {
public:
    ScriptArea(MyrApp& app, ObjectLedger& objects);
    ScriptArea(const ScriptArea&) = delete;
    ScriptArea& operator=(const ScriptArea&) = delete;
    ~ScriptArea();

    // The command host follows the update client's archives once they exist.
    void BindDefinitions(DataArea& data);
    // The script client with the page addresses' parameters, and the command host.
    void CreateClient(DataArea& data);
    void CreateManager();
    // The manager, then the command host and the client; the interface
    // input that feeds the manager's hooks went first.
    void Delete();
    // The tick's script step: the cache ages, suspended runs resume and the
    // queued events and triggers run.
    void Tick();

    std::unique_ptr<AppScriptClient> scriptClient;
    std::unique_ptr<AppScriptCommandHost> commandHost;
    std::unique_ptr<ScriptManager> scriptManager;
    // Server script runs counted for the login blocks.
    uint32_t scriptRunCounter = 0;

private:
    MyrApp& app_;
    ObjectLedger& objects_;
};

}  // namespace kel
