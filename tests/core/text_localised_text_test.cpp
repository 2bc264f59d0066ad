// The localised text tables per language.
#include <gtest/gtest.h>

#include <string>

#include "core/text/localised_text.h"

namespace kel {
namespace {

// Looks up every text id through LocalisedText::Get and checks which language numbers have text,
// then compares chosen entries word for word. Languages 4 and 5, and numbers outside the table,
// must give an empty string and not null, which EXPECT_STREQ tells apart.
TEST(LocalisedText, EveryTableHasItsFiveLanguagesAndTwoEmptySlots) {
    for (int32_t id = 0; id < LocalisedText::kCount; ++id) {
        // The cast relies on the ids running without gaps from 0 to kCount - 1.
        const auto text = static_cast<LocalisedText::Id>(id);
        for (int32_t language : {0, 1, 2, 3, 6})
            EXPECT_STRNE(LocalisedText::Get(text, language), "") << id << " in " << language;
        EXPECT_STREQ(LocalisedText::Get(text, 4), "") << id;
        EXPECT_STREQ(LocalisedText::Get(text, 5), "") << id;
        // The language is a signed index, so both sides of the range are tried: 7 is one past the
        // last and -1 one before the first.
        EXPECT_STREQ(LocalisedText::Get(text, 7), "") << "no language past the last";
        EXPECT_STREQ(LocalisedText::Get(text, -1), "");
    }
}

TEST(LocalisedText, SelectedTexts) {
    struct Case {
        LocalisedText::Id id;
        int32_t language;
        const char* expected;
    };
    const Case cases[] = {
        {LocalisedText::kThousandsSuffix, 1, "T"},
        {LocalisedText::kThousandsSuffix, 0, "K"},
        {LocalisedText::kThousandsSuffix, 2, "K"},
        {LocalisedText::kMillionsSuffix, 1, "M"},
        {LocalisedText::kSeparatorText, 0, " "},
        {LocalisedText::kSeparatorText, 1, ": "},
        {LocalisedText::kSeparatorText, 6, " "},
        {LocalisedText::kLoadingPleaseWait, 2, "Chargement en cours. Veuillez patienter."},
        {LocalisedText::kPleaseWait, 2, "Veuillez attendre"},
        {LocalisedText::kWalkHereText, 3, "Caminhar para cá"},
        {LocalisedText::kTitleText, 1, "Wähl eine Option"},
        {LocalisedText::kCommandError, 0, "There was an error executing the command."},
        {LocalisedText::kChannelDoesNotExist, 6, "El canal al que intentas unirte no existe."},
        {LocalisedText::kPreloadingInventoryIcons, 6, "Precargando íconos del inventario..."},
        {LocalisedText::kTake, 6, "Agarrar"},
        {LocalisedText::kFriendsListFull400, 1, "Deine Freunde-Liste ist voll, du hast das Maximum von 400 erreicht."},
    };
    // Texts are compared byte by byte, so the accented letters match only while this file and the
    // table use the same encoding.
    for (const Case& c : cases) EXPECT_STREQ(LocalisedText::Get(c.id, c.language), c.expected) << c.id;
}

}  // namespace
}  // namespace kel
