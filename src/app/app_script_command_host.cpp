// The application's side of the script commands.
#include "app/app_script_command_host.h"

#include "app/app_script_client.h"
#include "app/login_wiring.h"
#include "app/myr_app.h"
#include "web/login_flow.h"

namespace kel {

AppScriptCommandHost::AppScriptCommandHost(MyrApp& app) : app_(app) {}

void AppScriptCommandHost::BindSource(DefinitionSource* source, const uint32_t* language) {
    indexFiles_.SetSource(source);
    dbIndexes_.Clear();
    language_ = language;
}

const VariantVariables* AppScriptCommandHost::PlayerVariables() {
    variables_.Bind(app_.data.definitionRegistry.get(), &app_.world.clientVariables);
    return &variables_;
}

ScriptPacketSink* AppScriptCommandHost::Packets() {
    packets_.SetOwner(app_.connection.packetHandlers.get());
    return &packets_;
}

int32_t AppScriptCommandHost::ClientState() const { return app_.GetState(); }

std::string_view AppScriptCommandHost::LauncherParam(int32_t number) const {
    if (number < 0 || number >= static_cast<int32_t>(app_.parameters.records.size())) return {};
    return app_.parameters.Text(number);
}

int32_t AppScriptCommandHost::LoginStep() const { return app_.connection.loginFlow ? app_.connection.loginFlow->step : 0; }

void AppScriptCommandHost::StartSocialSignIn() { kel::StartSocialSignIn(app_); }

void AppScriptCommandHost::SetClientState(int32_t state) { app_.SetState(state); }

}  // namespace kel
