// Names of the definitions a typed value refers to, else its decimal text.
#include "defs/types/variable_text.h"

#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/item_definition.h"
#include "defs/types/npc_definition.h"

namespace kel {

namespace {

// Sorts a value by its type's row number into item, NPC or plain number, and looks the first two
// up in the registry by using the value as the definition id.
constexpr int32_t kItemType = 10;

bool NamesItem(int32_t typeNumber) {
    return typeNumber == 0 || typeNumber == 6 || typeNumber == 7 || typeNumber == 11 || typeNumber == 16;
}
bool NamesNpc(int32_t typeNumber) { return typeNumber == 1 || typeNumber == 10; }

}  // namespace

std::string FormatVariableValue(DefinitionRegistry* registry, const ValueTypeRow& type, int32_t value) {
    const int32_t number = ValueTypeNumberOf(type);
    const bool ready = registry != nullptr && registry->IsReady();
    if (NamesItem(number)) {
        // Readiness is tested inside the two name branches, so a plain number is formatted even
        // with a null registry.
        if (!ready) return {};
        DefinitionTypeList* list = registry->TypeList(kItemType);
        // The list, the handle and the cast can each come back null, and each case ends in the
        // same empty text.
        const SharedRef<Definition>* found = list ? list->Get(value, nullptr) : nullptr;
        const ItemDefinition* item = found ? DefinitionAs<ItemDefinition>(*found) : nullptr;
        return item ? std::string(item->Name()) : std::string();
    }
    if (NamesNpc(number)) {
        if (!ready) return {};
        const SharedRef<Definition>* found = registry->GetNpcDefinition(value);
        const NpcDefinition* npc = found ? DefinitionAs<NpcDefinition>(*found) : nullptr;
        return npc ? std::string(npc->Name()) : std::string();
    }
    return std::to_string(value);
}

}  // namespace kel
