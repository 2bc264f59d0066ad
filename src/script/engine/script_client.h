// The client as script runs see it: the engine's own objects, the definition
// registry, the variable storages the client holds and where error reports go.
// Handlers receive it with the state; the application implements it, and
// upper layers that need more of the client derive their own interface from it.
#pragma once

#include <cstdint>

#include "cache/load_status.h"
#include "core/diag/backtrace.h"

namespace kel {

class ArchiveIndex;
class ComponentChangeLog;
class DefinitionRegistry;
class ScriptCache;
class ScriptManager;
class VarStore;

// Main thread only.
class ScriptClient {
public:
    virtual ~ScriptClient() = default;

    // The engine's objects and the registry; null while they do not exist.
    // The defaults answer the fields below, which a simple owner sets.
    virtual ScriptManager* Manager() { return scriptManager; }
    virtual ScriptCache* Cache() { return scriptCache; }
    virtual DefinitionRegistry* Registry() { return registry; }

    // The scripts archive's index: ready with it in `index`, not yet while
    // it loads. The default asks the registry's source.
    virtual LoadStatus ScriptsIndex(const ArchiveIndex** index);
    // The storage of a variable domain the client itself holds (codes 0, 2,
    // 6 and 9); null when it has none.
    virtual VarStore* VariableStorage(uint32_t domainCode);
    // A script's error report: its text and the back-trace that goes with it
    // (null when none). The default logs the text.
    virtual void ReportError(const char* text, const BacktraceRecord* trace);
    // Where scripts mark their writes of client variables; null: nowhere.
    virtual ComponentChangeLog* ChangeLog() { return changeLog; }

    ScriptManager* scriptManager = nullptr;
    ScriptCache* scriptCache = nullptr;
    DefinitionRegistry* registry = nullptr;
    ComponentChangeLog* changeLog = nullptr;
};

}  // namespace kel
