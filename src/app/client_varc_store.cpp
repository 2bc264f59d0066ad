// The client variables' write-through and their read-back from "vt-varc",
// under the variable's id in decimal: ints and longs as integers, texts as
// their bytes.
#include "app/client_varc_store.h"

#include <cstdio>
#include <string>

#include "app/client_session.h"

namespace kel {

namespace {

constexpr int32_t kKeptOnThisComputer = 1;
constexpr int32_t kSyncedWithServer = 2;

// A variable without a base type counts as not being text and is therefore read back as an
// integer.
bool IsText(const VarDefinition& variable) {
    const ValueTypeDescriptor* base = variable.BaseType();
    return base && base->KindNumber() == ValueTypeDescriptor::kText;
}

}  // namespace

// Asks the supplier on every call, so a domain that appears or finishes loading later is noticed
// without further wiring. An unset supplier, a null domain and an unloaded one all give null.
PersistentVarDomain* ClientVarcStore::Loaded() const {
    PersistentVarDomain* domain = persistent_ ? persistent_() : nullptr;
    return domain && domain->loaded ? domain : nullptr;
}

const AnyValue& ClientVarcStore::Find(const VarDefinition& variable) const {
    if (const auto* node = values.Find(variable.Id())) return node->value;
    // Defaults are returned without being put into `values`. A lookup made before the group has
    // loaded therefore does not block the stored value from being found later.
    if (variable.storageClass != kKeptOnThisComputer) return variable.DefaultValue();
    PersistentVarDomain* domain = Loaded();
    if (!domain) return variable.DefaultValue();
    char key[12];
    // The key must have the same form as the domain's own keys: id 42 is "42" in both.
    std::snprintf(key, sizeof key, "%d", variable.Id());
    if (domain->group.GetLength(key) == 0) return variable.DefaultValue();
    AnyValue value;
    if (IsText(variable)) {
        const std::string text = domain->GetText(variable.Id(), "");
        value.FromStringRange(text.data(), text.data() + text.size());
    } else {
        int32_t number = 0;
        if (!domain->group.GetInt(key, number)) return variable.DefaultValue();
        value.AssignInt(number);
    }
    const ValueTypeDescriptor* base = variable.BaseType();
    value.SetDescriptor(base ? base : &ValueTypeDescriptor::Integer());
    // Read once: the value of the earlier run becomes this run's.
    auto& table = const_cast<HashTable<int32_t, AnyValue>&>(values);
    AnyValue& slot = table.FindOrInsert(variable.Id()).node->value;
    slot = value;
    return slot;
}

void ClientVarcStore::Set(const VarDefinition& variable, const AnyValue& value) {
    if (variable.storageClass == kKeptOnThisComputer) {
        // Values set before the group has loaded are not written through.
        if (PersistentVarDomain* domain = Loaded()) {
            // The value's own type, not the variable's definition, picks the form written. A type
            // matching none of the three branches is kept in memory only.
            if (value.TypeNumber() == AnyValueTypeIdString()) {
                const PooledString& text = value.AsString();
                domain->SetText(variable.Id(), std::string(text.CStr(), text.Length()));
            } else if (value.TypeNumber() == AnyValueTypeIdInt()) {
                domain->SetInt(variable.Id(), value.AsInt());
            } else if (value.TypeNumber() == AnyValueTypeId()) {
                char key[12];
                std::snprintf(key, sizeof key, "%d", variable.Id());
                domain->group.SetInt(key, value.AsLong());
            }
        }
    } else if (variable.storageClass == kSyncedWithServer) {
        // The comparison must run before the base Set below, which overwrites the old value. With
        // a current value of 0, setting 0 marks nothing and setting 5 adds the id; setting 0 again
        // leaves it marked, since nothing here removes ids.
        if (!AnyValue::Equals(Find(variable), value)) changed.insert(variable.Id());
    }
    VarStore::Set(variable, value);
}

}  // namespace kel
