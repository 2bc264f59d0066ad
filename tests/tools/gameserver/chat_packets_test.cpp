// The loopback server's chat coder read back: what it codes decodes to the
// same code-page bytes, past exactly the bytes it wrote, and a coded text cut
// short reads as nothing.
#include "gameserver/chat_packets.h"

#include <gtest/gtest.h>

#include <string>

namespace gameserver {
namespace {

TEST(ChatTextCoder, DecodesWhatItCodesAndStopsAtItsEnd) {
    const std::string texts[] = {"", "a", "Hello, Rambler!", "caf\xE9 <3", std::string(128, 'x')};
    for (const std::string& text : texts) {
        // A UTF-8 text in, its code-page bytes back, and the next field after it.
        std::string utf8;
        for (unsigned char c : text) {
            if (c < 0x80) {
                utf8.push_back(static_cast<char>(c));
            } else {
                utf8.push_back(static_cast<char>(0xC0 | c >> 6));
                utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        Payload p = CodedChat(utf8);
        p.push_back(0x5A);
        size_t at = 0;
        std::string out = "untouched";
        ASSERT_TRUE(DecodeChat(p, at, out)) << text;
        EXPECT_EQ(out, text);
        EXPECT_EQ(at, p.size() - 1) << text;
    }
    // The prefix alone for an empty text; two bytes from 128 characters.
    EXPECT_EQ(CodedChat(""), Payload{0x00});
    const Payload long_ = CodedChat(std::string(128, 'x'));
    EXPECT_EQ(Payload(long_.begin(), long_.begin() + 2), (Payload{0x80, 0x80}));
}

TEST(ChatTextCoder, ACutTextReadsAsNothing) {
    Payload p = CodedChat("cut short");
    for (size_t keep : {size_t{0}, size_t{1}, p.size() - 1}) {
        const Payload cut(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(keep));
        size_t at = 0;
        std::string out = "untouched";
        EXPECT_FALSE(DecodeChat(cut, at, out)) << keep;
        EXPECT_EQ(at, 0u);
        EXPECT_EQ(out, "untouched");
    }
}

}  // namespace
}  // namespace gameserver
