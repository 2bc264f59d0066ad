// The client-variable store's clearing and its walk over the due changes.
#include "app/client_variable_store.h"

#include <chrono>

#include "core/containers/vector.h"
#include "defs/registry/definition_registry.h"

namespace kel {

ClientVariableStore::ClientVariableStore() = default;

int64_t ClientVariableStore::SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ClientVariableStore::Clear() {
    current.ReleaseChains();
    pending.ReleaseChains();
    changes.ReleaseChains();
    cursor = -1;
}

int32_t ClientVariableStore::NextChange() {
    const int64_t now = NowMs();
    // Removed only after the walk, which must not unlink the node it stands on.
    InlineVector<int32_t, 32> done;
    int32_t answer = -1;
    for (auto& node : changes) {
        const int32_t id = node.key;
        if (!registry_ || !registry_->GetVarDefinition(VarDomainToken::kPlayer, id)) continue;
        if (node.value.dueMs >= now) continue;
        done.PushBack(id);
        if (!node.value.copy) continue;
        // A change with nothing pending leaves the current value as it is.
        if (const auto* waiting = pending.Find(id)) current.FindOrInsert(id).node->value = waiting->value;
        cursor = -1;
        answer = id;
        break;
    }
    for (int32_t id : done) changes.EraseKey(id);
    return answer;
}

int64_t ClientVariableStore::CurrentValue(int32_t id) const {
    const auto* node = current.Find(id);
    return node ? node->value.value : 0;
}

int32_t ClientVariableStore::DeliverChanges(ClientVariableFlags& flags, ChangedVariableRing& ring) {
    int32_t count = 0;
    for (int32_t id; (id = NextChange()) != -1; ++count) {
        const PlayerVarFacts* definition =
            registry_ ? registry_->GetVarDefinition(VarDomainToken::kPlayer, id) : nullptr;
        if (definition && definition->clientCode != 0) {
            const int64_t value = CurrentValue(id);
            if (definition->clientCode == 5) flags.menu = value != 0;
            if (definition->clientCode == 6) flags.draw = value == 0;
        }
        ring.Push(id);
    }
    return count;
}

}  // namespace kel
