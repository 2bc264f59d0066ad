// NPC definitions (type 9): one kind of non-player character, with its
// options, body and head models, recolours, scale, icons, the values the
// actor code reads, and an optional variant list chosen by a player variable.
// The lists and texts live in the record's one block (RecordLists) and are
// read as spans and views.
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
#include "defs/types/variant_variables.h"

namespace kel {

class DefinitionRegistry;
class Model;
class ModelBuildService;
struct NpcModelOverride;
template <typename T>
class AssetHandle;

struct PartOffset {
    float x = 0, y = 0, z = 0;
};

class NpcDefinition final : public Definition {
public:
    static constexpr int32_t kType = 9;
    static constexpr int32_t kPoolCapacity = kThreadBlockPools;

    NpcDefinition(DefinitionOwner* owner, int32_t id);

    LoadStatus Decode(ByteBuffer& buffer) override;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // The same opcode over a cursor: the one the opcode loop runs.
    LoadStatus DecodeOpcode(ByteCursor& in, uint8_t opcode);
    // Decides the opcode-158 flag when the record left it open.
    void FinishDecode() override;

    // The record to show: this one without variants or a store, else the
    // variant the variable picks; `none` when that entry is -1. The handle is
    // empty while the chosen record is not loaded.
    void ResolveVariant(SharedRef<Definition>& out, bool& none, const VariantVariables* store) const;
    // Follows variants of variants until a record without them, at most
    // kMaxVariantChain steps; false (and an empty handle) past that.
    bool ResolveVariantChain(SharedRef<Definition>& out, bool& none, const VariantVariables* store) const;

    // The body model (GetModel) or the head model (GetHeadModel) of the NPC
    // or, with a variant list, of the variant the variables pick. Ready once
    // `handle` holds the built model, or when the part list names no model
    // (the handle stays empty); not yet otherwise. Never failed.
    LoadStatus GetModel(ModelBuildService* service, AssetHandle<Model>& handle,
                        const NpcModelOverride* instance, const VariantVariables* variables,
                        DefinitionRegistry* registry) const;
    LoadStatus GetHeadModel(ModelBuildService* service, AssetHandle<Model>& handle,
                            const NpcModelOverride* instance, const VariantVariables* variables,
                            DefinitionRegistry* registry) const;
    // The common builder of the two: composes `partIds` into one model.
    LoadStatus BuildModel(bool head, ModelBuildService* service, AssetHandle<Model>& handle,
                          std::span<const int32_t> partIds, const NpcModelOverride* instance) const;

    // The client's own game record, against which the opcode-158 default is
    // decided; the application sets it once at start-up.
    static void SetHomeGameRecord(const void* record);

    // The lists: body and head models (opcodes 1, 60), one part offset per
    // body model (121), recolours and retextures (40, 41), the recolour
    // palette (42), the slot maps (44, 45, -1 for no slot), the opcode-160
    // list, the icon slots (102) and the variants (106, 118), whose last entry
    // is the default.
    std::span<const int32_t> Models() const { return lists_.View(models_); }
    std::span<const int32_t> HeadModels() const { return lists_.View(headModels_); }
    std::span<const PartOffset> PartOffsets() const { return lists_.View(partOffsets_); }
    std::span<const uint16_t> RecolourFind() const { return lists_.View(recolourFind_); }
    std::span<const uint16_t> RecolourReplace() const { return lists_.View(recolourReplace_); }
    std::span<const uint8_t> RecolourPalette() const { return lists_.View(recolourPalette_); }
    std::span<const int32_t> RecolourSlots() const { return lists_.View(recolourSlots_); }
    std::span<const uint16_t> RetextureFind() const { return lists_.View(retextureFind_); }
    std::span<const uint16_t> RetextureReplace() const { return lists_.View(retextureReplace_); }
    std::span<const int32_t> RetextureSlots() const { return lists_.View(retextureSlots_); }
    std::span<const int32_t> List160() const { return lists_.View(list160_); }
    std::span<const int32_t> IconIds() const { return lists_.View(iconIds_); }
    std::span<const int32_t> IconIndices() const { return lists_.View(iconIndices_); }
    std::span<const int32_t> Variants() const { return lists_.View(variants_); }

    static constexpr size_t kOptions = 6;
    // The name and the options (opcodes 2, 30-34 and 150-154), kept in the
    // same block: a record makes and frees no string of its own. Valid while
    // the record does not change.
    std::string_view Name() const { return lists_.Text(name_); }
    std::string_view Option(size_t slot) const { return lists_.Text(options_[slot]); }
    void SetName(std::string_view text) { lists_.SetText(name_, text); }
    void SetOption(size_t slot, std::string_view text) { lists_.SetText(options_[slot], text); }

    // Made on the first of opcodes 137 and 170-175, every entry -1.
    std::optional<std::array<int32_t, 6>> values170;
    int32_t value137 = -1;
    // The sprite of the marker over the NPC's head (opcode 139), -1 none.
    int32_t headMarkerId = -1;
    int32_t value138 = -1;
    // How far over its position the NPC's overhead texts and bars stand
    // (opcode 123), -1 for its animation set's or its model's.
    int32_t overheadHeight = -1;
    int32_t flag158 = -1;
    int32_t value95 = -1;
    uint8_t flag178 = 1;
    int32_t value181a = -1;
    int32_t value181b = 0;
    std::array<uint8_t, 4> tint = {0, 0, 0, 0};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    int16_t ambient = 64;
    int16_t value39 = 0;
    uint8_t flag169 = 1;
    int32_t value180 = 0;
    int32_t value165 = 0;
    std::optional<RecordBox> box;
    int32_t value163 = -1;
    uint8_t flag182 = 0;
    int32_t value127 = -1;
    int32_t value12 = 1;
    uint8_t flag99 = 0;
    uint8_t flag143 = 0;
    uint8_t flag141 = 0;
    int32_t value103 = 32;
    uint8_t flag107 = 1;
    uint8_t flag109 = 1;
    uint8_t flag111 = 1;
    int32_t value119 = 0;
    float value125 = 3.1415927f;
    int32_t token128 = 1;  // one of -1, 0, 1, 2, 3
    uint8_t flag93 = 1;
    int32_t value142 = -1;
    int32_t variantVarp = -1;
    int32_t variantVarpbit = -1;
    uint8_t flag134 = 0;
    std::array<int32_t, 4> ids134 = {-1, -1, -1, -1};
    int32_t byte134 = 0;
    int32_t value168 = 0;
    int32_t value140 = 255;
    std::array<int32_t, 2> values164 = {256, 256};

private:
    // Room for the lists and texts of nearly every record the game ships.
    RecordLists<192> lists_;
    RecordList<char> name_;
    std::array<RecordList<char>, kOptions> options_;
    RecordList<int32_t> models_;
    RecordList<int32_t> headModels_;
    RecordList<PartOffset> partOffsets_;
    RecordList<uint16_t> recolourFind_;
    RecordList<uint16_t> recolourReplace_;
    RecordList<uint8_t> recolourPalette_;
    RecordList<int32_t> recolourSlots_;
    RecordList<uint16_t> retextureFind_;
    RecordList<uint16_t> retextureReplace_;
    RecordList<int32_t> retextureSlots_;
    RecordList<int32_t> list160_;
    RecordList<int32_t> iconIds_;
    RecordList<int32_t> iconIndices_;
    RecordList<int32_t> variants_;
};

}  // namespace kel
