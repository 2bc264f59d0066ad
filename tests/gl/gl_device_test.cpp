// Capability detection on the real driver, and the other vendors' branches and
// memory tiers reached through the capability override.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "platform/system_info.h"
#include "gl_test_window.h"

namespace kel {
namespace {

// Opens real GL contexts on a hidden window and compares what detection wrote into the device with
// what the driver, or a made-up driver, should give. A test creates its context through the
// fixture, and detection runs as part of creating a device's first context, so an override has to
// be in place before that. CreateWith therefore swaps in a new device for each made-up driver, and
// the table-driven tests build one per row. A context added later to the same device leaves the
// detected values alone. The tests of vendor and GLSL text at the end need neither window nor
// context.
class GlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = test::OpenHiddenGlWindow();
        // A fatal failure here leaves device_ null and skips the test body, but TearDown still
        // runs, which is why it checks the window before destroying it.
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        device_ = std::make_unique<GlDevice>();
    }
    void TearDown() override {
        device_.reset();  // drops the registry's contexts while the window lives
        if (window_ != nullptr) SDL_DestroyWindow(window_);
    }
    // A null name is registered as the empty string. Calling this again with the same name on the
    // same device returns the context that already exists, so a test that wants fresh detection
    // must replace the device first.
    SharedRef<GlContext> CreateMain(const char* name = nullptr) {
        SurfaceDesc desc;
        desc.width = 64;
        desc.height = 48;
        desc.window = window_;
        return GlContext::Create(*device_, desc, name);
    }
    // A fresh device whose detection reads `o` in place of the driver.
    SharedRef<GlContext> CreateWith(const GlCapabilityOverride& o) {
        // The old device is dropped before the new one is built. A plain assignment from
        // make_unique would construct the new device while the old one and its contexts were still
        // alive.
        device_.reset();
        device_ = std::make_unique<GlDevice>();
        // The device is given the address of `o`, so `o` has to outlive the creation below, where
        // detection reads it.
        device_->capabilityOverride = &o;
        return CreateMain();
    }

    // Owned by the fixture as a raw handle. It must outlive the device, whose contexts draw into
    // it.
    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
};

TEST_F(GlDeviceTest, DetectsTheRealDriver) {
    SharedRef<GlContext> context = CreateMain();
    ASSERT_NE(context, nullptr);
    const GlDevice& d = *device_;
    // The first context created on a device becomes its main one.
    EXPECT_EQ(device_->mainContext, context);
    EXPECT_EQ(context->restoreState, 0);
    RecordProperty("renderer", d.rendererName + " / " + d.vendorName + " / " + d.glslVersionText);
    EXPECT_FALSE(d.rendererName.empty());
    EXPECT_FALSE(d.vendorName.empty());
    // Compared through the same text function rather than with a fixed code, so the check holds
    // whatever driver runs the tests.
    EXPECT_EQ(d.vendorCode, VendorCodeFromName(d.vendorName)) << d.vendorName;
    // The CI driver is Mesa's llvmpipe: compatibility 4.5, GLSL 4.50.
    if (d.rendererName.find("llvmpipe") != std::string::npos) {
        EXPECT_EQ(d.vendorCode, kGpuVendorUnknown) << d.vendorName;
        EXPECT_EQ(d.glMajor, 4);
        EXPECT_EQ(d.glMinor, 5);
        EXPECT_EQ(d.glslMajor, 4);
        EXPECT_EQ(d.glslMinor, 50);
    }
    // From here on the checks apply to any driver the tests may meet, so they use lower bounds for
    // the numbers.
    EXPECT_GE(d.glMajor, 3);
    EXPECT_EQ(context->glMajor, d.glMajor);
    EXPECT_EQ(d.shaderLevel, 3);
    EXPECT_TRUE(d.hasUniformBuffers);
    EXPECT_TRUE(d.hasVertexArrayObjects);
    EXPECT_TRUE(d.hasFramebufferObject);
    EXPECT_TRUE(d.hasDepthTextures && d.hasDepthTextures2 && d.hasDepthTextures3 && d.hasDepthTextures4);
    EXPECT_TRUE(d.canRenderRgba16F);
    EXPECT_TRUE(d.canRenderRgba32F);
    // Only having both at once is refused. A driver with neither passes.
    EXPECT_FALSE(d.hasDxtCompression && d.hasEtc2Compression) << "DXT wins over ETC2";
    EXPECT_GT(d.maxTextureSize, 0);
    EXPECT_GT(d.maxTextureUnits, 0);
    EXPECT_GT(d.maxUniformBufferBindings, 0);
    EXPECT_GT(d.maxVertexAttribs, 0);
    EXPECT_GT(d.maxViewportDims[0], 0);
    EXPECT_GT(d.systemMemoryMb, 0u);
    EXPECT_NE(context->defaultVertexArray, 0u);
    std::string version;
    EXPECT_TRUE(GetGlString(GL_VERSION, version));
    EXPECT_FALSE(version.empty());
}

// Unit 0 holds the context's 1x1 magenta texture from its creation and after
// every reset with bindings, so a sampler no bind has set shows it.
TEST_F(GlDeviceTest, TheDefaultTextureIsMagentaOnUnitZero) {
    SharedRef<GlContext> context = CreateMain();
    ASSERT_NE(context, nullptr);
    auto expectOnUnitZero = [&](const char* when) {
        // ASSERT inside the lambda leaves only the lambda, so the test goes on to its next stage
        // after a failure here.
        const uint32_t name = context->defaultTexture.Name();
        ASSERT_NE(name, 0u) << when;
        // The cache and GL are checked apart: a cache that names the texture while GL has another
        // one bound would make later binds be skipped wrongly.
        EXPECT_EQ(context->stateCache->boundTextures[0], name) << when;
        // This raw call goes past the state cache. The last line of the lambda returns GL to the
        // unit the cache believes active, so that the check leaves the two in step.
        glActiveTexture(GL_TEXTURE0);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<uint32_t>(bound), name) << when;
        // Four bytes are enough because the texture is a single RGBA texel. Starting from zero
        // means that a read that fails cannot pass for magenta.
        uint8_t texel[4] = {0, 0, 0, 0};
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        EXPECT_EQ(texel[0], 255) << when;
        EXPECT_EQ(texel[1], 0) << when;
        EXPECT_EQ(texel[2], 255) << when;
        glActiveTexture(GL_TEXTURE0 + context->stateCache->activeTextureUnit);
    };
    expectOnUnitZero("after creation");
    glActiveTexture(GL_TEXTURE0);
    // Unbinds behind the cache's back, so the reset has to bind again in GL and not just trust its
    // own record.
    glBindTexture(GL_TEXTURE_2D, 0);
    context->ResetState(true);
    expectOnUnitZero("after a reset with bindings");
    // Kept because the name reads 0 after the loss event, and the check on the cache needs the old
    // one.
    const uint32_t old = context->defaultTexture.Name();
    // Event 0 drops the context's GL objects and event 1 makes them again. The new texture may get
    // the old name, so a cache entry left over from before could hide a bind that is needed.
    context->OnContextEvent(0);
    EXPECT_EQ(context->defaultTexture.Name(), 0u);
    EXPECT_NE(context->stateCache->boundTextures[0], old) << "the cache forgets the deleted texture";
    context->OnContextEvent(1);
    expectOnUnitZero("after the context came back");
}

// The RAM figure is the machine description's, the one the error reports and
// the login blocks send; the budgets follow from it.
TEST_F(GlDeviceTest, SystemMemoryComesFromTheMachineDescription) {
    // Answers every CPUID query with zeros, so the machine description does not depend on the
    // processor the test runs on.
    struct NoCpu : SystemInfo::CpuidSource {
        void Query(uint32_t, uint32_t regs[4]) override { regs[0] = regs[1] = regs[2] = regs[3] = 0; }
    } cpu;
    auto* info = new SystemInfo();
    // The size is in bytes: 8192 shifted by 20 is 8 GiB, or 2 to the power 33, which would not fit
    // in 32 bits.
    info->Fill(cpu, uint64_t{8192} << 20);
    SetCurrentSystemInfo(info);
    GlCapabilityOverride o;
    o.videoMemoryKb = 0u;  // nothing reported: the budget is taken from RAM
    SharedRef<GlContext> context = CreateWith(o);
    // Taken down before the first assertion, so that a failure cannot leave the made-up machine in
    // place for later tests.
    SetCurrentSystemInfo(nullptr);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(device_->systemMemoryMb, 8192u);
    // 8192 x 0.33 is 2703.36, cut to 2703. The system budget is what remains: 8192 - 2703 = 5489.
    EXPECT_EQ(device_->videoBudgetMb, 2703u);
    EXPECT_EQ(device_->systemBudgetMb, 5489u);
}

TEST_F(GlDeviceTest, SameNameGivesSameContextAndSecondContextKeepsCapabilities) {
    SharedRef<GlContext> first = CreateMain();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CreateMain(), first);
    const std::string renderer = device_->rendererName;
    const int tier = device_->videoMemoryTier;

    // A driver text that differs from the real one. If the second context ran detection again, the
    // renderer name kept above would change to "other".
    GlCapabilityOverride other;
    other.vendor = "NVIDIA Corporation";
    other.renderer = "other";
    device_->capabilityOverride = &other;
    SharedRef<GlContext> second = CreateMain("aux");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(device_->rendererName, renderer);
    EXPECT_EQ(device_->videoMemoryTier, tier);
    ASSERT_EQ(device_->contextRegistry.size(), 2u);
    // The registry keeps the order of creation, and the repeated call above added no second entry
    // for the empty name.
    EXPECT_EQ(device_->contextRegistry[0].name, "");
    EXPECT_EQ(device_->contextRegistry[1].name, "aux");
    EXPECT_EQ(device_->mainContext, first);
}

TEST_F(GlDeviceTest, FailedCreationLeavesNoEntry) {
    SurfaceDesc desc;  // no window: SDL cannot make a context
    EXPECT_EQ(GlContext::Create(*device_, desc, nullptr), nullptr);
    // Neither the registry nor the main context may keep a trace of the failure, or a later
    // creation under the same name could find a context that was never made.
    EXPECT_TRUE(device_->contextRegistry.empty());
    EXPECT_EQ(device_->mainContext, nullptr);
}

// A refused swap interval (this Xvfb refuses every one) once left its SDL
// text behind, and a later failed creation reported that in place of its own
// cause.
TEST_F(GlDeviceTest, AFailedCreationNamesItsOwnCauseNotAnOlderSdlError) {
    // Plants an unrelated message in SDL's error state, which stays there until something
    // overwrites or clears it.
    SDL_SetError("That operation is not supported");
    SurfaceDesc desc;
    std::string why;
    EXPECT_EQ(GlContext::Create(*device_, desc, nullptr, &why), nullptr);
    EXPECT_EQ(why, "there is no window to draw in");
}

TEST_F(GlDeviceTest, ASuccessfulCreationLeavesNoSdlErrorBehind) {
    SDL_ClearError();
    // A marker text, so that any write to the string on the successful path shows up.
    std::string why = "untouched";
    SurfaceDesc desc;
    desc.width = 64;
    desc.height = 48;
    desc.window = window_;
    SharedRef<GlContext> context = GlContext::Create(*device_, desc, nullptr, &why);
    ASSERT_NE(context, nullptr) << why;
    EXPECT_EQ(why, "untouched") << "a success writes no cause";
    EXPECT_STREQ(SDL_GetError(), "");
}

// What the override makes the driver say.
struct DriverText {
    const char* vendor;
    const char* renderer;
    const char* glsl;
    int glMajor, glMinor;
    // In KB, while ramMb below is in MB. Leaving it empty sets no figure in the override, whereas
    // 0 is a driver that reports no video memory.
    std::optional<uint32_t> videoKb;
    uint32_t ramMb;
};
// The GLSL version expected here can differ from the text given: an AMD driver at GL 4.5 that says
// 4.40 is taken as 4.30, while one at GL 3.3 keeps 4.40.
struct ExpectedLevels {
    GpuVendor vendorCode;
    int glslMajor, glslMinor, shaderLevel;
};
// Rows fill these by position, and since they are all bool, two swapped values still compile. Keep
// the order here and in the table the same.
struct ExpectedFlags {
    bool uniformBuffers, textureStorage, syncObjects, pbo2, texture3D, mapBufferRange, copyImageNonIntel;
    bool packedFloat, canRender11;
};
// Budgets are in MB. The system tier follows the budget and not the RAM: 4096 MB of RAM gives tier
// 3 when all of it is the budget, but tier 2 when video takes its share and 2745 is left. A
// low-end GPU has video tier 0 whatever its budget, as in the Intel row with 2703.
struct ExpectedMemory {
    uint32_t videoBudget, systemBudget;
    int systemTier, videoTier;
    bool lowEnd;
};
struct OverrideCase {
    const char* label;
    DriverText driver;
    ExpectedLevels levels;
    ExpectedFlags flags;
    ExpectedMemory memory;
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it a failing case
// would be shown as raw bytes.
void PrintTo(const OverrideCase& c, std::ostream* os) {
    *os << c.label;
}

class GlOverrideTest : public GlDeviceTest, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(GlOverrideTest, ReachesVendorBranchesAndTiers) {
    const OverrideCase& c = GetParam();
    GlCapabilityOverride o;
    o.vendor = c.driver.vendor;
    o.renderer = c.driver.renderer;
    o.glslVersion = c.driver.glsl;
    o.glMajor = c.driver.glMajor;
    o.glMinor = c.driver.glMinor;
    // A list that is present but empty: the driver has no extensions at all, so the flags must
    // follow from version and vendor.
    o.extensions = std::vector<std::string>{};
    o.videoMemoryKb = c.driver.videoKb;
    o.systemMemoryMb = c.driver.ramMb;
    // Both probes are answered with yes, so the real driver's abilities cannot change a row. A yes
    // is not always enough: the Radeon HD 4800 row still expects no R11G11B10F rendering.
    o.renderTargetProbe = true;
    o.dxtProbe = true;
    ASSERT_NE(CreateWith(o), nullptr);
    const GlDevice& d = *device_;
    SCOPED_TRACE(c.label);
    EXPECT_EQ(d.vendorCode, c.levels.vendorCode);
    EXPECT_EQ(d.glMajor, c.driver.glMajor);
    EXPECT_EQ(d.glslMajor, c.levels.glslMajor);
    EXPECT_EQ(d.glslMinor, c.levels.glslMinor);
    EXPECT_EQ(d.shaderLevel, c.levels.shaderLevel);
    const ExpectedFlags& f = c.flags;
    EXPECT_EQ(d.hasUniformBuffers, f.uniformBuffers);
    EXPECT_EQ(d.hasTextureStorage, f.textureStorage);
    EXPECT_EQ(d.hasSyncObjects, f.syncObjects);
    EXPECT_EQ(d.hasPixelBufferObjects2, f.pbo2);
    EXPECT_EQ(d.hasTexture3D, f.texture3D);
    EXPECT_EQ(d.hasMapBufferRange, f.mapBufferRange);
    EXPECT_EQ(d.hasCopyImageNonIntel, f.copyImageNonIntel);
    EXPECT_EQ(d.hasPackedFloat, f.packedFloat);
    EXPECT_EQ(d.canRenderR11G11B10F, f.canRender11);
    const ExpectedMemory& m = c.memory;
    EXPECT_EQ(d.videoBudgetMb, m.videoBudget);
    EXPECT_EQ(d.systemBudgetMb, m.systemBudget);
    EXPECT_EQ(d.systemMemoryTier, m.systemTier);
    EXPECT_EQ(d.videoMemoryTier, m.videoTier);
    EXPECT_EQ(d.lowEndGpu, m.lowEnd);
}

// When video memory is reported it becomes the budget and the system keeps all its RAM: 3145728 KB
// / 1024 = 3072 MB beside 16384. When it is 0, a third of RAM stands in: 1024 x 0.33 = 337 and 687
// remain. Test names use the index because labels hold spaces and dots, which GoogleTest does not
// accept in names.
INSTANTIATE_TEST_SUITE_P(
    Vendors, GlOverrideTest,
    ::testing::Values(
        // Intel RAM budget: 8192 x 0.33 = 2703 in single precision.
        OverrideCase{"intel 4.6",
                     {"Intel", "Iris", "4.60", 4, 6, std::nullopt, 8192},
                     {kGpuVendorIntel, 4, 60, 3},
                     {true, true, true, true, true, false, false, true, true},
                     {2703, 5489, 3, 3, false}},
        OverrideCase{"intel 3.3 low end",
                     {"Intel Open Source", "HD", "3.30", 3, 3, std::nullopt, 8192},
                     {kGpuVendorIntel, 3, 30, 3},
                     {false, false, false, false, false, false, false, true, true},
                     {2703, 5489, 3, 0, true}},
        OverrideCase{"nvidia 3 GB",
                     {"NVIDIA Corporation", "GeForce", "4.60 NVIDIA", 4, 6, 3145728u, 16384},
                     {kGpuVendorNvidia, 4, 60, 3},
                     {true, true, true, true, true, true, true, true, true},
                     {3072, 16384, 3, 3, false}},
        OverrideCase{"nvidia 3.3 1023 MB",
                     {"NVIDIA Corporation", "GeForce", "3.30 NVIDIA", 3, 3, 1047552u, 2000},
                     {kGpuVendorNvidia, 3, 30, 3},
                     {false, false, true, true, true, true, false, true, true},
                     {1023, 2000, 1, 1, false}},
        OverrideCase{"nvidia reports nothing",
                     {"NVIDIA Corporation", "GeForce", "4.60", 4, 6, 0u, 1024},
                     {kGpuVendorNvidia, 4, 60, 3},
                     {true, true, true, true, true, true, true, true, true},
                     {337, 687, 0, 0, false}},
        OverrideCase{"amd 4 glsl 4.40 is 4.30",
                     {"Advanced Micro Devices, Inc.", "Radeon", "4.40", 4, 5, 2097152u, 4096},
                     {kGpuVendorAmd, 4, 30, 3},
                     {true, true, true, true, true, true, true, true, true},
                     {2048, 4096, 3, 3, false}},
        OverrideCase{"amd 3 glsl 4.40 stays",
                     {"Advanced Micro Devices, Inc.", "Radeon HD 4800", "4.40", 3, 3, 524288u, 1600},
                     {kGpuVendorAmd, 4, 40, 3},
                     {true, false, true, true, true, true, false, true, false},
                     {512, 1600, 1, 1, false}},
        OverrideCase{"arm gl 2.1 glsl 1.20",
                     {"ARM Limited", "Mali", "1.20", 2, 1, std::nullopt, 4096},
                     {kGpuVendorArm, 1, 20, 2},
                     {false, false, false, true, false, false, false, false, false},
                     {1351, 2745, 2, 0, true}},
        OverrideCase{"qualcomm beats arm",
                     {"Qualcomm ARM", "Adreno", "OpenGL ES GLSL ES 3.20", 4, 6, 0u, 3000},
                     {kGpuVendorQualcomm, 3, 20, 3},
                     {true, true, true, true, true, true, true, true, true},
                     {990, 2010, 1, 1, false}},
        OverrideCase{"unparsable glsl",
                     {"Mesa", "soft", "", 4, 6, 0u, 3000},
                     {kGpuVendorUnknown, 1, 10, 2},
                     {true, true, true, true, true, true, true, false, false},
                     {990, 2010, 1, 0, true}}),
    [](const ::testing::TestParamInfo<OverrideCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(GlDeviceTest, ExtensionNamesMatchWholeWordsOnBothPaths) {
    // The context must be current, since the lookup reads GL's own lists. Both paths can be tried
    // on it because a compatibility context still answers the single extension string.
    ASSERT_NE(CreateMain(), nullptr);
    // Major 3+ walks glGetStringi; 2 splits the one extension string.
    for (int major : {4, 2}) {
        EXPECT_TRUE(HasGlExtension("GL_ARB_vertex_array_object", major)) << "major " << major;
        // This name is the start of a longer one that is present, so a plain substring search
        // would wrongly find it. The empty name below would be found in any string the same way.
        EXPECT_FALSE(HasGlExtension("GL_ARB_vertex_array", major)) << "prefix, major " << major;
        EXPECT_FALSE(HasGlExtension("GL_ARB_vertex_array_objectX", major)) << "longer, major " << major;
        EXPECT_FALSE(HasGlExtension("", major)) << "empty, major " << major;
    }
}

TEST_F(GlDeviceTest, CompressionProbeOutcomes) {
    const struct {
        const char* label;
        // The first three are the answers fed to the probes, the next three what the device must
        // conclude from them.
        bool dxt, etc2, needs32;
        bool wantDxt, wantEtc2, wantQuirk;
    } cases[] = {
        {"both: DXT wins", true, true, false, true, false, false},
        {"ETC2 only", false, true, false, false, true, false},
        {"ETC2 accepts only 32 bytes", false, true, true, false, true, true},
        {"neither", false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        GlCapabilityOverride o;
        o.glMajor = 4;
        o.glMinor = 5;
        // Desktop GL gains the ETC2 formats with this extension.
        o.extensions = std::vector<std::string>{"GL_ARB_ES3_compatibility"};
        o.dxtProbe = c.dxt;
        o.etc2Probe = c.etc2;
        o.etc2NeedsSize32 = c.needs32;
        ASSERT_NE(CreateWith(o), nullptr) << c.label;
        EXPECT_EQ(device_->hasDxtCompression, c.wantDxt) << c.label;
        EXPECT_EQ(device_->hasEtc2Compression, c.wantEtc2) << c.label;
        EXPECT_EQ(device_->etc2SubImageSizeQuirk, c.wantQuirk) << c.label;
    }
}

TEST_F(GlDeviceTest, VersionRulesWithoutExtensions) {
    // GL 4.0 is listed because its minor number is lower than that of 3.2: a rule testing major
    // and minor separately, such as minor >= 2, would wrongly refuse it. The pair 3.1 and 3.2
    // marks where the first three features begin.
    const struct {
        int major, minor;
        bool multisample, clamp, seamless, copyImage, textureStorage, bufferStorage;
    } cases[] = {
        {4, 0, true, true, true, false, false, false},    {3, 2, true, true, true, false, false, false},
        {3, 1, false, false, false, false, false, false}, {4, 3, true, true, true, true, true, false},
        {4, 4, true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        GlCapabilityOverride o;
        o.vendor = "NVIDIA Corporation";
        o.glMajor = c.major;
        o.glMinor = c.minor;
        o.extensions = std::vector<std::string>{};
        ASSERT_NE(CreateWith(o), nullptr);
        const GlDevice& d = *device_;
        const std::string at = "GL " + std::to_string(c.major) + "." + std::to_string(c.minor);
        EXPECT_EQ(d.hasMultisampleTextures, c.multisample) << at;
        EXPECT_EQ(d.hasDepthClamp, c.clamp) << at;
        EXPECT_EQ(d.hasSeamlessCubeMap, c.seamless) << at;
        EXPECT_EQ(d.hasCopyImage, c.copyImage) << at;
        EXPECT_EQ(d.hasTextureStorage, c.textureStorage) << at;
        EXPECT_EQ(d.hasBufferStorage, c.bufferStorage) << at;
        // Swap control is an extension of the window system and belongs to no GL version, so an
        // empty list means it is absent in every row.
        EXPECT_FALSE(d.hasSwapControl) << at;
    }
}

TEST(GlVendorTest, CodesFromVendorText) {
    // The match is case-sensitive, and Qualcomm is recognised before ARM when a text holds both.
    // Text that matches no vendor, the empty one included, gives -1.
    const struct {
        const char* text;
        GpuVendor code;
    } cases[] = {
        {"ARM Limited", 5},
        {"Advanced Micro Devices, Inc.", 0},
        {"NVIDIA Corporation", 2},
        {"Intel", 1},
        {"Mesa", -1},
        {"Mesa/X.org", -1},
        {"Qualcomm with ARM inside", 4},
        {"Broadcom", 6},
        {"Vivante Corporation", 7},
        {"Imagination Technologies", 3},
        {"", -1},
        {"arm lowercase", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VendorCodeFromName(c.text), c.code) << "vendor \"" << c.text << "\"";
}

TEST(GlVendorTest, GlslVersionText) {
    // The minor number is read whole, so 4.60 is 60 and not 6, and words before the digits are
    // skipped. Null, text without digits and 0.0 all fall back to 1.10.
    const struct {
        const char* text;
        int major, minor;
    } cases[] = {
        {"4.60 NVIDIA", 4, 60}, {"OpenGL ES GLSL ES 3.20", 3, 20},
        {"4.50", 4, 50},        {"", 1, 10},
        {"no digits", 1, 10},   {"0.0", 1, 10},
        {nullptr, 1, 10},
    };
    for (const auto& c : cases) {
        // Started at -1, a value no row expects, so an output the parser failed to write is
        // noticed.
        int major = -1, minor = -1;
        ParseGlslVersion(c.text, major, minor);
        EXPECT_EQ(major, c.major) << "text \"" << (c.text ? c.text : "(null)") << "\"";
        EXPECT_EQ(minor, c.minor) << "text \"" << (c.text ? c.text : "(null)") << "\"";
    }
}

}  // namespace
}  // namespace kel
