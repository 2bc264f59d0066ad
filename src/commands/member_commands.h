// The member commands: the client's two ranked groups (member settings) and
// two group channels (member lists), chosen into the run's context slots 4
// and 3 and read from there by name, rank, value and bit field.
#pragma once

#include "core/memory/shared_ref.h"
#include "defs/types/var_store.h"
#include "net/group_records.h"
#include "script/instructions/script_command_host.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"

namespace kel {

// A group channel as the chat commands read it: its members' rank as their
// code and number as their number, its name as its own text.
class GroupChannelView : public ScriptChannel {
public:
    size_t MemberCount() const override;
    ScriptChannelMember Member(size_t index) const override;
    std::string_view Text() const override;
    std::vector<int32_t>& SortedView() override;
    const void* Identity() const override { return Held(); }

protected:
    // The channel shown; null while there is none.
    virtual GroupChannel* Held() const = 0;

private:
    std::vector<int32_t> noView_;
};

// Slot 3 of a run: a group channel the run selected.
class ContextMemberList final : public ScriptBoundObject, public GroupChannelView {
public:
    explicit ContextMemberList(SharedRef<GroupChannel> c) : list(std::move(c)) {}
    SharedRef<GroupChannel> list;

protected:
    GroupChannel* Held() const override { return list.Get(); }
};

// One of the holder's two channel slots (0 the first channel's), as the
// holder holds it now.
class HeldChannelView final : public GroupChannelView {
public:
    explicit HeldChannelView(int32_t which) : which_(which) {}
    // The slot's channel; null while absent.
    GroupChannel* Held() const override;
    // This view while the slot holds a channel, else null.
    ScriptChannel* IfHeld() { return Held() ? this : nullptr; }

private:
    int32_t which_;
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
// domain 7 for the rest of the run. The chat commands read its name, its
// members' names as the records' texts and its names list.
class ContextMemberSettings final : public ScriptBoundObject, public ScriptChannelSettings {
public:
    explicit ContextMemberSettings(SharedRef<RankedGroup> g)
        : settings(std::move(g)), store_(settings.Get()) {}
    VarStore* Storage() override { return &store_; }
    std::string_view Text() const override { return settings->name; }
    const std::string* RecordText(int32_t i) const override;
    const std::string* ListText(int32_t i) const override;
    SharedRef<RankedGroup> settings;

private:
    RankedGroupStore store_;
};

void InstallMemberCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
