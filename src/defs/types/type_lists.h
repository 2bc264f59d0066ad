// The type lists whose class adds fields or answers a hook its own way; every
// other type uses DefinitionList of its definition class as it stands.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/containers/hash_table.h"
#include "core/text/definition_text_search.h"
#include "defs/registry/containers/derived_cache.h"
#include "defs/registry/definition_type_table.h"
#include "defs/types/anim/sequence_animation_sources.h"
#include "defs/types/definition_list.h"
#include "defs/types/item_definition.h"
#include "defs/types/map_element_definition.h"
#include "defs/types/models/model_cache_owner.h"
#include "defs/types/npc_definition.h"
#include "defs/types/param_definition.h"
#include "defs/types/record_list_options.h"
#include "defs/types/records/actor_overlay_definitions.h"
#include "defs/types/records/animation_set_definition.h"
#include "defs/types/records/body_kit_definition.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "defs/types/records/db_definitions.h"
#include "defs/types/records/enum_definition.h"
#include "defs/types/records/lighting_definitions.h"
#include "defs/types/records/requirement_definition.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/records/spot_effect_definition.h"
#include "defs/types/records/world_area_definition.h"
#include "defs/types/scenery_definition.h"
#include "defs/types/type1_definition.h"
#include "defs/types/value_type_rows.h"
#include "defs/types/var_definitions.h"
#include "gl/resources/gl_resource.h"

namespace kel {

class DefinitionRegistry;
class ParamDefinition;
class VarDomain;

// Scenery keeps no model cache: the scene holds each placement's model.
class SceneryDefinitionList final : public DefinitionList<SceneryDefinition>,
                                    public RecordListOptions,
                                    public ModelCacheOwner {
public:
    SceneryDefinitionList(const TypeListInputs& in, int32_t kind);
    ~SceneryDefinitionList() override;
    uint8_t OptionFlag() const override { return worldFlag; }
    void CopyWorldFlag(uint8_t flag) override { worldFlag = flag; }
    BuildCache<Model>* ModelCache(size_t) override { return nullptr; }
    DefinitionArchive* ModelArchive() override { return modelArchive.get(); }
    uint8_t worldFlag;
    std::unique_ptr<DefinitionArchive> modelArchive;
};

class NpcDefinitionList final : public DefinitionList<NpcDefinition>,
                                public RecordListOptions,
                                public ModelCacheOwner {
public:
    NpcDefinitionList(const TypeListInputs& in, int32_t kind);
    ~NpcDefinitionList() override;
    uint8_t OptionFlag() const override { return worldFlag; }
    void CopyWorldFlag(uint8_t flag) override { worldFlag = flag; }
    void Clear() override;
    void Trim(uint32_t maxAge) override;
    BuildCache<Model>* ModelCache(size_t which) override { return which == 0 ? &bodyModels : &headModels; }
    DefinitionArchive* ModelArchive() override { return modelArchive.get(); }

    uint8_t worldFlag;
    BuildCache<Model> bodyModels{128, 128, 128};
    BuildCache<Model> headModels{16, 16, 16};
    std::unique_ptr<DefinitionArchive> modelArchive;
};

// The sky models of the environment definitions, built on first use and
// kept for the few skies a world shows.
class EnvironmentDefinitionList final : public DefinitionList<EnvironmentDefinition>, public ModelCacheOwner {
public:
    EnvironmentDefinitionList(const TypeListInputs& in, int32_t kind);
    ~EnvironmentDefinitionList() override;
    void Clear() override;
    void Trim(uint32_t maxAge) override;
    BuildCache<Model>* ModelCache(size_t) override { return &models; }
    DefinitionArchive* ModelArchive() override { return modelArchive.get(); }

    BuildCache<Model> models{4, 32, 4};
    std::unique_ptr<DefinitionArchive> modelArchive;
};

class ItemDefinitionList final : public DefinitionList<ItemDefinition>,
                                 public RecordListOptions,
                                 public ModelCacheOwner {
public:
    static constexpr size_t kGroundOptions = ItemDefinition::kGroundOptions;
    static constexpr size_t kInventoryOptions = ItemDefinition::kInventoryOptions;

    ItemDefinitionList(const TypeListInputs& in, int32_t kind);
    ~ItemDefinitionList() override;
    void Clear() override;
    void Trim(uint32_t maxAge) override;
    BuildCache<Model>* ModelCache(size_t) override { return &models; }
    DefinitionArchive* ModelArchive() override { return modelArchive.get(); }
    // Ground options 3 and 6 and inventory option 5 of a language index.
    static std::array<std::string, 3> DefaultTextsFor(uint32_t language);
    // Applies the noted, split and discard links and strips gated content.
    LoadStatus AcceptDefinition(SharedRef<Definition>& definition) override;
    uint8_t OptionFlag() const override { return worldFlag; }
    void CopyWorldFlag(uint8_t flag) override { worldFlag = flag; }
    const std::string& GroundOption(size_t slot) const override { return groundOptions[slot]; }
    const std::string& InventoryOption(size_t slot) const override { return inventoryOptions[slot]; }

    // Whether parameter `id` goes with a gated item's content: 1 it goes, 0
    // it stays, -1 its definition is not to be had, which stops the walk.
    int ParamGate(int32_t id) const;
    // The same from what the registry gave: while it is not ready, or with
    // no definition (not there yet, or none at all), -1; else the
    // definition's flag.
    static int ParamGateOf(bool registryReady, const ParamDefinition* param);

    DefinitionRegistry* registry;
    // Answers ParamGate in place of the registry's parameter definitions.
    std::function<int(int32_t)> paramGate;
    uint8_t worldFlag;
    std::array<std::string, kGroundOptions> groundOptions;
    std::array<std::string, kInventoryOptions> inventoryOptions;
    // Links being applied inside one another: a chain of items linking back
    // to each other stops here instead of recursing for ever.
    int32_t linkDepth = 0;
    BuildCache<Model> models{10, 368, 10};
    std::unique_ptr<DefinitionArchive> modelArchive;
};

// The spot effects' models, built at once by SpotEffectDefinition::GetModel
// and kept by definition id under a budget of 64.
class SpotEffectDefinitionList final : public DefinitionList<SpotEffectDefinition> {
public:
    static constexpr int32_t kModelBudget = 64;

    SpotEffectDefinitionList(const TypeListInputs& in, int32_t kind);
    ~SpotEffectDefinitionList() override;
    void Clear() override;
    void Trim(uint32_t maxAge) override;

    DerivedCache<Model> models{kModelBudget, kModelBudget};
    // Served to every definition whose model is not cached, when set;
    // nothing in the client sets it.
    SharedRef<Model> fallbackModel;
    std::unique_ptr<DefinitionArchive> modelArchive;
};

// Beside its records the sequence list keeps the animation sources its
// sequences play: skeletal animations (side cache 0) and frame sets (1).
class SequenceDefinitionList final : public DefinitionList<SequenceDefinition> {
public:
    static constexpr size_t kSkeletalCache = 0;
    static constexpr size_t kFrameSetCache = 1;

    SequenceDefinitionList(const TypeListInputs& in, int32_t kind);
    SharedRef<SkeletalAnimation> GetSkeletalAnimation(int32_t id) {
        return animationSources.GetSkeletalAnimation(id);
    }
    SharedRef<FrameSet> GetFrameSet(uint16_t group) { return animationSources.GetFrameSet(group); }

    DefinitionTypeList* type77List;
    SequenceAnimationSources animationSources;

private:
    // Both side caches exist before the sources that fill them are made,
    // whichever of the two is asked for first.
    SideCache& MadeCache(size_t i) {
        while (CacheCount() < 2) AddCache(256, false);
        return Cache(i);
    }
};

// Types 27 and 28: ids up to 0x7fff in archive 24, the rest in archive 25,
// each in group 1 (type 27) or 0 (type 28) of both.
template <typename T>
class TwoArchiveList : public DefinitionList<T> {
public:
    TwoArchiveList(const TypeListInputs& in, int32_t kind);
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, const ArchiveDescriptor& archive, int32_t id,
                           uint8_t priority, bool urgent) override;
    // Fills a count that is still 0 from an index that is now held.
    void CountFiles();

    int32_t secondFileCount = 0;

protected:
    std::unique_ptr<DefinitionArchive> second_;
};

class ChatPhraseDefinitionList final : public TwoArchiveList<ChatPhraseDefinition> {
public:
    static constexpr int32_t kIndexStep = 1000;

    ChatPhraseDefinitionList(const TypeListInputs& in, int32_t kind) : TwoArchiveList(in, kind) {}
    bool IndexComplete() const override {
        return fileCount != 0 && secondFileCount != 0 && indexedCount >= fileCount + secondFileCount;
    }
    void ExtendIndex() override;

    // The phrases' texts in id order, the first archive's first: the name
    // list the phrase search reads.
    DefinitionNameList phraseIndex;
    // The text of one dynamic part's value: (its type's row, the part's
    // arguments, the value). The client tick installs it once the registry
    // is ready; while it is empty the values are shown in decimal.
    PhraseValueFormatter valueFormatter;
    int32_t indexedCount = 0;
};

class MapElementDefinitionList;

// The map element list's place among the GL device's ordinary owners.
class MapElementGlHook final : public GlResource {
public:
    explicit MapElementGlHook(MapElementDefinitionList& list) : GlResource(1), list_(list) {}
    void OnContextEvent(int32_t code) override;

private:
    MapElementDefinitionList& list_;
};

class MapElementDefinitionList final : public DefinitionList<MapElementDefinition> {
public:
    MapElementDefinitionList(const TypeListInputs& in, int32_t kind);
    ~MapElementDefinitionList() override;
    // The sprite texture cache only; the definitions stay.
    void ClearDerivedCache() { Cache(0).cache.Clear(); }

private:
    std::unique_ptr<MapElementGlHook> glHook_;
};

class WorldAreaDefinitionList final : public DefinitionList<WorldAreaDefinition> {
public:
    WorldAreaDefinitionList(const TypeListInputs& in, int32_t kind);
    void OnAllDefinitionsLoaded() override;
    // The smallest id of a key, or -1.
    int32_t IdOfKey(uint32_t key) const;

    HashTable<uint32_t, int32_t> keyIndex;
};

class VarDefinitionList final : public DefinitionList<VarDefinition> {
public:
    VarDefinitionList(const TypeListInputs& in, int32_t kind, int32_t typeId)
        : DefinitionList(in, kind, typeId), domain(in.domain) {}
    const VarDomain* domain;
};

// Types 35 and 69 reach the registry from their decoders.
template <typename T>
class RegistryBoundList final : public DefinitionList<T> {
public:
    RegistryBoundList(const TypeListInputs& in, int32_t kind)
        : DefinitionList<T>(in, kind), registry(in.registry) {}
    DefinitionRegistry* registry;
};

// Varpbits find their variable through the registry while they decode.
class VarpBitDefinitionList final : public DefinitionList<VarpBitDefinition>, public VariableSource {
public:
    VarpBitDefinitionList(const TypeListInputs& in, int32_t kind)
        : DefinitionList(in, kind), registry(in.registry) {}
    const SharedRef<Definition>* FindVariable(const VarDomain* domain, int32_t id) override;
    DefinitionRegistry* registry;
};

// A list that only adds side caches of the given capacities.
template <typename T>
class CachedList final : public DefinitionList<T> {
public:
    CachedList(const TypeListInputs& in, int32_t kind, std::initializer_list<uint32_t> capacities,
               bool withPending = false)
        : DefinitionList<T>(in, kind) {
        for (uint32_t c : capacities) this->AddCache(c, withPending);
    }
};

}  // namespace kel
