// Requirement checks and reads, map element names and parameters, and the
// item search by name. A requirement that is not there reads as one whose
// lists are empty, so every index check fails on it; the conditions read the
// player's variables through the host.
#include "script/instructions/definition_lookup_instructions.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "defs/types/item_definition.h"
#include "defs/types/map_element_definition.h"
#include "defs/types/param_definition.h"
#include "defs/types/records/requirement_definition.h"
#include "defs/types/variant_variables.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/script_command_host.h"

namespace kel {
namespace {

using namespace instructions;

// The largest result list a search may leave: 250 matches are returned in full, while a 251st
// empties the list and answers -1.
constexpr size_t kSearchCap = 250;

// Reads one player variable through the host, as a varpbit or a varp. It is also handed to
// AnyThresholdReached as a callback, so its signature has to suit that call too.
int32_t VariableValue(bool isBit, int32_t id) {
    const VariantVariables* vars = CommandHost().PlayerVariables();
    // Zero is the answer when there are no player variables, and it stands if the read below
    // leaves value unwritten, because the read's own result is dropped.
    int32_t value = 0;
    if (vars) (isBit ? vars->VarpBitValue(id, value) : vars->VarpValue(id, value));
    return value;
}

// The requirement and index of a requirement command; false on a bad index.
template <typename Pick>
ScriptStatus* RequirementEntry(ScriptClient& client, ScriptState& state, Pick&& pick) {
    int32_t id, i;
    // The requirement id was pushed first, so the index is on top.
    if (!PopInts(state, id, i)) return Fail();
    // Stands in for a missing requirement so that pick always gets a valid reference and needs no
    // null check of its own.
    static const RequirementDefinition kEmpty(nullptr, -1);
    const RequirementDefinition* r = RecordOf<RequirementDefinition>(client, id);
    return pick(r ? *r : kEmpty, i);
}

// With a count of 3 the indices 0 to 2 pass; with a count of 0 none does. The sign is tested
// before the cast, so a negative index is never turned into a large unsigned one.
bool Inside(int32_t i, size_t count) { return i >= 0 && static_cast<size_t>(i) < count; }

// The bits flag picks both the list and the kind of variable read, and the two must stay in step:
// an id from one list means nothing to the other kind of variable.
ScriptStatus* ConditionMet(ScriptClient& client, ScriptState& state, bool bits) {
    return RequirementEntry(client, state, [&](const RequirementDefinition& r, int32_t i) {
        const FixedConditionArray& list = bits ? r.varpbitConditions : r.varConditions;
        if (!Inside(i, list.Size())) return Fail();
        const ConditionEntry& c = list[static_cast<uint32_t>(i)];
        const int32_t value = VariableValue(bits, c.id);
        // Both bounds are inclusive: with min 5 and max 10, the values 5 and 10 push 1, while 4
        // and 11 push 0.
        return PushInt(state, c.min <= value && value <= c.max ? 1 : 0);
    });
}
// Handlers take just the client and the state, so wrappers like this one fix the flag of a shared
// body.
ScriptStatus* VarpbitConditionMet(ScriptClient& c, ScriptState& s) { return ConditionMet(c, s, true); }
ScriptStatus* VarConditionMet(ScriptClient& c, ScriptState& s) { return ConditionMet(c, s, false); }

// Uses the same lists and indices as ConditionMet, so one index gives a script both a condition's
// text and its result.
ScriptStatus* ConditionText(ScriptClient& client, ScriptState& state, bool bits) {
    return RequirementEntry(client, state, [&](const RequirementDefinition& r, int32_t i) {
        const FixedConditionArray& list = bits ? r.varpbitConditions : r.varConditions;
        if (!Inside(i, list.Size())) return Fail();
        return PushText(state, list[static_cast<uint32_t>(i)].text);
    });
}
ScriptStatus* VarpbitConditionText(ScriptClient& c, ScriptState& s) { return ConditionText(c, s, true); }
ScriptStatus* VarConditionText(ScriptClient& c, ScriptState& s) { return ConditionText(c, s, false); }

ScriptStatus* PairPart(ScriptClient& client, ScriptState& state, bool second) {
    return RequirementEntry(client, state, [&](const RequirementDefinition& r, int32_t i) {
        if (!Inside(i, r.pairs.Size())) return Fail();
        const PairEntry& p = r.pairs[static_cast<uint32_t>(i)];
        return PushInt(state, second ? p.second : p.first);
    });
}
ScriptStatus* PairSecond(ScriptClient& c, ScriptState& s) { return PairPart(c, s, true); }
ScriptStatus* PairFirst(ScriptClient& c, ScriptState& s) { return PairPart(c, s, false); }

// Pushes the stored id without looking it up, so the id may name a requirement that has no record.
ScriptStatus* PrerequisiteId(ScriptClient& client, ScriptState& state) {
    return RequirementEntry(client, state, [&](const RequirementDefinition& r, int32_t i) {
        if (!Inside(i, r.prerequisites.size())) return Fail();
        return PushInt(state, r.prerequisites[static_cast<size_t>(i)]);
    });
}

ScriptStatus* PrerequisiteStarted(ScriptClient& client, ScriptState& state) {
    return RequirementEntry(client, state, [&](const RequirementDefinition& r, int32_t i) {
        if (!Inside(i, r.prerequisites.size())) return Fail();
        const RequirementDefinition* p = RecordOf<RequirementDefinition>(client, r.prerequisites[static_cast<size_t>(i)]);
        // A prerequisite without a record answers 0 and the script goes on; only a bad index fails
        // it.
        const bool reached = p && p->AnyThresholdReached(VariableValue);
        return PushInt(state, reached ? 1 : 0);
    });
}

ScriptStatus* MapElementName(ScriptClient& client, ScriptState& state) {
    int32_t id;
    if (!PopInts(state, id)) return Fail();
    const MapElementDefinition* e = RecordOf<MapElementDefinition>(client, id);
    // A missing element gives the empty text here instead of failing the script.
    return PushText(state, e ? std::string_view(e->name) : std::string_view());
}

ScriptStatus* MapElementParam(ScriptClient& client, ScriptState& state) {
    int32_t elementId, paramId;
    if (!PopInts(state, elementId, paramId)) return Fail();
    // Starts as failed, so the parameter is accepted only if the lookup reports another status as
    // well as returning a record.
    LoadStatus status = LoadStatus::kFailed;
    const ParamDefinition* p = RecordOf<ParamDefinition>(client, paramId, &status);
    if (!p || status == LoadStatus::kFailed) return Fail();
    const MapElementDefinition* e = RecordOf<MapElementDefinition>(client, elementId);
    // A missing element, one without parameters and one lacking this parameter all end as null,
    // and so as the default below.
    const AnyValue* stored = e && e->Params() ? e->Params()->Find(paramId) : nullptr;
    // The parameter's declared type, not the stored value, decides which stack receives the
    // result, so a script knows where to find it even when the default is used.
    if (p->IsString()) {
        if (stored) return PushValueCopy(state, *stored);
        return PushText(state, std::string_view(p->defaultString.Begin(), p->defaultString.Length()));
    }
    return PushInt(state, stored ? IntOf(*stored) : p->defaultInt);
}

ScriptStatus* ItemNameSearch(ScriptClient& client, ScriptState& state) {
    int32_t flaggedOnly;
    if (!PopInts(state, flaggedOnly)) return Fail();
    const ScriptValue* text = PopValues(state, 1);
    if (!text) return Fail();
    // An own lowered copy, so it doesn't depend on the popped slot. An empty text is found in
    // every name and therefore matches each item that passes the other filters.
    const std::string wanted = AsciiLowered(TextOf(*text));
    ScriptCommandHost& host = CommandHost();
    // The results live on the host and are replaced by each search. They are cleared only after
    // both pops succeed, so a failed pop leaves the earlier results in place.
    host.entityResults.clear();
    host.entityResultPosition = 0;
    const int32_t limit = host.IdLimit(client, ItemDefinition::kType);
    for (int32_t id = 0; id < limit; ++id) {
        // Declared inside the loop so that one item's status can't carry over to the next id.
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* handle = host.Lookup(client, ItemDefinition::kType, id, &status);
        const ItemDefinition* item = handle ? DefinitionAs<ItemDefinition>(*handle) : nullptr;
        // Items that are not ready are skipped, not waited for, so the result covers only what is
        // loaded at this moment.
        if (status != LoadStatus::kReady || !item) continue;
        // Items made through a link are never offered by name.
        if (item->notedTemplate != ItemDefinition::kNoId || item->firstDiscardTemplate != ItemDefinition::kNoId ||
            item->secondDiscardTemplate != ItemDefinition::kNoId || item->byte96 != 0)
            continue;
        // Only the exact value 1 turns this filter on; 0 or 2 lets items through whatever their
        // flag65.
        if (flaggedOnly == 1 && item->flag65 == 0) continue;
        if (AsciiLowered(item->Name()).find(wanted) == std::string::npos) continue;
        // Tested before the push, so the list never exceeds the cap. Clearing it keeps a script
        // from reading a partial list, and -1 stays distinct from 0, which means no match.
        if (host.entityResults.size() >= kSearchCap) {
            host.entityResults.clear();
            return PushInt(state, -1);
        }
        host.entityResults.push_back(*handle);
    }
    // The scan adds items in ascending id order and the sort is stable, so items sharing a name
    // stay in id order. Names are compared as they stand, without the lowering used for matching.
    std::stable_sort(host.entityResults.begin(), host.entityResults.end(),
                     [](const SharedRef<Definition>& a, const SharedRef<Definition>& b) {
                         return DefinitionAs<ItemDefinition>(a)->Name() < DefinitionAs<ItemDefinition>(b)->Name();
                     });
    return PushInt(state, static_cast<int32_t>(host.entityResults.size()));
}

}  // namespace

void InstallDefinitionLookupInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(116, VarpbitConditionMet);
    installer.Install(1083, VarConditionMet);
    installer.Install(625, PairSecond);
    installer.Install(951, PairFirst);
    installer.Install(818, PrerequisiteStarted);
    installer.Install(633, PrerequisiteId);
    installer.Install(416, VarpbitConditionText);
    installer.Install(1058, VarConditionText);
    installer.Install(1138, MapElementName);
    installer.Install(632, MapElementParam);
    installer.Install(781, ItemNameSearch);
}

}  // namespace kel
