// Item definitions (type 10): an object a player carries or finds on the
// ground, with its model and inventory picture camera, options, recolours,
// count variants and the links that build noted, split and discard forms
// from other items. Fields keep their constructor values unless an opcode
// sets them; a pooled slot is always rebuilt by the constructor. The lists
// and texts live in the record's one block (RecordLists) and are read as
// spans and views.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"
#include "defs/types/record_fields.h"

namespace kel {

class EntityModelComposer;
class Model;
class ModelBuildService;
template <typename T>
class AssetHandle;

class ItemDefinition final : public Definition {
public:
    static constexpr int32_t kType = 10;
    static constexpr int32_t kPoolCapacity = kThreadBlockPools;
    static constexpr int32_t kNoId = 0xFFFF;

    // Takes the ground and inventory option texts of the owning item list, if any.
    ItemDefinition(DefinitionOwner* owner, int32_t id);

    LoadStatus Decode(ByteBuffer& buffer) override;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // The same opcode over a cursor: the one the opcode loop runs.
    LoadStatus DecodeOpcode(ByteCursor& in, uint8_t opcode);
    void FinishDecode() override;

    // The record shown for a stack of `amount`: the last count variant whose
    // threshold the amount reaches, else this record. Null while that variant
    // is not loaded.
    const ItemDefinition* GetCountVariant(int32_t amount) const;

    enum LinkKind : int32_t { kNoted = 0, kFirstDiscard = 1, kSecondDiscard = 2, kSplit = 3 };
    // Copies what a link takes from its template `t` and linked item `l`;
    // `text` is the localized option text the kind puts in inventory option 5.
    void ApplyLink(LinkKind kind, const ItemDefinition& t, const ItemDefinition& l, const std::string& text,
                   const std::string& combineText);

    // Option values B entry (index - 1) for an index 1 to 5; -1 otherwise.
    int32_t OptionValueB(int32_t index) const;

    // The lists: extra ids (opcode 132), recolour and retexture find and
    // replace (40, 41), the recolour palette (42) and the slot maps (44, 45),
    // where 0xFF stands for no slot.
    std::span<const int32_t> ExtraIds() const { return lists_.View(extraIds_); }
    std::span<const uint16_t> RecolourFind() const { return lists_.View(recolourFind_); }
    std::span<const uint16_t> RecolourReplace() const { return lists_.View(recolourReplace_); }
    std::span<const uint8_t> RecolourPalette() const { return lists_.View(recolourPalette_); }
    std::span<const uint8_t> RecolourSlots() const { return lists_.View(recolourSlots_); }
    std::span<const uint16_t> RetextureFind() const { return lists_.View(retextureFind_); }
    std::span<const uint16_t> RetextureReplace() const { return lists_.View(retextureReplace_); }
    std::span<const uint8_t> RetextureSlots() const { return lists_.View(retextureSlots_); }
    // The gating step empties the extra id list.
    void ClearExtraIds() { extraIds_.count = 0; }

    static constexpr size_t kGroundOptions = 6;
    static constexpr size_t kInventoryOptions = 5;
    // The texts (opcodes 2, 30-34, 35-39 and 164), kept in the same block:
    // a record makes and frees no string of its own. Valid while the record
    // does not change.
    std::string_view Name() const { return lists_.Text(name_); }
    std::string_view GroundOption(size_t slot) const { return lists_.Text(groundOptions_[slot]); }
    std::string_view InventoryOption(size_t slot) const { return lists_.Text(inventoryOptions_[slot]); }
    std::string_view SplitName() const { return lists_.Text(splitName_); }
    void SetName(std::string_view text) { lists_.SetText(name_, text); }
    void SetGroundOption(size_t slot, std::string_view text) { lists_.SetText(groundOptions_[slot], text); }
    void SetInventoryOption(size_t slot, std::string_view text) {
        lists_.SetText(inventoryOptions_[slot], text);
    }
    void SetSplitName(std::string_view text) { lists_.SetText(splitName_, text); }

    // The item's model, polled: ready once `handle` holds the built model,
    // not yet while it is on its way (ask again next frame), failed when the
    // model file does not exist. With a composer the model is built in the
    // entity's colours and kept in the composer's cache.
    LoadStatus GetModel(ModelBuildService* service, AssetHandle<Model>& handle,
                        EntityModelComposer* composer) const;

    uint8_t gated = 0;
    // Made on the first of opcodes 142-146 (150-154), every entry -1.
    std::optional<std::array<int32_t, 6>> optionValuesA;
    std::optional<std::array<int32_t, 5>> optionValuesB;
    uint8_t stackMode = 0;
    uint8_t flag156 = 1;
    uint8_t flag157 = 0;
    int32_t cost = 1;
    // Made together on the first of opcodes 100-109, zero-filled.
    std::optional<std::array<int32_t, 10>> countVariantIds;
    std::optional<std::array<int32_t, 10>> countVariantAmounts;
    uint8_t byte115 = 0;
    uint8_t flag65 = 0;
    uint8_t flag15 = 0;
    uint8_t byte96 = 0;
    uint8_t flag167 = 0;
    uint8_t flag43 = 0;
    int32_t value43 = 0;
    uint16_t value94 = 0xFFFF;
    uint8_t flag168 = 1;
    int32_t modelId = -1;
    int16_t ambient = 0;
    int16_t value114 = 0;
    uint8_t byte134 = 0;
    float scale[3] = {0, 0, 0};
    uint8_t hasScale = 0;
    // The inventory picture camera: angles in 2048ths of a turn, offsets in
    // quarter world units; the last int32 has no opcode.
    uint16_t spriteZoom = 2000;
    uint16_t spriteAngleA = 0;
    uint16_t spriteAngleB = 0;
    uint16_t spriteAngleC = 0;
    int32_t spriteOffsetA = 0;
    int32_t spriteOffsetB = 0;
    int32_t spriteExtra = 0;
    // The two parallel id sets: 23/25, 24/26, 78/79, 90/91, 92/93, then offsets.
    uint8_t byte13 = 0xFF;
    uint8_t byte14 = 0xFF;
    uint8_t byte27 = 0xFF;
    std::array<int32_t, 5> idSet1 = {-1, -1, -1, -1, -1};
    float offset1[3] = {0, 0, 0};
    std::array<int32_t, 5> idSet2 = {-1, -1, -1, -1, -1};
    float offset2[3] = {0, 0, 0};
    uint16_t notedLinked = kNoId;
    uint16_t notedTemplate = kNoId;
    uint16_t firstDiscardLinked = kNoId;
    uint16_t firstDiscardTemplate = kNoId;
    uint16_t secondDiscardLinked = kNoId;
    uint16_t secondDiscardTemplate = kNoId;
    uint16_t splitLinked = kNoId;
    uint16_t splitTemplate = kNoId;
    uint16_t splitCount = 0;

private:
    // Room for the lists and texts of nearly every record the game ships.
    RecordLists<160> lists_;
    RecordList<char> name_;
    RecordList<char> splitName_;
    std::array<RecordList<char>, kGroundOptions> groundOptions_;
    std::array<RecordList<char>, kInventoryOptions> inventoryOptions_;
    RecordList<int32_t> extraIds_;
    RecordList<uint16_t> recolourFind_;
    RecordList<uint16_t> recolourReplace_;
    RecordList<uint8_t> recolourPalette_;
    RecordList<uint8_t> recolourSlots_;
    RecordList<uint16_t> retextureFind_;
    RecordList<uint16_t> retextureReplace_;
    RecordList<uint8_t> retextureSlots_;
};

// The localized "Discard" and "Combine" texts of a language index.
const char* ItemDiscardText(uint32_t language);
const char* ItemCombineText(uint32_t language);

}  // namespace kel
