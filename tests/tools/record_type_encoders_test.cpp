// The builder's named-field record encoders against bytes typed by hand from
// the record formats' opcode tables, one case per type and form.
#include <gtest/gtest.h>
#include "gamedata/game_data_source.h"

#include <json/json.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "gamedata/record_type_encoders.h"
#include "tools/json_test_support.h"

namespace kel::gamedata {
namespace {

using test::Hex;
using test::Parse;

struct Case {
    // One record as a source file would hold it; its "type" member picks the opcode table.
    const char* json;
    // The whole expected record, with the closing 0x00 opcode included. A text's own terminating
    // zero comes before that one, which is why some cases end in two zeros.
    Bytes bytes;
};

// Byte order comes from the type's table, not from the JSON and not always from rising opcodes:
// the longer sequence case writes 0x78 before 0x18. Frames are split into columns, first all
// lengths, then all low halves, then all high halves, so 1193046 (0x123456) appears as 34 56 and,
// further on, 00 12.
TEST(DefinitionEncoders, EachTypeWritesItsOpcodeTable) {
    // Several fields change width with their value. Model ids up to 32766 take two bytes; larger
    // ones take four with the top bit set, so 32768 is 80 00 80 00, and 7F FF stands for -1 in the
    // map marker's sprite. Body parts grow from one byte to two, 399 becoming 0x8000 + 399 = 81
    // 8F. A row's table id goes low seven bits first, 150 becoming 96 01. A coordinate packs as
    // first << 28 | second << 14 | third, so [1, 3200, 3264] is 13 20 0C C0.
    const std::vector<Case> cases = {
        {R"({"type": "requirement", "text1": "A", "text2": "", "varThresholds": [[5, 7, 100]], "flag8": true,
             "coordinate": 268451842, "pairs": [[3, 4]], "id17": 65536, "varConditions": [[1, 2, 3, "v"]],
             "params": {"42": 99}})",
         {0x01, 0x00, 'A', 0x00, 0x02, 0x01, 0x03, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
          0x64, 0x08, 0x0C, 0x10, 0x00, 0x40, 0x02, 0x0E, 0x01, 0x03, 0x04, 0x11, 0x80, 0x01, 0x00, 0x00, 0x12,
          0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 'v', 0x00, 0xF9, 0x01,
          0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x63, 0x00}},
        {R"({"type": "floor", "colour": 16711935, "texture": 65535, "textureScale": 256, "noFlag10": true,
             "setting14": 2, "flag21": 1})",
         {0x01, 0xFF, 0x00, 0xFF, 0x03, 0xFF, 0xFF, 0x09, 0x01, 0x00, 0x0A, 0x0E, 0x02, 0x15, 0x01, 0x00}},
        {R"({"type": "inventory", "size": 28, "stock": [[5, 10], [5, 20]]})",
         {0x02, 0x00, 0x1C, 0x04, 0x02, 0x00, 0x05, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x14, 0x00}},
        // The turning sign's turn: sound 1 once within 20 tiles as its first frame shows.
        {R"({"type": "sequence", "frames": [[25, 262144]], "sounds": [[308], [], [], []]})",
         {0x01, 0x00, 0x01, 0x00, 0x19, 0x00, 0x00, 0x00, 0x04, 0x0D, 0x00, 0x04, 0x01, 0x00, 0x01, 0x34, 0x00,
          0x00, 0x00, 0x00}},
        {R"({"type": "paramset", "params": {"7": "hi"}})", {0xF9, 0x01, 0x01, 0x00, 0x00, 0x07, 'h', 'i', 0x00, 0x00}},
        {R"({"type": "cursor", "sprite": 42, "hotspot": [3, 4]})", {0x01, 0x00, 0x2A, 0x02, 0x03, 0x04, 0x00}},
        {R"({"type": "mapmarker", "sprite": -1, "rgb": 66051, "sizeToScenery": true, "noSprite": true})",
         {0x01, 0x7F, 0xFF, 0x02, 0x01, 0x02, 0x03, 0x03, 0x04, 0x00}},
        {R"({"type": "enum", "keyChar": 105, "valueChar": 115, "defaultString": "no", "defaultInt": -1,
             "stringEntries": [[3, "c"]], "intArray": {"size": 10, "entries": [[9, 9]]}, "valueTypeId": 200})",
         {0x01, 'i', 0x02, 's', 0x03, 'n', 'o', 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x01, 0x00, 0x00,
          0x00, 0x03, 'c', 0x00, 0x08, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x09, 0x66, 0x80,
          0xC8, 0x00}},
        {R"({"type": "sequence", "frames": [[3, 1193046], [4, 131073]], "priority": 7, "mainHandPart": 65535,
             "secondaryFrames": [393221], "sounds": [[66051, 10], []], "volume": [0, 64],
             "rateWide": [1, 16, 32], "mask": 3, "params": {}})",
         {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x34, 0x56, 0x00, 0x01, 0x00, 0x12, 0x00, 0x02, 0x05, 0x07,
          0x06, 0xFF, 0xFF, 0x0C, 0x01, 0x00, 0x05, 0x00, 0x06, 0x0D, 0x00, 0x02, 0x02, 0x01, 0x02, 0x03, 0x00,
          0x0A, 0x00, 0x13, 0x00, 0x40, 0x78, 0x00, 0x01, 0x00, 0x10, 0x00, 0x20, 0x18, 0x00, 0x03, 0xF9, 0x00,
          0x00}},
        {R"({"type": "sequencemask", "parts": [7, 399], "weights": {"base": 255, "pairs": [[7, 0]]}})",
         {0x02, 0x02, 0x07, 0x81, 0x8F, 0x03, 0xFF, 0x01, 0x07, 0x00, 0x00}},
        {R"({"type": "animationset", "standWalk": [1, 2], "pairA": [255, 1], "skip27": [[170, 187]],
             "skip56": "01020304050607", "idles": [[10, 1], [11, 3]], "clearSetFlag": true})",
         {0x01, 0x00, 0x01, 0x00, 0x02, 0x1A, 0xFF, 0x01, 0x1B, 0x01, 0xAA, 0xBB, 0x34, 0x02, 0x00, 0x0A, 0x01,
          0x00, 0x0B, 0x03, 0x35, 0x38, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00}},
        {R"({"type": "bodykit", "bodyPart": 4, "models": [5, 65536], "kitFlag": true, "recolours": [[1, 2]],
             "recolourMask": 5, "headModel0": 9})",
         {0x01, 0x04, 0x02, 0x02, 0x00, 0x05, 0x80, 0x01, 0x00, 0x00, 0x03, 0x28, 0x01, 0x00, 0x01, 0x00, 0x02,
          0x2C, 0x00, 0x05, 0x3C, 0x00, 0x09, 0x00}},
        {R"({"type": "spoteffect", "model": 7, "scaleHorizontal": 256, "rotationDegrees": 180, "lightness": -64,
             "override9": true, "override16": 6, "recolours": [[41378, 45490]], "clearFlag46": true})",
         {0x01, 0x00, 0x07, 0x04, 0x01, 0x00, 0x06, 0x00, 0xB4, 0x07, 0xC0, 0x09, 0x10, 0x00, 0x00, 0x00, 0x06,
          0x28, 0x01, 0xA1, 0xA2, 0xB1, 0xB2, 0x2E, 0x00}},
        {R"({"type": "chatphrase", "text": "a<b", "linkedIds": [3], "dynamicParts": [[6, 10, 11], [1]],
             "clearFlag": true})",
         {0x01, 'a', '<', 'b', 0x00, 0x02, 0x01, 0x00, 0x03, 0x03, 0x02, 0x00, 0x06, 0x00, 0x0A, 0x00, 0x0B,
          0x00, 0x01, 0x04, 0x00}},
        {R"({"type": "chatphrasegroup", "text": "G", "groupEntries": [[7, 65]], "groupFlag": true})",
         {0x01, 'G', 0x00, 0x02, 0x01, 0x00, 0x07, 0x41, 0x04, 0x00}},
        {R"({"type": "dbtable", "columns": {"count": 2, "columns": [{"column": 1, "types": [0], "defaults": [[7], [9]]},
             {"column": 0, "types": [36]}]}})",
         {0x01, 0x02, 0x81, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x09, 0x00, 0x01, 0x24,
          0xFF, 0x00}},
        {R"({"type": "dbrow", "columns": {"count": 1, "columns": [{"column": 0, "types": [0, 36],
             "tuples": [[3, "x"]]}]}, "table": 150})",
         {0x03, 0x01, 0x00, 0x02, 0x00, 0x24, 0x01, 0x00, 0x00, 0x00, 0x03, 'x', 0x00, 0xFF, 0x04, 0x96, 0x01,
          0x00}},
        {R"({"type": "worldarea", "key": 66051, "links": [[[1, 3200, 3264], -1]], "tiles": [[[1, 3200, 3265], 9]]})",
         {0x02, 0x01, 0x02, 0x03, 0x03, 0x13, 0x20, 0x0C, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x13, 0x20, 0x0C,
          0xC1, 0x00, 0x00, 0x00, 0x09, 0x00}},
        {R"({"type": "lighting", "setting1": 1, "setting6": 66051, "setting7": [1, 2], "setting12": 16909060,
             "setting26": [256, 128, 64], "setting28": -2})",
         {0x01, 0x00, 0x01, 0x06, 0x01, 0x02, 0x03, 0x07, 0x00, 0x01, 0x00, 0x02, 0x0C, 0x01, 0x02, 0x03, 0x04,
          0x1A, 0x01, 0x00, 0x00, 0x80, 0x00, 0x40, 0x1C, 0xFF, 0xFE, 0x00}},
        {R"({"type": "lightpattern", "waveform": 5, "speed": 256, "amplitude": 1024, "base": -256})",
         {0x01, 0x05, 0x02, 0x01, 0x00, 0x03, 0x04, 0x00, 0x04, 0xFF, 0x00, 0x00}},
        {R"({"type": "environment", "value1": 1, "values2": [-1, 2], "model": 5, "secondModel": 32768})",
         {0x01, 0x00, 0x01, 0x02, 0x02, 0xFF, 0xFF, 0x00, 0x02, 0x05, 0x00, 0x05, 0x06, 0x80, 0x00, 0x80, 0x00,
          0x00}},
        {R"({"type": "actoroverlay", "order": 3, "zeroSetting11": true, "spriteA": 7, "setting11": 11})",
         {0x02, 0x03, 0x04, 0x07, 0x00, 0x07, 0x0B, 0x00, 0x0B, 0x00}},
        {R"({"type": "actorlabel", "colour": 1056816, "offset7": -7, "text": "AB",
             "variants": {"bit": -1, "var": 5, "ids": [10, 11]},
             "variantsWithDefault": {"bit": 3, "var": -1, "default": 12, "ids": [-1]}})",
         {0x02, 0x10, 0x20, 0x30, 0x07, 0xFF, 0xF9, 0x08, 0x00, 'A', 'B', 0x00, 0x11, 0xFF, 0xFF, 0x00, 0x05,
          0x01, 0x00, 0x0A, 0x00, 0x0B, 0x12, 0x00, 0x03, 0xFF, 0xFF, 0x00, 0x0C, 0x00, 0xFF, 0xFF, 0x00}},
    };
    // Types met in the cases, compared at the end with the encoder's own list, so that a newly
    // added type fails here until it gets a case.
    std::set<std::string> covered;
    for (const Case& c : cases) {
        const Json::Value record = Parse(c.json);
        // Recorded before encoding, so a type whose encoder throws is reported for that error and
        // not also as having no case.
        covered.insert(record["type"].asString());
        // Stays empty if the encoder throws. The comparison below then fails as well, and the loop
        // goes on to the remaining cases.
        Bytes got;
        try {
            got = EncodeDefinition(record);
        } catch (const SourceError& e) {
            ADD_FAILURE() << c.json << ": " << e.what();
        }
        EXPECT_EQ(Hex(got), Hex(c.bytes)) << c.json;
    }
    for (const std::string& name : DefinitionTypeNames()) EXPECT_TRUE(covered.count(name)) << name << " has no case";
}

TEST(DefinitionEncoders, DatabaseIndexFile) {
    // An index file has no opcodes and no closing zero. It holds the key type, the number of keys,
    // then for each key its value, a row count and the rows. Row 150 is 96 01, as 150 = 22 + 1 *
    // 128. The final 00 is the empty row list of key -1, which is kept and not skipped.
    const Bytes ints = EncodeDbIndex(Parse(R"({"keyType": 0, "entries": [[7, [1, 150]], [-1, []]]})"));
    EXPECT_EQ(Hex(ints), Hex({0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x02, 0x01, 0x96, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                              0x00}));
    // Key type 2 has text keys, each ended by a zero, in place of the four-byte integers of type
    // 0.
    const Bytes texts = EncodeDbIndex(Parse(R"({"keyType": 2, "entries": [["ab", [3]]]})"));
    EXPECT_EQ(Hex(texts), Hex({0x02, 0x01, 'a', 'b', 0x00, 0x01, 0x03}));
}

// Over the default game data, every field (so every opcode) of every type is set at least once.
TEST(DefinitionEncoders, DefaultGameDataSetsEveryFieldOfEveryType) {
    // Field names seen in the data, by record type. This test looks only at which fields are
    // present; the bytes they encode to are the concern of the cases above.
    std::map<std::string, std::set<std::string>> used;
    for (int archive : {2, 17, 20, 21, 22, 24, 25}) {
        std::ostringstream path;
        path << kel::gamedata::kDefaultDataDir << '/' << archive << ".json";
        std::ifstream in(path.str());
        Json::Value root;
        Json::CharReaderBuilder b;
        std::string errors;
        // A missing or malformed file ends the test here, since going on would blame its fields as
        // unset and hide the real cause.
        ASSERT_TRUE(Json::parseFromStream(b, in, &root, &errors)) << errors;
        for (const auto& group : root["groups"])
            for (const auto& file : group["files"]) {
                const Json::Value& record = file["definition"];
                // A file entry without a "definition" object has no named fields to count. Looking
                // the member up through a const reference yields null and leaves the document as
                // it was.
                if (!record.isObject()) continue;
                // Collects "type" along with the real fields. That does no harm, as the check
                // below only asks about names that the encoder lists.
                for (const auto& name : record.getMemberNames()) used[record["type"].asString()].insert(name);
            }
    }
    // Indexing used with a type that no record has creates an empty set, so such a type is
    // reported once for each of its fields.
    for (const std::string& type : DefinitionTypeNames())
        for (const std::string& field : DefinitionFieldNames(type))
            EXPECT_TRUE(used[type].count(field)) << type << "." << field << " is set by no default record";
}

TEST(DefinitionEncoders, BadSourcesNameTheField) {
    // Each message is a fragment that the error must contain, so the rest of the wording may
    // change freely. 70000 is over the 65535 that a u16 holds, and a hotspot needs two numbers.
    // The empty id list is refused because the count byte holds one less than the number of ids:
    // two ids are written as 01 in the actor label case, which leaves no value for none.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"type": "nosuch"})", "no definition type"},
        {R"({"type": "floor", "colours": 1})", "unknown field \"colours\""},
        {R"({"type": "floor", "texture": 70000})", "u16"},
        {R"({"type": "mapmarker", "flag5": false})", "flag5"},
        {R"({"type": "cursor", "hotspot": [1]})", "hotspot"},
        {R"({"type": "actorlabel", "variants": {"bit": 1, "var": 2, "ids": []}})", "at least one id"},
    };
    for (const auto& [json, message] : cases) {
        try {
            EncodeDefinition(Parse(json));
            // Reached only when nothing was thrown. Without it, a bad record that encodes quietly
            // would pass the test.
            ADD_FAILURE() << json << " was accepted";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kel::gamedata
