// The client as the script engine sees it: the application's script manager,
// its script cache and registry, and where script error reports go.
#pragma once

#include <memory>

#include "script/engine/script_cache.h"
#include "script/engine/script_client.h"

namespace kel {

class MyrApp;

// Main thread only.
class AppScriptClient final : public RegistryScriptClient {
public:
    explicit AppScriptClient(MyrApp& app);

    ScriptManager* Manager() override;
    ScriptCache* Cache() override { return &cache_; }
    DefinitionRegistry* Registry() override;
    void ReportError(const char* text, const BacktraceRecord* trace) override;

private:
    MyrApp& app_;
    ScriptCache cache_;
};

}  // namespace kel
