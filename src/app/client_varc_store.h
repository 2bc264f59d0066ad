// The client's own variables (the scripts' client domain) and what happens to
// a value beyond the store: storage class 1 is written through to the
// "vt-varc" group once that has loaded, and read back from it on a later run
// (the group's store commits each write whole, so a killed client leaves the
// last committed value); class 2 values that change are marked for the
// server; class 0 stays in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "defs/types/var_store.h"

namespace kel {

class PersistentVarDomain;

// Main thread only.
class ClientVarcStore final : public VarStore {
public:
    using Persistent = std::function<PersistentVarDomain*()>;
    ClientVarcStore() = default;
    void SetPersistent(Persistent persistent) { persistent_ = std::move(persistent); }

    // The value set in this run, else a class-1 value of an earlier run, else the default.
    const AnyValue& Find(const VarDefinition& variable) const override;
    void Set(const VarDefinition& variable, const AnyValue& value) override;

    // Class-2 ids whose value changed since the server last took them.
    std::set<int32_t> changed;

private:
    PersistentVarDomain* Loaded() const;

    Persistent persistent_;
};

}  // namespace kel
