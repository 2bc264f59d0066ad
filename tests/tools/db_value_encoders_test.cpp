// The builder's database values beyond ints and texts, against bytes typed
// by hand: 64-bit and tile vector fields in rows, vector keys in index files.
#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>

#include "gamedata/record_type_encoders.h"
#include "tools/json_test_support.h"

namespace kel::gamedata {
namespace {

using test::Hex;
using test::Parse;

TEST(DbValueEncoders, RowColumnsOfLongAndVectorTypes) {
    // Type 49 takes eight big-endian bytes, so -2 is seven FF and an FE. Type 50 takes one byte
    // and three 32-bit numbers, so its first number, 3, is a single 03. The FF after the last
    // column closes the list.
    const Bytes row = EncodeDefinition(Parse(R"({"type": "dbrow", "columns": {"count": 2, "columns": [
        {"column": 0, "types": [49], "tuples": [[-2]]},
        {"column": 1, "types": [50], "tuples": [[[3, 1, -1, 256]]]}]}})"));
    EXPECT_EQ(Hex(row), Hex({0x03, 0x02,
                             0x00, 0x01, 0x31, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
                             0x01, 0x01, 0x32, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                             0x00, 0x01, 0x00,
                             0xFF, 0x00}));
}

TEST(DbValueEncoders, IndexFilesWithVectorAndLongKeys) {
    // A vector key has the same one plus twelve bytes as in a row. It is followed by the number of
    // rows and their ids.
    EXPECT_EQ(Hex(EncodeDbIndex(Parse(R"({"keyType": 3, "entries": [[[2, 5, 6, 7], [8]]]})"))),
              Hex({0x03, 0x01, 0x02, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0x01, 0x08}));
    // 4294967296 is 2 to the 32nd, so a key cut to 32 bits would come out as zero.
    EXPECT_EQ(Hex(EncodeDbIndex(Parse(R"({"keyType": 1, "entries": [[4294967296, [1, 2]]]})"))),
              Hex({0x01, 0x01, 0, 0, 0, 1, 0, 0, 0, 0, 0x02, 0x01, 0x02}));
    EXPECT_THROW(EncodeDbIndex(Parse(R"({"keyType": 4, "entries": []})")), std::exception);
    // A vector key needs four numbers; two are refused, not padded.
    EXPECT_THROW(EncodeDbIndex(Parse(R"({"keyType": 3, "entries": [[[1, 2], [0]]]})")), std::exception);
}

}  // namespace
}  // namespace kel::gamedata
