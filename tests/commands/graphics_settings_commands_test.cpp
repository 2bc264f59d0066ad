// The graphics settings commands: reads, range checks and adjustability on a
// settings block whose ranges the test sets, and the change commands, which
// clamp into those ranges, store, apply and make the settings report due.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../platform/graphics_fakes.h"
#include "audio/audio_system.h"
#include "bench_context.h"
#include "cache/cache_progress_tracker.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"
#include "platform/graphics_settings.h"
#include "world/actors/camera/camera_system.h"

namespace kel::commands_test {
namespace graphics_test {

using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;
using script_test::ScriptOutcome;

// Runs the commands on a real GraphicsSettings object whose renderer and feature set log what is
// applied. The context overrides hand out these members and count each side effect, so a test can
// check the stored value, the applied change and the report separately. Counters run on through a
// test; the tables of cases reset the ones they check.
struct GraphicsSettingsCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        // The ranges the constructor gives on a machine with every feature.
        struct Range {
            // A pointer to a member that is itself a pointer: settings.*r.member yields the
            // GraphicsSetting to change, so one loop serves every row.
            GraphicsSetting* GraphicsSettings::*member;
            int32_t min, max, value;
        } ranges[] = {
            {&GraphicsSettings::bloom, 0, 0, 0},
            {&GraphicsSettings::dof, 0, 1, 0},
            {&GraphicsSettings::drawDistance, 0, 3, 1},
            {&GraphicsSettings::shadows, 0, 1, 1},
            {&GraphicsSettings::shadowQuality, 0, 3, 2},
            {&GraphicsSettings::vSync, -1, 3, -1},
            {&GraphicsSettings::volumetricLighting, 0, 4, 0},
            {&GraphicsSettings::maxForegroundFps, 5, 300, 50},
            {&GraphicsSettings::interfaceScale, 100, 400, 100},
            {&GraphicsSettings::texturing, 0, 1, 1},
            {&GraphicsSettings::groundBlending, 0, 1, 0},
            {&GraphicsSettings::groundDecor, 0, 1, 1},
            {&GraphicsSettings::removeRoof, 0, 3, 1},
            {&GraphicsSettings::removeRoofInForce, 0, 3, 1},
            {&GraphicsSettings::brightness, 0, 4, 2},
            {&GraphicsSettings::diskCacheSize, -3, -1, -2},
            {&GraphicsSettings::volumeSpeech, 0, 255, 127},
            {&GraphicsSettings::antialiasingMode, 0, 1, 0},
            {&GraphicsSettings::gameRenderScale, 33, 200, 100},
            {&GraphicsSettings::customCursors, 0, 1, 1},
        };
        // The fields are written directly, so nothing is clamped, applied or reported here.
        // Settings missing from the table keep what the constructor gave them; the music and
        // preset tests set the ranges they need.
        for (const Range& r : ranges) {
            GraphicsSetting* s = settings.*r.member;
            s->min = r.min;
            s->max = r.max;
            s->value = r.value;
        }
    }
    GraphicsSettings* Graphics() override { return &settings; }
    GraphicsRenderer* SettingsRenderer() override { return &renderer; }
    GraphicsFeatureSet* SettingsFeatures() override { return &features; }
    // Null unless a test creates a tracker, so the disk cache command also has to work without
    // one, as it does in the clamping test.
    CacheProgressTracker* CacheProgress() override { return tracker.get(); }
    void MarkSettingsReportDue() override { ++reports; }
    void SendDisplayInfo() override { ++displayInfos; }
    void ClearCustomCursor() override { ++cursorsCleared; }
    void SetGameViewSwapInterval(int32_t vsyncMode) override { swapIntervals.push_back(vsyncMode); }
    CameraSystem* Cameras() override { return &cameras; }
    bool WorldSceneBuilt() override { return worldBuilt; }
    void RebuildWorldScene() override { ++rebuilds; }

    // Runs a script, checks that it ended normally and returns the integers it left, none for a
    // change command. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::vector<int32_t> Results(const std::string& body) {
        const ScriptOutcome out = bench.Run(body);
        EXPECT_TRUE(out.returned);
        EXPECT_FALSE(out.failed);
        return out.ints;
    }

    test::RecordingRenderer renderer;
    test::RecordingFeatureSet features;
    // Built from renderer and features, and members are initialised in the order of their
    // declaration, so both must stay above this line.
    GraphicsSettings settings{GraphicsCapabilities{}, renderer, features, false};
    std::unique_ptr<CacheProgressTracker> tracker;
    CameraSystem cameras;
    int reports = 0, displayInfos = 0, cursorsCleared = 0, rebuilds = 0;
    std::vector<int32_t> swapIntervals;
    bool worldBuilt = true;
};

// A range check answers 1 for a value inside the range, both ends included, and 3 for one outside.
// Vsync is shifted by one first, so 5 becomes 4 and misses the maximum of 3. Opcode 821 turns 7
// into 1 and accepts it; 669 checks the 7 itself against 0..1.
TEST_F(GraphicsSettingsCommands, ReadsRangeChecksAndAdjustability) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<int32_t> ints;
    } cases[] = {
        {"draw distance", Op(1389), {1}},
        {"shadow quality", Op(315), {2}},
        {"shadows on", Op(1316), {1}},
        {"shadows set", Op(1245), {1}},
        {"dof is off", Op(855), {0}},
        {"the frame limits: 4, 5, 300 and 301 in place",
         Ints({4}) + Op(960) + Ints({5}) + Op(960) + Ints({300}) + Op(960) + Ints({301}) + Op(960),
         {3, 1, 1, 3}},
        {"bloom cut to one value is not adjustable", Op(14), {0}},
        {"dof adjustable with a draw distance", Op(1410), {1}},
        {"volumetric lighting adjustable with shadows", Op(221), {1}},
        {"stored vsync -1 reads 0", Op(272), {0}},
        {"vsync 0 stands for -1", Ints({0}) + Op(332), {1}},
        {"vsync 5 stands for 4", Ints({5}) + Op(332), {3}},
        {"shadows switch takes any non-zero as 1", Ints({7}) + Op(821), {1}},
        {"shadows takes 7 as it is", Ints({7}) + Op(669), {3}},
        {"negative interface scale is out", Ints({-1}) + Op(1010), {3}},
        {"interface scale 250", Ints({250}) + Op(1010), {1}},
        {"two opcodes, one answer", Op(850) + Op(687), {1, 1}},
        {"disk cache size", Op(673), {-2}},
        {"speech volume", Op(430), {127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Results(c.body), c.ints);
    }
    // Adjustability depends on another setting as well as on the range: with draw distance and
    // shadows at 0, both opcodes answer 0 although the ranges are unchanged.
    settings.drawDistance->value = 0;
    settings.shadows->value = 0;
    EXPECT_EQ(Results(Op(1410) + Op(221)), (std::vector<int32_t>{0, 0}));
    // Script value 0 stands for -1, which now lies below the minimum, so the answer turns from 1
    // to 3.
    settings.vSync->min = 0;
    EXPECT_EQ(Results(Ints({0}) + Op(332)), std::vector<int32_t>{3});
}

// Values out of range are not all treated alike: shadow quality 9 is clamped to 3, brightness 5
// and custom cursors 2 are ignored, and -1 selects the largest interface scale but the smallest
// frame limit. Those last two settings change without a report, while vsync 0 is reported though
// the setting already held -1.
TEST_F(GraphicsSettingsCommands, ChangesAreClampedIntoTheSettingsRange) {
    struct Case {
        const char* what;
        int opcode;
        int32_t v;
        GraphicsSetting* GraphicsSettings::*member;
        int32_t expected;
        int reports;
    } cases[] = {
        {"interface scale -1 is the largest", 1014, -1, &GraphicsSettings::interfaceScale, 400, 0},
        {"interface scale 50", 1014, 50, &GraphicsSettings::interfaceScale, 100, 0},
        {"interface scale 250", 1014, 250, &GraphicsSettings::interfaceScale, 250, 0},
        {"frame limit -1 is the smallest", 498, -1, &GraphicsSettings::maxForegroundFps, 5, 0},
        {"frame limit 1000", 498, 1000, &GraphicsSettings::maxForegroundFps, 300, 0},
        {"shadow quality 9", 56, 9, &GraphicsSettings::shadowQuality, 3, 1},
        {"ground decor 7 while on does nothing", 208, 7, &GraphicsSettings::groundDecor, 1, 0},
        {"ground decor 0", 208, 0, &GraphicsSettings::groundDecor, 0, 1},
        {"brightness 5 is ignored", 158, 5, &GraphicsSettings::brightness, 2, 0},
        {"brightness 4", 158, 4, &GraphicsSettings::brightness, 4, 1},
        {"speech at its own value does nothing", 851, 127, &GraphicsSettings::volumeSpeech, 127, 0},
        {"speech 300", 851, 300, &GraphicsSettings::volumeSpeech, 255, 1},
        {"vsync 0 proposes -1", 1239, 0, &GraphicsSettings::vSync, -1, 1},
        {"vsync 4", 1239, 4, &GraphicsSettings::vSync, 3, 1},
        {"custom cursors 2 is ignored", 568, 2, &GraphicsSettings::customCursors, 1, 0},
        {"disk cache size 5", 1291, 5, &GraphicsSettings::diskCacheSize, -1, 1},
    };
    // The rows share one settings block and build on each other: the row "ground decor 7 while on"
    // needs the 1 that the next row takes away, so their order matters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports = 0;
        EXPECT_EQ(Results(Ints({c.v}) + Op(c.opcode)), std::vector<int32_t>{});
        // The parentheses are needed, as -> binds more tightly than .* does.
        EXPECT_EQ((settings.*c.member)->value, c.expected);
        EXPECT_EQ(reports, c.reports);
    }
}

// Scripts give VSync as 0..4 for -1..3: the setting takes the proposal
// within the device's range, the swap interval the proposal as it came.
TEST_F(GraphicsSettingsCommands, VSyncProposesOneLessAndTheSwapIntervalTakesItUnclamped) {
    // With the minimum raised to 0, script value 0 proposes -1, which is out of range: the setting
    // ends at 0 while the swap interval gets -1. Script value 3 proposes 2, which fits, so both
    // agree.
    settings.vSync->min = 0;
    settings.vSync->max = 3;
    settings.vSync->value = 2;
    Results(Ints({0}) + Op(1239));
    EXPECT_EQ(settings.vSync->value, 0);
    Results(Ints({3}) + Op(1239));
    EXPECT_EQ(settings.vSync->value, 2);
    EXPECT_EQ(swapIntervals, (std::vector<int32_t>{-1, 2}));
    EXPECT_EQ(displayInfos, 2);
    EXPECT_EQ(reports, 2);
}

// The two switches leave the report alone only when the setting already
// holds the truth of the value; a range cut to 0..0 keeps the value at 0
// but still reports a 1.
TEST_F(GraphicsSettingsCommands, TheSwitchesCompareTheTruthOfTheValueNotItsClamp) {
    // The value is first reduced to off or on, any non-zero, negatives included, being on. That is
    // compared with the held value before clamping: 5 against a held 0 counts as a change even
    // where a maximum of 0 keeps the result at 0, while 7 against a held 1 does not.
    struct Case {
        const char* what;
        int opcode;
        GraphicsSetting* GraphicsSettings::*member;
        int32_t max, before, v, after;
        int reports;
    } cases[] = {
        {"depth of field 5 on a device without it", 33, &GraphicsSettings::dof, 0, 0, 5, 0, 1},
        {"depth of field 0 while off", 33, &GraphicsSettings::dof, 0, 0, 0, 0, 0},
        {"depth of field -3 while off", 33, &GraphicsSettings::dof, 1, 0, -3, 1, 1},
        {"ground decor 1 with decor cut to 0..0", 208, &GraphicsSettings::groundDecor, 0, 0, 1, 0, 1},
        {"ground decor 7 while on", 208, &GraphicsSettings::groundDecor, 1, 1, 7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphicsSetting& s = *(settings.*c.member);
        s.min = 0;
        s.max = c.max;
        s.value = c.before;
        reports = 0;
        Results(Ints({c.v}) + Op(c.opcode));
        EXPECT_EQ(s.value, c.after);
        EXPECT_EQ(reports, c.reports);
    }
}

// The animation detail rebuilds the world whenever the script gives another
// value than the one held, also one that clamps back to it.
TEST_F(GraphicsSettingsCommands, AnimationDetailRebuildsTheWorldOnAnyOtherValue) {
    // The comparison uses the script's raw value: 5 differs from the held 1, so the world is
    // rebuilt though the clamp stores 1 again. Report and rebuild come together in each row, so
    // one column serves both counts.
    struct Case {
        const char* what;
        int32_t before, v, after;
        int reportsAndRebuilds;
    } cases[] = {
        {"the value held: nothing", 1, 1, 1, 0},
        {"off", 1, 0, 0, 1},
        {"5 clamps back to 1 and still rebuilds", 1, 5, 1, 1},
        {"-3 clamps to 0", 1, -3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.animDetail->value = c.before;
        reports = rebuilds = 0;
        EXPECT_EQ(Results(Ints({c.v}) + Op(968)), std::vector<int32_t>{});
        EXPECT_EQ(settings.animDetail->value, c.after);
        EXPECT_EQ(reports, c.reportsAndRebuilds);
        EXPECT_EQ(rebuilds, c.reportsAndRebuilds);
    }
}

// Muting stops the playing track at once and remembers it; unmuting asks
// for that track again. The setting itself goes through its range.
TEST_F(GraphicsSettingsCommands, TheMusicVolumeMutesAndRestartsTheTrack) {
    GraphicsSetting& music = *settings.volumeMainMusic;
    music.min = 0;
    music.max = 255;
    music.value = 200;
    AudioSystem audio;  // silent: no registry, no device
    // The checks below look at audio, so it has to be the object that Instance hands out.
    ASSERT_EQ(AudioSystem::Instance(), &audio);
    std::vector<int32_t> asked;
    audio.trackRequest = [&asked](int32_t track) { asked.push_back(track); };
    SoundVoice playing;
    // The voice lives on the test's stack and the system holds just a pointer, so its state can
    // still be read after musicVoice has become null.
    audio.musicVoice = &playing;
    audio.musicId = 42;

    reports = 0;
    EXPECT_EQ(Results(Ints({0}) + Op(685)), std::vector<int32_t>{});
    EXPECT_EQ(music.value, 0);
    EXPECT_EQ(audio.musicVoice, nullptr) << "stopped";
    EXPECT_EQ(playing.state, SoundVoice::kStopRequested) << "without a fade";
    EXPECT_EQ(audio.rememberedMusicId, 42);
    EXPECT_EQ(reports, 1);
    // The same value again changes nothing and reports nothing.
    EXPECT_EQ(Results(Ints({0}) + Op(685)), std::vector<int32_t>{});
    EXPECT_EQ(reports, 1);
    // Unmuted past the range: the remembered track is asked for, once.
    EXPECT_EQ(Results(Ints({300}) + Op(685)), std::vector<int32_t>{});
    // 300 is clamped to 255. Asking for track 42 uses up the memory of it: rememberedMusicId goes
    // back to -1, which marks no track.
    EXPECT_EQ(music.value, 255);
    EXPECT_EQ(asked, std::vector<int32_t>{42});
    EXPECT_EQ(audio.rememberedMusicId, -1);
    EXPECT_EQ(reports, 2);
    // Muted with no track playing: nothing to remember; unmuted: nothing asked.
    EXPECT_EQ(Results(Ints({0}) + Op(685) + Ints({100}) + Op(685)), std::vector<int32_t>{});
    EXPECT_EQ(music.value, 100);
    EXPECT_EQ(asked, std::vector<int32_t>{42});
}

// The steps share one fixture without a reset, so each starts from the values the last one left.
// Draw distance 4 lies outside 0..3 and is ignored rather than clamped, which leaves the 1 set
// just before.
TEST_F(GraphicsSettingsCommands, DependentSettingsMoveWithTheChangedOne) {
    // Draw distance 2 turns depth of field on, 1 off, 4 changes nothing.
    Results(Ints({2}) + Op(181));
    EXPECT_EQ(settings.drawDistance->value, 2);
    EXPECT_EQ(settings.dof->value, 1);
    // The renderer's log shows that depth of field was applied and not merely stored.
    EXPECT_NE(std::find(renderer.log.begin(), renderer.log.end(), "dof on"), renderer.log.end())
        << test::Join(renderer.log);
    Results(Ints({1}) + Op(181));
    EXPECT_EQ(settings.dof->value, 0);
    Results(Ints({4}) + Op(181));
    EXPECT_EQ(settings.drawDistance->value, 1);
    EXPECT_EQ(reports, 0);

    // Texturing -1 is its minimum and still turns ground blending on.
    Results(Ints({-1}) + Op(397));
    // Texturing began at 1 and ground blending at 0, so both checks see a move: down to the
    // clamped 0 and up to 1.
    EXPECT_EQ(settings.texturing->value, 0);
    EXPECT_EQ(settings.groundBlending->value, 1);

    // The choice is clamped, the value in force takes 9 as it came; -1
    // puts the choice back in force.
    Results(Ints({9}) + Op(503));
    // Choice and value in force both have the range 0..3, yet only the choice is clamped. The next
    // command copies that clamped 3 over the 9.
    EXPECT_EQ(settings.removeRoof->value, 3);
    EXPECT_EQ(settings.removeRoofInForce->value, 9);
    Results(Ints({-1}) + Op(85));
    EXPECT_EQ(settings.removeRoofInForce->value, 3);

    // Shadows on bring the quality back into its range.
    settings.shadows->value = 0;
    // Written past its maximum of 3 by hand, so that the shadows command has something to bring
    // back.
    settings.shadowQuality->value = 7;
    Results(Ints({1}) + Op(582));
    EXPECT_EQ(settings.shadows->value, 1);
    EXPECT_EQ(settings.shadowQuality->value, 3);

    // The antialiasing mode sends the display information; cursors off
    // bring the system cursor back.
    Results(Ints({1}) + Op(474));
    EXPECT_EQ(settings.antialiasingMode->value, 1);
    EXPECT_EQ(displayInfos, 1);
    Results(Ints({0}) + Op(568));
    EXPECT_EQ(settings.customCursors->value, 0);
    EXPECT_EQ(cursorsCleared, 1);
}

// Any non-zero value counts as on. Texturing starts at 1 in each row and drops to 0 only in the
// step from on to off; asking for the state already held, or asking over an unfinished world,
// changes nothing and is not reported.
TEST_F(GraphicsSettingsCommands, GroundBlendingChangesOnlyOverAWorldBuiltWhole) {
    struct Case {
        const char* what;
        bool built;
        int32_t blending, v;
        int32_t blendingAfter, texturingAfter;
        int reports;
    } cases[] = {
        {"on", true, 0, 5, 1, 1, 1},
        {"off takes the texturing with it", true, 1, 0, 0, 0, 1},
        {"already on", true, 1, 7, 1, 1, 0},
        {"already off", true, 0, 0, 0, 1, 0},
        {"a world still building", false, 0, 1, 0, 1, 0},
        {"off while still building", false, 1, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        worldBuilt = c.built;
        settings.groundBlending->value = c.blending;
        settings.texturing->value = 1;
        reports = 0;
        EXPECT_EQ(Results(Ints({c.v}) + Op(480)), std::vector<int32_t>{});
        EXPECT_EQ(settings.groundBlending->value, c.blendingAfter);
        EXPECT_EQ(settings.texturing->value, c.texturingAfter);
        EXPECT_EQ(reports, c.reports);
    }
}

TEST_F(GraphicsSettingsCommands, TheDiskCacheSizeCountsTheCacheAgainEvenUnchanged) {
    // A null first argument and an empty archive table are enough, as the test only sets and reads
    // the phase.
    tracker = std::make_unique<CacheProgressTracker>(nullptr, ArchiveTable{});
    tracker->phase = CacheProgressTracker::kComplete;
    // The setting already holds -2, so the phase falling back from kComplete and the report come
    // from the command itself, not from a changed value.
    Results(Ints({-2}) + Op(1291));
    EXPECT_EQ(settings.diskCacheSize->value, -2);
    EXPECT_EQ(tracker->phase, CacheProgressTracker::kAwaitingMaster);
    EXPECT_EQ(reports, 1);
}

TEST_F(GraphicsSettingsCommands, PresetsProposeTheirLevelsClampedIntoEachRange) {
    // SetUp gives no range to these three. Texture quality will end at 2 and water at 1, the tops
    // of the ranges set here, while volumetric lighting takes level 3 inside its 0..4.
    settings.textureQuality->min = 0;
    settings.textureQuality->max = 2;
    settings.water->min = 0;
    settings.water->max = 1;
    settings.autoSetup->min = 0;
    settings.autoSetup->max = 5;
    settings.flickeringEffects->value = 1;
    settings.brightness->value = 3;
    Results(Op(5));
    EXPECT_EQ(settings.bloom->value, 0) << "cut to 0..0 on this machine";
    EXPECT_EQ(settings.textureQuality->value, 2);
    EXPECT_EQ(settings.water->value, 1);
    EXPECT_EQ(settings.shadowQuality->value, 3);
    EXPECT_EQ(settings.volumetricLighting->value, 3);
    // Opcode 5 stores 5 here and opcode 1092 stores 1, so autoSetup tells which preset was chosen
    // last.
    EXPECT_EQ(settings.autoSetup->value, 5);
    EXPECT_EQ(settings.flickeringEffects->value, 1) << "left alone";
    EXPECT_EQ(settings.brightness->value, 3) << "left alone";
    EXPECT_EQ(reports, 1);
    // The same preset again changes nothing but is reported again.
    const size_t applied = renderer.log.size() + features.log.size();
    Results(Op(5));
    EXPECT_EQ(renderer.log.size() + features.log.size(), applied);
    EXPECT_EQ(reports, 2);
    Results(Op(1092));
    EXPECT_EQ(settings.autoSetup->value, 1);
    EXPECT_EQ(settings.shadows->value, 0);
    EXPECT_EQ(settings.groundBlending->value, 1);
    EXPECT_EQ(settings.drawDistance->value, 0);
}

TEST_F(GraphicsSettingsCommands, WithoutABenchmarkARunNeverStarts) {
    // Before any run: state 1, all done.
    EXPECT_EQ(Results(Op(647) + Op(1265)), (std::vector<int32_t>{1, 100}));
}

// Opcode 160 turns its script values into degrees as 23040 divided by the value: 256 gives 90 and
// 205 gives about 112.39, which opcode 353 reads back cut to 112. A larger script value thus means
// a narrower angle.
TEST_F(GraphicsSettingsCommands, TheGameCamerasZoomFieldOfViewAndLimits) {
    GameCamera& camera = cameras.gameCamera;
    camera.mode = 1;
    EXPECT_EQ(Results(Op(1199) + Op(755) + Op(913) + Op(353)),
              (std::vector<int32_t>{1, 0, 256, 320, 90, 90}));
    // Zooms below 1 fall back to the defaults.
    Results(Ints({400, 0}) + Op(170));
    EXPECT_EQ((std::vector<int32_t>{camera.zoomNear, camera.zoomFar}), (std::vector<int32_t>{400, 320}));
    Results(Ints({256, 205}) + Op(160));
    EXPECT_FLOAT_EQ(camera.fovAtSmall, 90.0f);
    EXPECT_FLOAT_EQ(camera.fovAtLarge, 23040.0f / 205.0f);
    EXPECT_EQ(Results(Op(353)), (std::vector<int32_t>{90, 112}));
    // Zeros are not converted: the large angle keeps its 112.39 and does not return to the
    // starting 90.
    Results(Ints({0, 0}) + Op(160));
    EXPECT_FLOAT_EQ(camera.fovAtLarge, 23040.0f / 205.0f);
    // The first two limits follow the same quotient, 23040 / 256 = 90 and 23040 / 128 = 180. The
    // last two are converted differently: 100 gives 353.18805, not 230.4.
    Results(Ints({256, 128, 0, 100}) + Op(631));
    EXPECT_FLOAT_EQ(camera.fovLimits[0], 90.0f);
    EXPECT_FLOAT_EQ(camera.fovLimits[1], 180.0f);
    EXPECT_FLOAT_EQ(camera.fovLimits[2], 0.0f);
    EXPECT_FLOAT_EQ(camera.fovLimits[3], 353.18805f);
    // A first value of 0 takes every limit away.
    Results(Ints({0, 128, 64, 100}) + Op(631));
    // -1 marks an absent limit. The 128 is dropped with the rest, although the same value was
    // accepted just before behind a first value of 256.
    for (float limit : camera.fovLimits) EXPECT_EQ(limit, -1.0f);
    // The two reads trade places: 1 and 0 in mode 1, 0 and 1 in mode 6.
    camera.mode = 6;
    EXPECT_EQ(Results(Op(1199) + Op(755)), (std::vector<int32_t>{0, 1}));
}

TEST(GraphicsSettingsCommandTable, EveryOpcodeHasItsOwnHandler) {
    // The table has to be filled before At is asked, and no fixture runs ahead of a plain TEST.
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    const uint16_t ours[] = {
        211,  54,   1,    947,  134,  1240, 223,  1226, 1000, 1362, 329,  1369, 1251, 774,  729,  14,
        375,  855,  17,   1410, 1389, 746,  553,  103,  169,  1023, 1395, 201,  243,  501,  733,  869,
        1316, 1245, 669,  821,  850,  315,  209,  996,  100,  1212, 165,  964,  892,  318,  1140, 120,
        1099, 1218, 272,  332,  783,  824,  359,  221,  302,  502,  89,   960,  354,  1213, 526,  668,
        481,  368,  136,  1010, 1412, 673,  1291, 1315, 924,  963,  430,  1270, 554,  677,  181,  1139,
        498,  1217, 1014, 772,  397,  1421, 1171, 1297, 56,   720,  208,  33,   503,  85,   158,  851,
        314,  698,  541,  1383, 1159, 43,   1239, 645,  582,  912,  141,  568,  474,  1318, 1413, 1092,
        468,  74,   127,  5,    647,  1265, 480,  685,  1321, 665,  968};
    // Keyed by handler: emplace inserts nothing when the handler is already present, so two
    // opcodes sharing one function show up as a false second. EXPECT lets the loop go on and name
    // each opcode concerned.
    std::map<ScriptHandler, uint16_t> owner;
    for (uint16_t op : ours) {
        const ScriptHandler handler = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(handler)) << "opcode " << op;
        EXPECT_TRUE(owner.emplace(handler, op).second) << "opcode " << op;
    }
}

}  // namespace graphics_test
}  // namespace kel::commands_test
