// The option texts shared by the item, NPC and scenery records.
#include "defs/types/record_list_options.h"

#include "core/text/localised_text.h"

namespace kel {

// Hands out option texts by reference. The base class answers each slot with one shared empty
// string, while two free functions pick a language's row from tables filled through LocalisedText
// on their first call. Callers get static storage, not a copy, so a reference outlives the record
// that asked for it.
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
    static const auto kTexts = [] {
        std::array<std::array<std::string, 3>, LocalisedText::kLanguages> texts;
        for (int32_t l = 0; l < LocalisedText::kLanguages; ++l)
            texts[l] = {LocalisedText::Get(LocalisedText::kTake, l),
                        LocalisedText::Get(LocalisedText::kExamine, l),
                        LocalisedText::Get(LocalisedText::kDrop, l)};
        return texts;
    }();
    static const std::array<std::string, 3> kNone;
    // The index is unsigned, so a -1 converted on the way in becomes 4294967295 and gets the empty
    // row instead of reading outside the table.
    return language < kTexts.size() ? kTexts[language] : kNone;
}

const std::array<const char*, 2>& ItemLinkTexts(uint32_t language) {
    // Keeps the pointers LocalisedText returned, not copies of the texts, unlike the std::string
    // table above.
    static const auto kTexts = [] {
        std::array<std::array<const char*, 2>, LocalisedText::kLanguages> texts;
        for (int32_t l = 0; l < LocalisedText::kLanguages; ++l)
            texts[l] = {LocalisedText::Get(LocalisedText::kDiscard, l),
                        LocalisedText::Get(LocalisedText::kCombine, l)};
        return texts;
    }();
    static const std::array<const char*, 2> kNone = {"", ""};
    return language < kTexts.size() ? kTexts[language] : kNone;
}

}  // namespace kel
