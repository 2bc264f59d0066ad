// One case per loaded type.
#include "defs/types/definition_type_factory.h"

#include "defs/types/type_lists.h"

namespace kel {

std::unique_ptr<DefinitionTypeList> DefinitionTypeFactory::Create(int32_t typeId, int32_t kind,
                                                                  const TypeListInputs& in) {
    if (kind < kBackendLru || kind > kBackendWholeType) return nullptr;
    std::unique_ptr<DefinitionTypeList> list;
    switch (typeId) {
        case 1: list = std::make_unique<DefinitionList<Type1Definition>>(in, kind); break;
        case 3: list = std::make_unique<DefinitionList<BodyKitDefinition>>(in, kind); break;
        case 4: list = std::make_unique<DefinitionList<FloorDefinition>>(in, kind); break;
        case 5: list = std::make_unique<DefinitionList<InventoryDefinition>>(in, kind); break;
        case 6: list = std::make_unique<SceneryDefinitionList>(in, kind); break;
        case 8: list = std::make_unique<DefinitionList<EnumDefinition>>(in, kind); break;
        case 9: list = std::make_unique<NpcDefinitionList>(in, kind); break;
        case 10: list = std::make_unique<ItemDefinitionList>(in, kind); break;
        case 11: list = std::make_unique<DefinitionList<ParamDefinition>>(in, kind); break;
        case 12: {
            auto sequences = std::make_unique<SequenceDefinitionList>(in, kind);
            sequences->animationSources.codec = animationCodec;
            list = std::move(sequences);
            break;
        }
        case 13: list = std::make_unique<SpotEffectDefinitionList>(in, kind); break;
        case 26: list = std::make_unique<DefinitionList<ParamSetDefinition>>(in, kind); break;
        case 27: list = std::make_unique<ChatPhraseDefinitionList>(in, kind); break;
        case 28: list = std::make_unique<TwoArchiveList<ChatPhraseGroupDefinition>>(in, kind); break;
        case 29: list = std::make_unique<EnvironmentDefinitionList>(in, kind); break;
        case 31: list = std::make_unique<DefinitionList<LightPatternDefinition>>(in, kind); break;
        case 32: list = std::make_unique<DefinitionList<AnimationSetDefinition>>(in, kind); break;
        case 33: list = std::make_unique<DefinitionList<CursorDefinition>>(in, kind); break;
        case 34: list = std::make_unique<CachedList<MapMarkerDefinition>>(in, kind, std::initializer_list<uint32_t>{256}); break;
        case 35: list = std::make_unique<RegistryBoundList<RequirementDefinition>>(in, kind); break;
        case 36: list = std::make_unique<MapElementDefinitionList>(in, kind); break;
        case 40: list = std::make_unique<DefinitionList<DbTableDefinition>>(in, kind); break;
        case 41: list = std::make_unique<DefinitionList<DbRowDefinition>>(in, kind); break;
        case 46: list = std::make_unique<CachedList<ActorLabelDefinition>>(in, kind, std::initializer_list<uint32_t>{32}); break;
        case 60: case 61: case 62: case 65: case 66: case 67: case 80:
            list = std::make_unique<VarDefinitionList>(in, kind, typeId);
            break;
        case 69: list = std::make_unique<VarpBitDefinitionList>(in, kind); break;
        case 72: list = std::make_unique<CachedList<ActorOverlayDefinition>>(in, kind, std::initializer_list<uint32_t>{32}); break;
        case 76: list = std::make_unique<DefinitionList<LightingDefinition>>(in, kind); break;
        case 77: list = std::make_unique<DefinitionList<SequenceMaskDefinition>>(in, kind); break;
        case 83: list = std::make_unique<WorldAreaDefinitionList>(in, kind); break;
        default: return nullptr;
    }
    // A list is never handed over without its back-end.
    if (!list->Backend()) return nullptr;
    return list;
}

}  // namespace kel
