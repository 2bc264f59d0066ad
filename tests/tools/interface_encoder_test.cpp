// The game-data builder's interface component records against bytes typed
// by hand from the record format: each type block, both record layouts, and
// every optional group of fields.
#include <gtest/gtest.h>

#include "gamedata/interface_encoder.h"
#include "tools/json_test_support.h"

namespace kel::gamedata {
namespace {

using test::Parse;

// Spaces and bars are dropped before digits are paired, so the literals may group bytes by field,
// and a tail can be joined on without a separator.
Bytes Hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != '|') digits += c;
    // Digits are read two at a time, so "0a 1b" gives 0x0A, 0x1B; an unpaired last digit is
    // ignored, and a pair that starts with a non-hex character makes stoul throw.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Fields 18-37 left empty in the newer layout, and in the oldest.
const std::string kTailNew = "000000 00 00 00 00 000000 00 ffff 00 00 "
                             "000000000000000000000000000000000000000000 0000000000";
// Differs from the newer tail by lacking the ffff hover cursor and the two parameter counts, and
// by having 20 empty hook counts instead of 21; both end in five empty watch lists.
const std::string kTailOld = "000000 00 00 00 00 000000 00 0000000000000000000000000000000000000000 0000000000";

// The bytes are a std::string because each row joins a literal to one of the tails at run time.
struct Case {
    const char* json;
    std::string bytes;
};

TEST(InterfaceEncoder, RecordsMatchHandTypedBytes) {
    // Before the bar comes the common header, after it the type's own block. A name sets 0x80 on
    // the type byte and follows it, so graphic 5 becomes 85 4100. A size mode of 4 adds the two
    // aspect words after the modes. In version -1 "opaque" is a byte in the container's block; in
    // the newer layout it is bit 2 of the header's last byte, beside bit 1 for hidden.
    const Case cases[] = {
        {R"({"width": 100, "height": 50, "opaque": 1})",
         "00 00 0000 0000 0000 0064 0032 00000000 ffff 02 | 0000 0000" + kTailNew},
        {R"({"version": -1, "opaque": 1, "block": {"scrollWidth": 300}})",
         "ff 00 0000 0000 0000 0000 0000 00000000 ffff 00 | 012c 0000 01" + kTailOld},
        {R"({"type": "rectangle", "parent": 2, "hidden": true, "block": {"colour": 16711680, "filled": 1, "transparency": 64}})",
         "00 03 0000 0000 0000 0000 0000 00000000 0002 01 | 00ff0000 01 40" + kTailNew},
        {R"({"type": "line", "x": -3, "block": {"width": 5, "colour": 1122867, "mirrored": 1}})",
         "00 09 0000 fffd 0000 0000 0000 00000000 ffff 00 | 05 00112233 01" + kTailNew},
        {R"({"type": "text", "version": -1, "block": {"text": "Hi"}})",
         "ff 04 0000 0000 0000 0000 0000 00000000 ffff 00 | 7fff 486900 00 00 00 00 00000000 00" + kTailOld},
        {R"({"type": "text", "version": 2, "block": {"font": 65536, "flag": 0, "align": [1, 2], "shadow": 1,
             "lineHeight": 12, "colour": 16744448, "transparency": 32, "maxLines": 3}})",
         "02 04 0000 0000 0000 0000 0000 00000000 ffff 00 | 80010000 00 00 0c 01 02 01 00ff8000 20 03" + kTailNew},
        {R"({"type": "graphic", "name": "A", "version": 3, "block": {"sprite": 7, "angle": 16, "tiled": 1, "variant": 1,
             "transparency": 16, "variantLevel": 2, "variantWord": 1, "horizontal": 0, "colour": 11259375, "extra": 1}})",
         "03 85 4100 0000 0000 0000 0000 0000 00000000 ffff 00 | 00000007 0010 03 10 02 00000001 01 00 00abcdef 01" +
             kTailNew},
        {R"({"type": "model", "modes": [1, 0, 0, 0], "block": {"model": 256, "view": {"two": [-2, 3, 16, 32, 48, 1024]},
             "projection": 1, "depthTest": 1, "widthReference": 64}})",
         "00 06 0000 0000 0000 0000 0000 01000000 ffff 00 | 0100 0d fffe 0003 0010 0020 0030 0400 7fff 0040" + kTailNew},
        {R"({"type": "model", "modes": [0, 2, 0, 0], "block": {"model": -1, "view": {"three": [1, 2, 3, 4, 5, 6, -1]},
             "animation": 9, "heightReference": 5}})",
         "00 06 0000 0000 0000 0000 0000 00020000 ffff 00 | 7fff 02 0001 0002 0003 0004 0005 0006 ffff 0009 0005" +
             kTailNew},
        {R"({"modes": [4, 0, 1, 2], "aspect": [16, 9], "content": 1337})",
         "00 00 0539 0000 0000 0000 0000 04000102 0010 0009 ffff 00 | 0000 0000" + kTailNew},
    };
    for (const Case& c : cases) EXPECT_EQ(EncodeInterfaceComponent(Parse(c.json)), Hex(c.bytes)) << c.json;
}

TEST(InterfaceEncoder, EveryOptionalGroupOfFields) {
    // Hooks are deliberately not in ascending order: the record's layout fixes their places, with
    // 36 first, 4 second and 39 eleventh.
    const Json::Value record = Parse(R"({"version": 3, "type": "container",
        "events": 2049, "keys": [{"slot": 1, "repeat": 5, "key": 65, "modifiers": 8}, {"slot": 11, "key": 13}],
        "opBase": "Door", "ops": ["Open", "Close", ""], "opCursors": [[3, 7], [0, 5]],
        "button": "Ok", "drag": [5, 10, 1], "targetVerb": "Use", "target": {"parameter": 7, "code": 9},
        "hoverCursor": 33, "intParams": [[258, -2]], "stringParams": [[259, "x"], [260, null]],
        "hooks": {"36": [100, 42, "s"], "4": [101], "39": [102, {"kind": 7}]},
        "watch": [[5, 6], [], [], [-1]]})");
    // A key packs its slot into the top four bits and its repeat into the next twelve: slot 1,
    // repeat 5 is 10 05, and slot 11 with no repeat is bf ff. Byte 23 holds three ops in the low
    // half and two cursors in the high half. Hook values carry a tag, 00 for an int and 01 for a
    // string, while kind 7 is the lone byte 07. The fifth watch list, not given, is written as a
    // zero count.
    const std::string expected =
        "03 00 0000 0000 0000 0000 0000 00000000 ffff 00 | 0000 0000"
        "| 000801 | 10 05 41 08  bf ff 0d 00  00"
        "| 446f6f7200 | 23 | 4f70656e00 436c6f736500 00 | 03 0007 00 0005"
        "| 4f6b00 | 05 0a 01 | 55736500 | 0007 0009 ffff | 0021"
        "| 01 000102 fffffffe | 02 000103 00 7800 000104 01"
        "| 03 00 00000064 00 0000002a 01 7300 | 01 00 00000065 | 00 00 00 00 00 00 00 00"
        "| 02 00 00000066 07 | 00 00 00 00 00 00 00 00 00 00"
        "| 02 00000005 00000006 00 00 01 ffffffff 00";
    EXPECT_EQ(EncodeInterfaceComponent(record), Hex(expected));
}

TEST(InterfaceEncoder, RefusesWhatTheLayoutCannotHold) {
    // In turn: hook 39 has no place in the oldest layout, mode 4 needs an aspect, the type name is
    // unknown, a type must be a name rather than a number, and the name holds a character that
    // cannot be encoded.
    for (const char* json : {R"({"version": -1, "hooks": {"39": [1]}})", R"({"modes": [4, 0, 0, 0]})",
                             R"({"type": "sprite"})", R"({"type": 2})", R"({"name": "\u20ac"})"})
        EXPECT_THROW(EncodeInterfaceComponent(Parse(json)), SourceError) << json;
}

}  // namespace
}  // namespace kel::gamedata
