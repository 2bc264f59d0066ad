// The build's shader packer (tools/shader_pack) run on small folders: its
// output for three files checked against bytes worked out by hand, its
// output at the real compression level read back by the decoder, and the
// faults that must stop the build.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include "build_paths.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "shader/shader_files.h"

namespace kel {
namespace {

namespace fs = std::filesystem;

class ShaderPackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/shader-pack-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "in");
    }
    void TearDown() override { fs::remove_all(root_); }

    void Write(const std::string& path, const std::string& text) {
        fs::path full = root_ / "in" / path;
        fs::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << text;
    }
    // Runs the packer; returns its exit status, stderr in `errors`.
    int Pack(const std::string& extra, std::string& errors) {
        std::ostringstream command;
        command << kel::test_paths::kPython << ' ' << kel::test_paths::kShaderPacker << " --in "
                << (root_ / "in").string() << " --out " << (root_ / "out.cpp").string() << ' ' << extra
                << " 2> " << (root_ / "err.txt").string();
        int status = std::system(command.str().c_str());
        errors = Read(root_ / "err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Output() { return Read(root_ / "out.cpp"); }

    fs::path root_;
};

std::vector<uint8_t> Decode(const std::string& base64) {
    const size_t padding = static_cast<size_t>(std::count(base64.begin(), base64.end(), '='));
    std::vector<uint8_t> out(base64.size() * 3 / 4, 0);
    EXPECT_TRUE(Base64DecodeInto(base64.data(), base64.size(), out.data(), out.size()));
    out.resize(out.size() - padding);
    return out;
}

TEST_F(ShaderPackerTest, WritesTheTableWorkedOutByHand) {
    // Byte order puts "Z.vs" before "a.fs"; comments and spare blanks go.
    Write("a.fs", "x\n");
    Write("Z.vs", "// note\nvoid  main ( ) {}\n");
    Write("d/c.inc", "/* c */\n#include \"a.fs\"\n\n");
    std::string errors;
    ASSERT_EQ(Pack("--level 0", errors), 0) << errors;

    // Level 0 gives stored blocks: header 78 01, then 01 (final, stored),
    // the length and its complement (little-endian), the bytes, Adler-32.
    const std::vector<uint8_t> zVs = {0x78, 0x01, 0x01, 0x11, 0x00, 0xee, 0xff, 'v', 'o', 'i', 'd', ' ', 'm',
                                      'a',  'i',  'n',  ' ',  '(',  ' ',  ')',  ' ', '{', '}', '\n', 0x33, 0xef,
                                      0x05, 0x2b};
    const std::vector<uint8_t> aFs = {0x78, 0x01, 0x01, 0x02, 0x00, 0xfd, 0xff, 'x', '\n', 0x00, 0xfc, 0x00, 0x83};
    const std::vector<uint8_t> cInc = {0x78, 0x01, 0x01, 0x10, 0x00, 0xef, 0xff, '#', 'i', 'n', 'c', 'l', 'u',
                                       'd',  'e',  ' ',  '"',  'a',  '.',  'f',  's', '"', '\n', 0x2d, 0x57, 0x04,
                                       0xde};
    EXPECT_EQ(Decode("eAEBEQDu/3ZvaWQgbWFpbiAoICkge30KM+8FKw=="), zVs);
    EXPECT_EQ(Decode("eAEBAgD9/3gKAPwAgw=="), aFs);
    EXPECT_EQ(Decode("eAEBEADv/yNpbmNsdWRlICJhLmZzIgotVwTe"), cInc);

    const std::string expected =
        "// Generated from the shader source folder by tools/shader_pack; do not edit.\n"
        "#include \"shader/shader_file_records.h\"\n"
        "\n"
        "namespace kel {\n"
        "\n"
        "const ShaderFileRecord kShaderFileRecords[] = {\n"
        "    // 0 Z.vs\n"
        "    {\"Wi52cw==\",\n"
        "     \"eAEBEQDu/3ZvaWQgbWFpbiAoICkge30KM+8FKw==\"},\n"
        "    // 1 a.fs\n"
        "    {\"YS5mcw==\",\n"
        "     \"eAEBAgD9/3gKAPwAgw==\"},\n"
        "    // 2 d/c.inc\n"
        "    {\"ZC9jLmluYw==\",\n"
        "     \"eAEBEADv/yNpbmNsdWRlICJhLmZzIgotVwTe\"},\n"
        "};\n"
        "\n"
        "const uint32_t kShaderFileRecordCount = 3;\n"
        "\n"
        "}  // namespace kel\n";
    EXPECT_EQ(Output(), expected);
}

// The quoted literals of the generated file, joined per record.
std::vector<std::pair<std::string, std::string>> ParseRecords(const std::string& source) {
    std::vector<std::pair<std::string, std::string>> records;
    std::istringstream lines(source);
    std::string line;
    bool inText = false;
    while (std::getline(lines, line)) {
        size_t open = line.find('"');
        if (line.rfind("    {\"", 0) == 0) {
            records.emplace_back(line.substr(6, line.find('"', 6) - 6), "");
            inText = true;
        } else if (inText && open != std::string::npos) {
            records.back().second += line.substr(open + 1, line.find('"', open + 1) - open - 1);
            if (line.find("},") != std::string::npos) inText = false;
        }
    }
    return records;
}

TEST_F(ShaderPackerTest, DefaultCompressionReadsBackThroughTheDecoder) {
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += "float Value" + std::to_string(i) + " = " + std::to_string(i) + ".0;\n";
    Write("long.inc", "// many lines\n" + longText);
    Write("main.fs", "#include \"long.inc\"\nvoid main() {}\n");
    std::string errors;
    ASSERT_EQ(Pack("", errors), 0) << errors;
    auto parsed = ParseRecords(Output());
    ASSERT_EQ(parsed.size(), 2u);
    std::vector<ShaderFileRecord> records;
    for (auto& [path, text] : parsed) records.push_back({path.c_str(), text.c_str()});
    ShaderFileTable table(records.data(), 2);
    EXPECT_STREQ(table.Path(0).CStr(), "long.inc");
    EXPECT_EQ(std::string(table.Source(1)), longText + "\nvoid main() {}\n");
    // Long texts are split into literals of at most 96 characters.
    std::istringstream lines(Output());
    std::string line;
    int pieces = 0;
    while (std::getline(lines, line))
        if (line.rfind("     \"", 0) == 0) {
            ++pieces;
            EXPECT_LE(line.find('"', 6) - 6, 96u) << line;
        }
    EXPECT_GT(pieces, 3);
}

TEST_F(ShaderPackerTest, FaultsThatStopTheBuild) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string extra;
        std::string message;
    };
    const Case cases[] = {
        {{{"a.fs", "#include \"b.inc\"\n"}}, "", "a.fs: #include \"b.inc\" names no file of the folder"},
        {{{"a.inc", "#include \"b.inc\"\n"}, {"b.inc", "#include \"a.inc\"\n"}}, "",
         "include cycle: a.inc -> b.inc -> a.inc"},
        {{{"a.fs", "#include \"b.inc\n"}}, "", "a.fs: an #include has no quoted name"},
        {{{"a.fs", "/* open\n"}}, "", "a.fs: a /* comment is not closed"},
        {{{"a.fs", "caf\xc3\xa9\n"}}, "", "a.fs: not plain ASCII"},
        {{{"a.fs", "x\n"}}, "--count 106", "holds 1 files, the client expects 106"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        for (const auto& [path, text] : c.files) Write(path, text);
        std::string errors;
        EXPECT_EQ(Pack(c.extra, errors), 1) << c.message;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(root_ / "out.cpp")) << c.message;
    }
}

}  // namespace
}  // namespace kel
