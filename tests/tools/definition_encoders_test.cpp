// The game-data builder's item, NPC, scenery, map element and type 1
// encoders against bytes typed by hand from the record formats.
#include <gtest/gtest.h>

#include "gamedata/definition_encoders.h"
#include "tools/json_test_support.h"

namespace kel::gamedata {
namespace {

using test::Parse;

// Checks that JSON definitions turn into exact record bytes, and that bad definitions are refused
// with a message pointing at the fault. Both tests pass a kind name and parsed JSON to
// EncodeDefinitionRecord. The first compares the returned bytes with a typed row, the second looks
// for a phrase in the SourceError. The two tables share no state, so a row can be added to either
// without touching the other.
struct Case {
    const char* kind;
    const char* json;
    // The whole record including its closing 0, so an empty definition still expects one byte.
    Bytes bytes;
};

TEST(DefinitionEncoders, RecordsMatchHandTypedBytes) {
    // A list position can select the opcode: groundOptions "a" and "e" at 0 and 4 give 30 and 34,
    // and the nulls between write nothing. Ids may widen: model 5 is 0, 5, while 65536 takes four
    // bytes with the top bit set, 0x80, 1, 0, 0. An npc's variants use 118 with a default and 106
    // without, and two ids are preceded by 1, the count less one. The form of -1 depends on the
    // field: 0x7F, 0xFF for id26, but 0xFF, 0xFF in npc variants.
    const Case cases[] = {
        {"item", "{}", {0}},
        {"item", R"({"name": "Axe", "modelId": 4660, "cost": 65536})",
         {1, 0x12, 0x34, 2, 'A', 'x', 'e', 0, 12, 0x00, 0x01, 0x00, 0x00, 0}},
        {"item", R"({"spriteOffsetA": -2, "stackable": true, "id24": 65536, "id26": -1})",
         {7, 0xFF, 0xFE, 11, 24, 0x80, 0x01, 0x00, 0x00, 26, 0x7F, 0xFF, 0}},
        {"item", R"({"groundOptions": ["a", null, null, null, "e"], "recolours": [[1, 2], [3, 4]]})",
         {30, 'a', 0, 34, 'e', 0, 40, 2, 0, 1, 0, 2, 0, 3, 0, 4, 0}},
        {"item", R"({"countVariants": [[100, 10], null, [300, 5]], "scale": [null, 256], "offset1": [1, -1, 2]})",
         {100, 0, 100, 0, 10, 102, 1, 0x2C, 0, 5, 111, 1, 0, 125, 1, 0xFF, 2, 0}},
        {"item", R"({"params": {"5": 99, "65536": "hi"}, "extraIds": [1, 65535], "optionValuesB": [9]})",
         {132, 2, 0, 1, 0xFF, 0xFF, 150, 0, 9, 249, 2, 0, 0, 0, 5, 0, 0, 0, 99, 1, 1, 0, 0, 'h', 'i', 0, 0}},
        {"npc", R"({"models": [5, 65536], "partOffsets": [[1, 1, 2, -1]], "variants": {"varp": 4, "default": 12, "ids": [10, 11]}})",
         {1, 2, 0, 5, 0x80, 1, 0, 0, 118, 0xFF, 0xFF, 0, 4, 0, 12, 1, 0, 10, 0, 11, 121, 1, 1, 1, 2, 0xFF, 0}},
        {"npc", R"({"variants": {"varpbit": 3, "ids": [-1, 2]}, "icons": [[8, -1], null, [9, 2]], "box": [1, 2, 3, 4, 5, 6]})",
         {102, 5, 0, 8, 0, 0, 9, 3, 106, 0, 3, 0xFF, 0xFF, 1, 0xFF, 0xFF, 0, 2,
          179, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0}},
        {"npc", R"({"ids134": [1, -1, -1, -1, 6], "clear93": true, "gatedOptions": [null, "g"], "values170": [23]})",
         {93, 134, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 6, 151, 'g', 0, 170, 0, 23, 0}},
        {"scenery", R"({"shapes": [{"shape": 10, "models": [5]}], "weightedModels": [[14, 1], [15, 3]]})",
         {1, 1, 10, 1, 0, 5, 106, 2, 0, 14, 1, 0, 15, 3, 0}},
        {"scenery", R"({"variants": {"varp": 2, "default": 22, "ids": [20, -1]}, "extension79": {"a": 1, "b": 2, "byte": 5, "list": [11]}})",
         {92, 0xFF, 0xFF, 0, 2, 0, 22, 1, 0, 20, 0x7F, 0xFF, 79, 0, 1, 0, 2, 5, 1, 0, 11, 0}},
        {"scenery", R"({"offsetY": -1, "extension252": [1, 2, 1000], "ignored170": -64, "mode5": -16})",
         {71, 0xFF, 0xFF, 95, 0xFF, 0xF0, 170, 0x00, 252, 0, 1, 0, 2, 0x03, 0xE8, 0}},
        {"scenery", R"({"animation": 6, "clear89": true})", {24, 0x00, 0x06, 89, 0}},
        {"mapElement", R"({"colourA": 1122867, "condition1": [-1, 3, 1, 5], "position": [-1, 2]})",
         {4, 0x11, 0x22, 0x33, 9, 0xFF, 0xFF, 0, 3, 0, 0, 0, 1, 0, 0, 0, 5, 24, 0xFF, 0xFF, 0, 2, 0}},
        {"mapElement", R"({"polygon": {"points": [[0, 0], [2, 0], [2, 2]], "fill": 2148606515, "colours": [16909060], "values": [1, 2, -1]}})",
         {15, 3, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 0x80, 0x11, 0x22, 0x33, 1, 1, 2, 3, 4, 1, 2, 0xFF, 0}},
        {"mapElement", R"({"variants": {"varp": 0, "default": 20, "ids": [10, -1, 20]}, "options": ["a"]})",
         {10, 'a', 0, 27, 0xFF, 0xFF, 0, 0, 0, 20, 2, 0, 10, 0xFF, 0xFF, 0, 20, 0}},
        {"type1", R"({"legacy": 1193046, "refId": -1, "scale": 256, "clearPrimary": true})",
         {1, 0x12, 0x34, 0x56, 2, 0xFF, 0xFF, 3, 1, 0, 4, 0}},
    };
    for (const Case& c : cases) {
        Bytes got;
        // Caught per row, so one refused definition is reported with its source and the later rows
        // still run.
        try {
            got = EncodeDefinitionRecord(c.kind, Parse(c.json));
        } catch (const SourceError& e) {
            ADD_FAILURE() << c.kind << " " << c.json << ": " << e.what();
            // Skips the comparison, which would only add a second failure from the empty result.
            continue;
        }
        EXPECT_EQ(got, c.bytes) << c.kind << " " << c.json;
    }
}

TEST(DefinitionEncoders, BadFieldsAreNamed) {
    struct Bad {
        const char* kind;
        const char* json;
        // A fragment of the expected message, so the wording around it can change freely.
        const char* says;
    };
    // The polygon row has one point but no values, so the counts disagree; the "chair" row fails
    // on the kind itself, as its JSON is empty.
    for (const Bad& b : {Bad{"item", R"({"colour": 1})", "unknown field \"colour\""},
                         Bad{"item", R"({"cost": -1})", "item.cost"},
                         Bad{"npc", R"({"clear93": false})", "only for true"},
                         Bad{"scenery", R"({"variants": {"ids": []}})", "scenery.variants"},
                         Bad{"mapElement", R"({"polygon": {"points": [[0, 0]], "values": []}})", "one entry per point"},
                         Bad{"chair", "{}", "no record kind"}}) {
        try {
            EncodeDefinitionRecord(b.kind, Parse(b.json));
            // Reached only when the encoder did not throw, so silent acceptance fails the test
            // too.
            ADD_FAILURE() << b.json << " was accepted";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kel::gamedata
