// The client as the script engine sees it: the application's script manager,
// its script cache and registry, where script error reports go, and the web
// site's page addresses.
#pragma once

#include <memory>

#include "app/variable_store.h"
#include "defs/types/var_store.h"
#include "script/component_change_log.h"
#include "script/instructions/web_address_source.h"
#include "script/script_cache.h"
#include "script/script_client.h"
#include "web/web_address.h"

namespace kel {

class MyrApp;

// Main thread only.
class AppScriptClient final : public RegistryScriptClient, public WebAddressSource {
public:
    explicit AppScriptClient(MyrApp& app);

    ScriptManager* Manager() override;
    ScriptCache* Cache() override { return &cache_; }
    DefinitionRegistry* Registry() override;
    void ReportError(const char* text, const BacktraceRecord* trace) override;
    // Domain 0 the application's player-variable store, domain 2 the
    // client's; the client has no sub-object yet for domains 6 and 9.
    VarStore* VariableStorage(uint32_t domainCode) override;
    ComponentChangeLog* ChangeLog() override { return &changeLog; }
    bool ServiceAddress(const char* service, PooledString& out) override;

    // Its kept values go through the session's "vt-varc" group.
    VariableStore variableStore;
    // What the page addresses depend on; the start-up fills it from the launch.
    WebAddressContext webAddress;
    bool secureWeb = false;
    ComponentChangeLog changeLog;

private:
    MyrApp& app_;
    ScriptCache cache_;
};

}  // namespace kel
