// The default game data's scripts, assembled by the project's assembler,
// decoded and run by the engine: each instruction family's smoke script
// leaves the values its source says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "gamedata/game_data_source.h"
#include "gamedata/script_groups.h"
#include "script/script_opcode_table.h"
#include "script/script_status.h"
#include "script/script_value.h"
#include "script_asm/script_assembler.h"

namespace kel::script_test {
namespace {

// This number has to agree with the op905 text that Probed writes into the sources.
constexpr uint16_t kTakeStacks = 905;

// Globals, because the handler is installed as a plain function pointer and has no other way to
// hand its copies to the test.
std::vector<int32_t> g_ints;
std::vector<std::string> g_values;

// Copies the int stack and the texts of the value stack before the end of
// the run clears them.
ScriptStatus* TakeStacks(ScriptClient&, ScriptState& state) {
    // Starting from empty lists means a later probe in the same run replaces what an earlier one
    // took.
    g_ints.clear();
    g_values.clear();
    for (uint32_t i = 0; i < state.intStack.Depth(); ++i) g_ints.push_back(state.intStack.At(i));
    for (uint32_t i = 0; i < state.valueStack.Depth(); ++i) {
        const ScriptValue& v = state.valueStack.At(i);
        // A value that is no string still takes its place in the list, so a wrong kind shows up as
        // a mismatch instead of a gap.
        g_values.push_back(IsScriptString(v) ? std::string(v.AsString().Begin(), v.AsString().Length()) : "(other)");
    }
    return ScriptStatus::Next;
}

std::string SourceOf(const std::string& stem) {
    std::ifstream in(std::filesystem::path(kel::gamedata::kDefaultDataDir) / "scripts" / (stem + ".myrs"),
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The source with the stacks taken just before each of its returns.
std::vector<uint8_t> Probed(const std::string& stem) {
    std::string text = SourceOf(stem);
    int probes = 0;
    // The inserted line is 10 characters long and so is the match, so at + 20 lands just behind
    // the Return that was pushed along. A step of 10 or less would find the same Return again and
    // never end.
    for (size_t at = text.find("    Return"); at != std::string::npos; at = text.find("    Return", at + 20)) {
        text.insert(at, "    op905\n");
        ++probes;
    }
    // A missing file reads as empty text and ends up here as well, with no probe placed.
    EXPECT_GT(probes, 0) << stem;
    return scriptasm::Assemble(text);
}

TEST(DefaultScriptsTest, EveryScriptOfTheDefaultSetDecodes) {
    EngineFixture engine;
    size_t scripts = 0;
    for (const auto& archive : gamedata::DefaultGameData()) {
        if (archive.id != gamedata::kScriptArchive) continue;
        for (const auto& group : archive.groups) {
            engine.SetScript(group.id, group.files.at(0));
            LoadStatus status = LoadStatus::kFailed;
            EXPECT_TRUE(engine.cache.Get(group.id, &status)) << "group " << group.id;
            EXPECT_EQ(status, LoadStatus::kReady) << "group " << group.id;
            ++scripts;
        }
    }
    // Without a lower bound the test would pass when the loop finds no script at all.
    EXPECT_GE(scripts, 7u);
    EXPECT_TRUE(engine.client.reports.empty());
}

TEST(DefaultScriptsTest, EachFamilysSmokeScriptLeavesItsValues) {
    struct Smoke {
        const char* stem;
        std::vector<int32_t> ints;
        std::vector<std::string> values;
    };
    const Smoke smokes[] = {
        {"1-core", {30}, {"a-b-c"}},
        {"2-arithmetic", {17, -1, 10, 12, 10, 3, 3200}, {}},
        {"3-strings", {5, 2, 97}, {"cd", "abc7", "<col=ff0000>"}},
        {"4-maths", {16384, 3, 1, 27, 1, 2002}, {}},
        {"5-positions", {1, 1638657, 0x13200C80}, {}},
    };
    for (const Smoke& smoke : smokes) {
        SCOPED_TRACE(smoke.stem);
        EngineFixture engine;
        ScopedScriptHandler take(kTakeStacks, &TakeStacks);
        // Script 6 goes in without probes, so a script that calls it does not have its stacks
        // taken inside the callee.
        engine.SetScript(6, scriptasm::Assemble(SourceOf("6-add_args")));
        engine.SetScript(1, Probed(smoke.stem));
        // A marker that no row expects: if the run stops before it reaches a probe, the comparison
        // below fails.
        g_ints = {-12345};
        g_values.clear();
        ScriptEvent event;
        event.scriptId = 1;
        engine.manager->DispatchEvent(event, ScriptManager::kRunLimit);
        for (const auto& r : engine.client.reports) ADD_FAILURE() << r.text;
        EXPECT_EQ(g_ints, smoke.ints);
        EXPECT_EQ(g_values, smoke.values);
    }
}

}  // namespace
}  // namespace kel::script_test
