// The engine's instruction families in the opcode table: every opcode they
// name has a handler of its own, none is the stand-in, and no handler serves
// two opcodes (the three string drops included).
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "script/script_opcode_table.h"

namespace kel {
namespace {

const std::vector<uint16_t> kFamilyOpcodes = {
    // core
    420, 1007, 274, 952, 780, 1160, 874, 1350, 254, 574, 689, 60, 754, 438, 121, 216, 853, 1304, 691, 138, 1368,
    350, 811, 409, 376, 969, 871, 1406, 857, 11, 1206, 482, 1269, 1170, 513, 1066, 709, 1264, 447, 125, 753, 439,
    147,
    // arithmetic, bit fields, packed coordinates
    1341, 69, 67, 1060, 1286, 1189, 845, 401, 890, 105, 466, 97, 879, 1192, 837, 488, 920, 1123, 421, 1391, 1172,
    833, 35, 524, 1322, 114, 1319,
    // maths, random numbers, dates
    442, 977, 1178, 583, 296, 587, 865, 612, 492, 825, 840, 628, 1064, 1293,
    // strings and characters
    372, 179, 585, 507, 236, 1430, 581, 20, 1050, 248, 1326, 806, 1184, 291, 162, 886, 560, 907, 700, 282, 126, 453,
    522, 278, 1177, 654,
    // positions
    323, 1191, 113, 1224, 767, 106, 1130,
    // enumerations
    210, 417, 921, 1366, 1325, 449, 301, 1268,
    // database rows and indexes
    711, 475, 1340, 1076, 1152,
    // definition parameters and texts
    1071, 1354, 957, 297, 347, 1102, 575, 371, 1126, 117, 752, 227, 1292,
    // requirements, map elements, the item search
    116, 1083, 625, 951, 818, 633, 416, 1058, 1138, 632, 781,
    // dates, sprite words, launcher text
    398, 535, 334, 1004, 142, 572, 471,
    // chat and channels
    415, 1380, 178, 929, 1120, 659, 1310, 379, 622, 94, 192, 267, 55, 584, 483, 798, 310,
    // chat phrases
    456, 771, 734, 285, 298, 139,
    // account requests
    708, 238, 1034, 1077, 261, 842, 1244,
    // chat history, player and client texts
    630, 1339, 1357, 742, 57, 77, 10, 385, 1356, 710, 517, 153, 1385, 1364,
};

TEST(InstructionFamilies, EachOpcodeHasAHandlerOfItsOwn) {
    if (!ScriptOpcodeTable::Filled()) ScriptOpcodeTable::Fill();
    EXPECT_EQ(kFamilyOpcodes.size(), 205u);
    std::map<ScriptHandler, uint16_t> owner;
    for (uint16_t op : kFamilyOpcodes) {
        const ScriptHandler handler = ScriptOpcodeTable::At(op).handler;
        ASSERT_NE(handler, nullptr) << "opcode " << op;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(handler)) << "opcode " << op;
        const auto [it, fresh] = owner.emplace(handler, op);
        EXPECT_TRUE(fresh) << "opcodes " << it->second << " and " << op << " share a handler";
    }
}

}  // namespace
}  // namespace kel
