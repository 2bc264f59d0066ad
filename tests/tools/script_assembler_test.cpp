// The script assembler against script files typed byte by byte from the file
// layout, the disassembler back to text that reassembles to the same bytes,
// and the scripts of the default game data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "gamedata/game_data_source.h"
#include "gamedata/record_encoders.h"
#include "gamedata/script_groups.h"
#include "peer_test_util.h"
#include "script_asm/script_assembler.h"
#include "script_asm/script_opcodes.h"

namespace kel::scriptasm {
namespace {

using kx9peer::testing::TempDir;

std::string HexOf(const Bytes& b) {
    return kx9peer::testing::Hex(b.data(), b.size());
}

// The trailer of a script with no locals and no switch tables.
std::string PlainTrailer(uint32_t count) {
    char head[9];
    std::snprintf(head, sizeof head, "%08X", count);
    return std::string(head) + "000000000000000000000000" + "00" + "0001";
}

struct Case {
    const char* what;
    const char* text;
    std::string bytes;  // hex
};

TEST(ScriptAssemblerTest, WritesEachOperandEncodingAsTyped) {
    const Case cases[] = {
        {"name and the end alone", ".name \"t\"\n    Return\n", "7400" "007900" + PlainTrailer(1)},
        {"no name", "Return", "00" "007900" + PlainTrailer(1)},
        {"int constant", "PushConstant int -2", "00" "04F000FFFFFFFE" + PlainTrailer(1)},
        {"int constant by bit pattern", "PushConstant int 0xFFFFFFFF", "00" "04F000FFFFFFFF" + PlainTrailer(1)},
        {"long constant", "PushConstant long 5000000000", "00" "04F001000000012A05F200" + PlainTrailer(1)},
        {"negative long", "PushConstant long -1", "00" "04F001FFFFFFFFFFFFFFFF" + PlainTrailer(1)},
        {"string constant in the code page", "PushConstant string \"h\xC3\xA9\xE2\x82\xAC\"",
         "00" "04F00268E98000" + PlainTrailer(1)},
        {"escapes", "PushConstant string \"a\\\"\\\\\\n\\x81\"", "00" "04F00261225C0A8100" + PlainTrailer(1)},
        {"empty string", "PushConstant string \"\"", "00" "04F00200" + PlainTrailer(1)},
        {"other constant type: the type byte alone", "PushConstant type 3", "00" "04F003" + PlainTrailer(1)},
        {"variable push with the secondary byte", "PushVar 2:300 1", "00" "01BF02012C01" + PlainTrailer(1)},
        {"variable pop by name", ".var score 0:5\nPopVar score", "00" "007D00000500" + PlainTrailer(1)},
        {"varpbit push", "PushVarpbit 700", "00" "02F102BC00" + PlainTrailer(1)},
        {"varpbit pop by name", ".varpbit flag 1\nPopVarpbit flag 1", "00" "01B7000101" + PlainTrailer(1)},
        {"plain int operand", "PushIntConstant 7", "00" "01A400000007" + PlainTrailer(1)},
        {"long push written directly", "PushLongConstant", "00" "054600000000" + PlainTrailer(1)},
        {"one-byte operand left out", "AddInt", "00" "053D00" + PlainTrailer(1)},
        {"highest opcode, largest byte", "op1431 255", "00" "0597FF" + PlainTrailer(1)},
        {"numbered opcode with a 4-byte operand", "op147 -1", "00" "0093FFFFFFFF" + PlainTrailer(1)},
        {"array number and element type", "DefineArray 2 1", "00" "04B600020001" + PlainTrailer(1)},
        {"join count", "JoinStrings 3", "00" "000B00000003" + PlainTrailer(1)},
        {"call", "CallScript 6", "00" "009300000006" + PlainTrailer(1)},
        {"the three string drops", "DropString\nop60\nop754", "00" "02B100" "003C00" "02F200" + PlainTrailer(3)},
        {"labels: forward branch and backward jump",
         "top:\n PushConstant int 0\n BranchIfZero end\n Jump top\nend: Return",
         "00" "04F00000000000" "00D800000001" "02C5FFFFFFFD" "007900" + PlainTrailer(4)},
        {"raw distances", "Jump -1\nBranchIntLess 0", "00" "02C5FFFFFFFF" "055800000000" + PlainTrailer(2)},
        {"trailer count given", ".count 9\nReturn", "00" "007900" "00000009" "000000000000000000000000" "000001"},
        {"comments and blank lines", "; a comment\n\n  Return ; the end\n", "00" "007900" + PlainTrailer(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HexOf(Assemble(c.text)), c.bytes);
    }
}

// Named arguments come first among the locals of their type; the inline
// switch becomes table 0 with distances from the switch instruction, a
// repeated case kept as written.
TEST(ScriptAssemblerTest, WritesLocalsCountsAndSwitchTables) {
    const char* text =
        ".arg int k\n"
        ".local int x\n"
        ".local long l\n"
        ".arg string s\n"
        "    PushIntLocal k\n"
        "    Switch 1:a 9:b 1:b\n"
        "    Return\n"
        "a:  PopIntLocal x\n"
        "b:  PushLongLocal l\n"
        "    PushStringLocal s\n"
        "    Return\n";
    const std::string expected = "00"
                                 "03EF00000000"  // push int local 0
                                 "01B600000000"  // switch through table 0
                                 "007900"
                                 "011200000001"  // pop into int local 1
                                 "048800000000"
                                 "03B800000000"
                                 "007900"
                                 "00000007"
                                 "0002" "0001" "0001" "0001" "0001" "0000"
                                 "01" "0003" "00000001" "00000001" "00000009" "00000002" "00000001" "00000002"
                                 "001B";
    EXPECT_EQ(HexOf(Assemble(text)), expected);

    // Raw tables take their numbers in text order with the inline ones.
    const char* raw =
        ".counts 1 2 3 4 5 6\n"
        ".table 5:-1\n"
        "    Switch 0:next\n"
        "next:\n"
        "    Switch #0\n";
    EXPECT_EQ(HexOf(Assemble(raw)), "00" "01B600000001" "01B600000000"
                                    "00000002" "0001" "0002" "0003" "0004" "0005" "0006"
                                    "02" "0001" "00000005" "FFFFFFFF" "0001" "00000000" "00000000"
                                    "0015");
}

TEST(ScriptAssemblerTest, RefusesWhatCannotBeWritten) {
    const char* bad[] = {
        "Frobnicate",                     // no such instruction
        "Jump nowhere",                   // no such label
        "a:\na:\nReturn",                 // label twice
        "AddInt 256",                     // a byte operand
        "PushConstant type 0",            // type 0 carries an int
        "PushConstant int",               // no value
        "PushConstant long 1.5",          // not a number
        "PushConstant string \"\xE4\xB8\x80\"",  // no code page byte
        "PushConstant string \"a\\x00\"",  // would end the string early
        "PushConstant string \"open",     // no closing quote
        "PushIntLocal missing",           // no such local
        ".local int a\n.local long a",    // a local twice
        "PushVar 3",                      // no domain
        "PushVarpbit 70000",              // a 16-bit id
        "op1432",                         // above the table
        ".name bare",                     // not quoted
        "Switch 1",                       // a case without its target
        ".counts 1 2 3",                  // six counts
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(Assemble(text), AsmError);
    }
    try {
        Assemble("Return\n\n  Jump nowhere\n");
        FAIL() << "an unknown label assembled";
    } catch (const AsmError& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    }
}

Bytes FromHex(const std::string& hex) {
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// Hand-typed files read back into text that assembles to the same bytes,
// including layouts the assembler itself would not choose.
TEST(ScriptDisassemblerTest, TextReassemblesToTheSameBytes) {
    const std::string files[] = {
        "7400" "007900" + PlainTrailer(1),
        "00" "04F000FFFFFFFE" "04F001000000012A05F200" "04F0026822E98100" "04F003" "01BF02012C01" "02F102BC00"
        "0597FF" "04B6FFFF0007" "000B00000000" + PlainTrailer(10),
        "00" "04F00000000000" "00D800000001" "02C5FFFFFFFD" "007900" + PlainTrailer(4),
        // Jumps leaving the script are kept as raw distances.
        "00" "02C57FFFFFFF" "02C580000000" + PlainTrailer(2),
        // Arguments beyond the locals, a count that differs, a table no switch uses.
        "00" "03EF00000005" "0000000A" "0000" "0000" "0000" "0003" "0000" "0000" "01" "0001" "00000001" "00000000"
        "000B",
        // Two switches sharing one table, and a repeated case.
        "00" "01B600000000" "01B600000000" "00000002" "000000000000000000000000"
        "01" "0002" "00000001" "00000000" "00000001" "00000001" "0013",
    };
    for (const std::string& hex : files) {
        SCOPED_TRACE(hex);
        const Bytes file = FromHex(hex);
        const std::string text = Disassemble(file);
        EXPECT_EQ(HexOf(Assemble(text)), hex) << text;
    }
    const std::string text = Disassemble(FromHex(files[2]));
    EXPECT_NE(text.find("L0:\n    PushConstant int 0\n    BranchIfZero L3\n    Jump L0\nL3:\n    Return"),
              std::string::npos)
        << text;
}

TEST(ScriptDisassemblerTest, RefusesDamagedFiles) {
    const std::string good = "00" "04F000FFFFFFFE" + PlainTrailer(1);
    const std::string bad[] = {
        "",
        "00",                                                 // too short for the trailer
        "00" "059800" + PlainTrailer(1),                      // opcode 1432
        "00" "04F000FFFF" + PlainTrailer(1),                  // int constant cut short
        "00" "04F00268" + PlainTrailer(1),                    // string without its end
        "74" + PlainTrailer(0),                               // name without its end
        "00" + PlainTrailer(0).substr(0, 34) + "01" "0005" "0002",    // table beyond its block
        "00" + PlainTrailer(0).substr(0, 34) + "00" "FF" "0002",      // bytes past the tables
        good.substr(0, good.size() - 4) + "FFFF",             // block length beyond the file
        good.substr(0, good.size() - 4) + "0000",             // no count byte
    };
    EXPECT_NO_THROW(Disassemble(FromHex(good)));
    for (const std::string& hex : bad) {
        SCOPED_TRACE(hex);
        EXPECT_THROW(Disassemble(FromHex(hex)), AsmError);
    }
}

TEST(ScriptOpcodesTest, ThirtyEightOpcodesCarryFourBytes) {
    int wide = 0;
    for (uint16_t op = 0; op < kOpcodeCount; ++op) wide += HasIntOperand(op) ? 1 : 0;
    EXPECT_EQ(wide, 38);
    for (uint16_t op : {11, 125, 439, 447, 753, 1264, 1206, 1350, 1406}) EXPECT_TRUE(HasIntOperand(op)) << op;
    for (uint16_t op : {121, 254, 689, 60, 754, 1341, 1431}) EXPECT_FALSE(HasIntOperand(op)) << op;
    // Every name reads back to its own opcode.
    for (uint16_t op = 0; op < kOpcodeCount; ++op)
        if (!OpcodeName(op).empty()) {
            EXPECT_EQ(OpcodeOfName(OpcodeName(op)), op);
        }
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ScriptGameDataTest, DefaultSetHoldsItsScriptsAssembled) {
    namespace fs = std::filesystem;
    auto archives = gamedata::DefaultGameData();
    const kx9peer::SourceArchive* scripts = nullptr;
    for (const auto& a : archives)
        if (a.id == gamedata::kScriptArchive) scripts = &a;
    ASSERT_NE(scripts, nullptr);
    int found = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(kel::gamedata::kDefaultDataDir) / "scripts")) {
        const std::string stem = entry.path().stem().string();
        const uint32_t group = static_cast<uint32_t>(std::stoul(stem.substr(0, stem.find('-'))));
        std::string text = ReadText(entry.path());
        gamedata::TakeTriggerLine(entry.path().string(), text);
        const Bytes bytes = Assemble(text);
        bool matched = false;
        for (const auto& g : scripts->groups) matched |= g.id == group && g.files.at(0) == bytes;
        EXPECT_TRUE(matched) << entry.path();
        EXPECT_EQ(Assemble(Disassemble(bytes)), bytes) << entry.path();
        ++found;
    }
    EXPECT_GE(found, 6);
    // The script that stores its result: "store_value" popping into player variable 1.
    const Bytes store = scripts->groups.at(0).files.at(0);
    EXPECT_EQ(HexOf(Bytes(store.begin(), store.begin() + 12)), "73746F72655F76616C756500");
    EXPECT_NE(HexOf(store).find("007D00000100"), std::string::npos);
}

TEST(ScriptGameDataTest, ScriptSourcesNameTheirErrors) {
    TempDir dir;
    std::filesystem::create_directories(dir / "scripts");
    std::ofstream(dir / "12.json") << R"({"groups": [{"id": 3, "text": "x"}]})";
    std::ofstream(dir / "scripts/4-ok.myrs") << "Return\n";
    auto archives = gamedata::ReadGameDataSource(dir.Path());
    ASSERT_EQ(archives.size(), 1u);
    ASSERT_EQ(archives[0].groups.size(), 2u);
    EXPECT_EQ(archives[0].groups[1].id, 4u);

    std::ofstream(dir / "scripts/3-clash.myrs") << "Return\n";
    EXPECT_THROW(gamedata::ReadGameDataSource(dir.Path()), gamedata::SourceError);
    std::filesystem::remove(dir / "scripts/3-clash.myrs");
    std::ofstream(dir / "scripts/5-broken.myrs") << "Return\nJump away\n";
    try {
        gamedata::ReadGameDataSource(dir.Path());
        FAIL() << "a broken script was accepted";
    } catch (const gamedata::SourceError& e) {
        EXPECT_NE(std::string(e.what()).find("5-broken.myrs: line 2"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace kel::scriptasm
