// The loopback server's answers to console lines, byte for byte as the
// client's server packets read them: a game message of kind 99 or 96, a
// completion answer (the line, an empty prefix, the match count, the
// "name: description" candidates) or a line for the client to run.
#include "gameserver/console_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gameserver {
namespace {

using Bytes = std::vector<uint8_t>;

// The payload the client sends: generated, completing, the text and its 0.
Bytes Line(bool completing, const std::string& text) {
    Bytes b{0, static_cast<uint8_t>(completing ? 1 : 0)};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

Bytes Str(const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(ConsoleAnswers, EachLineGetsTheAnswerOfItsKind) {
    // Game message: kind (one byte), value 0 (four bytes), no names, the text.
    const Bytes message96 = {96, 0, 0, 0, 0, 0};
    const Bytes message99 = {99, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes payload;
        int32_t opcode;
        Bytes answer;
    };
    const Case cases[] = {
        {"an unknown word", Line(false, "  frobnicate now "), 120,
         Cat({message96, Str("Unknown developer command: frobnicate")})},
        {"echo", Line(false, "echo hello there"), 120, Cat({message99, Str("hello there")})},
        {"a line to run on the client", Line(false, "clientrun displayfps"), 117, Str("displayfps")},
        {"clientrun without a line", Line(false, "clientrun"), 120,
         Cat({message96, Str("Usage: clientrun <line>")})},
        {"completion of a word", Line(true, "ec"), 51,
         Cat({Str("ec"), Str(""), {0, 0, 0, 1}, {0, 1}, Str("echo: Print the rest of the line")})},
        {"completion of every command", Line(true, "c"), 51,
         Cat({Str("c"), Str(""), {0, 0, 0, 1}, {0, 1},
              Str("clientrun: Run the rest of the line on the client's console")})},
        {"completion past the word", Line(true, "echo he"), 51,
         Cat({Str("echo he"), Str(""), {0, 0, 0, 0}, {0, 0}})},
        {"completion with no match", Line(true, "zz"), 51, Cat({Str("zz"), Str(""), {0, 0, 0, 0}, {0, 0}})},
    };
    for (const Case& c : cases) {
        const std::vector<OutPacket> answer = AnswerConsoleLine(c.payload);
        ASSERT_EQ(answer.size(), 1u) << c.what;
        EXPECT_EQ(answer[0].opcode, c.opcode) << c.what;
        EXPECT_EQ(answer[0].payload, c.answer) << c.what;
    }
}

TEST(ConsoleAnswers, NothingComesBackForAnEmptyLineOrACutPayload) {
    const Bytes payloads[] = {Line(false, "   "), Bytes{}, Bytes{0, 0}, Bytes{0, 0, 'e', 'c', 'h', 'o'}};
    for (const Bytes& p : payloads) EXPECT_TRUE(AnswerConsoleLine(p).empty()) << p.size() << " bytes";
}

}  // namespace
}  // namespace gameserver
