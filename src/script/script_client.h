// The client as script runs see it: the engine's own objects, the scripts
// archive's groups and index, the definitions variable references resolve
// to, the variable storages the client holds and where error reports go.
// Handlers receive it with the state. RegistryScriptClient answers the
// archive questions from the definition registry; upper layers that need
// more of the client derive their own interface from one of the two.
#pragma once

#include <cstdint>

#include "cache/load_status.h"
#include "core/diag/backtrace.h"
#include "core/memory/shared_ref.h"

namespace kel {

class ArchiveIndex;
class ByteBuffer;
class ComponentChangeLog;
class Definition;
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

    // The bytes of group `id` of the scripts archive; null (or empty) when
    // there is none.
    virtual ByteBuffer* ScriptGroup(uint32_t id);
    // The scripts archive's index: ready with it in `index`, not yet while
    // it loads, failed when there is none.
    virtual LoadStatus ScriptsIndex(const ArchiveIndex** index);
    // The variable of a domain code and id, and the varpbit of an id, as a
    // script decoded now binds them; empty when there is none (yet).
    virtual SharedRef<Definition> ResolveVariable(uint8_t domainCode, uint16_t id);
    virtual SharedRef<Definition> ResolveVarpbit(uint16_t id);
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

// Answers the scripts archive and the references from the registry.
class RegistryScriptClient : public ScriptClient {
public:
    ByteBuffer* ScriptGroup(uint32_t id) override;
    LoadStatus ScriptsIndex(const ArchiveIndex** index) override;
    SharedRef<Definition> ResolveVariable(uint8_t domainCode, uint16_t id) override;
    SharedRef<Definition> ResolveVarpbit(uint16_t id) override;
};

}  // namespace kel
