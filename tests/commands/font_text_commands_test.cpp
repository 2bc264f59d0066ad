// The font commands over a font of the test's own: its metrics in the
// order the scripts take them, a text's width, and the text wrapped to a
// width (its widest line, its line count and each line); a font id that
// names no loaded font ends the run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_context.h"
#include "defs/registry/records/font_metrics.h"
#include "gamedata/record_encoders.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;
using script_test::Texts;

// Every glyph 6 wide, the space 4; baseline 10; metric bytes 1, 2, 9, 3.
SharedRef<FontMetrics> TestFont(int32_t id) {
    Json::Value font;
    font["widths"]["all"] = 6;
    font["widths"]["32"] = 4;
    font["heights"]["all"] = 8;
    font["tops"] = 2;
    font["x"]["all"] = 0;
    font["x"]["step"] = 8;
    font["y"] = 0;
    font["baseline"] = 10;
    for (int v : {1, 2, 9, 3}) font["metrics"].append(v);
    font["scale"] = 1;
    const gamedata::Bytes bytes = gamedata::EncodeFontMetrics(font);
    ByteBuffer file(bytes.size());
    std::memcpy(file.Data(), bytes.data(), bytes.size());
    return DecodeFontMetricsFile(file, id);
}

struct FontTextCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        bench.engine.registry.Font(7) = TestFont(7);
    }
};

TEST_F(FontTextCommands, MetricsWidthsAndWrappedLines) {
    // "ab cd ef" is 6 + 6 + 4 + 6 + 6 + 4 + 6 + 6 = 44 wide; wrapped to 30
    // it breaks at the second space.
    const std::vector<BenchCase> cases = {
        {"the metrics: the int, then bytes 3, 4, 1, 2", Ints({7}) + Op(1101), {10, 9, 3, 1, 2}},
        {"a width", Texts({"ab cd ef"}) + Ints({7}) + Op(1403), {44}},
        {"an empty text", Texts({""}) + Ints({7}) + Op(1403), {0}},
        {"the widest wrapped line", Texts({"ab cd ef"}) + Ints({30, 7}) + Op(137), {28}},
        {"wide enough for one line",
         Texts({"ab cd ef"}) + Ints({100, 7}) + Op(137) + Texts({"ab cd ef"}) + Ints({100, 7}) + Op(692),
         {44, 1}},
        {"two lines", Texts({"ab cd ef"}) + Ints({30, 7}) + Op(692), {2}},
        {"each line",
         Texts({"ab cd ef"}) + Ints({30, 7, 0}) + Op(370) + Texts({"ab cd ef"}) + Ints({30, 7, 1}) + Op(370),
         {},
         {"ab cd", "ef"}},
        {"past the last line", Texts({"ab cd ef"}) + Ints({30, 7, 2}) + Op(370), {}, {""}},
        {"below the first", Texts({"ab cd ef"}) + Ints({30, 7, -1}) + Op(370), {}, {""}},
    };
    RunCases(bench, cases);
}

TEST_F(FontTextCommands, AFontThatIsNotLoadedEndsTheRun) {
    const std::vector<BenchCase> cases = {
        {"metrics", Ints({8}) + Op(1101), {}, {}, true},
        {"width", Texts({"ab"}) + Ints({8}) + Op(1403), {}, {}, true},
        {"wrapped width", Texts({"ab"}) + Ints({30, 8}) + Op(137), {}, {}, true},
        {"line count", Texts({"ab"}) + Ints({30, 8}) + Op(692), {}, {}, true},
        {"a line", Texts({"ab"}) + Ints({30, 8, 0}) + Op(370), {}, {}, true},
        {"no text to measure", Ints({7}) + Op(1403), {}, {}, true},
    };
    RunCases(bench, cases);
}

TEST(FontTextCommandTable, EachOpcodeHasItsOwnHandler) {
    ExpectOwnHandlers({1101, 1403, 137, 692, 370});
}

}  // namespace
}  // namespace kel::commands_test
