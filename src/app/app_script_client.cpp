// The application's side of the script engine.
#include "app/app_script_client.h"

#include "app/client_session.h"
#include "app/myr_app.h"
#include "core/diag/logger.h"
#include "platform/error_report_uploader.h"

namespace kel {

// The callback keeps the application's address, so the application must outlive the variable
// store.
AppScriptClient::AppScriptClient(MyrApp& app) : app_(app), cache_(*this, ScriptCache::kDefaultCapacity) {
    MyrApp* owner = &app;
    // The session pointer is read anew on each call of the callback, so a session made or replaced
    // later is picked up without setting the callback again. While there is no session the answer
    // is null.
    variableStore.SetPersistent([owner]() -> PersistentVarDomain* {
        ClientSession* session = owner->interfaces.session.get();
        return session ? &session->PersistentVars() : nullptr;
    });
}

ScriptManager* AppScriptClient::Manager() {
    return app_.script.scriptManager.get();
}

DefinitionRegistry* AppScriptClient::Registry() {
    return app_.data.definitionRegistry.get();
}

// The stores stay owned by the application and this client, so the pointer is only lent. Any other
// code, 6 for instance, gives null.
VarStore* AppScriptClient::VariableStorage(uint32_t domainCode) {
    switch (domainCode) {
        case 0:
            return &app_.world.clientVariables;
        case 2:
            return &variableStore;
        default:
            return nullptr;
    }
}

// The address is built on each call, so a change to webAddress or secureWeb shows in the next one.
bool AppScriptClient::ServiceAddress(const char* service, PooledString& out) {
    const String url = BuildWebServiceUrl(webAddress, service, secureWeb);
    out.AssignCString(url.CStr());
    return true;
}

void AppScriptClient::ReportError(const char* text, const BacktraceRecord* trace) {
    Logger::Instance().Log("Script error: %s", text);
    // A script's failure ends that script only: it is uploaded, never fatal.
    if (ErrorReportUploader* uploader = app_.Uploader()) uploader->Upload(text, trace, true);
}

}  // namespace kel
