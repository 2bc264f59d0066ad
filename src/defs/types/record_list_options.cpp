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
    // Made once, in one table behind one guard: every item, NPC and scenery
    // record starts from them.
    static const std::array<std::string, 3> kTexts[] = {
        {"Take", "Examine", "Drop"},      {"Nehmen", "Untersuchen", "Fallen lassen"},
        {"Prendre", "Examiner", "Poser"}, {"Pegar", "Examinar", "Largar"},
        {"Agarrar", "Examinar", "Dejar"}, {"", "", ""},
    };
    switch (language) {
        case 0:
            return kTexts[0];
        case 1:
            return kTexts[1];
        case 2:
            return kTexts[2];
        case 3:
            return kTexts[3];
        case 6:
            return kTexts[4];
        default:
            return kTexts[5];
    }
}

const std::array<const char*, 2>& ItemLinkTexts(uint32_t language) {
    // "Discard" and "Combine", in the same language columns as above.
    static const std::array<const char*, 2> kTexts[] = {
        {"Discard", "Combine"},   {"Ablegen", "Kombinieren"}, {"Jeter", "Combiner"},
        {"Descartar", "Combinar"}, {"Descartar", "Combinar"}, {"", ""},
    };
    switch (language) {
        case 0:
        case 1:
        case 2:
        case 3:
            return kTexts[language];
        case 6:
            return kTexts[4];
        default:
            return kTexts[5];
    }
}

}  // namespace kel
