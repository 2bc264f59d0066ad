// The item list's after-decode hook: the four links, applied in order, and
// the stripping of gated content while the world flag is clear.
#include "core/diag/logger.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/item_definition.h"
#include "defs/types/param_definition.h"
#include "defs/types/type_lists.h"

namespace kel {

LoadStatus ItemDefinitionList::AcceptDefinition(SharedRef<Definition>& definition) {
    ItemDefinition* item = DefinitionAs<ItemDefinition>(definition);
    if (item == nullptr) return LoadStatus::kReady;
    const uint32_t language = Language() ? *Language() : 0;
    const std::string drop = DefaultTextsFor(language)[2];
    struct Link {
        ItemDefinition::LinkKind kind;
        uint16_t linked;
        uint16_t templ;
    };
    // Noted, split, then the two discard forms.
    const Link links[] = {{ItemDefinition::kNoted, item->notedLinked, item->notedTemplate},
                          {ItemDefinition::kSplit, item->splitLinked, item->splitTemplate},
                          {ItemDefinition::kFirstDiscard, item->firstDiscardLinked, item->firstDiscardTemplate},
                          {ItemDefinition::kSecondDiscard, item->secondDiscardLinked, item->secondDiscardTemplate}};
    struct DepthGuard {
        int32_t& depth;
        explicit DepthGuard(int32_t& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(linkDepth);
    for (const Link& link : links) {
        if (link.templ == ItemDefinition::kNoId) continue;
        if (linkDepth > kMaxVariantChain) {
            Logger::Instance().Log("definitions: item %d: its links loop back on themselves; left out", item->Id());
            return LoadStatus::kFailed;
        }
        // A record linking to itself would wait for itself for ever.
        if (link.templ == item->Id() || link.linked == item->Id()) {
            Logger::Instance().Log("definitions: item %d links to itself; the link is left out", item->Id());
            continue;
        }
        LoadStatus templStatus = LoadStatus::kNotYet, linkedStatus = LoadStatus::kNotYet;
        const SharedRef<Definition>* t = Get(link.templ, &templStatus);
        const SharedRef<Definition>* l =
            Get(link.linked == ItemDefinition::kNoId ? -1 : static_cast<int32_t>(link.linked), &linkedStatus);
        // A record the link can never have fails this one too, so that a
        // loop of links fails once instead of being asked for again.
        if (templStatus == LoadStatus::kFailed || linkedStatus == LoadStatus::kFailed) return LoadStatus::kFailed;
        if (!t || !*t || !l || !*l) return LoadStatus::kNotYet;
        const char* text = link.kind == ItemDefinition::kNoted  ? ""
                           : link.kind == ItemDefinition::kSplit ? drop.c_str()
                                                                 : ItemDiscardText(language);
        item->ApplyLink(link.kind, *DefinitionAs<ItemDefinition>(*t), *DefinitionAs<ItemDefinition>(*l), text,
                        ItemCombineText(language));
    }
    if (worldFlag == 0 && item->gated == 1) {
        item->byte115 = 0;
        for (size_t i = 0; i < kGroundOptions; ++i) item->SetGroundOption(i, groundOptions[i]);
        for (size_t i = 0; i < kInventoryOptions; ++i) item->SetInventoryOption(i, inventoryOptions[i]);
        item->flag65 = 0;
        item->ClearExtraIds();
        item->flag15 = 0;
        // Whatever the removal reports, the record is ready: a parameter
        // whose definition is not there yet stays.
        (void)ParamMap::DropFlagged(item->MutableParams(), [this](int32_t id) { return ParamGate(id); });
    }
    return LoadStatus::kReady;
}

int ItemDefinitionList::ParamGate(int32_t id) const {
    if (paramGate) return paramGate(id);
    const bool ready = registry != nullptr && registry->IsReady();
    const SharedRef<Definition>* handle = ready ? registry->GetParamDefinition(id, nullptr) : nullptr;
    return ParamGateOf(ready, handle && *handle ? DefinitionAs<ParamDefinition>(*handle) : nullptr);
}

int ItemDefinitionList::ParamGateOf(bool registryReady, const ParamDefinition* param) {
    // A missing definition stops the walk whether it may still come or
    // never will: the parameters from there on stay.
    if (!registryReady || param == nullptr) return -1;
    return param->gated != 0 ? 1 : 0;
}

}  // namespace kel
