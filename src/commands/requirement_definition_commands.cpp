// Requirement definition queries. A requirement not there (registry not
// ready, record still on its way) reads as an empty one: no counts, nothing
// started or completed. The points total is summed once a run of the program
// and kept in the command context, so completing a requirement later does
// not change it.
#include "commands/requirement_definition_commands.h"

#include <vector>

#include "defs/types/records/requirement_definition.h"
#include "defs/types/variant_variables.h"
#include "net/protocol/var_entries.h"
#include "commands/component_command_context.h"
#include "script/instructions/definition_command_support.h"
#include "web/login_replies.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;
using instructions::RecordOf;

// Reads one player variable by id: `isBit` picks the varpbit table, otherwise the varp table. The
// result starts at 0 and stays 0 while there is no variables table, so callers need no null test.
// The parameter list has to match the callback `AnyThresholdReached` takes, since `Completed`
// hands this function over directly.
int32_t VariableValue(bool isBit, int32_t id) {
    const VariantVariables* vars = CommandHost().PlayerVariables();
    int32_t value = 0;
    if (vars) (isBit ? vars->VarpBitValue(id, value) : vars->VarpValue(id, value));
    return value;
}

// Turns an id into a record that can be read without a null test. The shared empty record (id -1)
// is static, so the returned reference stays valid after the call when the lookup finds nothing.
const RequirementDefinition& RequirementOf(ScriptClient& client, int32_t id) {
    static const RequirementDefinition kEmpty(nullptr, -1);
    const RequirementDefinition* r = RecordOf<RequirementDefinition>(client, id);
    return r ? *r : kEmpty;
}

// One reached threshold is enough, in either list. An entry with a negative `first` names no
// variable and is skipped. With `first` 12 and `second` 5, a value of 5 counts as started and 4
// does not.
bool Started(const RequirementDefinition& r) {
    for (const TripleEntry& e : r.varThresholds)
        if (e.first >= 0 && VariableValue(false, e.first) >= e.second) return true;
    for (const TripleEntry& e : r.varpbitThresholds)
        if (e.first >= 0 && VariableValue(true, e.first) >= e.second) return true;
    return false;
}

// Leaves the choice of thresholds to the record and only supplies the variable reader, so it sees
// the same live values as `Started`.
bool Completed(const RequirementDefinition& r) {
    return r.AnyThresholdReached(VariableValue);
}

// The level of stat entry `index` of the requirement, capped on a world
// without the login's members flag when the stat is restricted.
bool StatRequirementMet(const RequirementDefinition& r, uint32_t index) {
    // Also stops a negative script index, which arrives here as a very large unsigned number.
    if (index >= r.pairs.Size()) return false;
    const PairEntry& need = r.pairs[index];
    ComponentCommandContext* context = ComponentCommands();
    const std::vector<StatEntry>* stats = context ? context->PlayerStats() : nullptr;
    // Stays 0 when there is no stat table or the entry names no stat in it, so only a need of 0 is
    // then met.
    uint32_t level = 0;
    if (stats && need.first >= 0 && static_cast<size_t>(need.first) < stats->size()) {
        const StatEntry& stat = (*stats)[static_cast<size_t>(need.first)];
        level = stat.level;
        const LoginInfo* login = context->LoginData();
        // Missing login data counts as a world without the flag, so the cap below applies.
        const bool membersWorld = login && login->flag40;
        // The cap only ever lowers the level, and `valueCap` -1 switches it off. With a level of
        // 85, a `levelCap` of 70 and a need of 80, the requirement is met on a members world but
        // not elsewhere, where 70 is compared.
        if (!membersWorld && stat.definition && stat.definition->restricted &&
            stat.definition->valueCap != -1 && stat.definition->levelCap < level)
            level = stat.definition->levelCap;
    }
    return level >= static_cast<uint32_t>(need.second);
}

// Adds up `value9` of every completed requirement. A stored total of 0 or more is returned as it
// is; a negative one means it has not been summed yet. Without a context there is nowhere to keep
// the sum, so each call walks all ids again.
int32_t PointsTotal(ScriptClient& client) {
    ComponentCommandContext* context = ComponentCommands();
    if (context && context->requirementPointsTotal >= 0) return context->requirementPointsTotal;
    int32_t total = 0;
    const int32_t limit = CommandHost().IdLimit(client, RequirementDefinition::kType);
    for (int32_t id = 0; id < limit; ++id) {
        // An id without a record reads as the empty requirement, which is not completed and adds
        // nothing, so gaps in the id range do no harm.
        const RequirementDefinition& r = RequirementOf(client, id);
        if (Completed(r)) total += r.value9;
    }
    if (context) context->requirementPointsTotal = total;
    return total;
}

// Every group of conditions must hold, and the first that fails ends the test. An empty list
// passes. The requirement's own started or completed state plays no part.
bool AllMet(ScriptClient& client, const RequirementDefinition& r) {
    if (PointsTotal(client) < r.value15) return false;
    for (uint32_t i = 0; i < r.pairs.Size(); ++i)
        if (!StatRequirementMet(r, i)) return false;
    // A prerequisite only has to be completed; its own conditions are not tested again. There is
    // no recursion, so requirements that name each other cannot loop here.
    for (uint16_t id : r.prerequisites)
        if (!Completed(RequirementOf(client, id))) return false;
    for (const ConditionEntry& c : r.varConditions) {
        const int32_t v = VariableValue(false, c.id);
        // Both ends are included: with `min` 3 and `max` 5, the values 3, 4 and 5 pass.
        if (v < c.min || v > c.max) return false;
    }
    for (const ConditionEntry& c : r.varpbitConditions) {
        const int32_t v = VariableValue(true, c.id);
        if (v < c.min || v > c.max) return false;
    }
    return true;
}

// Wraps a reader as a command handler: pops the id, resolves the record, pushes one int. The
// reader is a template argument, so each query gets its own plain function of the handler's
// signature. `Read` always gets a record, if need be the empty one.
template <int32_t (*Read)(ScriptClient&, const RequirementDefinition&)>
ScriptStatus* RequirementQuery(ScriptClient& client, ScriptState& state) {
    int32_t id = 0;
    if (!PopInts(state, id)) return ScriptErrorStatus();
    return PushInt(state, Read(client, RequirementOf(client, id)));
}

// Defines one reader for `RequirementQuery`. The expression can use `r` and `client` by name; the
// cast to void keeps the readers that ignore `client` free of unused parameter warnings.
#define MYR_REQUIREMENT(name, expr)                                      \
    int32_t name(ScriptClient& client, const RequirementDefinition& r) { \
        (void)client;                                                    \
        return (expr);                                                   \
    }

// A new query needs its expression in this list and an `Install` line below that passes the same
// name to `RequirementQuery`.
MYR_REQUIREMENT(GetType35BitFieldRangeCount, static_cast<int32_t>(r.varpbitConditions.Size()))
MYR_REQUIREMENT(GetType35VariableRangeCount, static_cast<int32_t>(r.varConditions.Size()))
MYR_REQUIREMENT(GetType35StatRequirementCount, static_cast<int32_t>(r.pairs.Size()))
MYR_REQUIREMENT(GetType35PrerequisiteCount, static_cast<int32_t>(r.prerequisites.size()))
MYR_REQUIREMENT(GetType35PointsRequired, r.value15)
MYR_REQUIREMENT(GetType35PointsAwarded, r.value9)
MYR_REQUIREMENT(GetType35Flag, r.flag8 != 0 ? 1 : 0)
MYR_REQUIREMENT(GetType35ValueA, r.value7)
MYR_REQUIREMENT(GetType35ValueB, r.value6)
MYR_REQUIREMENT(IsType35Started, Started(r) ? 1 : 0)
MYR_REQUIREMENT(IsType35Completed, Completed(r) ? 1 : 0)
MYR_REQUIREMENT(HasType35PointsRequired, PointsTotal(client) >= r.value15 ? 1 : 0)
MYR_REQUIREMENT(MeetsType35Requirements, AllMet(client, r) ? 1 : 0)

#undef MYR_REQUIREMENT

// The index is compared unsigned, so a negative one is never met.
ScriptStatus* MeetsType35StatRequirement(ScriptClient& client, ScriptState& state) {
    int32_t id = 0, n = 0;
    // The script pushes the requirement id first and the index last; `PopInts` takes its targets
    // in push order.
    if (!PopInts(state, id, n)) return ScriptErrorStatus();
    // A requirement without a record has no stat entries, so every index answers 0 instead of
    // ending the run.
    return PushInt(state, StatRequirementMet(RequirementOf(client, id), static_cast<uint32_t>(n)) ? 1 : 0);
}

}  // namespace

// Ties each opcode number to its handler. `MeetsType35StatRequirement` is installed directly
// because it pops two ints, while `RequirementQuery` pops one.
void InstallRequirementDefinitionCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(146, &RequirementQuery<GetType35BitFieldRangeCount>);
    installer.Install(1327, &RequirementQuery<GetType35VariableRangeCount>);
    installer.Install(1108, &RequirementQuery<GetType35StatRequirementCount>);
    installer.Install(962, &RequirementQuery<GetType35PrerequisiteCount>);
    installer.Install(109, &RequirementQuery<GetType35PointsRequired>);
    installer.Install(194, &RequirementQuery<GetType35PointsAwarded>);
    installer.Install(29, &RequirementQuery<GetType35Flag>);
    installer.Install(641, &RequirementQuery<GetType35ValueA>);
    installer.Install(569, &RequirementQuery<GetType35ValueB>);
    installer.Install(154, &RequirementQuery<IsType35Started>);
    installer.Install(1068, &RequirementQuery<IsType35Completed>);
    installer.Install(610, &MeetsType35StatRequirement);
    installer.Install(1039, &RequirementQuery<HasType35PointsRequired>);
    installer.Install(1343, &RequirementQuery<MeetsType35Requirements>);
}

}  // namespace kel
