// Scripts assembled from text and run through the application's own script
// manager, as the client runs its scripts: the bytes go in as the script's
// group, so the script cache decodes them as it would a fetched one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_script_client.h"
#include "app/myr_app.h"
#include "defs/registry/definition_registry.h"
#include "script/script_manager.h"
#include "script_asm/script_assembler.h"

namespace kel::test {

inline void StoreAssembledScript(MyrApp& app, uint32_t scriptId, const std::string& body) {
    DefinitionRegistry& registry = *app.data.definitionRegistry;
    const std::vector<uint8_t> bytes = scriptasm::Assemble(".name \"s\"\n" + body + "    Return\n");
    if (registry.scriptGroupTable.size() <= scriptId) registry.scriptGroupTable.resize(scriptId + 1);
    ByteBuffer group(bytes.size());
    std::memcpy(group.Data(), bytes.data(), bytes.size());
    registry.scriptGroupTable[scriptId] = std::move(group);
}

inline void RunLoadedScript(MyrApp& app, const SharedRef<ScriptDefinition>& script) {
    ScriptState* state = app.script.scriptManager->AcquireState(script);
    ASSERT_NE(state, nullptr);
    app.script.scriptManager->RunState(script, 500000, state);
}

// For a script whose group the cache decodes at once.
inline void RunScript(MyrApp& app, uint32_t scriptId, const std::string& body) {
    StoreAssembledScript(app, scriptId, body);
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<ScriptDefinition> script = app.Scripts()->Cache()->Get(scriptId, &status);
    ASSERT_EQ(status, LoadStatus::kReady) << "script " << scriptId;
    RunLoadedScript(app, script);
}

}  // namespace kel::test
