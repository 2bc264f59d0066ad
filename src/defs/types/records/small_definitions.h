// The definition types with short records: floors (type 4), inventories (5),
// parameter sets (26), cursors (33) and map markers (34).
#pragma once

#include <cstdint>

#include "core/containers/hash_table.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"

namespace kel {

// Holds the decoded fields of five small record types, each a final subclass of Definition with
// its own DecodeOpcode. The member initialisers are the values a record keeps when the matching
// opcode is absent, so changing one changes the records that leave that opcode out. Readers use
// the fields directly, apart from the stock table, which StockOf wraps.
class FloorDefinition final : public Definition {
public:
    static constexpr int32_t kType = 4;
    static constexpr int32_t kPoolCapacity = 128;
    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    uint32_t colour = 0;  // RGBA of the HSL palette, 0 = none
    // -1 means no texture; a signed 32-bit field leaves room for it beside the 16-bit ids.
    int32_t texture = -1;
    float textureScale = 1.0f;
    uint32_t blendColour = 0;
    int32_t setting11 = 8;
    bool flag12 = false;
    // Starts true and is cleared by opcode 10, the reverse of flag12.
    bool flag10 = true;
    // No opcode writes it; being a const member, it also removes the class's implicit assignment
    // operators.
    const bool constantTrue = true;
    int32_t rgb = 0;
    // Opcode 14 stores four times its byte, so the default equals an operand of 16.
    int32_t setting14 = 64;
    int32_t setting16 = 255;
    int32_t setting20 = 63;
    bool flag21 = false;
    int32_t setting22 = 64;
};

class InventoryDefinition final : public Definition {
public:
    static constexpr int32_t kType = 5;
    static constexpr int32_t kPoolCapacity = 32;
    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // The stock amount of `key`, 0 when the record has none.
    int32_t StockOf(uint16_t key) const {
        // An amount of 0 stored for a key gives the same answer as a missing key.
        const auto* node = stock.Find(key);
        return node ? node->value : 0;
    }

    int32_t size = 0;
    int32_t stockCount = 0;
    HashTable<uint16_t, uint16_t> stock;
};

// Only the base's parameter map.
class ParamSetDefinition final : public Definition {
public:
    static constexpr int32_t kType = 26;
    static constexpr int32_t kPoolCapacity = kThreadBlockPools;
    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
};

class CursorDefinition final : public Definition {
public:
    static constexpr int32_t kType = 33;
    static constexpr int32_t kPoolCapacity = 64;
    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    int32_t sprite = -1;
    uint8_t hotspotX = 0;
    uint8_t hotspotY = 0;
};

class MapMarkerDefinition final : public Definition {
public:
    static constexpr int32_t kType = 34;
    static constexpr int32_t kPoolCapacity = 32;
    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    // -1 means no sprite, both before opcode 1 and after opcode 4.
    int32_t sprite = -1;
    int32_t rgb = 0;
    bool sizeToScenery = false;
    bool flag5 = false;
};

}  // namespace kel
