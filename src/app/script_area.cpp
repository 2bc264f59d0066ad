// The scripts' start-up and shut-down steps.
#include "app/script_area.h"

#include "app/app_script_client.h"
#include "app/app_script_command_host.h"
#include "app/data_area.h"
#include "app/myr_app.h"
#include "app/object_ledger.h"
#include "commands/script_command_families.h"
#include "script/instructions/web_address_source.h"
#include "script/script_manager.h"

namespace kel {

namespace {

// The page addresses' game word and language number; the live ones without a row.
const char* ShortGameWord(const LaunchParameters& parameters) {
    // Both the row and its name can be null, and either case falls back to the literal, so callers
    // never get a null pointer.
    const GameRow* game = parameters.Game();
    return game && game->shortName ? game->shortName : "";
}
uint32_t LanguageNumber(const LaunchParameters& parameters) {
    const LanguageRow* language = parameters.Language();
    return language ? static_cast<uint32_t>(language->id) : 0;
}

}  // namespace

ScriptArea::ScriptArea(MyrApp& app, ObjectLedger& objects) : app_(app), objects_(objects) {}

ScriptArea::~ScriptArea() = default;

void ScriptArea::BindDefinitions(DataArea& data) {
    // Does nothing until the command host exists. CreateClient calls this itself after making the
    // host, so a call that comes too early is made good there. The host gets plain pointers, with
    // ownership staying in the data area.
    if (commandHost) commandHost->BindSource(data.definitionSource.get(), &data.definitionLanguage);
}

// Can be called again: an existing client and host are kept, while the address parameters, the
// secure flag and the bindings are set afresh.
void ScriptArea::CreateClient(DataArea& data) {
    const LaunchParameters& parameters = app_.parameters;
    if (!scriptClient) scriptClient = std::make_unique<AppScriptClient>(app_);
    scriptClient->webAddress =
        WebAddressContext{parameters.Environment(), ShortGameWord(parameters), LanguageNumber(parameters),
                          static_cast<uint32_t>(parameters.Integer(24)), parameters.Text(35).c_str()};
    scriptClient->secureWeb = parameters.secureAddress;
    SetWebAddressSource(scriptClient.get());
    if (!commandHost) commandHost = std::make_unique<AppScriptCommandHost>(app_);
    BindDefinitions(data);
    SetScriptCommandHost(commandHost.get());
}

// Dereferences the script client, so CreateClient must have run first.
void ScriptArea::CreateManager() {
    objects_.Replace(scriptManager, std::make_unique<ScriptManager>(*scriptClient, ScriptCommandFamilies()),
                     "ScriptManager", true);
}

void ScriptArea::Tick() {
    if (scriptManager) scriptManager->Tick();
}

void ScriptArea::Delete() {
    objects_.Delete(scriptManager, "ScriptManager");
    // The registered pointer is cleared before the host is destroyed, so it never points at a dead
    // object.
    SetScriptCommandHost(nullptr);
    commandHost.reset();
    // Clears the address source only while it is still this client; one registered by someone else
    // since then stays in place.
    if (CurrentWebAddressSource() == scriptClient.get()) SetWebAddressSource(nullptr);
    scriptClient.reset();
}

}  // namespace kel
