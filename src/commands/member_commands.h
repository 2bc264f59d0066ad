// The member commands: the client's two ranked groups (member settings) and
// two group channels (member lists), chosen into the run's context slots 4
// and 3 and read from there by name, rank, value and bit field.
#pragma once

#include "core/memory/shared_ref.h"
#include "defs/types/var_store.h"
#include "net/group_records.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"

namespace kel {

// Slot 3 of a run: a group channel the run selected.
class ContextMemberList final : public ScriptBoundObject {
public:
    explicit ContextMemberList(SharedRef<GroupChannel> c) : list(std::move(c)) {}
    SharedRef<GroupChannel> list;
};

// A ranked group's value table as the store of variable domain 7: reads
// answer from the table (a variable it lacks reads its default), writes
// change nothing, as the server alone changes the group.
class RankedGroupStore final : public VarStore {
public:
    explicit RankedGroupStore(const RankedGroup* group) : group_(group) {}
    const AnyValue& Find(const VarDefinition& variable) const override;
    void Set(const VarDefinition&, const AnyValue&) override {}
    void SetBits(const VarpBitDefinition&, int32_t, bool* accepted) override {
        if (accepted) *accepted = false;
    }
    bool Holds(int32_t id) const override;

private:
    const RankedGroup* group_;
};

// Slot 4 of a run: a ranked group the run selected, which serves variable
// domain 7 for the rest of the run.
class ContextMemberSettings final : public ScriptBoundObject {
public:
    explicit ContextMemberSettings(SharedRef<RankedGroup> g) : settings(std::move(g)), store_(settings.Get()) {}
    VarStore* Storage() override { return &store_; }
    SharedRef<RankedGroup> settings;

private:
    RankedGroupStore store_;
};

void InstallMemberCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
