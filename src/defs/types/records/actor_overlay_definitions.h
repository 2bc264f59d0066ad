// Actor overlays (type 72) and actor labels (type 46): graphics the update
// masks attach to players and NPCs for a while. A label may be a variant
// record that a varpbit or a player variable turns into another label.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"

namespace kel {

class ActorOverlayDefinition final : public Definition {
public:
    static constexpr int32_t kType = 72;
    static constexpr int32_t kPoolCapacity = 32;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    int32_t order = 255;
    int32_t setting3 = 255;
    int32_t setting11 = -1;
    const int32_t constantOne = 1;
    int32_t setting5 = 70;
    int32_t spriteA = -1, spriteB = -1, spriteC = -1, spriteD = -1;
    int32_t spriteE = -1, spriteF = -1;
};

class ActorLabelDefinition final : public Definition {
public:
    static constexpr int32_t kType = 46;
    static constexpr int32_t kPoolCapacity = 32;
    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    bool IsVariant() const { return !variants.empty(); }
    // The label id a variant value picks: variants[v] inside the list, else
    // the default at its end.
    int32_t VariantFor(int64_t v) const;
    // The shown label: the record itself unless it is a variant, else the one
    // its variable picks (`bitValue(bit)`, `varValue(var, found)`), through
    // `lookup(id)` (null while absent); null for no label. The picked record
    // is shown as it is, even when it is a variant record itself.
    template <typename BitValue, typename VarValue, typename Lookup>
    const ActorLabelDefinition* Resolve(BitValue&& bitValue, VarValue&& varValue, Lookup&& lookup) const {
        if (!IsVariant()) return this;
        int64_t v = -1;
        bool known = true;
        if (variantBit != -1)
            v = bitValue(variantBit);
        else if (variantVar != -1)
            v = varValue(variantVar, known);
        else
            known = false;
        const int32_t id = known ? VariantFor(v) : variants.back();
        if (id == -1) return nullptr;
        return lookup(id);
    }

    bool hasColour = false;
    int32_t sprite1 = -1;
    uint32_t colour = 0xFFFFFF;
    int32_t setting9 = 70;
    int32_t sprite3 = -1, sprite5 = -1, sprite4 = -1, sprite6 = -1;
    int32_t offset7 = 0;
    int32_t offset10 = 0;
    int32_t setting14 = -1;
    std::string text;
    int32_t setting12 = -1;
    int32_t offset13 = 0;
    int32_t offset16a = 0, offset16b = 0;
    std::vector<int32_t> variants;
    int32_t variantVar = -1;
    int32_t variantBit = -1;
    int32_t setting19 = 1, setting20 = 1;
};

}  // namespace kel
