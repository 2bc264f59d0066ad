// The embedded shader file table and the decoder's include expansion, on the
// built-in table and on small tables made here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/diag/kel_exception.h"
#include "core/text/base64.h"
#include "shader/shader_files.h"

namespace kel {
namespace {

// Goes through the project's own encoder with the standard alphabet, the form in which the table
// stores both paths and texts. The result is copied by pointer and length, so its size doesn't
// depend on a terminator.
std::string Base64Of(const std::string& bytes) {
    String out;
    Base64Encode(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), Base64::DecodeTable().standard);
    return std::string(out.CStr(), out.Length());
}

std::string Zlib(const std::string& text) {
    // compressBound gives the worst-case size, so compress2 can't run out of room. It reads size
    // as the capacity and overwrites it with the length used, which the resize below needs.
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    // An EXPECT, since the ASSERT macros return without a value and can't be used in a function
    // that returns a string.
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                        text.size(), 9),
              Z_OK);
    out.resize(size);
    return out;
}

// A packed table of (path, text) pairs in the order given.
class SmallTable {
public:
    // Ids follow the list order and nothing sorts them, so the first pair is file 0. Paths are
    // only Base64, while texts are deflated first.
    SmallTable(std::initializer_list<std::pair<std::string, std::string>> files) {
        for (const auto& [path, text] : files) AddRaw(Base64Of(path), Base64Of(Zlib(text)));
    }
    // Takes both strings as stored, so a test can supply damaged ones. Add every file before the
    // first call of Table(), which fixes the record pointer and the count.
    void AddRaw(std::string storedPath, std::string storedText) {
        strings_.push_back(std::move(storedPath));
        const char* p = strings_.back().c_str();
        strings_.push_back(std::move(storedText));
        records_.push_back({p, strings_.back().c_str()});
    }
    ShaderFileTable& Table() {
        // Built on first use and then kept, so repeated calls within a test see the same cached
        // texts and the same decode count.
        if (!table_) table_ = std::make_unique<ShaderFileTable>(records_.data(), static_cast<uint32_t>(records_.size()));
        return *table_;
    }

private:
    // A deque, because the records point into these strings: push_back leaves existing elements
    // where they are, while a growing vector would move them, and a short string's characters with
    // them.
    std::deque<std::string> strings_;
    std::vector<ShaderFileRecord> records_;
    // Declared last and so destroyed first, while the records and strings it was built on still
    // exist.
    std::unique_ptr<ShaderFileTable> table_;
};

// Only a KelException becomes text; other exceptions pass on to the test framework. The fallback
// contains none of the fragments the tests search for, so a missing throw fails their checks.
std::string MessageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const KelException& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(EmbeddedShaderFiles, EveryIdDecodesAndTheIdsFollowThePathOrder) {
    ShaderFileTable& table = ShaderFileTable::Embedded();
    ASSERT_EQ(table.Count(), kShaderFileCount);
    int fragment = 0, vertex = 0, include = 0;
    std::string previous;
    for (uint32_t id = 0; id < kShaderFileCount; ++id) {
        std::string path = table.Path(id).CStr();
        // Strictly less, so a duplicate path fails as well as a wrong order. The empty start value
        // lets the first path pass.
        EXPECT_LT(previous, path) << "id " << id;
        previous = path;
        const char* text = ShaderFileSource(id);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(strstr(text, "#include"), nullptr) << path;
        if (id == 57 || id == 58) {
            EXPECT_STREQ(text, "") << path;
        }
        std::string ext = path.substr(path.rfind('.'));
        // Each comparison adds 0 or 1. The expected totals give 36 + 13 + 57 = 106, the id that
        // the next test uses as the first one past the end.
        fragment += ext == ".fs";
        vertex += ext == ".vs";
        include += ext == ".inc";
    }
    EXPECT_EQ(fragment, 36);
    EXPECT_EQ(vertex, 13);
    EXPECT_EQ(include, 57);
    // Fixed points of the order: upper case first, Shared/ among the S names.
    const std::pair<uint32_t, const char*> fixed[] = {
        {0, "ALUPerf.fs"},           {4, "BrightPass.fs"},       {39, "PackUtils.inc"},
        {47, "ShadowCascadeSelection.vs"}, {48, "ShadowMapping.inc"}, {49, "Shared/Caustics.inc"},
        {86, "SkyBox.fs"},           {95, "ToneMapOperators.inc"}, {97, "UnpackUtils.inc"},
        {101, "lighting/Lighting.inc"}, {105, "lighting/brdf/VisFunc.inc"},
    };
    for (const auto& [id, path] : fixed) EXPECT_STREQ(table.Path(id).CStr(), path) << id;
    // The files with written bodies carry text (a body still to be written
    // is only its comment, which packing strips).
    for (uint32_t id : {0u, 1u, 4u, 5u, 6u, 7u, 8u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u, 22u, 25u, 26u,
                        27u, 28u, 38u, 39u, 69u, 83u, 94u, 95u, 96u, 97u,
                        // The sun's light and shadows, the environment, stipple,
                        // normals, noise, refraction, caustics and particle files.
                        9u, 10u, 43u, 48u, 49u, 55u, 56u, 64u, 70u, 71u, 73u, 74u, 75u, 80u, 93u, 101u})
        EXPECT_GT(strlen(ShaderFileSource(id)), 20u) << table.Path(id).CStr();
}

TEST(EmbeddedShaderFiles, StoredNamesAreBase64PathsAndLargeIdsGiveFileZero) {
    EXPECT_STREQ(ShaderFileName(0), "QUxVUGVyZi5mcw==");  // "ALUPerf.fs"
    EXPECT_STREQ(ShaderFileName(200), ShaderFileName(0));
    EXPECT_STREQ(ShaderFileName(106), ShaderFileName(0));
    // The same id for which the name lookup falls back to file 0 is an error when its text is
    // asked for.
    EXPECT_THROW(ShaderFileSource(106), KelException);
}

TEST(EmbeddedShaderFiles, ModelGeometryExpandsItsFourteenIncludesInOrder) {
    ShaderFileTable& table = ShaderFileTable::Embedded();
    const std::string text = ShaderFileSource(32);
    EXPECT_EQ(text.find("#include"), std::string::npos);
    const uint32_t includes[] = {7, 49, 54, 53, 66, 65, 71, 80, 85, 84, 64, 75, 103, 101};
    // Moves past each match, so an include counts only if it starts after the end of the one
    // before it.
    size_t at = 0;
    for (uint32_t id : includes) {
        const std::string included = ShaderFileSource(id);
        // An empty text would be found at any position and prove nothing about the order.
        ASSERT_FALSE(included.empty()) << table.Path(id).CStr();
        size_t found = text.find(included, at);
        ASSERT_NE(found, std::string::npos) << table.Path(id).CStr() << " missing or out of order";
        at = found + included.size();
    }
}

TEST(EmbeddedShaderFiles, CommonIsIncludedTwiceThroughBothPackingFiles) {
    const std::string common = ShaderFileSource(6);
    const std::string pack = ShaderFileSource(39);
    const std::string unpack = ShaderFileSource(97);
    // Offset 0 in both expanded texts, so a program that includes both files gets this text twice.
    // The guard checked below is still in it, for the GLSL preprocessor to drop the second copy.
    EXPECT_EQ(pack.find(common), 0u);
    EXPECT_EQ(unpack.find(common), 0u);
    EXPECT_NE(common.find("#ifndef COMMON_INC"), std::string::npos);
}

TEST(ShaderFileTable, ExpandsNestedIncludesOnceAndReusesTheCachedText) {
    // The ids are 0 to 3 in this order. b.inc becomes "B\nC\n tail\n", that replaces the directive
    // in a.inc, and main.fs joins the result with its own copy of c.inc.
    SmallTable files({{"a.inc", "A1\n#include \"b.inc\"\nA2\n"},
                      {"b.inc", "B\n#include \"c.inc\" tail\n"},
                      {"c.inc", "C\n"},
                      {"main.fs", "#include \"a.inc\"\n#include \"c.inc\"\nmain\n"}});
    ShaderFileTable& table = files.Table();
    const char* text = table.Source(3);
    // What follows the closing quote on the directive's line stays.
    EXPECT_STREQ(text, "A1\nB\nC\n tail\n\nA2\n\nC\n\nmain\n");
    // Four files give four decodes, although c.inc is reached both through b.inc and from main.fs.
    EXPECT_EQ(table.DecodeCount(), 4u);
    // Compares the pointers, not the characters: the second call must return the same buffer.
    EXPECT_EQ(table.Source(3), text);
    EXPECT_EQ(table.Source(2), table.Source(2));
    EXPECT_EQ(table.DecodeCount(), 4u) << "a second request decodes nothing again";
}

TEST(ShaderFileTable, ExpandsADirectiveInsideAComment) {
    // The search is plain text search: it knows nothing of GLSL comments, and the directive
    // needn't start its line.
    SmallTable files({{"a.inc", "x"}, {"b.fs", "/* #include \"a.inc\" */ y"}});
    EXPECT_STREQ(files.Table().Source(1), "/* x */ y");
}

TEST(ShaderFileTable, ACycleIsAnErrorThatNamesTheChain) {
    SmallTable files({{"a.inc", "#include \"b.inc\"\n"}, {"b.inc", "#include \"c.inc\"\n"},
                      {"c.inc", "#include \"a.inc\"\n"}, {"self.inc", "#include \"self.inc\"\n"}});
    ShaderFileTable& table = files.Table();
    std::string message = MessageOf([&] { table.Source(0); });
    EXPECT_NE(message.find("cycle: a.inc -> b.inc -> c.inc -> a.inc"), std::string::npos) << message;
    // Asked for after a failure, the chain starts at the new file, so nothing of the failed
    // expansion may linger.
    message = MessageOf([&] { table.Source(1); });
    EXPECT_NE(message.find("cycle: b.inc -> c.inc -> a.inc -> b.inc"), std::string::npos) << message;
    message = MessageOf([&] { table.Source(3); });
    EXPECT_NE(message.find("cycle: self.inc -> self.inc"), std::string::npos) << message;
}

TEST(ShaderFileTable, AnIncludeOfNoFileEndsTheExpansionThere) {
    // A path matches only whole and with its case; the directive that
    // matches nothing stays, and so does every directive after it.
    for (const char* name : {"missing.inc", "A.INC", "a.in", "a.inc2"}) {
        const std::string rest = std::string("#include \"") + name + "\"\n#include \"a.inc\"\nz";
        SmallTable files({{"a.inc", "x"}, {"b.fs", "#include \"a.inc\"\n" + rest}});
        // The first directive expands to "x"; the second a.inc line stays, although it would
        // resolve. Unlike a cycle, this throws nothing.
        EXPECT_EQ(std::string(files.Table().Source(1)), "x\n" + rest) << name;
    }
}

TEST(ShaderFileTable, ADirectiveWithoutAQuotedNameIsAnError) {
    SmallTable files({{"a.inc", "x"}, {"b.fs", "#include \"a.inc\n"}});
    const std::string message = MessageOf([&] { files.Table().Source(1); });
    EXPECT_NE(message.find("no quoted file name"), std::string::npos) << message;
    EXPECT_NE(message.find("\"b.fs\""), std::string::npos) << message;
    // Nothing half-expanded is kept: asking again fails again.
    EXPECT_THROW(files.Table().Source(1), KelException);
}

TEST(ShaderFileTable, StopsExpandingAfterOneHundredDirectives) {
    std::string text;
    // One directive more than the limit. All name the same file, so repeats count too, and the
    // last line must come through unchanged.
    for (int i = 0; i < 101; ++i) text += "#include \"a.inc\"\n";
    SmallTable files({{"a.inc", "x"}, {"many.fs", text}});
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += "x\n";
    expected += "#include \"a.inc\"\n";
    EXPECT_EQ(files.Table().Source(1), expected);
}

TEST(ShaderFileTable, TextsThatAreNoBase64OrNoZlibBecomeEmpty) {
    SmallTable files({});
    files.AddRaw(Base64Of("bad-base64.fs"), "!abc");
    files.AddRaw(Base64Of("bad-zlib.fs"), Base64Of("plain text, not deflated"));
    // Half of a valid stream: what could still be inflated must not show up as a partial text.
    std::string cut = Base64Of(Zlib("a text long enough to be cut in the middle"));
    files.AddRaw(Base64Of("cut.fs"), cut.substr(0, cut.size() / 2));
    files.AddRaw(Base64Of("empty.fs"), "");
    files.AddRaw(Base64Of("ok.fs"), Base64Of(Zlib("fine")));
    ShaderFileTable& table = files.Table();
    for (uint32_t id = 0; id < 4; ++id) EXPECT_STREQ(table.Source(id), "") << table.Path(id).CStr();
    // Damaged neighbours don't affect a good file in the same table.
    EXPECT_STREQ(table.Source(4), "fine");
}

TEST(InflateToString, AppendsAndReportsTheStreamEnd) {
    std::string big(20000, 'g');
    // Breaks the run at every seventh character. The remainder is at most 25, so the letters stay
    // within a to z.
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    std::string packed = Zlib(big);
    // The text already in the string must survive in front of the inflated one.
    String out = String::FromCString(">");
    ASSERT_TRUE(InflateToString(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(), out));
    EXPECT_EQ(std::string(out.CStr(), out.Length()), ">" + big);
    String partial;
    // A zlib stream ends in a four-byte checksum. Cutting six bytes removes it and the last two
    // bytes of deflate data, so the end is never reached.
    EXPECT_FALSE(InflateToString(reinterpret_cast<const uint8_t*>(packed.data()), packed.size() - 6, partial));
}

}  // namespace
}  // namespace kel
