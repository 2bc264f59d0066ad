// The graphics settings: bounds cut by device records and feature handlers, the
// steps of each class and what each apply pushes into the renderer and the
// main view's feature set.
#include "platform/graphics_settings.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gl/device/gl_context.h"
#include "gl/device/graphics_capabilities.h"
#include "platform/graphics_fakes.h"

namespace kel {
namespace {

using test::Join;
using test::RecordingFeatureSet;
using test::RecordingRenderer;

// A device record as detection would leave it, and which handlers can enable.
struct DeviceCase {
    const char* name;
    int shaderLevel;
    GpuVendor vendor;
    int texelOffset;
    int colourSamples;
    int depthSamples;
    bool multisampleTextures;
    bool anisotropic;
    bool floatTarget;
    bool swapControl;
    bool swapTear;
    bool textureBarrier;
    int memoryTier;
    // Ids for which the recording renderer answers that the handler can be enabled; an id left out
    // stands for a handler the device cannot run.
    std::set<int> enableable;
    // Expected cut bounds: AnisotropicFiltering, AntialiasingMode, Bloom, DOF,
    // LightingQuality, Shadows, AmbientOcclusion, Texturing, Reflections,
    // VSync min and max, VolumetricLighting.
    int af, aa, bloom, dof, lighting, shadows, ao, texturing, reflections, vsyncMin, vsyncMax, volumetric;
};

// GoogleTest finds this overload by argument lookup and prints the case by name when a test fails,
// instead of dumping the bytes of the struct.
void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

// Writes the record directly, so the bounds can be tested without a window or a GL context. Device
// fields that have no column in the case keep their defaults.
void Fill(GlDevice& d, const DeviceCase& c) {
    d.shaderLevel = c.shaderLevel;
    d.vendorCode = c.vendor;
    d.maxProgramTexelOffset = c.texelOffset;
    d.maxColourTextureSamples = c.colourSamples;
    d.maxDepthTextureSamples = c.depthSamples;
    d.hasMultisampleTextures = c.multisampleTextures;
    d.hasAnisotropicFiltering = c.anisotropic;
    d.canRenderRgba16F = c.floatTarget;
    d.hasSwapControl = c.swapControl;
    d.hasSwapControlTear = c.swapTear;
    d.hasTextureBarrier = c.textureBarrier;
    d.videoMemoryTier = c.memoryTier;
}

// The constructor asks about 28, 89, 38 and 44. Handler 87 is needed too, because applying the
// reflections setting turns it on only if it can be enabled.
const std::set<int> kAllHandlers = {28, 38, 44, 87, 89};

// clang-format off
const DeviceCase kDevices[] = {
    // name, shader level, vendor, texel offset, colour/depth samples, multisample textures, anisotropic,
    // float target, swap control, swap tear, texture barrier, memory tier, handlers that can enable;
    // then af, aa, bloom, dof, lighting, shadows, ao, texturing, reflections, vsync min/max, volumetric
    {"full nvidia", 3, kGpuVendorNvidia, 7, 8, 8, true, true, true, true, true, true, 3, kAllHandlers,
     4, 3, 3, 1, 3, 1, 2, 1, 3, -1, 3, 4},
    {"shader level 2, nothing", 2, kGpuVendorIntel, 0, 1, 1, false, false, false, false, false, false, 0, {},
     0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0},
    {"arm, one depth sample, tier 0", 3, kGpuVendorArm, 7, 8, 1, true, false, true, true, false, true, 0,
     {28, 89, 44}, 0, 1, 0, 0, 3, 1, 1, 1, 2, 0, 3, 4},
    {"no multisample textures, small texel offset", 3, kGpuVendorAmd, 3, 4, 4, false, true, false, false, false,
     true, 2, {89, 38}, 4, 1, 0, 1, 3, 0, 1, 1, 3, 0, 0, 0},
    {"no texture barrier", 3, kGpuVendorAmd, 8, 4, 8, true, true, true, true, false, false, 1, {89},
     4, 3, 3, 1, 3, 0, 1, 1, 2, 0, 3, 0},
};
// clang-format on

class GraphicsBoundsTest : public ::testing::TestWithParam<DeviceCase> {};

// In the table a missing handler closes its setting whatever else the device offers: without 28
// shadows stop at 0, without 44 volumetric lighting stops at 0, without 89 ambient occlusion stops
// at 0, and without 38 reflections stop at 2. Swap control opens VSync up to 3, and the tear
// extension lowers its minimum to -1.
TEST_P(GraphicsBoundsTest, CutsEachBoundFromTheDeviceAndHandlers) {
    const DeviceCase& c = GetParam();
    GlDevice device;
    Fill(device, c);
    RecordingRenderer renderer;
    // Must be set before the settings are built, since the constructor asks about the handlers
    // while it cuts the bounds.
    renderer.enableable = c.enableable;
    RecordingFeatureSet features;
    GraphicsSettings gs(GraphicsCapabilitiesOf(device), renderer, features, false);

    struct Bound {
        const GraphicsSetting* s;
        int min, max;
    };
    // VSync is the only setting here whose minimum depends on the device; the others must keep 0
    // whatever the record says.
    const Bound cut[] = {
        {gs.anisotropicFiltering, 0, c.af},
        {gs.antialiasingMode, 0, c.aa},
        {gs.bloom, 0, c.bloom},
        {gs.dof, 0, c.dof},
        {gs.lightingQuality, 0, c.lighting},
        {gs.shadows, 0, c.shadows},
        {gs.ambientOcclusion, 0, c.ao},
        {gs.texturing, 0, c.texturing},
        {gs.reflections, 0, c.reflections},
        {gs.vSync, c.vsyncMin, c.vsyncMax},
        {gs.volumetricLighting, 0, c.volumetric},
    };
    for (const Bound& b : cut) {
        EXPECT_EQ(b.s->min, b.min) << b.s->key;
        EXPECT_EQ(b.s->max, b.max) << b.s->key;
    }
    // The settings that default to what the device allows.
    for (const GraphicsSetting* s : {gs.dof, gs.shadows, gs.texturing, gs.water})
        EXPECT_EQ(s->Default(), s->max) << s->key;
    // Each handler is asked once, in member order.
    EXPECT_EQ(renderer.canEnableAsked, (std::vector<int>{28, 89, 38, 44}));
    // Building the settings only cuts bounds. Nothing may reach the renderer or the feature set
    // until a setting is applied, so both logs have to be empty.
    EXPECT_TRUE(renderer.log.empty()) << Join(renderer.log);
    EXPECT_TRUE(features.log.empty()) << Join(features.log);
    EXPECT_TRUE(gs.constructed);
    // The constructor leaves each value at 0 and does not load the defaults, even where 0 is
    // outside the bounds: MaxForegroundFps starts at 0 although its range is 5 to 300. A caller
    // has to set the values before relying on them.
    for (const GraphicsSetting* const* s = gs.Settings();
         s != gs.Settings() + GraphicsSettings::kSettingCount; ++s)
        EXPECT_EQ((*s)->value, 0) << (*s)->key;
}

INSTANTIATE_TEST_SUITE_P(Devices, GraphicsBoundsTest, ::testing::ValuesIn(kDevices),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) {
                             // Test names may hold only letters, digits and underscores, and the
                             // case names contain spaces and commas, so the index is used instead.
                             return "device" + std::to_string(info.index);
                         });

// The same cuts from records that real detection made, with the driver's
// answers replaced for other vendors.
TEST(GraphicsDetectedBoundsTest, CutsFollowDetectedDevices) {
    // Only bounds that follow from the replaced answers have a column. Those that also depend on
    // the machine's own driver are worked out or left out in the loop below.
    struct Case {
        const char* label;
        const char* vendor;
        const char* glsl;
        int glMajor, glMinor;
        std::optional<uint32_t> videoKb;
        std::vector<std::string> extensions;
        int af, bloom, dof, lighting, texturing, vsyncMin, vsyncMax;
    };
    const Case cases[] = {
        {"arm gl 2.1", "ARM Limited", "1.20", 2, 1, std::nullopt, {}, 0, 0, 0, 0, 0, 0, 0},
        {"nvidia 3 GB",
         "NVIDIA Corporation",
         "4.60 NVIDIA",
         4,
         6,
         3145728u,
         {"GLX_EXT_swap_control", "GLX_EXT_swap_control_tear", "GL_NV_texture_barrier"},
         4,
         3,
         1,
         3,
         1,
         -1,
         3},
        {"intel 3.3 low end",
         "Intel Open Source",
         "3.30",
         3,
         3,
         std::nullopt,
         {"GLX_EXT_swap_control"},
         4,
         0,
         0,
         3,
         1,
         0,
         3},
    };
    // One hidden window serves all the cases; each case creates its own context on it and drops
    // that context before the next begins.
    SDL_Window* window =
        SDL_CreateWindow("graphics settings", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Declared outside the inner block because the device keeps a pointer to it, so it has to
        // live longer than the device.
        GlCapabilityOverride o;
        o.vendor = c.vendor;
        o.renderer = "test";
        o.glslVersion = c.glsl;
        o.glMajor = c.glMajor;
        o.glMinor = c.glMinor;
        o.extensions = c.extensions;
        o.videoMemoryKb = c.videoKb;
        o.systemMemoryMb = 8192;
        // Both probe answers are fixed, so the expected bounds do not change with what the test
        // machine can render.
        o.renderTargetProbe = true;
        o.dxtProbe = true;
        RecordingRenderer renderer;
        renderer.enableable = kAllHandlers;
        RecordingFeatureSet features;
        {
            // The inner block ends the settings first and then the device, before the next case
            // makes a context on the same window. The renderer and the feature set stand outside
            // it because the settings are given references to them.
            GlDevice device;
            // Has to be set before the context is created, because detection fills the device
            // record during that call.
            device.capabilityOverride = &o;
            SurfaceDesc desc;
            desc.width = 64;
            desc.height = 48;
            desc.window = window;
            ASSERT_NE(GlContext::Create(device, desc, nullptr), nullptr);
            GraphicsSettings gs(GraphicsCapabilitiesOf(device), renderer, features, false);
            EXPECT_EQ(gs.anisotropicFiltering->max, c.af);
            EXPECT_EQ(gs.bloom->max, c.bloom);
            EXPECT_EQ(gs.dof->max, c.dof);
            EXPECT_EQ(gs.lightingQuality->max, c.lighting);
            EXPECT_EQ(gs.texturing->max, c.texturing);
            EXPECT_EQ(gs.vSync->min, c.vsyncMin);
            EXPECT_EQ(gs.vSync->max, c.vsyncMax);
            // The only case with three extensions is also the only one that lists the texture
            // barrier, so the count stands in for it. A new case with three other extensions would
            // break this shortcut.
            const bool barrier = c.extensions.size() == 3;
            // The texel offset is not replaced and comes from the real driver, so the expectation
            // is computed here. With the barrier, an offset of 7 gives 2 and an offset of 3 gives
            // 1; without the barrier it is 1 in either case.
            const int aoExpected = device.maxProgramTexelOffset > 3 && barrier ? 2 : 1;
            EXPECT_EQ(gs.ambientOcclusion->max, aoExpected)
                << "texel offset " << device.maxProgramTexelOffset;
            // The sample counts come from the real driver as well, so the antialiasing bound is
            // checked only where the shader level alone forces it to 0.
            if (device.shaderLevel < 3) {
                EXPECT_EQ(gs.antialiasingMode->max, 0);
            }
        }
    }
    SDL_DestroyWindow(window);
}

// Starts each test from the first device row with every handler available, so that no bound is cut
// unless the test itself changes something.
class GraphicsSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The device record and the handler answers must be complete before the settings are
        // built, because the bounds are cut in the constructor and not looked up again later.
        Fill(device_, kDevices[0]);
        renderer_.enableable = kAllHandlers;
        settings_ = std::make_unique<GraphicsSettings>(GraphicsCapabilitiesOf(device_), renderer_, features_, false);
    }
    // Drops what earlier steps logged, so that a comparison sees only the next call. The list of
    // handlers asked about is left alone.
    void ClearLogs() {
        renderer_.log.clear();
        features_.log.clear();
    }
    GlDevice device_;
    RecordingRenderer renderer_;
    RecordingFeatureSet features_;
    // Declared last and therefore destroyed first, while the renderer and the feature set it was
    // built with still exist.
    std::unique_ptr<GraphicsSettings> settings_;
};

// Keys, defaults and bounds in member order on the full device.
TEST_F(GraphicsSettingsTest, HoldsFortyOneSettingsUnderFortyKeys) {
    struct Row {
        const char* key;
        int def, min, max;
    };
    // The rows follow the order of Settings(), so a setting added in the middle needs its row at
    // the same place. Too many rows do not compile, and a missing one leaves a null key at the end
    // that fails the comparison. RemoveRoof names two settings, which is why 41 rows hold 40 keys.
    const Row rows[GraphicsSettings::kSettingCount] = {
        {"AutoSetup", 0, 0, 5},
        {"AnimDetail", 1, 0, 1},
        {"AnisotropicFiltering", 0, 0, 4},
        {"AntialiasingMode", 0, 0, 3},
        {"AntialiasingQuality", 1, 0, 3},
        {"Bloom", 1, 0, 3},
        {"Brightness", 2, 0, 4},
        {"DOF", 1, 0, 1},
        {"DrawDistance", 1, 0, 3},
        {"FlickeringEffects", 1, 0, 1},
        {"GroundBlending", 1, 0, 1},
        {"GroundDecor", 1, 0, 1},
        {"HeatHaze", 0, 0, 1},
        {"LightingQuality", 1, 0, 3},
        {"Shadows", 1, 0, 1},
        {"ShadowQuality", 1, 0, 3},
        {"AmbientOcclusion", 0, 0, 2},
        {"Texturing", 1, 0, 1},
        {"TextureQuality", 2, 0, 2},
        {"Water", 1, 0, 1},
        {"Reflections", 1, 0, 3},
        {"VSync", 0, -1, 3},
        {"VolumetricLighting", 0, 0, 4},
        {"WindowMode", 2, 1, 3},
        {"ResizableResolution", 0, 0, 0},
        {"MaxForegroundFps", 70, 5, 300},
        {"MaxBackgroundFps", 15, 5, 300},
        {"GameRenderScale", 100, 33, 200},
        {"InterfaceScale", 100, 100, 400},
        {"CameraOcclusion", 0, 0, 1},
        {"ConsoleKeyPress", 0, 0, 1},
        {"ConsoleKeyJavaStyle", 0, 0, 1},
        {"CustomCursors", 1, 0, 1},
        {"DiskCacheSize", -2, -3, -1},
        {"RemoveRoof", 2, 0, 3},
        {"RemoveRoof", 2, 0, 3},
        {"VolumeMainEffects", 127, 0, 255},
        {"VolumeBackgroundEffects", 127, 0, 255},
        {"VolumeSpeech", 127, 0, 255},
        {"VolumeMainMusic", 127, 0, 255},
        {"VolumeLoginMusic", 127, 0, 255},
    };
    for (int i = 0; i < GraphicsSettings::kSettingCount; ++i) {
        const GraphicsSetting& s = *settings_->Settings()[i];
        EXPECT_STREQ(s.key, rows[i].key) << "setting " << i;
        EXPECT_EQ(s.Default(), rows[i].def) << s.key;
        EXPECT_EQ(s.min, rows[i].min) << s.key;
        EXPECT_EQ(s.max, rows[i].max) << s.key;
        // All the settings must point at the one group inside this object, so they cannot be used
        // after the object is gone.
        EXPECT_EQ(s.group, &settings_->group) << s.key;
    }
}

TEST_F(GraphicsSettingsTest, StepsWrapOrJumpToTheBottom) {
    struct Step {
        GraphicsSetting* s;
        int from;
        bool next;
        int to;
    };
    GraphicsSettings& g = *settings_;
    // Next adds one and wraps from the maximum to the minimum. Previous does not count down: it
    // drops straight to the bottom, and only from there goes to the maximum, so the render scale
    // goes 150, 33, 200. VSync drops to 0 and not to its minimum of -1. For the disk cache size
    // Previous gives -1 from all three values. The volumes move by one in both directions and stop
    // at 0 and 255 without wrapping.
    const Step steps[] = {
        {g.reflections, 2, false, 0},
        {g.reflections, 0, false, 3},
        {g.reflections, 3, true, 0},
        {g.reflections, 1, true, 2},
        {g.diskCacheSize, -2, false, -1},
        {g.diskCacheSize, -3, false, -1},
        {g.diskCacheSize, -1, true, -3},
        {g.diskCacheSize, -1, false, -1},
        {g.volumeSpeech, 255, true, 255},
        {g.volumeSpeech, 0, false, 0},
        {g.volumeSpeech, 100, false, 99},
        {g.volumeSpeech, 254, true, 255},
        {g.resizableResolution, 0, true, 0},
        {g.windowMode, 0, true, 1},
        {g.maxForegroundFps, 300, true, 5},
        {g.maxForegroundFps, 70, false, 5},
        {g.gameRenderScale, 150, false, 33},
        {g.gameRenderScale, 33, false, 200},
        {g.gameRenderScale, 200, true, 33},
        {g.interfaceScale, 100, true, 101},
        {g.vSync, 2, false, 0},
        {g.vSync, -1, false, 3},
    };
    for (const Step& st : steps) {
        // Writing the value directly skips the bounds, which lets the window mode row start from
        // 0, below its minimum of 1.
        st.s->value = st.from;
        // Both steps return the new value and also store it, so the result and the field are
        // checked separately.
        const int got = st.next ? st.s->Next(renderer_, features_) : st.s->Previous(renderer_, features_);
        EXPECT_EQ(got, st.to) << st.s->key << (st.next ? " Next from " : " Previous from ") << st.from;
        EXPECT_EQ(st.s->value, st.to) << st.s->key;
    }
}

TEST_F(GraphicsSettingsTest, StepAppliesOnlyOnChange) {
    settings_->flickeringEffects->value = 1;
    settings_->flickeringEffects->Previous(renderer_, features_);  // 1 -> 0
    // Handler 36 works against the setting: switching the flickering effects off turns the handler
    // on.
    EXPECT_EQ(Join(features_.log), "+36");
    ClearLogs();
    // Min equals max: Next keeps the value and issues nothing.
    settings_->dof->max = settings_->dof->min = 0;
    settings_->dof->value = 0;
    settings_->dof->Next(renderer_, features_);
    // Applying this setting would log a depth of field call in the renderer, so an empty renderer
    // log shows that the step issued no apply.
    EXPECT_TRUE(renderer_.log.empty()) << Join(renderer_.log);
}

TEST_F(GraphicsSettingsTest, AdjustableFollowsBoundsAndTargets) {
    EXPECT_TRUE(settings_->windowMode->IsAdjustable(renderer_));
    // Its minimum and maximum are both 0, so there is nothing to step through.
    EXPECT_FALSE(settings_->resizableResolution->IsAdjustable(renderer_));
    EXPECT_TRUE(settings_->bloom->IsAdjustable(renderer_));
    EXPECT_TRUE(settings_->ambientOcclusion->IsAdjustable(renderer_));
    // The bounds of ambient occlusion are still 0 to 2 here. Only the renderer's answer has
    // changed, which shows that it is asked on each call and not remembered from construction.
    renderer_.hasNormalDepth = false;
    EXPECT_FALSE(settings_->ambientOcclusion->IsAdjustable(renderer_));
}

struct ApplyCase {
    const char* what;
    // A pointer to member, because the table is built before any settings object exists; each test
    // resolves it on its own instance.
    GraphicsSetting* GraphicsSettings::*member;
    int value;
    // Ids the feature set reports as active before the apply. Some settings push more, or push
    // anything at all, only when their handler is already running.
    std::set<int> active;
    // The expected calls in order, joined by commas; an empty string means that the apply must not
    // call this side at all.
    const char* rendererLog;
    const char* featureLog;
};

void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.what;
}

// Takes the parameter through the interface class, because the fixture it extends is already a
// complete test class of its own.
class GraphicsApplyTest : public GraphicsSettingsTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(GraphicsApplyTest, PushesTheValue) {
    const ApplyCase& c = GetParam();
    features_.active = c.active;
    renderer_.canEnableAsked.clear();
    // The unique pointer has no member pointer operator, so it is dereferenced first.
    GraphicsSetting* s = (*settings_).*c.member;
    // Set directly and not by stepping, so a row can use a value outside the bounds, such as
    // texturing 2 where the maximum is 1.
    s->value = c.value;
    s->Apply(renderer_, features_);
    EXPECT_EQ(Join(renderer_.log), c.rendererLog);
    EXPECT_EQ(Join(features_.log), c.featureLog);
}

using GS = GraphicsSettings;
// In the feature log a plus turns a handler on and a minus turns it off. Anisotropy doubles per
// step, so 3 gives 8 and 0 gives 1. Volumetric samples are 4 shifted left by the value: 2 gives 16
// and 4 gives 64, and the level follows only if 44 is already active. Antialiasing modes 1 and 3
// switch the post pass on, while modes 0 and 1 also return the targets to one sample. Shadow
// quality clears its handlers before it turns one on, and does nothing while 28 is inactive.
const ApplyCase kApplies[] = {
    {"anisotropy 3", &GS::anisotropicFiltering, 3, {}, "anisotropy 8, atlases", ""},
    {"anisotropy 0", &GS::anisotropicFiltering, 0, {}, "anisotropy 1, atlases", ""},
    {"aa mode 0", &GS::antialiasingMode, 0, {}, "postAA off, targets 1", ""},
    {"aa mode 1", &GS::antialiasingMode, 1, {}, "postAA on, targets 1", ""},
    {"aa mode 2", &GS::antialiasingMode, 2, {}, "postAA off", ""},
    {"aa mode 3", &GS::antialiasingMode, 3, {}, "postAA on", ""},
    {"bloom 0", &GS::bloom, 0, {}, "bloom off", ""},
    {"bloom 3", &GS::bloom, 3, {}, "bloom on, bloomParams 5 3 2 -1 3", ""},
    {"bloom 1", &GS::bloom, 1, {}, "bloom on, bloomParams 3 1 0 0 2", ""},
    {"dof 1", &GS::dof, 1, {}, "dof on", ""},
    {"flicker 1", &GS::flickeringEffects, 1, {}, "", "-36"},
    {"lighting 0", &GS::lightingQuality, 0, {}, "", "+47, -22, -42, -43, -24, -51, -88"},
    {"lighting 1", &GS::lightingQuality, 1, {}, "", "+47, +22, +42, +43, +24, +51, -88"},
    {"lighting 3", &GS::lightingQuality, 3, {}, "", "+47, +22, +42, +43, +24, +51, +88"},
    {"shadows 1", &GS::shadows, 1, {}, "", "+28"},
    {"shadow quality, 28 inactive", &GS::shadowQuality, 2, {}, "", ""},
    {"shadow quality 2", &GS::shadowQuality, 2, {28}, "", "level 28=2, -34, -30, -31, -32, -33, +32"},
    {"shadow quality 1", &GS::shadowQuality, 1, {28}, "", "level 28=1, -34, -30, -31, -32, -33, +31"},
    {"ao 2", &GS::ambientOcclusion, 2, {}, "aoLevel 2", "+89"},
    {"ao 0", &GS::ambientOcclusion, 0, {}, "aoLevel 0", "-89"},
    {"texturing 0", &GS::texturing, 0, {}, "textureFlag on, atlases", "-25, +58, -59"},
    {"texturing 1", &GS::texturing, 1, {}, "textureFlag on, atlases", "+25, +58, -59"},
    {"texturing 2", &GS::texturing, 2, {}, "textureFlag off, atlases", "+25, -58, -59"},
    {"reflections 0", &GS::reflections, 0, {38, 86}, "", "-86, -87, -38, +80, -82, level 86=-1, level 38=-1"},
    {"reflections 1", &GS::reflections, 1, {38, 86}, "", "-86, +87, -38, +80, +82, level 86=-1, level 38=-1"},
    {"reflections 2", &GS::reflections, 2, {38, 86}, "", "+86, +87, -38, +80, +82, level 86=1, level 38=-1"},
    {"reflections 3", &GS::reflections, 3, {38, 86}, "", "+86, +87, +38, +80, +82, level 86=1, level 38=1"},
    {"volumetric 2 active", &GS::volumetricLighting, 2, {44}, "", "+44, samples 44=16, level 44=1"},
    {"volumetric 4 inactive", &GS::volumetricLighting, 4, {}, "", "+44, samples 44=64"},
    {"volumetric 0", &GS::volumetricLighting, 0, {44}, "", "-44"},
    {"window mode 3", &GS::windowMode, 3, {}, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Values, GraphicsApplyTest, ::testing::ValuesIn(kApplies),
                         [](const ::testing::TestParamInfo<ApplyCase>& info) {
                             // Numbered for the same reason as the device cases: the descriptions
                             // contain spaces and commas.
                             return "case" + std::to_string(info.index);
                         });

TEST_F(GraphicsSettingsTest, ReflectionsWithoutRefractionSupportLeaveRefractionOff) {
    // Removed after construction, which still has an effect because 87 is not among the handlers
    // asked about there; the question comes with the apply.
    renderer_.enableable.erase(87);
    settings_->reflections->value = 2;
    settings_->reflections->Apply(renderer_, features_);
    // Value 2 normally turns on both 87 and 86. Losing 87 must not take 86 with it, so the
    // resulting set is checked and not the order of the calls.
    EXPECT_EQ(features_.on.count(87), 0u) << Join(features_.log);
    EXPECT_EQ(features_.on.count(86), 1u) << Join(features_.log);
}

TEST_F(GraphicsSettingsTest, AntialiasingQualityMultisamplesByModeAndFallsBackToOneSample) {
    struct Case {
        int mode, quality, colour, depth, failing;
        const char* log;
    };
    // Only modes 2 and 3 multisample. Qualities 0 to 3 ask for 2, 2, 4 and 8 samples, cut to the
    // smaller of the colour and depth limits: quality 3 with limits of 4 and 8 gives 4. Modes 1
    // and 3 also pass the quality to the post pass, and mode 0 pushes nothing. In the last row
    // creating targets with 8 samples fails, so a second call asks for 1.
    const Case cases[] = {
        {0, 3, 8, 8, -1, ""},
        {1, 2, 8, 8, -1, "postAAQuality 2"},
        {2, 0, 8, 8, -1, "targets 2"},
        {2, 1, 8, 8, -1, "targets 2"},
        {2, 2, 8, 8, -1, "targets 4"},
        {2, 3, 16, 8, -1, "targets 8"},
        {2, 3, 4, 8, -1, "targets 4"},
        {3, 2, 2, 8, -1, "postAAQuality 2, targets 2"},
        {2, 3, 8, 8, 8, "targets 8, targets 1"},
    };
    for (const Case& c : cases) {
        // The sample limits reach the settings through the constructor, so each case needs a new
        // object. The old one is dropped before the device record changes.
        settings_.reset();
        device_.maxColourTextureSamples = c.colour;
        device_.maxDepthTextureSamples = c.depth;
        settings_ = std::make_unique<GraphicsSettings>(GraphicsCapabilitiesOf(device_), renderer_, features_, false);
        // The recording renderer fails a target request for exactly this sample count; -1 matches
        // no request.
        renderer_.failingSamples = c.failing;
        ClearLogs();
        // The mode is only stored and not applied, so the log holds nothing but what applying the
        // quality pushes.
        settings_->antialiasingMode->value = c.mode;
        settings_->antialiasingQuality->value = c.quality;
        settings_->antialiasingQuality->Apply(renderer_, features_);
        EXPECT_EQ(Join(renderer_.log), c.log)
            << "mode " << c.mode << " quality " << c.quality << " samples " << c.colour << "/" << c.depth;
    }
}

TEST_F(GraphicsSettingsTest, ListenersHearTheirValuesAndAreOptional) {
    // Without listeners the applies run without calling anything.
    settings_->brightness->value = 3;
    settings_->brightness->Apply(renderer_, features_);
    // This also moves the draw distance from 0 to 1, the value that the later Previous step starts
    // from.
    settings_->drawDistance->Next(renderer_, features_);

    std::vector<std::string> heard;
    // The listeners keep a reference to the local list, so none of these settings may be applied
    // after the list has gone out of scope.
    settings_->SetBrightnessListener([&](int32_t v) { heard.push_back("brightness " + std::to_string(v)); });
    settings_->SetDrawDistanceListener([&](int32_t v) { heard.push_back("draw " + std::to_string(v)); });
    settings_->SetTexturingListener([&](int32_t v) { heard.push_back("texturing " + std::to_string(v)); });
    settings_->brightness->Next(renderer_, features_);        // 3 -> 4
    settings_->drawDistance->Previous(renderer_, features_);  // 1 -> 0
    // Texturing has not been touched before this, so it still has the 0 left by the constructor
    // and steps to 1.
    settings_->texturing->Next(renderer_, features_);         // 0 -> 1
    EXPECT_EQ(Join(heard), "brightness 4, draw 0, texturing 1");
}

TEST_F(GraphicsSettingsTest, WindowModeLeavesFullscreenForWindowedModes) {
    renderer_.fullscreen = true;
    for (int mode : {1, 2, 3}) {
        ClearLogs();
        settings_->windowMode->value = mode;
        settings_->windowMode->Apply(renderer_, features_);
        // Modes 1 and 2 must leave fullscreen, while mode 3 keeps it and calls nothing.
        EXPECT_EQ(Join(renderer_.log), mode == 3 ? "" : "leaveFullscreen") << "mode " << mode;
    }
    // With fullscreen already off, a windowed mode has nothing to leave, so the same apply that
    // logged a call above must now log none.
    renderer_.fullscreen = false;
    ClearLogs();
    settings_->windowMode->value = 1;
    settings_->windowMode->Apply(renderer_, features_);
    EXPECT_EQ(Join(renderer_.log), "");
    // Without a fullscreen mode there is no size to report, and both dimensions read 0.
    EXPECT_EQ(settings_->FullScreenWidth(), 0);
    EXPECT_EQ(settings_->FullScreenHeight(), 0);
}

}  // namespace
}  // namespace kel
