// The player-variable store's writes, its clearing and its walk over the due changes.
#include "defs/types/client_variable_store.h"

#include <cassert>
#include <chrono>

#include "core/containers/vector.h"
#include "defs/registry/definition_registry.h"

namespace kel {

// Keeps player-variable values together with a change record per written variable, which decides
// when a write reaches the client tick. Set and SetFromServer both store the value at once and
// differ in the record they leave. DeliverChanges calls NextChange until it answers -1, and reads
// values back through CurrentValue to switch the flags.
ClientVariableStore::ClientVariableStore() = default;

int64_t ClientVariableStore::SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const AnyValue& ClientVariableStore::Find(const VarDefinition& variable) const {
    if (const auto* node = current.Find(variable.Id())) return node->value;
    if (fallback_) return fallback_->Find(variable);
    return variable.DefaultValue();
}

void ClientVariableStore::Set(const VarDefinition& variable, const AnyValue& value) {
    current.FindOrInsert(variable.Id()).node->value = value;
    scanPosition = -1;
    // There is one record per variable, so a script's write also takes over a server change not
    // yet delivered: the mark is cleared and the delay starts again.
    VarChangeRecord& change = changes.FindOrInsert(variable.Id()).node->value;
    change.id = variable.Id();
    change.dueMs = NowMs() + delay;
    change.pending = false;
}

void ClientVariableStore::SetFromServer(const VarDefinition& variable, const AnyValue& value) {
    current.FindOrInsert(variable.Id()).node->value = value;
    auto inserted = changes.FindOrInsert(variable.Id());
    VarChangeRecord& change = inserted.node->value;
    // Without a record the change stands at referenceMs and needs no delay. An unmarked record
    // left by a script is marked and its delay restarted: a script write at 1000 is due at 1500,
    // and a server write at 1200 moves that to 1700. A record already marked keeps its due time,
    // so repeated server writes do not put it off.
    if (inserted.inserted) {
        change.id = variable.Id();
        change.dueMs = referenceMs;
        change.pending = true;
    } else if (!change.pending && change.dueMs != referenceMs) {
        change.pending = true;
        change.dueMs = NowMs() + delay;
    }
}

void ClientVariableStore::SetBitsFromServer(const VarpBitDefinition& bits, int32_t value) {
    const VarDefinition* variable = bits.Variable();
    assert(variable && "a varpbit is handed out with its variable");
    bool fits = false;
    const int32_t v = WriteBitField(FindInt(*variable), bits, value, fits);
    AnyValue stored;
    stored.AssignInt(v);
    stored.SetDescriptor(&ValueTypeDescriptor::Integer());
    SetFromServer(*variable, stored);
}

void ClientVariableStore::Clear() {
    current.ReleaseChains();
    pending.ReleaseChains();
    changes.ReleaseChains();
    scanPosition = -1;
}

int32_t ClientVariableStore::NextChange() {
    const int64_t now = NowMs();
    // Removed only after the walk, which must not unlink the node it stands on.
    InlineVector<int32_t, 32> done;
    int32_t answer = -1;
    for (auto& node : changes) {
        const int32_t id = node.key;
        if (!registry_ || !registry_->GetVarDefinition(VarDomainToken::kPlayer, id)) continue;
        // A change due exactly now still waits; one due at 1500 is taken from 1501 on.
        if (node.value.dueMs >= now) continue;
        // Noted before the mark is looked at, so that dropped and announced changes are both
        // erased. Otherwise the same id would come back on each call.
        done.PushBack(id);
        if (!node.value.pending) continue;
        // A change with nothing pending leaves the current value as it is.
        if (const auto* waiting = pending.Find(id)) current.FindOrInsert(id).node->value = waiting->value;
        scanPosition = -1;
        answer = id;
        break;
    }
    for (int32_t id : done) changes.EraseKey(id);
    return answer;
}

// Unlike Find, this never looks at the variable's default, so a variable nobody wrote reads 0
// whatever its definition says.
int64_t ClientVariableStore::CurrentValue(int32_t id) const {
    const auto* node = current.Find(id);
    if (!node && fallback_) node = fallback_->values.Find(id);
    if (!node) return 0;
    const AnyValue& value = node->value;
    if (value.TypeNumber() == AnyValueTypeIdInt()) return value.AsInt();
    if (value.TypeNumber() == AnyValueTypeId()) return value.AsLong();
    return 0;
}

int32_t ClientVariableStore::DeliverChanges(ClientVariableFlags& flags,
                                            const std::function<void(int32_t)>& changed) {
    int32_t count = 0;
    // The walk is over and the record erased before `changed` runs, so a write to the same
    // variable from inside it starts a new record.
    for (int32_t id; (id = NextChange()) != -1; ++count) {
        const PlayerVarFacts* definition =
            registry_ ? registry_->GetVarDefinition(VarDomainToken::kPlayer, id) : nullptr;
        if (definition && definition->clientCode != 0) {
            const int64_t value = CurrentValue(id);
            if (definition->clientCode == 5) flags.menu = value != 0;
            if (definition->clientCode == 6) flags.draw = value == 0;
        }
        if (changed) changed(id);
    }
    return count;
}

}  // namespace kel
