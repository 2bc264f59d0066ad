// The option texts shared by the item, NPC and scenery records.
#include "defs/types/record_list_options.h"

namespace kel {

const std::string& RecordListOptions::GroundOption(size_t) const {
    static const std::string empty;
    return empty;
}

const std::string& RecordListOptions::InventoryOption(size_t) const {
    static const std::string empty;
    return empty;
}

std::array<std::string, 3> DefaultOptionTexts(uint32_t language) {
    switch (language) {
        case 0: return {"Take", "Examine", "Drop"};
        case 1: return {"Nehmen", "Untersuchen", "Fallen lassen"};
        case 2: return {"Prendre", "Examiner", "Poser"};
        case 3: return {"Pegar", "Examinar", "Largar"};
        case 6: return {"Agarrar", "Examinar", "Dejar"};
        default: return {"", "", ""};
    }
}

}  // namespace kel
