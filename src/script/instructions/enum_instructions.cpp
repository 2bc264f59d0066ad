// Enumerations as lookup tables both ways. A missing enumeration reads as one
// without types or entries, so every type check fails on it; the reverse
// queries build the enumeration's key index on first use.
#include "script/instructions/enum_instructions.h"

#include "defs/registry/values/script_var_type.h"
#include "defs/types/records/enum_definition.h"
#include "script/instructions/definition_command_support.h"

namespace kel {
namespace {

using namespace instructions;

// The string type is the one whose base is text; asking its base spares a
// catalogue search on every lookup.
const ValueTypeDescriptor* const kTextBase = &ValueTypeDescriptor::Text();

bool IsStringType(const ScriptVarType* type) { return type != nullptr && type->baseType == kTextBase; }

bool TypeIs(const ScriptVarType* type, int32_t id) { return type != nullptr && type->id == id; }

const EnumDefinition* EnumOf(ScriptClient& client, int32_t id) { return RecordOf<EnumDefinition>(client, id); }

ScriptStatus* PushEnumValue(ScriptState& state, const EnumDefinition& e, int32_t key, bool asString) {
    const AnyValue* found = e.Find(key);
    if (asString) return PushValueCopy(state, found ? *found : e.defaultString);
    static const uint32_t intType = AnyValueTypeIdInt();
    const AnyValue& value = found ? *found : e.defaultInt;
    return PushInt(state, value.TypeNumber() == intType ? value.AsInt() : IntOf(value));
}

ScriptStatus* EnumValue(ScriptClient& client, ScriptState& state) {
    int32_t keyTypeId, valueTypeId, enumId, key;
    if (!PopInts(state, keyTypeId, valueTypeId, enumId, key)) return Fail();
    const EnumDefinition* e = EnumOf(client, enumId);
    if (!e || !TypeIs(e->keyType, keyTypeId) || !TypeIs(e->valueType, valueTypeId)) return Fail();
    // The value type's id is the one given, so it names the string type exactly when it is it.
    return PushEnumValue(state, *e, key, IsStringType(e->valueType));
}

ScriptStatus* EnumStringValue(ScriptClient& client, ScriptState& state) {
    int32_t enumId, key;
    if (!PopInts(state, enumId, key)) return Fail();
    const EnumDefinition* e = EnumOf(client, enumId);
    if (!e || !IsStringType(e->valueType)) return Fail();
    return PushEnumValue(state, *e, key, true);
}

// The keys of `value`; null when none (or no entries). Fails the caller's
// checks first: enumId -1 and the value type.
const std::vector<int32_t>* KeysOf(const EnumDefinition& e, const AnyValue& value) {
    if (e.entryCount == 0) return nullptr;
    return e.ReverseIndex().Find(value);
}

// The popped string of a reverse string query as a search value: the popped
// value itself, read in its slot before anything is pushed again; any other
// value searches as the empty text.
const ScriptValue* PopSearchText(ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (!v || IsScriptString(*v)) return v;
    static const char* const none = "";
    static const ScriptValue empty = ScriptStringValue(none, none);
    return &empty;
}

// Pops the search text and finds its keys in enumeration `enumId`, whose
// values must be text; false when the pop fails or there is no such one.
bool PopTextKeys(ScriptClient& client, ScriptState& state, int32_t enumId, const EnumDefinition*& e,
                 const std::vector<int32_t>*& keys) {
    const ScriptValue* value = PopSearchText(state);
    if (!value || enumId == -1) return false;
    e = EnumOf(client, enumId);
    if (!e || !IsStringType(e->valueType)) return false;
    keys = KeysOf(*e, *value);
    return true;
}

// Finds the keys of `value` in enumeration `enumId`, whose values must be of
// type `valueTypeId`; false when there is no such one.
bool IntKeys(ScriptClient& client, int32_t enumId, int32_t valueTypeId, int32_t value, const EnumDefinition*& e,
             const std::vector<int32_t>*& keys) {
    if (enumId == -1) return false;
    e = EnumOf(client, enumId);
    if (!e || !TypeIs(e->valueType, valueTypeId)) return false;
    keys = KeysOf(*e, ScriptIntValue(value));
    return true;
}

ScriptStatus* PushKeyAt(ScriptState& state, const std::vector<int32_t>* keys, int32_t index) {
    if (!keys || index < 0 || static_cast<size_t>(index) >= keys->size()) return Fail();
    return PushInt(state, (*keys)[static_cast<size_t>(index)]);
}

ScriptStatus* PushKeyCount(ScriptState& state, const std::vector<int32_t>* keys) {
    return PushInt(state, keys ? static_cast<int32_t>(keys->size()) : 0);
}

ScriptStatus* EnumKeyOfStringValue(ScriptClient& client, ScriptState& state) {
    int32_t keyTypeId, enumId, index;
    if (!PopInts(state, keyTypeId, enumId, index)) return Fail();
    const EnumDefinition* e = nullptr;
    const std::vector<int32_t>* keys = nullptr;
    if (!PopTextKeys(client, state, enumId, e, keys) || !TypeIs(e->keyType, keyTypeId)) return Fail();
    return PushKeyAt(state, keys, index);
}

ScriptStatus* EnumKeyOfIntValue(ScriptClient& client, ScriptState& state) {
    int32_t valueTypeId, keyTypeId, enumId, value, index;
    if (!PopInts(state, valueTypeId, keyTypeId, enumId, value, index)) return Fail();
    const EnumDefinition* e = nullptr;
    const std::vector<int32_t>* keys = nullptr;
    if (!IntKeys(client, enumId, valueTypeId, value, e, keys) || !TypeIs(e->keyType, keyTypeId)) return Fail();
    return PushKeyAt(state, keys, index);
}

ScriptStatus* EnumCountStringValue(ScriptClient& client, ScriptState& state) {
    int32_t enumId;
    if (!PopInts(state, enumId)) return Fail();
    const EnumDefinition* e = nullptr;
    const std::vector<int32_t>* keys = nullptr;
    if (!PopTextKeys(client, state, enumId, e, keys)) return Fail();
    return PushKeyCount(state, keys);
}

ScriptStatus* EnumCountIntValue(ScriptClient& client, ScriptState& state) {
    int32_t valueTypeId, enumId, value;
    if (!PopInts(state, valueTypeId, enumId, value)) return Fail();
    const EnumDefinition* e = nullptr;
    const std::vector<int32_t>* keys = nullptr;
    if (!IntKeys(client, enumId, valueTypeId, value, e, keys)) return Fail();
    return PushKeyCount(state, keys);
}

ScriptStatus* EnumHasStringValue(ScriptClient& client, ScriptState& state) {
    int32_t enumId;
    if (!PopInts(state, enumId)) return Fail();
    const EnumDefinition* e = nullptr;
    const std::vector<int32_t>* keys = nullptr;
    if (!PopTextKeys(client, state, enumId, e, keys)) return Fail();
    return PushInt(state, keys ? 1 : 0);
}

ScriptStatus* EnumHasIntValue(ScriptClient& client, ScriptState& state) {
    int32_t valueTypeId, enumId, value;
    if (!PopInts(state, valueTypeId, enumId, value)) return Fail();
    const EnumDefinition* e = nullptr;
    const std::vector<int32_t>* keys = nullptr;
    if (!IntKeys(client, enumId, valueTypeId, value, e, keys)) return Fail();
    return PushInt(state, keys ? 1 : 0);
}

}  // namespace

void InstallEnumInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(210, EnumValue);
    installer.Install(417, EnumStringValue);
    installer.Install(921, EnumKeyOfStringValue);
    installer.Install(1366, EnumKeyOfIntValue);
    installer.Install(1325, EnumCountStringValue);
    installer.Install(449, EnumCountIntValue);
    installer.Install(301, EnumHasStringValue);
    installer.Install(1268, EnumHasIntValue);
}

}  // namespace kel
