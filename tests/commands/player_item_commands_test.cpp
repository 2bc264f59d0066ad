// The item definition queries, the item container commands, the local player
// and login data commands and the client queries, each on a table of cases
// run by assembled scripts over records the game-data builder encodes, a
// container store and a player of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../script/command_fixture.h"
#include "cache/cache_progress_tracker.h"
#include "commands/client_query_commands.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"
#include "defs/types/type_lists.h"
#include "gl/frame_step.h"
#include "net/item_containers.h"
#include "net/protocol/var_entries.h"
#include "platform/touch_handlers.h"
#include "web/login_replies.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_entity.h"

namespace kel::commands_test {
namespace {

using script_test::CommandBench;
using script_test::Entity;
using script_test::Record;
using script_test::RecordBytes;
using script_test::ScriptOutcome;

using script_test::BenchCase;
using script_test::Ints;
using script_test::Op;
using script_test::Texts;
using Case = BenchCase;

// The engine with every command family, a world of records and a context
// holding the containers, the login record and the player the test sets.
struct PlayerItemCommands : ::testing::Test, ComponentCommandContext {
    // The order matters: building the manager fills the opcode table, so the probe that records a
    // script's outcome can be installed only afterwards. The records follow, and each test changes
    // the fixture's fields before it runs a script.
    void SetUp() override {
        bench.engine.manager = std::make_unique<ScriptManager>(bench.engine.client, ScriptCommandFamilies());
        // The client holds a plain pointer while the engine owns the manager, so the pointer must
        // be renewed when the manager is replaced.
        bench.engine.client.scriptManager = bench.engine.manager.get();
        // The manager filled the table again: the probe goes back in.
        probe = std::make_unique<ScopedScriptHandler>(CommandBench::kProbe, &script_test::TakeOutcome);
        SetComponentCommandContext(this);
        script_test::CommandWorld& w = bench.world;
        // Parameter 7: an int of default 3.
        w.Put(11, 7, {1, 'i', 2, 0, 0, 0, 3, 0});
        // The item with most fields set. Its links have no templates, and its value 94 (12) and
        // parameter 7 (10) are what the container tests group and sum by.
        w.Put(10, 1, Entity("item", R"({"name": "Coins", "stackable": true, "cost": 250, "byte13": 255,
            "byte14": 7, "clear15": true, "gated": true, "value94": 12, "notedLinked": 2,
            "optionValuesB": [40, null, 42], "splitLinked": 5, "params": {"7": 10}})"));
        // Has a name only, so every query on it shows a default: no group, and 3 for parameter 7.
        w.Put(10, 2, Entity("item", R"({"name": "Plain"})"));
        w.Put(
            10, 3,
            Entity("item", R"({"value43": 99, "splitCount": 65535, "splitTemplate": 8, "splitLinked": 6})"));
        // Item 3's pair: it waits for both records before it is ready.
        w.Put(10, 6, Entity("item", R"({"name": "Split"})"));
        w.Put(10, 8, Entity("item", R"({"name": "Split template"})"));
        // Item 4 links to a record the archive does not hold.
        w.Put(10, 4, Entity("item", R"({"notedTemplate": 9, "notedLinked": 2})"));
    }
    // The fixture is the registered context, so it is taken out before it is destroyed; otherwise
    // the commands would keep a pointer to a dead object.
    void TearDown() override {
        SetComponentCommandContext(nullptr);
        probe.reset();
    }

    // The interface cache, change log and event queues are null here: the cases in this fixture
    // run without them.
    InterfaceCache* Interfaces() override { return nullptr; }
    ComponentChangeLog* ChangeLog() override { return nullptr; }
    ComponentEventQueues* Events() override { return nullptr; }
    ItemContainerStore* Containers() override { return &containers; }
    // Null until a test sets loggedIn, which is how the commands see the time before the first
    // login.
    const LoginInfo* LoginData() override { return loggedIn ? &login : nullptr; }
    PlayerEntity* LocalPlayerEntity() override { return player.get(); }
    int32_t ClientState() override { return clientState; }
    CacheProgressTracker* CacheProgress() override { return tracker.get(); }
    // Gives back the number asked for times 100, so the result shows which launch setting a
    // command read: 39 gives 3900.
    int32_t LaunchInteger(int32_t number) override { return number * 100; }
    int32_t GpuVendorCode() override { return 2; }
    bool HasRefreshToken() override { return refreshToken; }
    void QuitGame() override { ++quits; }
    const std::vector<StatEntry>* PlayerStats() override { return &stats; }
    const FrameStats* FrameStatistics() override { return &frames; }
    CameraSystem* Cameras() override { return &cameras; }

    void RunCases(const std::vector<Case>& cases) { script_test::RunCases(bench, cases); }

    // Searches for "hello" with flag 0, which waits while the registry's ready
    // step indexes the phrases, a step each tick; the search's answer.
    ScriptOutcome SearchWhileThePhrasesAreIndexed() {
        // Answers at once with a waiting script; the same script is then resumed by the ticks
        // below rather than started again.
        ScriptOutcome out = bench.Run(Texts({"hello"}) + Ints({0}) + Op(854));
        EXPECT_TRUE(out.suspended);
        auto* phrases = dynamic_cast<ChatPhraseDefinitionList*>(bench.world.ListOf(27));
        // Gives up with the waiting outcome; the callers assert that the script returned, so they
        // stop there.
        if (phrases == nullptr) return out;
        // Each round ticks before it extends the index, which proves that the search still waits
        // at every partial stage. The bound of 20 keeps an index that never completes from hanging
        // the test, and the check after the loop reports where it stopped.
        for (int i = 0; i < 20 && !phrases->IndexComplete(); ++i) {
            out = bench.Tick();
            EXPECT_TRUE(out.suspended) << "the index is not whole yet";
            phrases->ExtendIndex();
        }
        EXPECT_TRUE(phrases->IndexComplete()) << "stopped at entry " << phrases->indexedCount;
        // The index is whole but the script is still waiting from its last try; this tick lets the
        // command run again and push its answer.
        return bench.Tick();
    }
    // Takes n phrase results.
    static std::string NextPhrases(int n) {
        std::string body;
        for (int i = 0; i < n; ++i) body += Op(830);
        return body;
    }

    CommandBench bench;
    // Held by pointer because it must be made in SetUp, after the manager, and not along with the
    // other members.
    std::unique_ptr<ScopedScriptHandler> probe;
    ItemContainerStore containers;
    LoginInfo login;
    bool loggedIn = false;
    // Null stands for no local player; a test that needs one creates it.
    std::unique_ptr<PlayerEntity> player;
    std::unique_ptr<CacheProgressTracker> tracker;
    int32_t clientState = 10;
    bool refreshToken = false;
    int quits = 0;
    std::vector<StatEntry> stats;
    FrameStats frames;
    CameraSystem cameras;
};

// The two link pairs read in opposite ways. Base gives the link if the item has a template and its
// own id if not; variant does the reverse. Item 1 links to 5 without a template, so base gives 1
// and variant 5; item 3 has template 8 and link 6, so base gives 6 and variant 3.
TEST_F(PlayerItemCommands, ItemDefinitionQueriesReadTheirField) {
    // List entries are numbered from 1 in the script: entry 1 is 40 and entry 3 is 42. The null
    // between them, an entry of 0 or past the end, an item without a list and an item that does
    // not exist all read -1. 255 in byte 13 and 65535 in value 163 read -1 as well.
    RunCases({
        {"own id", Ints({1}) + Op(396), {1}},
        {"mode one", Ints({1}) + Op(133), {1}},
        {"not mode two", Ints({1}) + Op(281), {0}},
        {"value 12", Ints({1}) + Op(336), {250}},
        {"byte 13 of 255 reads -1", Ints({1}) + Op(229), {-1}},
        {"byte 14", Ints({1}) + Op(269), {7}},
        {"byte 27 by default reads -1", Ints({1}) + Op(976), {-1}},
        {"flag 15 cleared", Ints({1}) + Op(205), {0}},
        {"flag 15 by default", Ints({2}) + Op(205), {1}},
        {"flag 16", Ints({1}) + Op(311), {1}},
        {"flag 168 by default", Ints({2}) + Op(895), {1}},
        {"no value 43", Ints({1}) + Op(759), {0}},
        {"value 43 or the default", Ints({1}) + Op(658), {0}},
        {"value 94", Ints({1}) + Op(683), {12}},
        {"value 94 absent", Ints({2}) + Op(683), {-1}},
        {"value 163 by default", Ints({2}) + Op(570), {0}},
        {"pair A base: no template, the own id", Ints({1}) + Op(805), {1}},
        {"pair A variant: the link", Ints({1}) + Op(697), {2}},
        {"pair B base: no template", Ints({1}) + Op(262), {1}},
        {"pair B variant: the link", Ints({1}) + Op(866), {5}},
        {"no pairs: the own id", Ints({2}) + Op(805) + Ints({2}) + Op(697) + Ints({2}) + Op(866), {2, 2, 2}},
        {"list entry 1", Ints({1, 1}) + Op(1015), {40}},
        {"list entry 2 skipped", Ints({1, 2}) + Op(1015), {-1}},
        {"list entry 3", Ints({1, 3}) + Op(1015), {42}},
        {"list entry 0", Ints({1, 0}) + Op(1015), {-1}},
        {"list entry 6", Ints({1, 6}) + Op(1015), {-1}},
        {"no list", Ints({2, 1}) + Op(1015), {-1}},
        {"list of an item not there", Ints({99, 1}) + Op(1015), {-1}},
        {"item 3 once its pair is there", Ints({3}) + Op(396), {3}},
        {"value 43 present", Ints({3}) + Op(759), {1}},
        {"value 43", Ints({3}) + Op(658), {99}},
        {"value 163 of 0xFFFF reads -1", Ints({3}) + Op(570), {-1}},
        {"pair B base: template and link, the link", Ints({3}) + Op(262), {6}},
        {"pair B variant: a template, the own id", Ints({3}) + Op(866), {3}},
    });
}

// An item without its own value reads the registry's default of its kind:
// item 1 has the opcode-16 flag, item 2 not, item 3 its own value.
TEST_F(PlayerItemCommands, TheRegistrysItemDefaults) {
    DefinitionRegistry* registry = bench.engine.client.Registry();
    ASSERT_NE(registry, nullptr);
    // Two different numbers, so that a command taking the wrong default shows at once.
    registry->itemDefaultGated = 7;
    registry->itemDefaultPlain = 11;
    RunCases({
        {"flagged", Ints({1}) + Op(658), {7}},
        {"not flagged", Ints({2}) + Op(658), {11}},
        {"its own value", Ints({3}) + Op(658), {99}},
    });
}

// A record the archive's index does not list can never come: an item that
// links to one fails at once instead of waiting for it, and a command on it
// waits with its id back as for any record not there.
TEST_F(PlayerItemCommands, AnItemLinkedToAMissingRecordFailsInsteadOfWaiting) {
    // Starts as ready, so the check passes only if Get really writes the failure.
    LoadStatus status = LoadStatus::kReady;
    // The missing record is asked for by itself first, which shows that it fails on its own before
    // item 4 is tried, whose failure comes from the link to it.
    bench.world.ListOf(10)->Get(9, &status);
    EXPECT_EQ(status, LoadStatus::kFailed);
    bench.world.ListOf(10)->Get(4, &status);
    EXPECT_EQ(status, LoadStatus::kFailed);
    const ScriptOutcome out = bench.Run(Ints({4}) + Op(336));
    // The failed load does not fail the script: it suspends, exactly as for a record that is still
    // to come.
    EXPECT_TRUE(out.suspended);
    EXPECT_FALSE(out.failed);
}

TEST_F(PlayerItemCommands, AnItemNotThereWaitsWithItsIdBack) {
    // With the registry not ready the command cannot find item 1. It must put the id back before
    // it suspends, or the retry would find the stack empty.
    bench.world.registryReady = false;
    ScriptOutcome out = bench.Run(Ints({1}) + Op(336));
    EXPECT_TRUE(out.suspended);
    EXPECT_FALSE(out.failed);
    bench.world.registryReady = true;
    // The same script goes on: the command runs again with the id it left and now answers the
    // item's value, 250.
    out = bench.Tick();
    EXPECT_TRUE(out.returned);
    EXPECT_EQ(out.ints, std::vector<int32_t>{250});
}

TEST_F(PlayerItemCommands, ContainerSlotsCountsGroupsAndParameterSums) {
    // Two stacks of item 1, an empty slot, a stack of item 2 and a slot with item 2 but a count of
    // 0. The last one separates commands that look at the item from those that need a count.
    containers.Reset(93, 0).slots = {{1, 1000}, {-1, 0}, {1, 5}, {2, 4}, {2, 0}};
    // Same container id under the second key, with other contents, so a command that reads the
    // wrong record gives 1 or 1000 instead of 2 or 9.
    containers.Reset(93, 1).slots = {{2, 9}};
    // The first sum takes the parameter once for each slot with a count: 10 + 10 + 3 = 23, where
    // the 3 is item 2's default and the slot with count 0 is left out. The second multiplies by
    // the counts: 10 * 1000 + 10 * 5 + 3 * 4 = 10062. A missing container gives 0 for an item's
    // count but -1 for group and parameter sums.
    RunCases({
        {"slot item", Ints({93, 0}) + Op(1024), {1}},
        {"empty slot", Ints({93, 1}) + Op(1024), {-1}},
        {"slot past the end", Ints({93, 5}) + Op(1024), {-1}},
        {"negative slot", Ints({93, -1}) + Op(1024), {-1}},
        {"missing container", Ints({50, 0}) + Op(1024), {-1}},
        {"other record's item", Ints({93, 0}) + Op(34), {2}},
        {"slot count", Ints({93, 0}) + Op(1145), {1000}},
        {"count past the end", Ints({93, 5}) + Op(1145), {0}},
        {"other record's count", Ints({93, 0}) + Op(637), {9}},
        {"count of an item", Ints({93, 1}) + Op(686), {1005}},
        {"item -1 counts nothing", Ints({93, -1}) + Op(686), {0}},
        {"missing container counts 0", Ints({50, 1}) + Op(686), {0}},
        {"other record's item count", Ints({93, 2}) + Op(1300), {9}},
        {"group 12", Ints({93, 12}) + Op(36), {1005}},
        {"items without a group", Ints({93, -1}) + Op(36), {4}},
        {"group of a missing container", Ints({50, 12}) + Op(36), {-1}},
        {"parameter over slots with a count", Ints({93, 7}) + Op(1360), {23}},
        {"parameter times the counts", Ints({93, 7}) + Op(1190), {10062}},
        {"parameter sum of a missing container", Ints({50, 7}) + Op(1360), {-1}},
    });
    // Before the registry is ready items and parameters are empty: no
    // groups, and the empty parameter's default 0.
    bench.world.registryReady = false;
    // With no definitions to read, item 1 loses its group and joins item 2: 1000 + 5 + 4 = 1009.
    RunCases({
        {"every item without a group", Ints({93, -1}) + Op(36), {1009}},
        {"empty parameters", Ints({93, 7}) + Op(1190), {0}},
    });
}

// There is no login record and no player, yet these reads must answer: -1 for index and
// coordinate, level -1 in the position, 0 for the login fields. Value 13 is 0 here because the
// record is absent; once a record exists its own default of -1 shows instead.
TEST_F(PlayerItemCommands, BeforeTheFirstLoginThePlayerReadsAsAbsent) {
    RunCases({
        {"index", Op(588), {-1}},
        {"coord", Op(1074), {-1}},
        {"position", Op(190), {}, {"vector -1 0 0 0"}},
        {"facing", Op(549) + Op(696), {0, 0}},
        {"login byte 1", Op(62), {0}},
        {"login value 13", Op(1263), {0}},
        {"session time", Op(1257), {0, 0, 0}},
        {"kind", Op(84), {10}},
        {"not in game", Op(953), {0}},
        {"first text stays", Texts({"first", "second"}) + Op(1317), {}, {"first"}},
    });
    // These two have no value for an absent player, so they suspend. They are run one by one
    // because a waiting script would keep the rest of a case table from finishing.
    for (int opcode : {768, 99}) {
        const ScriptOutcome out = bench.Run(Op(opcode));
        EXPECT_TRUE(out.suspended) << opcode;
        EXPECT_FALSE(out.failed) << opcode;
    }
}

TEST_F(PlayerItemCommands, AfterAGameLoginThePlayerAndItsLoginData) {
    // From here the hook hands out the record, and the commands read it through a pointer, so
    // later changes to its fields need no further set-up.
    loggedIn = true;
    login.rights = 2;
    login.byte2 = 9;
    login.flag3 = true;
    login.playerIndex = 5;
    login.value24 = -77;
    login.flag40 = true;
    clientState = 30;
    // Index 5 agrees with the login record, and level 1 is what appears above bit 28 of the
    // coordinate and first in the position.
    player = std::make_unique<PlayerEntity>(nullptr, 5, 1);
    // In the packed coordinate x 1600 gives tile 3 and z 2100 tile 4, while the position command
    // returns the fine values unchanged; the height of -40 appears only there.
    player->position[0] = 1600;
    player->position[1] = -40;
    player->position[2] = 2100;
    // A quarter turn backwards, which must come out as three quarters forwards: 12288 of 16384 in
    // the fine answer and 1536 of 2048 in the coarse one.
    player->heading = static_cast<float>(-M_PI / 2);
    player->combatLevel = 42;
    RunCases({
        {"index", Op(588), {5}},
        {"coord", Op(1074), {1 << 28 | 3 << 14 | 4}},
        {"position", Op(190), {}, {"vector 1 1600 -40 2100"}},
        {"facing of -pi/2", Op(696) + Op(549), {12288, 1536}},
        {"level", Op(768), {42}},
        {"no look", Op(99), {-1}},
        {"in game", Op(953), {1}},
        {"login byte 1", Op(62), {2}},
        {"byte 2 of 9 is in 5..9", Op(565), {1}},
        {"login value 4", Op(611), {-77}},
        {"flag 11 low", Op(96), {1}},
        {"flag 3 with flag 6 clear", Op(123), {1}},
        // A game reply carries none of the lobby's values 12 to 24.
        {"value 13 keeps its default", Op(1263), {-1}},
        {"byte 23 keeps its default", Op(148), {0}},
    });
    // One below the range 5 to 9 that the query accepts, so this tests its lower edge.
    login.byte2 = 4;
    login.flag3 = false;
    login.flag25 = false;
    RunCases({{"byte 2 of 4", Op(565), {0}}, {"flag 3 clear", Op(123), {0}}});
    // Until now the player had no look, which read as kind -1. With a kit of body type 1 the text
    // choice switches from the first to the second.
    player->kit = std::make_shared<AppearanceKit>();
    player->kit->bodyType = 1;
    RunCases({{"kind 1 takes the second text", Texts({"first", "second"}) + Op(1317), {}, {"second"}},
              {"appearance kind", Op(99), {1}}});
}

TEST_F(PlayerItemCommands, ClientQueries) {
    tracker = std::make_unique<CacheProgressTracker>(nullptr, ArchiveTable{});
    CacheProgressTracker::ArchiveRow half;
    // Half of this archive's 8 MiB is done, 5 of 10, so it adds 4 to the outstanding figure and 4
    // to the completed one.
    half.bytes = 8u << 20;
    half.base = 10;
    half.total = 10;
    half.done = 5;
    // Sets only its size, with no total. Such a row adds nothing to the outstanding figure, and
    // its whole 3 MiB counts as completed while fetching.
    CacheProgressTracker::ArchiveRow uncounted;
    uncounted.bytes = 3u << 20;
    tracker->rows = {half, uncounted};
    // While counting, the completed figure is 0 even though one row already has progress.
    tracker->phase = CacheProgressTracker::kCounting;
    RunCases({
        {"outstanding: half of 8 MiB", Op(161), {4}},
        {"completed: nothing before the fetch", Op(12), {0}},
        {"vendor", Op(1234), {2}},
        {"launcher 3 and 39", Op(1290), {300, 3900}},
        {"launcher 9 and 25", Op(880), {900, 2500}},
        {"no refresh token", Op(226), {0}},
    });
    // The rows stay as they were; only the phase changes, and the completed figure goes from 0 to
    // 4 + 3 = 7.
    tracker->phase = CacheProgressTracker::kFetching;
    refreshToken = true;
    RunCases({{"completed: half of 8 and all of 3 MiB", Op(12), {7}}, {"refresh token", Op(226), {1}}});

    // The long press time lives outside the fixture and would outlast this test, so it is saved
    // here and put back after the check.
    const int32_t before = LongPressTimeMs();
    RunCases({{"long press", Ints({250}) + Op(909), {}}});
    EXPECT_EQ(LongPressTimeMs(), 250);
    SetLongPressTimeMs(before);
    RunCases({{"quit", Op(1367), {}}});
    EXPECT_EQ(quits, 1);

    // The fraction is dropped, not rounded: 49.9 reads as 49.
    frames.framesPerSecond = 49.9f;
    frames.meanRate = 48;
    frames.ResizeSamples(30);
    // Two effects with different keys, so that removing only one of them would leave the list
    // non-empty and fail the check.
    cameras.camera.effects.Insert({3, std::make_shared<CameraRoll>(3)});
    cameras.camera.effects.Insert({9, std::make_shared<CameraRoll>(9)});
    RunCases({{"frame rates and the history's length", Op(723), {49, 48, 30}},
              {"camera effects cleared", Op(193), {}}});
    EXPECT_TRUE(cameras.camera.effects.entries.empty());
}

// Both opcodes must end the run with a failure, not wait: no later tick would supply the phrase.
TEST_F(PlayerItemCommands, TheWorkRecordNeedsAComposedPhrase) {
    // Without a composed phrase there is no record to write.
    EXPECT_TRUE(bench.Run(Ints({5, 0}) + Op(303)).failed);
    EXPECT_TRUE(bench.Run(Ints({5, 0}) + Op(187)).failed);
}

TEST_F(PlayerItemCommands, DefinitionLookupsOfContainersEnumsPhraseGroupsAndMapElements) {
    script_test::CommandWorld& w = bench.world;
    w.Put(5, 93, {2, 0, 28, 4, 2, 0, 7, 0, 50, 1, 0, 0, 3, 0});  // capacity 28; stock 7 -> 50, 256 -> 3
    // Has the same capacity as 93 but is never put in the container store, which is the case where
    // all 28 slots are free.
    w.Put(5, 95, {2, 0, 28, 0});
    w.Put(8, 4,
          Record(R"({"type": "enum", "keyChar": 105, "valueChar": 105, "intEntries": [[1, 10], [2, 20]]})"));
    // 200 does not fit a signed byte and reads back as -56, that is 200 - 256. A search keeps the
    // low eight bits of its argument: 300 becomes 44 and finds pair 11, while -1 becomes 255 and
    // finds nothing.
    w.Put(28, 14, Record(R"({"type": "chatphrasegroup", "groupEntries": [[11, 44], [12, 200]],
        "phraseEntries": [[13, 5]]})"));
    w.Put(27, 15,
          Record(
              R"({"type": "chatphrase", "text": "a <<< b", "linkedIds": [1, 2, 3], "dynamicParts": [[1]]})"));
    w.Put(36, 6, Entity("mapElement", R"({"name": "Bank", "spriteId": 77, "value6": 9})"));
    // Durations 3, 4 and 5; idle weights 5, 9 and 9.
    w.Put(12, 30, Record(R"({"type": "sequence", "frames": [[3, 65536], [4, 65537], [5, 2]]})"));
    // Two idles share the top weight of 9; the first, 201, must win, so the comparison has to be
    // strict.
    w.Put(32, 31, Record(R"({"type": "animationset", "standWalk": [100, 101],
        "idles": [[200, 5], [201, 9], [202, 9]]})"));
    // Without idles the answer falls back to the standing animation, 100. Set 33 has no record at
    // all and gives -1.
    w.Put(32, 32, Record(R"({"type": "animationset", "standWalk": [100, 101]})"));
    // A row of table 300: opcode 4's number in two bytes, low seven bits first.
    w.Put(41, 16, {4, 0xAC, 0x02, 0});
    // Table 7 keeps (default, divisor) pairs in columns 3 to 5; rows 17 to 20
    // give their own values for some of them.
    w.Put(40, 7, Record(R"({"type": "dbtable", "columns": {"count": 6, "columns": [
        {"column": 3, "types": [0, 0], "defaults": [[10, 4]]},
        {"column": 4, "types": [0, 0], "defaults": [[10, 0]]},
        {"column": 5, "types": [0, 0], "defaults": [[0, 3]]}]}})"));
    // The row supplies only the value and the divisor still comes from the table: 21 / 4 is 5 in
    // column 3. Column 4 has divisor 0, and the answer there is 0, not a division by zero.
    w.Put(41, 17, Record(R"({"type": "dbrow", "table": 7, "columns": {"count": 6, "columns": [
        {"column": 3, "types": [0], "tuples": [[21]]}, {"column": 4, "types": [0], "tuples": [[21]]}]}})"));
    // With no columns of its own, this row shows the table's defaults: 10 / 4 is 2.
    w.Put(41, 18, Record(R"({"type": "dbrow", "table": 7})"));
    // Its own 0 is treated as no value, so the answer is the default's 2 and not 0.
    w.Put(41, 19, Record(R"({"type": "dbrow", "table": 7, "columns": {"count": 6, "columns": [
        {"column": 3, "types": [0], "tuples": [[0]]}]}})"));
    // -6 taken as unsigned is 4294967290, and a third of that is 1431655763; a signed division
    // would give -2.
    w.Put(41, 20, Record(R"({"type": "dbrow", "table": 7, "columns": {"count": 6, "columns": [
        {"column": 5, "types": [0], "tuples": [[-6]]}]}})"));
    // Three slots, of which two hold an item: 28 - 2 leaves 26 free, so both the empty slot and
    // those beyond the list count as free.
    containers.Reset(93, 0).slots = {{1, 1}, {-1, 0}, {2, 3}};
    // The second argument of the division command packs table and column: 7 << 8 | 3 is table 7,
    // column 3. A table or column that does not exist reads 0, while a missing row still falls
    // back to the table's default.
    RunCases({
        {"a row's table", Ints({16}) + Op(999), {300}},
        {"no row: the empty row's -1", Ints({62}) + Op(999), {-1}},
        {"a row's own value over the table's divisor", Ints({17, 7 << 8 | 3}) + Op(218), {5}},
        {"no value of its own: the table's default", Ints({18, 7 << 8 | 3}) + Op(218), {2}},
        {"a value of 0 counts as none", Ints({19, 7 << 8 | 3}) + Op(218), {2}},
        {"no row at all: the default", Ints({62, 7 << 8 | 3}) + Op(218), {2}},
        {"a zero divisor reads 0 whatever the row holds", Ints({17, 7 << 8 | 4}) + Op(218), {0}},
        {"neither row nor table value", Ints({18, 7 << 8 | 5}) + Op(218), {0}},
        {"the division is unsigned", Ints({20, 7 << 8 | 5}) + Op(218), {1431655763}},
        {"a column the table does not have", Ints({17, 7 << 8 | 2}) + Op(218), {0}},
        {"a table that is not there", Ints({17, 8 << 8 | 3}) + Op(218), {0}},
        {"a sequence's whole length", Ints({30}) + Op(1136) + Ints({34}) + Op(1136), {12, 0}},
        {"the weightiest idle: the first of the two 9s", Ints({31}) + Op(1261), {201}},
        {"no idles: the standing animation", Ints({32}) + Op(1261) + Ints({33}) + Op(1261), {100, -1}},
        {"capacity", Ints({93}) + Op(674), {28}},
        {"stock of 7", Ints({93, 7}) + Op(444), {50}},
        {"stock of 256", Ints({93, 256}) + Op(444), {3}},
        {"no stock", Ints({93, 8}) + Op(444), {0}},
        {"free slots: capacity less the two occupied", Ints({93}) + Op(455), {26}},
        {"a container the client does not hold is all free", Ints({95}) + Op(455), {28}},
        {"a slot's bit field without its field's record reads 0",
         Ints({93, 0, 5}) + Op(567) + Ints({93, 0, 5}) + Op(414) + Ints({93, -1, 5}) + Op(567),
         {0, 0, 0}},
        {"enum entries", Ints({4}) + Op(1225), {2}},
        {"group pairs", Ints({14}) + Op(939), {2}},
        {"last pair's id", Ints({14, 1}) + Op(988), {12}},
        {"pair id at the count", Ints({14, 2}) + Op(988), {-1}},
        {"pair byte sign-extended", Ints({14, 1}) + Op(1072), {-56}},
        {"byte 300 compares 44", Ints({14, 300}) + Op(1237), {11}},
        {"byte -1 finds nothing", Ints({14, -1}) + Op(1237), {-1}},
        {"second list",
         Ints({14}) + Op(1404) + Ints({14, 0}) + Op(949) + Ints({14, 0}) + Op(149) + Ints({14, 5}) + Op(312),
         {1, 13, 5, 13}},
        {"phrase lists", Ints({15}) + Op(164) + Ints({15}) + Op(358), {3, 1}},
        {"map element sprite", Ints({6}) + Op(1271), {77}},
        {"map element byte", Ints({6}) + Op(915), {9}},
        {"map element not there",
         Ints({60}) + Op(1271) + Ints({60}) + Op(915) + Ints({60}) + Op(552),
         {-1, -1, -1}},
    });
}

// The phrase search answers only from a whole index: before, it waits with
// its text and flag in place; then it lists the matches sorted by their
// text as bytes, from the first archive's phrases with flag 0 and the
// second's with flag 1, never a phrase whose flag is clear.
TEST_F(PlayerItemCommands, ChatPhraseSearchWaitsForTheWholeIndexThenReadsItsResults) {
    script_test::CommandWorld& w = bench.world;
    // Three phrases of the first archive and two of the second, one of
    // those unflagged.
    w.Put(27, 0, Record(R"({"type": "chatphrase", "text": "Hello there"})"));
    // Does not contain "hello", so a search that lets everything through would count 3 instead of
    // 2.
    w.Put(27, 1, Record(R"({"type": "chatphrase", "text": "Goodbye"})"));
    w.Put(27, 2, Record(R"({"type": "chatphrase", "text": "Hello"})"));
    // Contains the word, but its cleared flag must keep it out of the results.
    w.Put(27, 0x8000, Record(R"({"type": "chatphrase", "text": "hello again", "clearFlag": true})"));
    // Holds the word in the middle of its text, so matching only at the start would miss it.
    w.Put(27, 0x8001, Record(R"({"type": "chatphrase", "text": "Well, hello"})"));
    const ScriptOutcome out = SearchWhileThePhrasesAreIndexed();
    ASSERT_TRUE(out.returned);
    // The waiting search was tried many times. Had a retry left a copy of its flag on the stack,
    // more than the single count would be here.
    EXPECT_EQ(out.ints, (std::vector<int32_t>{2})) << "text and flag popped once";
    const auto next = NextPhrases;
    // "Hello" sorts before "Hello there", so id 2 comes before id 0. All three first-archive
    // phrases contain "o" and come as 1, 2, 0; after two are taken, the rewind gives 1 again.
    // Reading past the end keeps giving -1, and a new search drops the old list and its position.
    RunCases({
        {"any case, sorted by text, then -1",
         Texts({"HELLO"}) + Ints({0}) + Op(854) + next(3),
         {2, 2, 0, -1}},
        {"flag 1: the second archive's flagged phrases",
         Texts({"hello"}) + Ints({1}) + Op(854) + next(2),
         {1, 0x8001, -1}},
        {"the empty text matches all of the range", Texts({""}) + Ints({0}) + Op(854), {3}},
        {"no match", Texts({"nothing"}) + Ints({0}) + Op(854) + next(1), {0, -1}},
        {"a rewind reads from the first again",
         Texts({"o"}) + Ints({0}) + Op(854) + next(2) + Op(598) + next(1),
         {3, 1, 2, 1}},
        {"past the end it stays -1", Texts({"goodbye"}) + Ints({0}) + Op(854) + next(3), {1, 1, -1, -1}},
        {"a new search starts at its first",
         Texts({"o"}) + Ints({0}) + Op(854) + next(4) + Texts({"bye"}) + Ints({0}) + Op(854) + next(1),
         {3, 1, 2, 0, -1, 1, 1}},
    });
}

// More than 50 matches give -1 and an empty list, so that the interface
// asks for a longer text; 50 still list.
TEST_F(PlayerItemCommands, ChatPhraseSearchGivesNoListPastFiftyMatches) {
    script_test::CommandWorld& w = bench.world;
    // Fifty phrases that share a word, exactly the largest number that is still listed.
    for (int32_t id = 0; id < 50; ++id)
        w.Put(27, id, Record(R"({"type": "chatphrase", "text": "phrase )" + std::to_string(id) + R"("})"));
    // The 51st phrase: the empty text matches it as well, but "phrase" does not, so one set of
    // records tests both sides of the limit.
    w.Put(27, 50, Record(R"({"type": "chatphrase", "text": "last words"})"));
    // Belongs to the second archive, so it must not count towards the matches with flag 0.
    w.Put(27, 0x8000, Record(R"({"type": "chatphrase", "text": "other"})"));
    ASSERT_TRUE(SearchWhileThePhrasesAreIndexed().returned);
    const auto next = NextPhrases;
    // The count itself is -1 past the limit, and the next read gives -1 too. Sorting by text and
    // not by id puts "phrase 10" right after "phrase 1", so the third result is 10.
    RunCases({
        {"51 matches", Texts({""}) + Ints({0}) + Op(854) + next(1), {-1, -1}},
        {"50 matches, sorted by their text",
         Texts({"PHRASE"}) + Ints({0}) + Op(854) + next(3),
         {50, 0, 1, 10}},
    });
}

// A phrase id with no file (1 here) is indexed as a phrase of no text, so
// the index completes and the search answers instead of waiting for ever.
TEST_F(PlayerItemCommands, ChatPhraseSearchAnswersPastAMissingPhrase) {
    script_test::CommandWorld& w = bench.world;
    // Ids 0 and 2 leave a hole at 1 inside the archive's range; the index has to step over it to
    // reach 2 and the second archive.
    w.Put(27, 0, Record(R"({"type": "chatphrase", "text": "Hello there"})"));
    w.Put(27, 2, Record(R"({"type": "chatphrase", "text": "Goodbye, hello"})"));
    w.Put(27, 0x8000, Record(R"({"type": "chatphrase", "text": "hello again", "clearFlag": true})"));
    const ScriptOutcome out = SearchWhileThePhrasesAreIndexed();
    ASSERT_TRUE(out.returned);
    EXPECT_EQ(out.ints, (std::vector<int32_t>{2}));
    const auto* phrases = dynamic_cast<ChatPhraseDefinitionList*>(w.ListOf(27));
    ASSERT_NE(phrases, nullptr);
    // Four entries: 0, the gap at 1, 2 and 0x8000. The gap has an entry of its own, so a
    // first-archive phrase stays at the position equal to its id.
    ASSERT_EQ(phrases->phraseIndex.entries.Size(), 4u);
    EXPECT_EQ(phrases->phraseIndex.entries[1].id, static_cast<uint32_t>(1));
    EXPECT_EQ(std::string(phrases->phraseIndex.entries[1].name.Begin(),
                          phrases->phraseIndex.entries[1].name.Length()),
              "");
    // This is why the empty text below finds three phrases and not two.
    EXPECT_EQ(phrases->phraseIndex.entries[1].searchable, 1) << "a new phrase keeps its flag";
    const auto next = NextPhrases;
    // "Goodbye, hello" sorts before "Hello there", so 2 comes before 0. For the empty text the
    // gap's empty name comes ahead of both.
    RunCases({
        {"the matches on both sides of the gap",
         Texts({"HELLO"}) + Ints({0}) + Op(854) + next(3),
         {2, 2, 0, -1}},
        {"the empty text matches the missing one too, its empty text first",
         Texts({""}) + Ints({0}) + Op(854) + next(4),
         {3, 1, 2, 0, -1}},
    });
}

// Requirement 20 starts at variable 30 = 2 and completes at 5; 21 completes
// with bit field 41 at 3; stat 0 is capped at 50 on worlds without the
// members flag.
TEST_F(PlayerItemCommands, RequirementsReadAndTestedAgainstVariablesAndStats) {
    script_test::CommandWorld& w = bench.world;
    // Needs 3 points and awards 10, asks for stat 0 at 55 and stat 1 at 10, has 21 as its
    // prerequisite, and wants variable 30 within 1 to 4 and bit field 40 within 0 to 1.
    w.Put(35, 20, Record(R"({"type": "requirement", "varThresholds": [[30, 2, 5]], "value6": 6, "value7": 7,
        "flag8": true, "value9": 10, "value15": 3, "pairs": [[0, 55], [1, 10]], "prerequisites": [21],
        "varConditions": [[30, 1, 4, "started"]], "varpbitConditions": [[40, 0, 1, "open"]]})"));
    // Awards 4 points once completed, the only points in the total at the start.
    w.Put(35, 21, Record(R"({"type": "requirement", "varpbitThresholds": [[41, 1, 3]], "value9": 4})"));
    // No conditions at all: it is never started or completed, since it has no threshold to reach,
    // yet the test of all its conditions passes because none of them fails.
    w.Put(35, 22, Record(R"({"type": "requirement"})"));
    // Needs 5 points, one more than the 4 available, to set against requirement 20, which needs 3.
    w.Put(35, 23, Record(R"({"type": "requirement", "value15": 5, "value9": 1})"));
    // Above the start value 2, below the completion value 5 and inside the range 1 to 4, so
    // requirement 20 is started, open and met by this variable.
    w.variables.varps[30] = 3;
    w.variables.varpbits[40] = 1;
    w.variables.varpbits[41] = 3;
    // A local that stats[0] only points to; it must stay alive for every run in this test.
    StatInfo capped;
    capped.restricted = true;
    capped.valueCap = 1000;
    capped.levelCap = 50;
    stats.resize(2);
    stats[0].definition = &capped;
    // Over the required 55, but the cap lowers it to 50, so the test on stat 0 fails although the
    // raw level would do.
    stats[0].level = 60;
    stats[1].level = 12;
    // The login record is there with its members flag still clear, which is the case in which the
    // cap applies.
    loggedIn = true;
    // The point total is 4: requirement 21 is completed and gives its 4, while 20 is still open
    // and its 10 do not count. An index outside the stat list answers 0 and does not end the run.
    RunCases({
        {"bit-field ranges", Ints({20}) + Op(146), {1}},
        {"variable ranges", Ints({20}) + Op(1327), {1}},
        {"stat requirements", Ints({20}) + Op(1108), {2}},
        {"prerequisites", Ints({20}) + Op(962), {1}},
        {"points required", Ints({20}) + Op(109), {3}},
        {"points awarded", Ints({20}) + Op(194), {10}},
        {"flag", Ints({20}) + Op(29), {1}},
        {"value A", Ints({20}) + Op(641), {7}},
        {"value B", Ints({20}) + Op(569), {6}},
        {"started at its start value", Ints({20}) + Op(154), {1}},
        {"not completed below its completion value", Ints({20}) + Op(1068), {0}},
        {"a bit field completes", Ints({21}) + Op(154) + Ints({21}) + Op(1068), {1, 1}},
        {"an empty requirement: nothing started or completed",
         Ints({22}) + Op(154) + Ints({22}) + Op(1068) + Ints({22}) + Op(1108),
         {0, 0, 0}},
        {"a requirement not there reads empty", Ints({99}) + Op(194) + Ints({99}) + Op(154), {0, 0}},
        {"stat 0 capped at 50 misses 55", Ints({20, 0}) + Op(610), {0}},
        {"stat 1 meets 10", Ints({20, 1}) + Op(610), {1}},
        {"index at the count", Ints({20, 2}) + Op(610), {0}},
        {"negative index", Ints({20, -1}) + Op(610), {0}},
        {"points: 21's 4 reach 3", Ints({20}) + Op(1039), {1}},
        {"points: 4 miss 5", Ints({23}) + Op(1039), {0}},
        {"all: the capped stat fails", Ints({20}) + Op(1343), {0}},
        {"all: an empty requirement is met", Ints({22}) + Op(1343), {1}},
    });
    // With the members flag the stat is not capped, and every test passes.
    login.flag40 = true;
    // Only the members flag has changed: stat 0 now counts as 60, which meets 55, and with that
    // the last failing condition of requirement 20 is gone.
    RunCases(
        {{"uncapped stat meets 55", Ints({20, 0}) + Op(610), {1}}, {"all met", Ints({20}) + Op(1343), {1}}});
    // Completing 20 leaves the total as first summed; its range no longer holds.
    w.variables.varps[30] = 5;
    // A total summed afresh would be 4 + 10 = 14 and would meet requirement 23's 5; the expected 0
    // shows that the first sum is kept. The value 5 that completes the variable also lies outside
    // its range of 1 to 4, so the full test fails.
    RunCases({{"completed now", Ints({20}) + Op(1068), {1}},
              {"the total stays 4", Ints({23}) + Op(1039), {0}},
              {"variable 30 out of its range", Ints({20}) + Op(1343), {0}}});
    // A prerequisite not completed fails the whole.
    w.variables.varps[30] = 3;
    // One below the 3 that completes requirement 21. Variable 30 is back in its range, so the open
    // prerequisite is the only thing left to fail.
    w.variables.varpbits[41] = 2;
    RunCases({{"prerequisite open", Ints({20}) + Op(1343), {0}}});
}

// The lists also name opcodes that no case above runs, such as 1110 and 433; for those this test
// checks only that a handler of their own is installed.
TEST(PlayerItemCommandTable, EveryOpcodeHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    const uint16_t items[] = {396, 133, 281, 336, 229, 269, 976, 205, 311, 895,
                              759, 658, 683, 570, 805, 697, 262, 866, 1015};
    const uint16_t containersOps[] = {1024, 34, 1145, 637, 686, 1300, 36, 1360, 1190};
    const uint16_t player[] = {588, 953,  84,  1074, 190,  549,  696, 768,  99,   1317,
                               62,  1110, 565, 611,  1164, 1263, 504, 1429, 1280, 244,
                               377, 299,  586, 148,  1247, 96,   123, 1257, 1353};
    const uint16_t queries[] = {1367, 909, 161, 12, 1234, 1290, 880, 226, 303, 723, 193, 433, 1135, 707, 39};
    const uint16_t lookups[] = {674, 444,  455, 1225, 939,  1072, 988, 1237, 1404, 149, 949, 312, 164,
                                358, 1271, 915, 552,  1136, 1261, 567, 414,  999,  854, 598, 830, 218};
    const uint16_t requirements[] = {146, 1327, 1108, 962,  109, 194,  29,
                                     641, 569,  154,  1068, 610, 1039, 1343};
    // One map for all the lists, so a handler shared between two groups is found as well as one
    // shared within a group. It remembers the opcode that first used each handler.
    std::map<ScriptHandler, uint16_t> seen;
    // Takes a pointer and a length because the arrays differ in size and so in type.
    auto check = [&](const uint16_t* ops, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const ScriptHandler h = ScriptOpcodeTable::At(ops[i]).handler;
            EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(h)) << ops[i];
            // emplace leaves an existing entry alone, so when it reports no insertion the iterator
            // still points at the earlier opcode, which the message names.
            auto [it, fresh] = seen.emplace(h, ops[i]);
            EXPECT_TRUE(fresh) << ops[i] << " shares its handler with " << it->second;
        }
    };
    check(items, std::size(items));
    check(containersOps, std::size(containersOps));
    check(player, std::size(player));
    check(queries, std::size(queries));
    check(lookups, std::size(lookups));
    check(requirements, std::size(requirements));
    // The work record's two opcodes store alike, each through its own handler.
    EXPECT_NE(ScriptOpcodeTable::At(187).handler, ScriptOpcodeTable::At(303).handler);
}

}  // namespace
}  // namespace kel::commands_test
