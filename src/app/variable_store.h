// The client's own variables (the scripts' client domain) and what happens to
// a value beyond the store: storage class 1 is written through to the
// "vt-varc" group once that has loaded, and read back from it on a later run
// (the group's store commits each write whole, so a killed client leaves the
// last committed value); class 2 values that change are marked and sent to
// the game server in batches, at most one packet a second; class 0 stays in
// memory. The server's own changes go straight into the value table
// (VariableChange), so they are never sent back.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "defs/types/var_store.h"
#include "defs/types/variable_change.h"

namespace kel {

class PersistentVarDomain;
class ServerConnection;

// Main thread only.
class VariableStore final : public VarStore {
public:
    using Persistent = std::function<PersistentVarDomain*()>;
    // No packet is made while the link holds more than this many bytes.
    static constexpr int32_t kQueuedLimit = 1200;
    // A packet is closed once it and what is queued pass this mark.
    static constexpr int32_t kPacketMark = 1500;
    static constexpr uint64_t kSyncIntervalMs = 1000;
    // Class-2 texts longer than this many characters are cut to it when set.
    static constexpr size_t kTextLimit = 80;

    struct PendingEntry {
        int32_t id = 0;
        AnyValue value;
    };

    VariableStore() = default;
    void SetPersistent(Persistent persistent) { persistent_ = std::move(persistent); }

    // The value set in this run, else a class-1 value of an earlier run, else the default.
    const AnyValue& Find(const VarDefinition& variable) const override;
    // Every write, SetBits's included: a class-2 text is cut to kTextLimit
    // characters, then the value goes through Store.
    void Set(const VarDefinition& variable, const AnyValue& value) override;
    void Store(const VarDefinition& variable, const AnyValue& value);

    // Run by the client tick in the game state: once the interval is over,
    // the changed ids become one batch, sent in packets of the variable-sync
    // kind on `link` (null while there is none) as its queue leaves room.
    void SyncToServer(ServerConnection* link, uint64_t nowMs);
    // A world login's reply 2: the changes not yet sent are forgotten.
    void ClearPendingChanges();
    // A lost or changed link: a batch cut short goes again from its start.
    void RestartBatch() { nextPending_ = 0; }
    void Apply(const VariableChange& change) { change.Apply(values); }

    const std::vector<PendingEntry>& Pending() const { return pending_; }
    size_t NextPending() const { return nextPending_; }
    uint64_t NextSyncMs() const { return nextSyncMs_; }

    // Class-2 ids whose value changed since the last batch was made.
    std::set<int32_t> changed;

private:
    PersistentVarDomain* Loaded() const;

    Persistent persistent_;
    std::vector<PendingEntry> pending_;
    size_t nextPending_ = 0;
    uint64_t nextSyncMs_ = 0;
};

// The first `limit` characters of a UTF-8 text, each decoded and written
// again, into `out`; false, `out` untouched, when the text has no more.
bool CutToCharacters(const char* text, size_t length, size_t limit, PooledString& out);

// Writes one entry of a variable-sync packet: the id as 16 bits, then the
// value in its type's form (int 4 bytes, long 8, text a 0 byte, its bytes in
// the server's code page and a 0, position its level byte and three ints).
// False, with the position restored, when the value has no form or does
// not fit.
bool WriteVariableSyncEntry(ByteBuffer& buffer, int32_t id, const AnyValue& value);

}  // namespace kel
