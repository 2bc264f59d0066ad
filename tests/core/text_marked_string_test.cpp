// The marked strings of the login's system record, byte for byte as the
// server reads them: a 0, the text in the code page, a 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/diag/kel_exception.h"
#include "core/text/marked_string.h"

namespace kel {
namespace {

std::string MarkedHex(const ByteBuffer& b) {
    std::string out;
    char two[3];
    for (uint64_t i = 0; i < b.Position(); ++i) {
        std::snprintf(two, sizeof two, "%02x", b.Data()[i]);
        out += two;
    }
    return out;
}

TEST(MarkedStrings, AZeroBeforeTheConvertedText) {
    const struct {
        const char* what;
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {"empty", "", "0000"},
        {"plain", "GL", "00474c00"},
        {"the euro and an accented letter", "\xE2\x82\xAC\xC3\xA9", "0080e900"},
        {"outside the code page", "\xE4\xB8\xAD", "003f00"},
    };
    for (const auto& c : cases) {
        ByteBuffer b(16);
        b.WriteU8(9);
        WriteMarkedString(b, c.utf8.data(), c.utf8.size());
        EXPECT_EQ(MarkedHex(b), "09" + c.bytes) << c.what;
    }
}

TEST(MarkedStrings, ABufferWithoutRoomForTheEndRefuses) {
    ByteBuffer small(2);
    EXPECT_THROW(WriteMarkedString(small, "a", 1), KelException);
}

}  // namespace
}  // namespace kel
