// The graphics settings' load from and save to the group "Config" on real
// SQLite stores: the format version rules, the reset, the bounds and the
// round trip through a restart.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/storage_owner.h"
#include "cache/kvstore_test_support.h"
#include "platform/graphics_fakes.h"
#include "platform/graphics_settings.h"
#include "platform/settings_group.h"

namespace kel {
namespace {

using Stored = std::map<std::string, int64_t>;

// The capability set the tests load their settings on. Only the shader level varies, because a
// setting's upper bound can depend on it: a stored "Texturing" of 2 loads as 1 at level 3 and as 0
// at level 2.
GraphicsCapabilities CapableDevice(int shaderLevel = 3) {
    GraphicsCapabilities c;
    c.shaderLevel = shaderLevel;
    c.maxColourTextureSamples = 8;
    c.maxDepthTextureSamples = 8;
    c.hasMultisampleTextures = true;
    c.hasAnisotropicFiltering = true;
    c.hasDepthTextures = true;
    c.canRenderRgba16F = true;
    c.hasSwapControl = true;
    c.videoMemoryTier = 2;
    return c;
}

// Each test gets a temporary folder and a storage owner of its own. Members are destroyed in
// reverse order, so the owner is gone before the folder its stores lie in. The settings object
// gets the owner as a raw pointer and saves when it is deleted, so it must be deleted while that
// owner still lives.
class GraphicsSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every feature's handler can run, as on a capable device.
        for (int feature = 0; feature < 128; ++feature) renderer_.enableable.insert(feature);
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        owner_ = std::make_unique<KeyValueStorageOwner>("Game");
    }
    // Writes the values through a group of its own and flushes, so that they are stored before a
    // settings object loads them. Keys that are not named keep what an earlier write left in the
    // same store.
    void StoreConfig(const Stored& values) {
        SettingsGroup g;
        g.Open(*owner_, 1, "Config");
        for (const auto& [key, value] : values) g.SetInt(key.c_str(), value);
        ASSERT_TRUE(owner_->FlushStores(20000));
    }
    // A key the group does not have is left out of the result instead of reading as 0, so
    // comparing whole maps also catches a setting that was never saved.
    Stored ReadConfig(std::initializer_list<const char*> keys) {
        SettingsGroup g;
        g.Open(*owner_, 1, "Config");
        Stored out;
        for (const char* key : keys) {
            int32_t v = 0;
            if (g.GetInt(key, v)) out[key] = v;
        }
        return out;
    }
    // Builds the settings and pumps until their load is over, so callers can read values at once.
    std::unique_ptr<GraphicsSettings> Load(bool reset = false, std::function<bool(int32_t)> keyHeld = nullptr,
                                           int shaderLevel = 3) {
        auto s = std::make_unique<GraphicsSettings>(CapableDevice(shaderLevel), renderer_, features_, reset,
                                                    owner_.get(), std::move(keyHeld));
        // Loaded() also turns true when the store cannot open; the load's status then tells
        // failure from success.
        EXPECT_TRUE(kvtest::PumpUntil([&] { return s->group->Loaded(); }));
        return s;
    }

    kvtest::TempFolder temp_;
    std::unique_ptr<KeyValueStorageOwner> owner_;
    test::RecordingRenderer renderer_;
    test::RecordingFeatureSet features_;
};

// The table shows from which format version each stored value counts: Brightness and Reflections
// from 2, ConsoleKeyPress from 3, ConsoleKeyJavaStyle from 4, GroundDecor from 5 and
// GroundBlending from 6. Below that the value shown is loaded instead, so GroundDecor stored as 0
// loads as 1 at version 4 and as 0 at version 5. A store without "Version" loads like version 1.
TEST_F(GraphicsSettingsStoreTest, StoredVersionsDecideWhatOlderValuesLoadAs) {
    struct Case {
        int version;  // -1: no "Version"
        int brightness, reflections, groundBlending, groundDecor, consoleKeyPress, consoleKeyJavaStyle;
    };
    // Stored everywhere: Brightness 4, Reflections 3, both grounds 0, both console keys 1.
    const Case cases[] = {
        {-1, 2, 1, 1, 1, 0, 0}, {1, 2, 1, 1, 1, 0, 0}, {2, 4, 3, 1, 1, 0, 0}, {3, 4, 3, 1, 1, 1, 0},
        {4, 4, 3, 1, 1, 1, 1},  {5, 4, 3, 1, 0, 1, 1}, {6, 4, 3, 0, 0, 1, 1}, {8, 4, 3, 0, 0, 1, 1},
    };
    int run = 0;
    for (const Case& c : cases) {
        // Each case in a game folder of its own, so no "Version" lingers.
        owner_ = std::make_unique<KeyValueStorageOwner>("Game" + std::to_string(run++));
        Stored stored = {{"Brightness", 4},  {"Reflections", 3},     {"GroundBlending", 0},
                         {"GroundDecor", 0}, {"ConsoleKeyPress", 1}, {"ConsoleKeyJavaStyle", 1}};
        if (c.version >= 0) stored["Version"] = c.version;
        StoreConfig(stored);
        // Local to the loop body, so its save on deletion is done before the next pass replaces
        // the owner.
        auto s = Load();
        const std::string at = "stored version " + std::to_string(c.version);
        EXPECT_EQ(s->brightness->value, c.brightness) << at;
        EXPECT_EQ(s->reflections->value, c.reflections) << at;
        EXPECT_EQ(s->groundBlending->value, c.groundBlending) << at;
        EXPECT_EQ(s->groundDecor->value, c.groundDecor) << at;
        EXPECT_EQ(s->consoleKeyPress->value, c.consoleKeyPress) << at;
        EXPECT_EQ(s->consoleKeyJavaStyle->value, c.consoleKeyJavaStyle) << at;
    }
}

// Version 8 keeps the version rules out of the way, so a changed value can only come from the
// reset. Values must differ from their defaults to prove anything: VolumeSpeech is 200 against
// 127, AutoSetup 3 against 0.
const Stored kEverythingStored = {{"Version", 8},
                                  {"Brightness", 4},
                                  {"Water", 0},
                                  {"AutoSetup", 3},
                                  {"CameraOcclusion", 1},
                                  {"MaxForegroundFps", 30},
                                  {"VolumeSpeech", 200},
                                  {"VolumeLoginMusic", 0},
                                  {"CustomCursors", 0},
                                  {"DiskCacheSize", -3},
                                  {"RemoveRoof", 0},
                                  {"ConsoleKeyPress", 1},
                                  {"ConsoleKeyJavaStyle", 1},
                                  {"FullScreenWidth", 1920},
                                  {"FullScreenHeight", 1080}};

TEST_F(GraphicsSettingsStoreTest, AResetGivesDefaultsButKeepsTheKeptChoices) {
    struct Case {
        const char* how;
        bool resetRequested;
        bool sHeld;
    };
    for (const Case& c : {Case{"launcher request", true, false}, Case{"'s' held", false, true}}) {
        // Written again on each pass, because the settings of the pass before saved their reset
        // values to this same store when they were deleted.
        StoreConfig(kEverythingStored);
        // 115 is the character code of 's'. In the first case the handler reports no key as held,
        // so the request alone has to cause the reset.
        auto s = Load(c.resetRequested, [&](int32_t key) { return c.sHeld && key == 115; });
        for (GraphicsSetting* reset :
             {s->brightness, s->water, s->autoSetup, s->cameraOcclusion, s->maxForegroundFps})
            EXPECT_EQ(reset->value, reset->Default()) << c.how << ": " << reset->key;
        EXPECT_EQ(s->volumeSpeech->value, 200) << c.how;
        EXPECT_EQ(s->volumeLoginMusic->value, 0) << c.how;
        EXPECT_EQ(s->customCursors->value, 0) << c.how;
        EXPECT_EQ(s->diskCacheSize->value, -3) << c.how;
        EXPECT_EQ(s->removeRoof->value, 0) << c.how;
        EXPECT_EQ(s->removeRoofInForce->value, 0) << c.how;
        EXPECT_EQ(s->consoleKeyPress->value, 1) << c.how;
        EXPECT_EQ(s->consoleKeyJavaStyle->value, 1) << c.how;
        EXPECT_EQ(s->FullScreenWidth(), 1920) << c.how;
        EXPECT_EQ(s->FullScreenHeight(), 1080) << c.how;
    }
}

// The counterpart of the reset test: the same store with neither trigger gives the stored values
// back.
TEST_F(GraphicsSettingsStoreTest, WithoutAResetTheStoredValuesLoad) {
    StoreConfig(kEverythingStored);
    auto s = Load(false, [](int32_t) { return false; });
    EXPECT_EQ(s->brightness->value, 4);
    EXPECT_EQ(s->water->value, 0);
    EXPECT_EQ(s->autoSetup->value, 3);
    EXPECT_EQ(s->maxForegroundFps->value, 30);
}

TEST_F(GraphicsSettingsStoreTest, StoredValuesAreClampedToTheDevicesBounds) {
    struct Case {
        const char* key;
        int64_t stored;
        int shaderLevel;
        int32_t loaded;
    };
    // Each row goes past one bound: 1000 frames come down to 300 and 1 comes up to 5. The scale's
    // -1 is 4294967295 when read as unsigned, which is above 200 and so loads as 200.
    const Case cases[] = {
        {"Texturing", 2, 3, 1},
        {"Texturing", 2, 2, 0},
        {"MaxForegroundFps", 1000, 3, 300},
        {"MaxForegroundFps", 1, 3, 5},
        {"GameRenderScale", -1, 3, 200},  // compared unsigned: the top, not
                                          // the bottom
        {"InterfaceScale", 50, 3, 100},
        {"VolumeMainMusic", 999, 3, 255},
    };
    for (const Case& c : cases) {
        // The cases share one store, so other keys may hold what earlier passes saved; each case
        // checks only the key it has just written.
        StoreConfig({{"Version", 8}, {c.key, c.stored}});
        auto s = Load(false, nullptr, c.shaderLevel);
        const GraphicsSetting* found = nullptr;
        for (int i = 0; i < GraphicsSettings::kSettingCount; ++i)
            if (std::string(s->Settings()[i]->key) == c.key) found = s->Settings()[i];
        ASSERT_NE(found, nullptr) << c.key;
        EXPECT_EQ(found->value, c.loaded)
            << c.key << " stored " << c.stored << " at shader level " << c.shaderLevel;
    }
}

TEST_F(GraphicsSettingsStoreTest, TheListenersHearTheLoadedValues) {
    StoreConfig({{"Version", 8}, {"Brightness", 3}, {"DrawDistance", 2}});
    // Built here and not through Load(), which returns only after the load: the listeners have to
    // be in place before the pump runs.
    auto s = std::make_unique<GraphicsSettings>(CapableDevice(), renderer_, features_, false, owner_.get());
    // -1 is neither of the stored values, so a listener that is never called shows up.
    int32_t brightness = -1, drawDistance = -1;
    s->SetBrightnessListener([&](int32_t v) { brightness = v; });
    s->SetDrawDistanceListener([&](int32_t v) { drawDistance = v; });
    ASSERT_TRUE(kvtest::PumpUntil([&] { return s->group->Loaded(); }));
    EXPECT_EQ(brightness, 3);
    EXPECT_EQ(drawDistance, 2);
}

TEST_F(GraphicsSettingsStoreTest, DeletingSavesEverySettingForTheNextRun) {
    {
        // Nothing was stored before, so this starts from the defaults. The end of the block
        // deletes the settings, and that alone must save them; Save() is not called.
        auto s = Load();
        s->brightness->value = 3;
        s->volumeMainEffects->value = 12;
        s->removeRoof->value = 1;
        s->removeRoofInForce->value = 3;  // the value in force is not what is stored
        s->FullScreenWidth() = 2560;
        s->FullScreenHeight() = 1440;
    }
    Stored saved = ReadConfig({"Version", "Brightness", "VolumeMainEffects", "RemoveRoof", "FullScreenWidth",
                               "FullScreenHeight", "AutoSetup", "VolumeLoginMusic"});
    // AutoSetup and VolumeLoginMusic were not touched above: their defaults must be written as
    // well.
    EXPECT_EQ(saved, (Stored{{"Version", 8},
                             {"Brightness", 3},
                             {"VolumeMainEffects", 12},
                             {"RemoveRoof", 1},
                             {"FullScreenWidth", 2560},
                             {"FullScreenHeight", 1440},
                             {"AutoSetup", 0},
                             {"VolumeLoginMusic", 127}}));
    owner_ = std::make_unique<KeyValueStorageOwner>("Game");  // the next run
    auto next = Load();
    EXPECT_EQ(next->brightness->value, 3);
    EXPECT_EQ(next->volumeMainEffects->value, 12);
    EXPECT_EQ(next->removeRoof->value, 1);
    // The value in force starts again from the stored 1; the 3 set before the save is gone.
    EXPECT_EQ(next->removeRoofInForce->value, 1);
    EXPECT_EQ(next->FullScreenWidth(), 2560);
}

// The clock reads of the settings groups' waits.
int gWaitClockReads = 0;
uint64_t (*gRealClock)() = nullptr;
// SettingsGroup::clock is a plain function pointer, so the count and the real clock have to be
// globals instead of captures. gRealClock must be set before this is installed.
uint64_t CountingClock() {
    ++gWaitClockReads;
    return gRealClock();
}

TEST_F(GraphicsSettingsStoreTest, OnAStoreThatCannotOpenTheDefaultsLoadAndTheSaveNeverWaits) {
    // The user folder's game folder is a file: SQLite cannot open the file.
    ASSERT_TRUE(EnsureDirectory(temp_.Sub("user").c_str()));
    // Has to be there before Load() opens the group.
    std::ofstream(temp_.Sub("user/Game")) << "not a folder";
    auto s = Load();
    EXPECT_EQ(s->group->Status(), SettingsLoad::kFailed);
    EXPECT_EQ(s->brightness->value, s->brightness->Default());
    EXPECT_EQ(s->volumeSpeech->value, 127);
    s->brightness->value = 4;
    s->volumeSpeech->value = 33;
    uint64_t (*saved)() = SettingsGroup::clock;
    gRealClock = saved;
    gWaitClockReads = 0;
    // The clock is static and outlives the test. Only EXPECT checks stand between here and the
    // line that puts it back, since a failing ASSERT would return early and leave the counting
    // clock installed.
    SettingsGroup::clock = CountingClock;
    s->Save();
    int32_t brightness = 0;
    // Read while the clock is still counted, so a wait in reading the value back would fail the
    // test too.
    EXPECT_TRUE(s->group->GetInt("Brightness", brightness));
    SettingsGroup::clock = saved;
    EXPECT_EQ(gWaitClockReads, 0) << "the save waited on a store that cannot open";
    EXPECT_EQ(brightness, 4) << "the run keeps its settings in memory";
}

// Without an owner there is no group, so not even the defaults are applied: Brightness stays 0.
// Deleting the settings at the end of the test must also work with the null group.
TEST_F(GraphicsSettingsStoreTest, WithoutAStoreProviderNothingLoadsOrSaves) {
    GraphicsSettings s(CapableDevice(), renderer_, features_, false);
    EXPECT_EQ(s.group, nullptr);
    EXPECT_EQ(s.brightness->value, 0) << "values stay 0 until a load";
}

}  // namespace
}  // namespace kel
