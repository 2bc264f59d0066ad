// Base64 in both alphabets, the shared decode map, the build stamp and the
// preload list's choice between the stored and the built-in copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "core/text/build_timestamp.h"
#include "core/text/preload_list.h"
#include "text_test_support.h"

namespace kel {
namespace {

using test::Text;

// Tests three pieces of text handling that meet in the last one. The base64 tests encode and
// decode through small wrappers; the stamp tests turn compiler-style date and time texts into
// seconds. The preload list tests then build binary blobs by hand and offer them to the loader
// either as stored bytes or as base64 text standing for the built-in copy. A blob carries a build
// stamp, and that stamp decides which of the two copies is accepted.
std::string Encode(const std::string& bytes, const char* alphabet) {
    String out;
    Base64Encode(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), alphabet);
    return Text(out);
}

// Decodes into a buffer of exactly text length x 3 / 4 bytes, as the loader does.
std::string Decode(const std::string& text, bool* usable = nullptr) {
    // The division rounds down: 8 characters give 6 bytes and 5 give 3. The buffer starts as
    // zeros, so a byte the decoder did not write can be recognised.
    std::vector<uint8_t> out(text.size() * 3 / 4, 0);
    bool ok = Base64DecodeInto(text.data(), text.size(), out.data(), out.size());
    if (usable != nullptr) *usable = ok;
    return std::string(out.begin(), out.end());
}

struct Rfc4648Case {
    const char* bytes;
    const char* text;
};

// RFC 4648, section 10.
const Rfc4648Case kRfcCases[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesTheRfcVectorsInBothAlphabets) {
    const Base64& tables = Base64::DecodeTable();
    for (const Rfc4648Case& c : kRfcCases) {
        EXPECT_EQ(Encode(c.bytes, tables.standard), c.text) << "bytes \"" << c.bytes << "\"";
        // None of these texts uses digit 62 or 63, so both alphabets agree.
        EXPECT_EQ(Encode(c.bytes, tables.variant), c.text) << "bytes \"" << c.bytes << "\"";
    }
}

TEST(Base64, TheAlphabetsDifferOnlyInTheLastTwoDigits) {
    const Base64& tables = Base64::DecodeTable();
    // FB FF is 11111011 11111111. Cut into sixes this gives 111110, 111111 and 1111 filled up with
    // 00, which are the digits 62, 63 and 60. Digit 60 is '8', because '0' stands at 52.
    const std::string bytes("\xFB\xFF", 2);  // digits 62, 63, 60
    EXPECT_EQ(Encode(bytes, tables.standard), "+/8=");
    EXPECT_EQ(Encode(bytes, tables.variant), "*-8=");
    EXPECT_EQ(std::string(tables.standard, 62), std::string(tables.variant, 62));
    EXPECT_EQ(std::string(tables.standard + 62, 2), "+/");
    EXPECT_EQ(std::string(tables.variant + 62, 2), "*-");
}

TEST(Base64, EncodingAppendsToTheTextAlreadyThere) {
    String out = String::FromCString("data=");
    const uint8_t bytes[] = {'a', 'b', 'c'};
    // The encoder does not clear its output, so a caller who wants the code alone has to start
    // from an empty String, as Encode() does.
    Base64Encode(out, bytes, sizeof bytes, Base64::DecodeTable().variant);
    EXPECT_EQ(Text(out), "data=YWJj");
}

TEST(Base64, TheDecodeMapReadsBothAlphabets) {
    const Base64& tables = Base64::DecodeTable();
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(tables.DigitOf(tables.standard[i]), i) << "standard digit " << tables.standard[i];
        EXPECT_EQ(tables.DigitOf(tables.variant[i]), i) << "variant digit " << tables.variant[i];
    }
    EXPECT_EQ(tables.DigitOf('+'), tables.DigitOf('*'));
    EXPECT_EQ(tables.DigitOf('/'), tables.DigitOf('-'));
    int digits = 0;
    for (int c = 0; c < 128; ++c) digits += tables.decode[c] >= 0 ? 1 : 0;
    EXPECT_EQ(digits, 66);  // 64 digits and the two alternative spellings
    EXPECT_EQ(tables.DigitOf('='), -1);
    EXPECT_EQ(tables.DigitOf(' '), -1);
    // Outside the range 0 to 127, and negative where char is signed, so the lookup has to turn it
    // away and cannot take it as an index.
    EXPECT_EQ(tables.DigitOf(static_cast<char>(0xC3)), -1);
}

TEST(Base64, DecodesTheRfcVectorsInEitherAlphabet) {
    for (const Rfc4648Case& c : kRfcCases) {
        if (c.text[0] == '\0') continue;
        bool usable = false;
        std::string decoded = Decode(c.text, &usable);
        EXPECT_TRUE(usable) << c.text;
        // Decoding reports no exact length, just whether the text was usable. "Zg==" yields three
        // bytes of which one is content, so only the leading part is compared.
        EXPECT_EQ(decoded.substr(0, strlen(c.bytes)), c.bytes) << "text " << c.text;
    }
    // Four characters give room for three bytes; the padding leaves the third 0.
    EXPECT_EQ(Decode("+/8="), std::string("\xFB\xFF\0", 3));
    EXPECT_EQ(Decode("*-8="), std::string("\xFB\xFF\0", 3));
}

TEST(Base64, RandomBytesRoundTripThroughTheVariantAlphabet) {
    // A fixed seed makes a failure repeat with the same bytes.
    std::mt19937 random(1234);
    // The lengths leave each possible remainder after division by 3: none for 3 and 300, one for
    // 1, 4 and 4096, two for 2, 5 and 299. That covers the unpadded ending and both padded ones.
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 299u, 300u, 4096u}) {
        std::string bytes(n, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        std::string text = Encode(bytes, Base64::DecodeTable().variant);
        // Rounds up to whole groups of three before multiplying: 4 bytes give 6 / 3 * 4 = 8
        // characters, 299 give 301 / 3 * 4 = 400.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(Decode(text).substr(0, n), bytes) << n << " bytes";
    }
}

TEST(Base64, AGroupStartingWithAnInvalidCharacterMakesTheTextUnusable) {
    bool usable = true;
    Decode("", &usable);
    EXPECT_FALSE(usable);
    Decode("=AAA", &usable);
    EXPECT_FALSE(usable);
    // The first group is a correct "abc", but one bad group later on is enough to reject the whole
    // text.
    Decode("YWJj!WJj", &usable);  // second group
    EXPECT_FALSE(usable);
}

TEST(Base64, AnInvalidThirdOrFourthCharacterEndsDecodingEarly) {
    // "YW.j": the third digit is missing, so only the first byte is written.
    EXPECT_EQ(Decode("YW.jYWJj"), std::string("a\0\0\0\0\0", 6));
    // A missing second digit still writes the first byte, as 0xFF.
    EXPECT_EQ(Decode("Y==="), std::string("\xFF\0\0", 3));
}

TEST(Base64, DecodingStaysInsideTheOutput) {
    // 5 characters give room for 3 bytes; the second group must not write past it.
    EXPECT_EQ(Decode("YWJjZ"), "abc");
    // Two bytes are allocated but a length of 1 is passed below, so a write one byte too far lands
    // in memory the test owns. The filler 0x55 is not 'b', the byte that such a write would leave
    // there.
    std::vector<uint8_t> out(2, 0x55);
    EXPECT_TRUE(Base64DecodeInto("YWJj", 4, out.data(), 1));
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0x55);
}

// --- build stamp ------------------------------------------------------------

struct StampCase {
    // Laid out as the compiler's __DATE__ gives it: a three-letter month, a day padded with a
    // space to two places, and the year.
    const char* date;
    const char* time;
    // Seconds since the start of 1970 in UTC. 0 also stands for a text that could not be read, so
    // the first row cannot be told from a failure by its value alone.
    uint64_t seconds;
};

TEST(BuildTimestamp, ReadsTheCompilerTextsAsCalendarTime) {
    // The row for 1 March 2000 checks the leap day of a century year: 10957 days up to 1 January
    // 2000, plus 31 and 29, make 11017, and 11017 x 86400 = 951868800.
    const StampCase cases[] = {
        {"Jan  1 1970", "00:00:00", 0},
        {"Dec 31 1999", "23:59:59", 946684799},
        {"Feb 29 2024", "12:00:00", 1709208000},
        {"Mar  1 2000", "00:00:00", 951868800},
        {"Dec 15 2026", "06:01:58", 1797314518},
        {"Foo  1 2000", "00:00:00", 0},  // no month
        {"anF  1 2000", "00:00:00", 0},  // found in the month list, but not on a month
        {"Jan", "00:00:00", 0},
        {"Jan  1 2000", "12-00-00", 0},
        {"Jan  1 2000", "", 0},
    };
    for (const StampCase& c : cases)
        EXPECT_EQ(BuildTimestampFromTexts(c.date, c.time), c.seconds) << c.date << " " << c.time;
}

// Restores the time zone of the process when a test changes it.
class TimeZoneGuard {
public:
    TimeZoneGuard() {
        const char* tz = std::getenv("TZ");
        // An unset variable and one set to an empty text are different states, and the destructor
        // has to bring back the right one.
        had_ = tz != nullptr;
        // Copied into a string because a later setenv may invalidate the pointer that getenv
        // returned.
        if (had_) saved_ = tz;
    }
    ~TimeZoneGuard() {
        if (had_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // The C library keeps the zone it has already worked out, so it must be told to read the
        // variable again.
        tzset();
    }
    static void Set(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    bool had_ = false;
    std::string saved_;
};

TEST(BuildTimestamp, IsTheSameInEveryTimeZone) {
    // Must be made before the first Set(), or it would save the test's zone as the one to restore.
    TimeZoneGuard guard;
    TimeZoneGuard::Set("UTC0");
    const uint64_t utc = GetBuildTimestamp();
    EXPECT_NE(utc, 0u);
    // In these texts the sign is reversed: XST-9 is nine hours ahead of UTC and YST+5 five hours
    // behind. The third zone has summer time from the last Sunday in March to the last in October.
    // Reading the stamp as local time would move it, by 9 x 3600 = 32400 seconds in the first
    // zone.
    for (const char* tz : {"XST-9", "YST+5", "ZST-1ZDT,M3.5.0,M10.5.0"}) {
        TimeZoneGuard::Set(tz);
        EXPECT_EQ(GetBuildTimestamp(), utc) << "TZ=" << tz;
        // The texts are read afresh on every call: no zone may enter there either.
        EXPECT_EQ(BuildTimestampFromTexts("Dec 15 2026", "06:01:58"), 1797314518u) << "TZ=" << tz;
    }
}

// --- preload list -------------------------------------------------------------

// Writes a blob as this build stores it: header, count, entries in host order.
std::vector<uint8_t> Blob(const std::vector<PreloadListEntry>& entries, uint64_t stamp, uint8_t marker = 61,
                          uint8_t version = 4) {
    std::vector<uint8_t> blob = {marker, version};
    // The stamp, like the count further down, goes out with its highest byte first whatever the
    // host's order. Marker, version and stamp together make a header of 10 bytes, and the count
    // takes 4 more.
    for (int shift = 56; shift >= 0; shift -= 8) blob.push_back(static_cast<uint8_t>(stamp >> shift));
    const uint32_t count = static_cast<uint32_t>(entries.size());
    for (int shift = 24; shift >= 0; shift -= 8) blob.push_back(static_cast<uint8_t>(count >> shift));
    for (const PreloadListEntry& e : entries) {
        // Copies one field at a time, so padding inside the struct does not get into the blob. The
        // order of the calls below is the order of the fields in the format.
        auto put = [&](const auto& v) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
            blob.insert(blob.end(), p, p + sizeof v);
        };
        put(e.kind);
        put(e.firstKey);
        put(e.secondKey);
        put(e.word);
        put(e.half);
    }
    return blob;
}

ByteArray Stored(const std::vector<uint8_t>& bytes) {
    ByteArray stored;
    stored.Resize(bytes.size());
    // With no bytes the source pointer may be null, and memcpy does not allow that even for a
    // length of 0.
    if (!bytes.empty()) std::memcpy(stored.Data(), bytes.data(), bytes.size());
    return stored;
}

std::string BuiltinText(const std::vector<uint8_t>& blob) {
    String text;
    Base64Encode(text, blob.data(), blob.size(), Base64::DecodeTable().variant);
    return Text(text);
}

std::vector<uint64_t> FirstKeys(const PreloadList& list) {
    std::vector<uint64_t> keys;
    for (const PreloadListEntry& e : list.entries) keys.push_back(e.firstKey);
    return keys;
}

const std::vector<PreloadListEntry> kStoredEntries = {
    {1, 0x1122334455667788u, 0x99AABBCCDDEEFF00u, 0xDEADBEEFu, 0xCAFE},
    {2, 2, 3, 4, 5},
};
// Key 70 occurs in neither stored entry, so the list of first keys tells which copy was loaded.
const std::vector<PreloadListEntry> kBuiltinEntries = {{7, 70, 71, 72, 73}};

class PreloadListTest : public ::testing::Test {
protected:
    void UseBuiltin(uint64_t stamp) {
        builtin_ = BuiltinText(Blob(kBuiltinEntries, stamp));
        // The list points into builtin_ and does not get a string of its own here, so the pointer
        // has to be taken again each time builtin_ is assigned.
        list_.builtinText = builtin_.c_str();
    }
    const uint64_t stamp_ = GetBuildTimestamp();
    // Declared before list_, so it is destroyed after it and the pointer held there stays valid
    // throughout.
    std::string builtin_;
    PreloadList list_;
};

TEST_F(PreloadListTest, AStoredCopyOfThisBuildIsReadWhole) {
    UseBuiltin(stamp_);
    // Both copies carry the right stamp here, so finding the stored entries shows that the stored
    // copy is preferred.
    ReadPreloadListBlob(list_, Stored(Blob(kStoredEntries, stamp_)));
    ASSERT_TRUE(list_.loaded);
    ASSERT_EQ(list_.entries.Size(), 2u);
    const PreloadListEntry& e = list_.entries[0];
    EXPECT_EQ(e.kind, 1);
    // The bytes of the two keys all differ from each other, so a swapped byte order or a mixed-up
    // field cannot go unnoticed.
    EXPECT_EQ(e.firstKey, 0x1122334455667788u);
    EXPECT_EQ(e.secondKey, 0x99AABBCCDDEEFF00u);
    EXPECT_EQ(e.word, 0xDEADBEEFu);
    EXPECT_EQ(e.half, 0xCAFE);
    EXPECT_EQ(list_.entries[1].half, 5);
}

TEST_F(PreloadListTest, AStoredCopyThatIsNotThisBuildsFallsBackToTheBuiltinOne) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> cut = Blob(kStoredEntries, stamp_);
    // The count still says 2, but the second entry is now one byte short.
    cut.pop_back();
    const Case cases[] = {
        {"wrong marker", Blob(kStoredEntries, stamp_, 60)},
        {"version 3", Blob(kStoredEntries, stamp_, 61, 3)},
        {"another build", Blob(kStoredEntries, stamp_ + 1)},
        {"an empty list", Blob({}, stamp_)},
        {"a cut-short entry", cut},
        {"a cut-short header", std::vector<uint8_t>{61, 4, 0, 0, 0}},
        {"an empty entry", {}},
    };
    for (const Case& c : cases) {
        // A fresh list for each case; entries or a loaded flag left from the previous case could
        // hide a failed fallback.
        PreloadList list;
        UseBuiltin(stamp_);
        list.builtinText = builtin_.c_str();
        ReadPreloadListBlob(list, Stored(c.bytes));
        EXPECT_TRUE(list.loaded) << c.what;
        // Exactly one key is expected. In the cut-short case the first stored entry is complete,
        // and it must not remain in front of the built-in one.
        EXPECT_EQ(FirstKeys(list), std::vector<uint64_t>{70}) << c.what;
    }
}

TEST_F(PreloadListTest, NothingLoadsWhenNeitherCopyIsThisBuilds) {
    // One stamp lies below this build's and the other above it, so the loader has to test for
    // equality; accepting anything newer or older would load one of them.
    UseBuiltin(stamp_ - 1);
    ReadPreloadListBlob(list_, Stored(Blob(kStoredEntries, stamp_ + 1)));
    EXPECT_FALSE(list_.loaded);
    EXPECT_TRUE(list_.entries.Empty());
}

TEST_F(PreloadListTest, AMissingEntryLoadsTheBuiltinCopy) {
    UseBuiltin(stamp_);
    PreloadListMissing(list_);
    EXPECT_TRUE(list_.loaded);
    EXPECT_EQ(FirstKeys(list_), std::vector<uint64_t>{70});
}

TEST_F(PreloadListTest, AMalformedBuiltinTextLoadsNothing) {
    // A bad first character makes "!PQE" unusable. "PQ" has room for 2 * 3 / 4 = 1 byte, too few
    // for even the marker and the version.
    for (const char* text : {"", "!PQE", "PQ"}) {
        PreloadList list;
        list.builtinText = text;
        LoadBuiltinPreloadList(list);
        EXPECT_FALSE(list.loaded) << "text \"" << text << "\"";
        EXPECT_TRUE(list.entries.Empty());
    }
}

TEST(PreloadListReader, ACountOfZeroOrTooFewBytesAppendsNothing) {
    // These bytes start at the count, as the reader of entries is called without the marker,
    // version and stamp in front. A count of 0 gives false just like a failure, which fits the
    // loader turning to the built-in copy when the stored list is empty. The 22 bytes of the third
    // row are too few for one entry, and a partly read entry must not be appended.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool read;
        size_t entries;
    } cases[] = {
        {"count 0", {0, 0, 0, 0}, false, 0},
        {"no count", {0, 0}, false, 0},
        {"count 1, 22 bytes",
         std::vector<uint8_t>{0, 0, 0, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
         false, 0},
        {"count 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, false, 0},
    };
    for (const auto& c : cases) {
        // Sized to the bytes of the case exactly, so the end of the buffer is where the input runs
        // out.
        ByteBuffer buffer(c.bytes.size());
        std::memcpy(buffer.Data(), c.bytes.data(), c.bytes.size());
        Vector<PreloadListEntry> list;
        EXPECT_EQ(ReadPreloadListEntries(list, buffer), c.read) << c.what;
        EXPECT_EQ(list.Size(), c.entries) << c.what;
    }
}

}  // namespace
}  // namespace kel
