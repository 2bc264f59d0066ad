// What item, NPC and scenery records ask of their type list while they are
// built: the list's copy of the world flag, which strips gated content when
// 0, and the item list's default option texts. Records reach it by a cast
// of their owner, so they need nothing else of the list.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kel {

class RecordListOptions {
public:
    virtual ~RecordListOptions() = default;
    virtual uint8_t OptionFlag() const = 0;
    // Ground option `slot` 0 to 5 and inventory option 0 to 4 a new item starts with.
    virtual const std::string& GroundOption(size_t slot) const;
    virtual const std::string& InventoryOption(size_t slot) const;
};

// Ground options 3 and 6 and inventory option 5 ("Take", "Examine", "Drop")
// of a language index; empty for a language without them.
const std::array<std::string, 3>& DefaultOptionTexts(uint32_t language);
// The texts the item links put in inventory options 5 and 1 ("Discard",
// "Combine") of a language index; empty for a language without them.
const std::array<const char*, 2>& ItemLinkTexts(uint32_t language);

}  // namespace kel
