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

const std::array<std::string, 3>& DefaultOptionTexts(uint32_t language) {
    // Made once: every item, NPC and scenery record starts from them.
    static const std::array<std::string, 3> english = {"Take", "Examine", "Drop"};
    static const std::array<std::string, 3> german = {"Nehmen", "Untersuchen", "Fallen lassen"};
    static const std::array<std::string, 3> french = {"Prendre", "Examiner", "Poser"};
    static const std::array<std::string, 3> portuguese = {"Pegar", "Examinar", "Largar"};
    static const std::array<std::string, 3> spanish = {"Agarrar", "Examinar", "Dejar"};
    static const std::array<std::string, 3> none = {"", "", ""};
    switch (language) {
        case 0: return english;
        case 1: return german;
        case 2: return french;
        case 3: return portuguese;
        case 6: return spanish;
        default: return none;
    }
}

}  // namespace kel
