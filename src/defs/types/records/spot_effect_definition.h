// Spot effects (type 13): a short animated model shown at an actor or a
// point of the world, with its scale, turn, substitutions and lightness.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"

namespace kel {

class Model;
class ModelBuildService;

class SpotEffectDefinition final : public Definition {
public:
    static constexpr int32_t kType = 13;
    static constexpr int32_t kPoolCapacity = 256;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    bool Scaled() const { return scaleHorizontal != 1.0f || scaleVertical != 1.0f; }
    // The effect's model, from its list's cache or built here at once from
    // the model file; empty while it cannot be had, with `out` saying why
    // (left as it was while models cannot be built yet). Main thread.
    SharedRef<Model> GetModel(LoadStatus& out, ModelBuildService* service) const;

    int32_t model = -1;
    int32_t animation = -1;
    std::vector<uint16_t> recolourFind, recolourReplace;
    std::vector<uint16_t> retextureFind, retextureReplace;
    float scaleHorizontal = 1.0f;
    float scaleVertical = 1.0f;
    float rotation = 0.0f;  // radians
    bool restartOnRepeat = false;
    int32_t overrideKind = 0;
    int32_t overrideValue = 0;
    bool opcode46Flag = true;
    int16_t lightness = 64;
};

}  // namespace kel
