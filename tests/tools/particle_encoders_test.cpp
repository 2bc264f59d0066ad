// The particle builder against bytes typed from the particle archive's
// opcode layout: fields in opcode order, big-endian payloads, opcode 0 last.
#include <gtest/gtest.h>

#include "gamedata/particle_encoders.h"
#include "gamedata/record_encoders.h"
#include "json_test_support.h"
#include "peer_test_util.h"

namespace kel::gamedata {
namespace {

using kx9peer::testing::Hex;

// Goes through the JSON parser as a real source would, then gives the bytes as upper-case hex
// without spaces. Expected strings must be typed the same way, since the comparison is between
// texts.
std::string EmitterHex(const std::string& json) {
    const kx9peer::Bytes out = EncodeParticleEmitter(test::Parse(json));
    return Hex(out.data(), out.size());
}

TEST(ParticleEncodersTest, EmitterFieldsInOpcodeOrder) {
    // The bytes follow the opcodes, not the JSON: "rate" is given before "angles", yet angles (01)
    // comes out before rate (08). Empty input still gives the closing 00. A true "uncorrelated" is
    // the bare opcode 18 and a false one writes nothing. Spin's equal ends shrink to a 00 byte and
    // one value, while rotation's differing ends take a 01 byte and both.
    const struct {
        const char* json;
        const char* hex;
    } cases[] = {
        {"{}", "00"},
        {R"({"lifetime": [150, 200]})",
         "07"
         "0096"
         "00C8"
         "00"},
        {R"({"rate": [12, 18], "angles": [0, 2048, 560, 600]})",
         "01"
         "0000"
         "0800"
         "0230"
         "0258"
         "08"
         "000C"
         "0012"
         "00"},
        {R"({"colours": ["0xC8787470", "0xC8989490"], "finalColour": "0x00B0ACA8"})",
         "06"
         "C8787470"
         "C8989490"
         "12"
         "00B0ACA8"
         "00"},
        {R"({"speed": [1048576, 1572864], "falloff": [1, -2]})",
         "03"
         "00100000"
         "00180000"
         "04"
         "01"
         "FE"
         "00"},
        {R"({"globalForces": [0], "effectors": [3, 260]})",
         "0A"
         "01"
         "0000"
         "19"
         "02"
         "0003"
         "0104"
         "00"},
        {R"({"uncorrelated": true, "spin": [256, 256], "rotation": [-512, 512]})",
         "18"
         "1D"
         "00"
         "0100"
         "23"
         "01"
         "FE00"
         "0200"
         "00"},
        {R"({"uncorrelated": false, "lowerLevel": -1, "upperLevel": 2})",
         "0C"
         "FF"
         "0D"
         "02"
         "00"},
        {R"({"size": [20, 30], "finalSize": 70, "sizeTime": 100})",
         "1B"
         "0046"
         "1C"
         "64"
         "1F"
         "0014"
         "001E"
         "00"},
    };
    for (const auto& c : cases) EXPECT_EQ(EmitterHex(c.json), c.hex) << c.json;
}

TEST(ParticleEncodersTest, EffectorFieldsInOpcodeOrder) {
    // Direction comes first in the text but its opcode 03 follows the cone's 01. The two parts of
    // falloff differ in width, one byte and then four, and the two flags are bare opcodes.
    const kx9peer::Bytes out = EncodeParticleEffector(test::Parse(
        R"({"direction": [150, -1, 60], "cone": 256, "falloff": [2, 4], "moves": true, "invert": true})"));
    EXPECT_EQ(Hex(out.data(), out.size()),
              "01"
              "0100"
              "03"
              "00000096"
              "FFFFFFFF"
              "0000003C"
              "04"
              "02"
              "00000004"
              "08"
              "0A"
              "00");
}

TEST(ParticleEncodersTest, FieldsOutOfRangeOrUnknownAreRefused) {
    // In turn: a value over 65535 for a 16-bit field, a misspelt name, text where a list belongs,
    // two angles where four are needed, and a colour that is not a hex number. The misspelt name
    // must throw, or a typing slip would quietly drop the field.
    for (const char* json : {R"({"lifetime": [70000, 1]})", R"({"colour": 1})", R"({"effectors": "x"})",
                             R"({"angles": [1, 2]})", R"({"finalColour": "green"})"})
        EXPECT_THROW(EncodeParticleEmitter(test::Parse(json)), SourceError) << json;
    EXPECT_THROW(EncodeParticleEffector(test::Parse(R"({"away": 3})")), SourceError);
}

}  // namespace
}  // namespace kel::gamedata
