// The whole application against the project's own update server serving the
// default game data: the definitions load to the end, the loading percentage
// only rises, the idle client then downloads the rest, and the next start
// loads from its disk cache alone.
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/client_session.h"
#include "app/launch_parameters.h"
#include "app/launcher_key_preferences.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "cache/background_download.h"
#include "cache/disk/disk_cache.h"
#include "cache/kvstore_test_support.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "core/diag/logger.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/item_definition.h"
#include "defs/types/map_element_definition.h"
#include "defs/types/npc_definition.h"
#include "defs/types/scenery_definition.h"
#include "defs/types/type1_definition.h"
#include "defs/types/type_lists.h"
#include "gamedata/game_data_source.h"
#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"
#include "net/local_player_state.h"
#include "platform/user_folder.h"

namespace kel {
namespace {

class DefinitionsLoopback : public test::LoopbackAppTest {
protected:
    void SetUp() override {
        archives_ = gamedata::ReadGameDataSource(kel::gamedata::kDefaultDataDir);
        Serve(archives_, test::BackgroundBuild());
    }
    void StartServer() { LoopbackAppTest::StartServer(archives_, test::BackgroundBuild()); }

    std::vector<kx9peer::SourceArchive> archives_;
};

// The item, NPC, scenery, map element and type 1 records of the default set
// through the running registry, with no definition logged as damaged.
void ExpectRecordsOfTheDefaultSet(DefinitionRegistry& registry) {
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    Logger::Instance().SetOutput(log);
    auto get = [&](int32_t type, int32_t id) -> Definition* {
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* h = registry.TypeList(type)->Get(id, &status);
        EXPECT_EQ(status, LoadStatus::kReady) << "type " << type << " id " << id;
        return h && *h ? h->Get() : nullptr;
    };
    for (int32_t type : {1, 6, 9, 10, 36})
        for (int32_t id = 0; id < 3; ++id) get(type, id);
    for (int32_t id : {3, 256, 257, 258, 259}) get(10, id);
    auto* axe = static_cast<ItemDefinition*>(get(10, 1));
    // A split form of an item whose split count is 0xFFFF (-1): 100 over -1.
    auto* scrap = static_cast<ItemDefinition*>(get(10, 261));
    ASSERT_NE(scrap, nullptr);
    EXPECT_EQ(scrap->cost, -100);
    auto* guard = static_cast<NpcDefinition*>(get(9, 1));
    auto* oak = static_cast<SceneryDefinition*>(get(6, 1));
    auto* bank = static_cast<MapElementDefinition*>(get(36, 0));
    auto* type1 = static_cast<Type1Definition*>(get(1, 1));
    Logger::Instance().SetOutput(stderr);
    ASSERT_TRUE(axe && guard && oak && bank && type1);
    EXPECT_EQ(axe->Name(), "Bronze axe");
    ASSERT_TRUE(axe->Params());
    EXPECT_EQ(axe->Params()->Find(1)->AsInt(), 100);
    EXPECT_EQ(guard->Name(), "Guard");
    EXPECT_EQ(guard->flag158, 1);
    EXPECT_EQ(static_cast<NpcDefinition*>(get(9, 0))->flag158, 1) << "the client's own game";
    EXPECT_EQ(oak->name, "Oak tree");
    EXPECT_EQ(bank->name, "Bank");
    EXPECT_EQ(type1->refId, 7);
    std::string lines(static_cast<size_t>(std::ftell(log)), '\0');
    std::rewind(log);
    lines.resize(std::fread(lines.data(), 1, lines.size(), log));
    std::fclose(log);
    EXPECT_EQ(lines.find("damaged"), std::string::npos) << lines;
}

TEST_F(DefinitionsLoopback, LoadsToTheEndThenDownloadsAndStartsAgainFromDisk) {
    // The cache folder is the test's own, so the first start finds nothing on disk.
    {
        auto started = test::StartWithoutWindow(threads_, Args());
        ASSERT_TRUE(started);
        MyrApp& app = *started;
        DefinitionRegistry* registry = app.data.definitionRegistry.get();
        ASSERT_NE(registry, nullptr);
        std::vector<float> percents;
        uint32_t tick = 0;
        const uint32_t ticks = TickUntil(app, tick, [&] {
            if (std::optional<float> p = ClientSession::LoadingPercent(registry->Progress()))
                percents.push_back(*p);
            return registry->IsFullyLoaded();
        });
        ASSERT_GT(ticks, 0u) << "state " << registry->state << " waiting for " << registry->WaitingFor();
        for (int32_t t : {8, 10, 11, 27, 28, 36, 83})
            EXPECT_NE(registry->TypeList(t), nullptr) << "type " << t;
        EXPECT_NE(registry->startupRecords.record9, nullptr);
        EXPECT_GT(registry->fonts.Size(), 0u);
        ASSERT_FALSE(percents.empty());
        for (size_t i = 1; i < percents.size(); ++i)
            ASSERT_GE(percents[i], percents[i - 1]) << "tick " << i << " of " << percents.size();
        // Its end: every job item counted, every preloading list at its full
        // count. The LRU lists count nothing while their sizes are summed, so
        // the bar stops a little short of 100 when the client goes on.
        const RegistryProgress end = registry->Progress();
        EXPECT_EQ(end.startupItemsDone, end.startupItemsExpected);
        EXPECT_FLOAT_EQ(percents.back(), 66.0f + 34.0f * static_cast<float>(registry->preloadProgress) /
                                                     static_cast<float>(registry->totalSize));
        EXPECT_GT(percents.back(), 90.0f);
        ExpectRecordsOfTheDefaultSet(*registry);
        // The session's stat table: a stat per level curve of the default
        // record 9, each entry at its stat of the registry's list.
        ASSERT_GT(TickUntil(app, tick, [&] { return app.interfaces.session->stats != nullptr; }), 0u);
        const StatTable& table = *app.interfaces.session->stats;
        ASSERT_EQ(table.count, 4u);
        const std::vector<StatInfo>& stats = registry->StatList();
        for (uint32_t i = 0; i < table.count; ++i) EXPECT_EQ(table.entries[i].stat, &stats[i]) << "stat " << i;
        // The player's own stats, which the stat packets update, stand on the
        // same list from the start: one each, at the level experience 0 gives.
        ASSERT_TRUE(app.world.playerState);
        ASSERT_EQ(app.world.playerState->stats.size(), stats.size());
        for (size_t i = 0; i < stats.size(); ++i) {
            const StatEntry& own = app.world.playerState->stats[i];
            EXPECT_EQ(own.definition, &stats[i]) << "stat " << i;
            EXPECT_EQ(own.experience, 0u) << "stat " << i;
            EXPECT_EQ(own.currentLevel, own.level) << "stat " << i;
        }
        EXPECT_EQ(stats[0].maxLevel, 99u);
        EXPECT_EQ(stats[0].valueCap, 130344310);
        EXPECT_EQ(stats[2].thresholds, (std::vector<uint32_t>{0, 100, 300, 700, 1500}));
        EXPECT_FALSE(stats[3].restricted);
        // Ready with nothing loading: the client goes on to its login screen,
        // where the idle client downloads what the definitions did not ask for.
        EXPECT_TRUE(TickUntil(
            app, tick, [&] { return app.data.backgroundDownload->state == BackgroundDownload::kDone; }))
            << "download state " << app.data.backgroundDownload->state;
        EXPECT_GT(app.data.backgroundDownload->groupsDone, 0u);
        app.Shutdown();
    }
    server_->Stop();
    StartServer();
    {
        auto started = test::StartWithoutWindow(threads_, Args());
        ASSERT_TRUE(started);
        MyrApp& app = *started;
        uint32_t tick = 0;
        ASSERT_GT(TickUntil(app, tick, [&] { return app.data.kx9Client->Master() != nullptr; }), 0u);
        server_->Stop();
        EXPECT_GT(TickUntil(app, tick, [&] { return app.data.definitionRegistry->IsFullyLoaded(); }), 0u)
            << "waiting for " << app.data.definitionRegistry->WaitingFor();
        EXPECT_EQ(AskedBesidesTheMasterIndex(), "");
        app.Shutdown();
    }
}

// Every smaller definition type of the default data comes through the
// registry decoded, with no damaged record logged, and the phrase index fills.
TEST_F(DefinitionsLoopback, EverySmallerTypeDecodesThroughTheRegistry) {
    auto started = test::StartWithoutWindow(threads_, Args());
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    DefinitionRegistry* registry = app.data.definitionRegistry.get();
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    Logger::Instance().SetOutput(log);
    uint32_t tick = 0;
    ASSERT_GT(TickUntil(app, tick, [&] { return registry->IsFullyLoaded(); }), 0u) << registry->WaitingFor();
    // (type, id): the first record of each type's group, and the high archive's phrases.
    const std::vector<std::pair<int32_t, int32_t>> wanted = {
        {3, 0},  {4, 0},       {5, 0},  {8, 1},  {12, 0}, {12, 1}, {13, 0}, {26, 0},
        {27, 0}, {27, 0x8001}, {28, 0}, {29, 0}, {31, 0}, {32, 0}, {33, 0}, {34, 0},
        {35, 0}, {40, 0},      {41, 0}, {46, 1}, {72, 0}, {76, 0}, {77, 0}, {83, 1}};
    auto missing = [&] {
        std::string text;
        for (const auto& [type, id] : wanted) {
            const SharedRef<Definition>* got = registry->Get(type, id, nullptr);
            if (!got || !*got) text += " " + std::to_string(type) + "/" + std::to_string(id);
        }
        return text;
    };
    EXPECT_GT(TickUntil(app, tick, [&] { return missing().empty(); }), 0u) << "not decoded:" << missing();
    auto* phrases = static_cast<ChatPhraseDefinitionList*>(registry->TypeList(27));
    EXPECT_GT(TickUntil(app, tick, [&] { return phrases->IndexComplete(); }), 0u);
    if (phrases->IndexComplete()) {
        EXPECT_EQ(std::string(phrases->phraseIndex.entries[0].name.Begin(),
                              phrases->phraseIndex.entries[0].name.Length()),
                  "I have ... coins");
        EXPECT_EQ(phrases->phraseIndex.entries[phrases->fileCount + 1].id, static_cast<uint32_t>(0x8001));
    }
    const auto* values = DefinitionAs<EnumDefinition>(*registry->Get(8, 1, nullptr));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->Find(1)->AsInt(), 30);
    const auto* masked = DefinitionAs<SequenceDefinition>(*registry->Get(12, 1, nullptr));
    ASSERT_NE(masked, nullptr);
    EXPECT_TRUE(masked->mask) << "the mask comes from the type-77 list";
    EXPECT_EQ(masked->blendModeA, 2);
    EXPECT_EQ(static_cast<WorldAreaDefinitionList*>(registry->TypeList(83))->IdOfKey(66051), 0);
    Logger::Instance().SetOutput(stderr);
    std::fflush(log);
    std::rewind(log);
    std::string logged;
    char line[1024];
    while (std::fgets(line, sizeof line, log)) logged += line;
    std::fclose(log);
    EXPECT_EQ(logged.find("damaged"), std::string::npos) << logged;
    app.Shutdown();
}

}  // namespace
}  // namespace kel
