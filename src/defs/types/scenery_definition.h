// Scenery definitions (type 6): one kind of object placed in the world, with
// its models per placement shape, options, recolours, placement and
// interaction values, weighted alternative models, a lazily made extension
// for rarely used values, and an optional variant list.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/shared_ref.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"
#include "defs/types/record_fields.h"
#include "defs/types/variant_variables.h"

namespace kel {

// The option texts of a scenery record. The six every record has live inline,
// so making a record allocates nothing for them.
class SceneryOptionVector {
public:
    static constexpr size_t kInline = 6;

    // New entries are empty; entries past n are dropped.
    void Resize(size_t n) {
        for (size_t i = n; i < size_ && i < kInline; ++i) inline_[i].clear();
        more_.resize(n > kInline ? n - kInline : 0);
        size_ = n;
    }
    size_t Size() const { return size_; }
    std::string& operator[](size_t i) { return i < kInline ? inline_[i] : more_[i - kInline]; }
    const std::string& operator[](size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }

private:
    std::array<std::string, kInline> inline_;
    std::vector<std::string> more_;
    size_t size_ = 0;
};

inline constexpr int32_t kSceneryExtensionPool = 512;

// Values few scenery records set; made on the first opcode that writes one.
struct SceneryExtension {
    int32_t value78 = -1;
    int32_t byte78 = 0;
    int32_t value178 = 0;
    int32_t value104 = 255;
    uint8_t flag179 = 0;
    int32_t values173[2] = {256, 256};
    int32_t value250 = 0;
    uint8_t flag251 = 0;
    float triple252[3] = {3000.0f, 0.0f, 1.0f};
    int32_t values79[2] = {0, 0};
    std::vector<int32_t> list79;
    int32_t value253 = 0;
    uint8_t flag254 = 0;
    float triple255[3] = {3000.0f, 0.0f, 1.0f};
};

class Model;
class ModelBuildService;
template <typename T>
class AssetHandle;

// What one placed scenery object changes of its definition's model; an
// empty list keeps the definition's.
struct SceneryModelOverride {
    std::vector<int32_t> modelIds;
    std::vector<uint16_t> recolours;
    std::vector<uint16_t> retextures;
};

struct WeightedModel {
    int32_t id = -1;
    int32_t weight = 100;
};

class SceneryDefinition final : public Definition {
public:
    static constexpr int32_t kType = 6;
    static constexpr int32_t kPoolCapacity = kThreadBlockPools;

    SceneryDefinition(DefinitionOwner* owner, int32_t id);

    LoadStatus Decode(ByteBuffer& buffer) override;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // Derives interactivity, the opcode-188 flag and the opcode-75 value and
    // strips gated options.
    void FinishDecode() override;

    // The record to show (Ready), not yet while it is loading, failed when the
    // chosen entry is -1.
    LoadStatus ResolveVariant(SharedRef<Definition>& out, const VariantVariables* store) const;
    // Variants of variants, at most kMaxVariantChain steps; failed past that.
    LoadStatus ResolveVariantChain(SharedRef<Definition>& out, const VariantVariables* store) const;

    // The model of one placement (shape, quarter turns, mirror byte), built
    // to model state 3: the scene finishes it. Ready with an empty handle
    // when the shape's list names no part; failed without a list for the
    // shape or when a part file does not exist.
    LoadStatus GetModel(ModelBuildService* service, AssetHandle<Model>& handle, uint8_t shape, uint8_t rotation,
                        uint8_t mirror, const SceneryModelOverride* override) const;
    // The shape entry a placement shape takes its models from.
    static uint8_t ModelSlotOfShape(uint8_t shape);
    // The definition's offset and scale turned with the placement.
    void RotatedOffsetAndScale(uint8_t rotation, float translation[3], float scaleOut[3]) const;

    // The extension, made with its defaults on first use.
    SceneryExtension& Extension();
    const SharedRef<SceneryExtension>& ExtensionHandle() const { return extension; }

    SceneryOptionVector options;
    std::string name;
    uint8_t gated = 0;
    uint8_t flag198 = 0;
    std::vector<int32_t> values190;  // six entries once made
    std::vector<int32_t> list160;
    std::vector<uint8_t> shapes;
    std::vector<std::vector<int32_t>> modelLists;
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float offset[3] = {0, 0, 0};
    float triple164[3] = {0, 0, 0};
    uint8_t flag62 = 0;
    std::vector<uint16_t> recolourFind;
    std::vector<uint16_t> recolourReplace;
    std::vector<uint8_t> recolourPalette;
    std::vector<int32_t> recolourSlots;
    std::vector<uint16_t> retextureFind;
    std::vector<uint16_t> retextureReplace;
    std::vector<int32_t> retextureSlots;
    uint8_t tint[4] = {0, 0, 0, 0};
    uint8_t flag189 = 0;
    uint8_t flag98 = 0;
    int32_t mode = 0;
    int32_t modeValue = 0;
    int16_t ambient = 64;
    int16_t value39 = 0;
    uint8_t flag82 = 0;
    uint8_t flag22 = 0;
    uint8_t flag88 = 1;
    uint8_t flag199 = 1;
    uint8_t byte196 = 5;
    uint8_t byte197 = 0;
    std::unique_ptr<RecordBox> box;
    FixedArray<WeightedModel> weightedModels;
    uint8_t flag89 = 1;
    uint8_t flag200 = 0;
    int32_t value14 = 1;
    int32_t value15 = 1;
    int32_t accessMode = 2;
    uint8_t interactionFlag = 1;
    uint8_t flag73 = 0;
    int32_t interactivity = -1;
    int16_t value28 = 64;
    uint8_t flag69 = 0;
    uint8_t flag74 = 0;
    int32_t value75 = -1;
    int32_t value167 = 0;
    uint8_t flag188 = 0;
    int32_t value186 = 1;
    int32_t value107 = -1;
    int32_t value102 = -1;
    uint8_t flag97 = 0;
    uint8_t flag105 = 0;
    uint8_t byte101 = 0;
    std::vector<int32_t> variants;
    int32_t variantVarp = -1;
    int32_t variantVarpbit = -1;
    int32_t fixedVariant = -1;
    SharedRef<SceneryExtension> extension;
};

}  // namespace kel
