// Canonical player names and the name comparison built on them.
#include <gtest/gtest.h>

#include <string>

#include "core/text/canonical_name.h"
#include "text_test_support.h"

namespace kel {
namespace {

using test::Text;

// Passes the pointer and the length, so the name need not be null-terminated. The mode selects the
// length limit: 12 code points in modes 0 and 1, and 20 in mode 2.
std::string Canonical(const std::string& name, int32_t mode) {
    return Text(CanonicalName::FromText(name.data(), name.size(), mode));
}

struct NameCase {
    const char* what;
    std::string name;
    int32_t mode;
    // Empty stands for a name without a canonical form, whether nothing was left after trimming or
    // the limit was passed.
    std::string canonical;
};

// Trimming comes before counting, and it works on bytes. In "abcdefghijkl" followed by C3 A0, the
// A0 is cut as a separator and the lone C3 remains. It counts as a thirteenth character, so the
// name is refused; after 11 letters it only makes twelve and is then dropped from the output.
TEST(CanonicalName, Table) {
    // Some literals are split in two because a hex escape takes as many hex digits as follow it:
    // A0 written directly before the letter b would be read as one longer escape. Keep the split
    // when adding rows whose next letter is a to f.
    const NameCase cases[] = {
        {"outer separators go, case lowers", "__AbC ", 1, "abc"},
        {"inner space", "a b", 1, "a_b"},
        {"inner hyphen", "a-b", 1, "a_b"},
        {"inner no-break space",
         "a\xC2\xA0"
         "b",
         1, "a_b"},
        // Separators are cut as bytes: C2 is none, A0 is one.
        {"a no-break space at each end",
         "\xC2\xA0"
         "abc\xC2\xA0",
         1, "_abc"},
        {"a stray A0 byte at the end is a separator", "ab\xA0", 1, "ab"},
        {"a trailing a-grave loses its last byte", "ab\xC3\xA0", 1, "ab"},
        {"the cut-short lead still counts", "abcdefghijk\xC3\xA0", 1, "abcdefghijk"},
        {"and can pass the limit", "abcdefghijkl\xC3\xA0", 1, ""},
        {"a leading A0 byte", "\xA0\xA0z", 1, "z"},
        {"a leading A-grave",
         "\xC3\x80"
         "b",
         1, "ab"},
        {"empty", "", 1, ""},
        {"separators only", "_ -_\xA0", 1, ""},
        {"12 letters in mode 1", "ABCDEFGHIJKL", 1, "abcdefghijkl"},
        {"13 letters in mode 1", "abcdefghijklm", 1, ""},
        {"13 letters in mode 0", "abcdefghijklm", 0, ""},
        {"13 letters in mode 2", "ABCDEFGHIJKLM", 2, "abcdefghijklm"},
        {"20 letters in mode 2", "abcdefghijklmnopqrst", 2, "abcdefghijklmnopqrst"},
        {"21 letters in mode 2", "abcdefghijklmnopqrstu", 2, ""},
        {"outer separators do not count", "  abcdefghijkl  ", 1, "abcdefghijkl"},
        {"code points count, not bytes",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         1, "eeeeeeeeeeee"},
        {"13 accented letters",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         1, ""},
        {"I-grave is not folded", "\xC3\x8C", 1, "\xC3\x8C"},
        {"I-acute becomes i", "\xC3\x8D", 1, "i"},
        {"n-tilde and u-acute",
         "\xC3\x91"
         "and\xC3\xBA",
         1, "nandu"},
        {"c-cedilla, y-acute", "\xC3\x87\xC3\xBD", 1, "cy"},
        {"sharp s", "\xC3\x9F", 1, "b"},
        {"ordinal indicators", "\xC2\xAA\xC2\xBA", 1, "ss"},
        {"OE and S-caron", "\xC5\x92\xC5\x93\xC5\xA0\xC5\xA1", 1, "ssss"},
        {"A-ring stays", "\xC3\x85", 1, "\xC3\x85"},
        {"y-diaeresis stays", "\xC3\xBF", 1, "\xC3\xBF"},
        {"Y-diaeresis stays", "\xC5\xB8", 1, "\xC5\xB8"},
        {"other scripts stay", "\xE6\x97\xA5\xE6\x9C\xAC", 1, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"hash and brackets stay", "#[Mod]", 1, "#[mod]"},
        {"digits stay", "Zezima99", 1, "zezima99"},
    };
    // The description is printed on failure, since the raw bytes would be hard to read.
    for (const NameCase& c : cases) EXPECT_EQ(Canonical(c.name, c.mode), c.canonical) << c.what;
}

struct EqualCase {
    const char* a;
    const char* b;
    bool equal;
};

// A name beginning with # on either side switches to a raw comparison, where case matters and no
// form is built. Otherwise the canonical forms are compared: "ab" plus C3 A0 becomes "ab", which
// equals "ab" but not "aba". Two names without a form compare equal because both forms are empty.
TEST(NamesEqual, Table) {
    const EqualCase cases[] = {
        {"Bob Smith", "bob_smith", true},
        {" Bob-Smith ", "BOB SMITH", true},
        {"Bob", "B0b", false},
        {"Jos\xC3\xA9", "jose", true},
        {"ab\xC3\xA0", "aba", false},
        {"ab\xC3\xA0", "ab", true},  // the trailing A0 byte is a separator
        {"#Bob", "#bob", false},      // raw comparison
        {"#bob", "#bob", true},
        {"#bob", "bob", false},
        // Names without a canonical form all compare equal.
        {"abcdefghijklm", "abcdefghijklm", true},
        {"abcdefghijklm", "zyxwvutsrqponm", true},
        {"___", "", true},
        {"___", "a", false},
        {"#abcdefghijklm", "abcdefghijklm", false},
        {"", "", true},
    };
    for (const EqualCase& c : cases) {
        EXPECT_EQ(NamesEqual(String::FromCString(c.a), String::FromCString(c.b), 1), c.equal)
            << "\"" << c.a << "\" and \"" << c.b << "\"";
        // The same pair is tried the other way round, because the result must not depend on which
        // side carries the # or lacks a form.
        EXPECT_EQ(NamesEqual(String::FromCString(c.b), String::FromCString(c.a), 1), c.equal)
            << "\"" << c.b << "\" and \"" << c.a << "\"";
    }
}

TEST(NamesEqual, TheModeSetsTheLengthThatStillCompares) {
    // 13 letters have no form in mode 1, so any two compare equal there.
    EXPECT_TRUE(NamesEqual(String::FromCString("Abcdefghijklm"), String::FromCString("abcdefghijklz"), 1));
    // Mode 2 allows 20, so both names keep their 13 letters and the last one, m against z, tells
    // them apart.
    EXPECT_FALSE(NamesEqual(String::FromCString("Abcdefghijklm"), String::FromCString("abcdefghijklz"), 2));
    // Differs only in the capital A, which shows that the longer names are still lowered before
    // they are compared.
    EXPECT_TRUE(NamesEqual(String::FromCString("Abcdefghijklm"), String::FromCString("abcdefghijklm"), 2));
}

}  // namespace
}  // namespace kel
