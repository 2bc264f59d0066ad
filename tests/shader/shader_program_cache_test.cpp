// The program cache on the real driver (Mesa llvmpipe under Xvfb): every
// program type the world draws with compiles and links for the feature sets
// it is used with; the cache's keying shares programs of identical texts;
// a failed build is reported once and answered as failed; a lost context
// rebuilds from the kept texts; and the preload list is written, read back,
// refused when another build wrote it, and built one entry per frame.
#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/diag/logger.h"
#include "core/text/base64.h"
#include "core/text/build_timestamp.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_object_cache.h"
#include "gl/frame_step.h"
#include "gl/gl_test_context.h"
#include "shader/held_layouts.h"
#include "shader/shader_program_cache.h"

namespace kel {
namespace {

// The count handed to SetElements comes from the vector itself, so adding or removing an entry in
// one of the tables below needs no second edit.
VertexLayout Layout(std::vector<VertexElement> elements) {
    VertexLayout layout;
    layout.SetElements(elements.data(), static_cast<uint32_t>(elements.size()));
    return layout;
}

// The layout is a function-local static, built on the first call and returned by reference after
// that. Its address therefore stays the same for the whole run, which the case tables rely on when
// they keep a reference and HeldLayouts when it is given a pointer. The other layout functions
// work the same way.
const VertexLayout& TerrainLayout() {
    static const VertexLayout layout =
        Layout({{0, "aVertexPosition", 2, false, 0, 0},
                {0, "aVertexNormal_FogProportion", 3, false, 3, 0},
                {0, "aMaterialSettingsSlotXY_MaterialSettingsSlotXY2", 12, false, 14, 0},
                {0, "aMaterialSettingsSlotXY3", 18, false, 14, 0},
                {0, "aTextureScale", 12, false, 14, 0},
                {0, "aVertexColour", 12, true, 10, 0},
                {0, "aTextureWeight", 12, false, 14, 0},
                {0, "aMaterialProperties", 12, false, 14, 0}});
    return layout;
}

using test::HeldLayouts;

// The canvas's quad and line vertices: positions as two shorts.
const VertexLayout& GuiLayout() {
    static const VertexLayout layout = Layout({{0, "aVertexPosition2D", 14, false, 0, 0},
                                               {0, "aVertexColour", 12, true, 10, 0},
                                               {0, "aTextureUV", 1, false, 5, 0},
                                               {0, "aTextureUVAtlasMin", 14, true, 5, 0},
                                               {0, "aTextureUVAtlasExtents", 14, true, 5, 0}});
    return layout;
}
const VertexLayout& GuiColourLayout() {
    static const VertexLayout layout =
        Layout({{0, "aVertexPosition2D", 14, false, 0, 0}, {0, "aVertexColour", 12, true, 10, 0}});
    // These are the first two elements of GuiLayout under a different stride of attributes, so the
    // two hash differently. The keying test builds one program type with both to show that the
    // layout is part of the key.
    return layout;
}
const VertexLayout& QuadLayout() {
    static const VertexLayout layout =
        Layout({{0, "aVertexPosition2D", 1, false, 0, 0}, {0, "aTextureUV", 1, false, 5, 0}});
    return layout;
}
const VertexLayout& SkyLayout() {
    static const VertexLayout layout = Layout({{0, "aVertexPosition2D", 1, false, 0, 0},
                                               {0, "aVertexNormal", 2, false, 3, 0},
                                               {0, "aScatteringViewDirection", 2, false, 14, 0}});
    return layout;
}
const VertexLayout& PositionNormalLayout() {
    static const VertexLayout layout =
        Layout({{0, "aVertexPosition", 2, false, 0, 0}, {0, "aVertexNormal", 2, false, 3, 0}});
    return layout;
}
const VertexLayout& PosTexLayout() {
    static const VertexLayout layout =
        Layout({{0, "aPos", 2, false, 0, 0}, {0, "aTexCoord", 1, false, 5, 0}});
    return layout;
}
const VertexLayout& CascadeLayout() {
    static const VertexLayout layout =
        Layout({{0, "aPos", 2, false, 0, 0}, {0, "aCascadeIndex", 17, false, 14, 0}});
    return layout;
}
// The formats only place the attributes; the programs bind them by name.
const VertexLayout& ModelLayout() {
    static const VertexLayout layout = Layout({{0, "aVertexPosition_BoneLabel", 12, false, 0, 0},
                                               {0, "aTextureUV", 1, false, 5, 0},
                                               {0, "aVertexNormal_BatchFlags", 12, false, 3, 0},
                                               {0, "aVertexTangent", 12, false, 14, 0},
                                               {0, "aVertexColour", 12, true, 10, 0},
                                               {0, "aVertexColourUnwhitenedRGB_TilePositionLevel", 12, true, 14, 0},
                                               {0, "aMaterialSettingsSlotXY_TilePositionXZ", 12, false, 14, 0}});
    return layout;
}
const VertexLayout& WaterLayout() {
    static const VertexLayout layout = Layout({{0, "aWaterPosition_Depth", 12, false, 0, 0},
                                               {0, "aVertexColour", 12, true, 10, 0},
                                               {0, "aWaterFlow", 12, false, 14, 0}});
    return layout;
}
const VertexLayout& ParticleLayout() {
    static const VertexLayout layout = Layout({{0, "aVertexPosition", 2, false, 0, 0},
                                               {0, "aParticleSize", 1, false, 14, 0},
                                               {0, "aVertexColour", 12, true, 10, 0},
                                               {0, "aMaterialSettingsSlotXY_Rotation", 12, false, 14, 0},
                                               {0, "aParticleUV", 1, false, 5, 0}});
    return layout;
}
const VertexLayout& DownsampleLayout() {
    static const VertexLayout layout =
        Layout({{0, "aVertexPosition", 2, false, 0, 0}, {0, "aTextureUV", 1, false, 5, 0}});
    return layout;
}

// Records every block registration.
class RecordingBinder final : public ShaderBlockBinder {
public:
    // Calls are appended in the order they arrive. A test can note calls.size() before a request
    // and then index the calls that request made.
    void RegisterBlock(int bit, ShaderProgram& program) override { calls.push_back({bit, &program}); }
    struct Call {
        int bit;
        // Kept only to compare addresses: the tests check which program a block was registered on
        // and never read through this pointer.
        ShaderProgram* program;
    };
    std::vector<Call> calls;
};

// The "PreloadList" record kept in memory.
class MemoryStorage final : public ShaderPreloadStorage {
public:
    // The bytes live in a vector owned by the test, not here. A test can preset or patch a stored
    // list before it is read, and inspect it after a write.
    explicit MemoryStorage(std::vector<uint8_t>* slot) : slot_(slot) {}
    // Exactly one of the two callbacks runs, and it runs before Read returns. That is why the
    // tests can check preload.loaded straight after RequestPreloadList, without waiting. An empty
    // slot stands for a record that was never written.
    void Read(std::function<void(const ByteArray&)> onBytes, std::function<void()> onMissing) override {
        if (slot_->empty()) {
            onMissing();
            return;
        }
        ByteArray bytes;
        // The array must have its full size before the copy, because memcpy writes straight into
        // Data() and does not grow it.
        bytes.Resize(slot_->size());
        std::memcpy(bytes.Data(), slot_->data(), slot_->size());
        onBytes(bytes);
    }
    void Write(ByteArray bytes) override {
        // Counted apart from the contents, since writing an identical list would leave the slot
        // looking untouched. The twelve-hour test uses the count to prove that an empty cache
        // writes nothing.
        ++writes;
        slot_->assign(bytes.Data(), bytes.Data() + bytes.Count());
    }
    int writes = 0;

private:
    std::vector<uint8_t>* slot_;
};

// Gives the tests a plain vector they can patch, insert into and slice before storing it as a
// list.
std::vector<uint8_t> Bytes(const ByteArray& bytes) {
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

// Reads count bytes with the most significant first, so the bytes 1, 2 give 1 * 256 + 2 = 258. Up
// to 8 bytes fit the result. There is no range check: the caller must know that at + count lies
// within the vector, which is why the tests assert the size first.
uint64_t BigEndian(const std::vector<uint8_t>& bytes, size_t at, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
    return value;
}

class ShaderProgramCacheTest : public ::testing::Test {
protected:
    // The context comes first because the caches work on GL objects, and the two shader object
    // caches are installed as the shared instances before the program cache exists. If opening the
    // context fails, the assertion leaves SetUp early, the test body is skipped and TearDown still
    // runs, with the cache pointers null.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test::OpenGlTestContext(window_, device_, context_, 64, 48));
        vertexCache_ = std::make_unique<ShaderObjectCache>(GL_VERTEX_SHADER);
        fragmentCache_ = std::make_unique<ShaderObjectCache>(GL_FRAGMENT_SHADER);
        ShaderObjectCache::SetInstances(vertexCache_.get(), fragmentCache_.get());
        cache_ = std::make_unique<ShaderProgramCache>();
        // A fixed clock makes the ages in the preload tests exact. The value has to exceed the
        // largest age used, a little over 43200 seconds, so that a last-use time of now minus age
        // stays positive: 50000 - 43200 = 6800.
        FrameClock::Instance().elapsed = 50000.0f;
    }
    void TearDown() override { Close(); }

    // Takes things down in the reverse order of SetUp. The programs go while the context still
    // exists, the shared instances are cleared before the objects they point at are freed, and the
    // window and device go last. Resetting a null pointer does nothing, so this also works after a
    // SetUp that stopped early.
    void Close() {
        cache_.reset();
        ShaderObjectCache::SetInstances(nullptr, nullptr);
        fragmentCache_.reset();
        vertexCache_.reset();
        test::CloseGlTestContext(window_, device_, context_);
    }

    // A new window, device and cache, the device reading `o` in place of the driver.
    void Reopen(const GlCapabilityOverride* o) {
        // The old caches hold objects of the old context, so they must be gone before another one
        // is opened.
        Close();
        // A failure here leaves only Reopen, not the test that called it. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE as well.
        ASSERT_NO_FATAL_FAILURE(test::OpenGlTestContext(window_, device_, context_, 64, 48, o));
        vertexCache_ = std::make_unique<ShaderObjectCache>(GL_VERTEX_SHADER);
        fragmentCache_ = std::make_unique<ShaderObjectCache>(GL_FRAGMENT_SHADER);
        ShaderObjectCache::SetInstances(vertexCache_.get(), fragmentCache_.get());
        cache_ = std::make_unique<ShaderProgramCache>();
    }

    // The text passed as where is put in front of each failure message, because the same table
    // runs once on the driver's own capabilities and once for each lowered device.
    void BuildWorldPrograms(const char* where);

    // Shortens GetOrCreate for tests that do not care about the tag, passing -1. It only obtains
    // the record: a test that needs a usable program must still call Prepare on it and check for
    // null.
    SharedRef<CachedProgram> Get(uint32_t type, std::initializer_list<int> bits, const VertexLayout& layout,
                                 ShaderBlockBinder* binder = nullptr) {
        return cache_->GetOrCreate(type, binder, FeatureBitsFromIndices(bits), layout, 0, -1);
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    // The raw pointers of these two are installed through SetInstances, so they may only be reset
    // after the instances have been cleared, as Close does.
    std::unique_ptr<ShaderObjectCache> vertexCache_;
    std::unique_ptr<ShaderObjectCache> fragmentCache_;
    std::unique_ptr<ShaderProgramCache> cache_;
};

// Each number gets a leading space, so {65, 67} gives " 65 67" and can follow the word "bits"
// directly in a message. An empty set gives an empty text.
std::string BitsText(std::initializer_list<int> bits) {
    std::string text;
    for (int bit : bits) text += " " + std::to_string(bit);
    return text;
}

// Every case goes through the same cache_, so the programs pile up during a run and later cases
// may share shader objects with earlier ones. A failed build is an EXPECT and the loop goes on,
// which lets one run list every broken combination. A null record is an ASSERT and ends the loop,
// since the lines after it dereference the record.
void ShaderProgramCacheTest::BuildWorldPrograms(const char* where) {
    struct Case {
        uint32_t type;
        // An initializer_list only refers to its numbers. They live as long as the table because
        // the table is brace-initialised as an aggregate. A list copied out of a row must not be
        // used after the table is gone.
        std::initializer_list<int> bits;
        const VertexLayout& layout;
    };
    const Case cases[] = {
        {kProgramTerrain, {65, 67}, TerrainLayout()},
        {kProgramTerrain, {20, 21, 27, 42, 47, 65, 67}, TerrainLayout()},
        {kProgramTerrain, {27, 28, 30, 42, 47, 53, 65, 67}, TerrainLayout()},
        {kProgramTerrain, {27, 28, 32, 34, 53, 65, 67, 94}, TerrainLayout()},
        {kProgramTerrain, {27, 28, 33, 49, 53, 65, 67}, TerrainLayout()},
        {kProgramTerrain, {19, 27, 51, 53, 54, 65, 67, 89}, TerrainLayout()},
        {kProgramTerrain, {19, 65, 67}, TerrainLayout()},
        // The terrain's normal and surface maps, with and without the ETC swizzle.
        {kProgramTerrain, {19, 27, 51, 53, 58, 59, 65, 67}, TerrainLayout()},
        {kProgramTerrain, {27, 28, 42, 47, 49, 51, 53, 58, 65, 67}, TerrainLayout()},
        {kProgramTerrain, {19, 27, 49, 51, 53, 58, 59, 65, 67}, TerrainLayout()},
        {kProgramTerrain, {24, 26, 27, 28, 46, 65, 67, 72}, TerrainLayout()},
        {kProgramTerrain, {2, 7, 47, 65, 67}, TerrainLayout()},
        {kProgramTerrainNormal, {65}, TerrainLayout()},
        {kProgramTerrainNormal, {49, 51, 53, 65, 94}, TerrainLayout()},
        {kProgramTerrainNormal, {51, 53, 58, 59, 65, 94}, TerrainLayout()},
        {kProgramTerrainNormal, {49, 51, 53, 58, 65}, TerrainLayout()},
        {kProgramTerrainShadow, {65}, TerrainLayout()},
        {kProgramVertexColour, {65, 67}, PositionNormalLayout()},
        {kProgramGui, {66, 67}, GuiLayout()},
        {kProgramGui, {50, 66, 67}, GuiLayout()},
        {kProgramGui, {50, 60, 66}, GuiLayout()},
        {kProgramGuiColour, {66, 67}, GuiColourLayout()},
        {kProgramGuiColour, {66}, GuiColourLayout()},
        {kProgramSkyBox, {}, SkyLayout()},
        {kProgramSkyBox, {27, 42, 47}, SkyLayout()},
        {kProgramSkyBox, {27, 42, 43, 47, 69}, SkyLayout()},
        {kProgramTexturedQuad, {}, QuadLayout()},
        {kProgramEnvironmentReflection, {65}, PositionNormalLayout()},
        {kProgramEnvironmentReflection, {35, 65}, PositionNormalLayout()},
        {kProgramCubeMapBlend, {}, PosTexLayout()},
        {kProgramShadowCascadeSelection, {}, CascadeLayout()},
        {kProgramDepthDownsample, {}, DownsampleLayout()},
        {kProgramDepthDownsample, {74}, DownsampleLayout()},
        // The lit programs through the sun's light and shadows, the stipple,
        // caustics and refraction includes.
        {kProgramModel, {65, 67}, ModelLayout()},
        {kProgramModel, {22, 24, 27, 28, 30, 42, 47, 53, 65, 67, 85}, ModelLayout()},
        {kProgramModel, {22, 26, 27, 28, 38, 53, 65, 67, 85, 89, 94}, ModelLayout()},
        {kProgramModel, {19, 22, 27, 28, 33, 34, 49, 51, 53, 65, 67, 85, 87}, ModelLayout()},
        {kProgramModel, {27, 49, 51, 53, 58, 59, 65, 67}, ModelLayout()},
        {kProgramModelNormal, {56, 65, 67, 94}, ModelLayout()},
        {kProgramModelNormal, {49, 53, 56, 65, 67, 94}, ModelLayout()},
        // The normal maps of both material models, in the main pass and the
        // pre-pass, animated or not.
        {kProgramModel, {22, 24, 27, 28, 42, 51, 53, 58, 61, 65, 67}, ModelLayout()},
        {kProgramModel, {51, 53, 65}, ModelLayout()},
        {kProgramModelNormal, {51, 53, 58, 65}, ModelLayout()},
        {kProgramModelNormal, {51, 53, 56, 61, 65, 67, 94}, ModelLayout()},
        {kProgramModelNormal, {49, 51, 53, 58, 59, 61, 65}, ModelLayout()},
        {kProgramModelShadow, {53, 56, 65, 67}, ModelLayout()},
        {kProgramTerrain, {22, 24, 27, 28, 31, 38, 53, 65, 67, 85}, TerrainLayout()},
        {kProgramTerrain, {22, 27, 28, 32, 38, 49, 53, 65, 67, 85}, TerrainLayout()},
        {kProgramWater, {22, 27, 42, 47, 65, 72, 79, 85, 86}, WaterLayout()},
        {kProgramWater, {22, 27, 28, 30, 34, 42, 45, 47, 65, 85, 87}, WaterLayout()},
        {kProgramWater, {65, 79}, WaterLayout()},
        {kProgramParticle, {27, 42, 47, 65}, ParticleLayout()},
        {kProgramParticle, {27, 28, 49, 65, 72, 84, 87}, ParticleLayout()},
        {kProgramParticleShadow, {65}, ParticleLayout()},
        {kProgramDeferredShadows, {65, 85}, DownsampleLayout()},
        {kProgramDeferredShadows, {6, 27, 28, 32, 34, 65, 85}, DownsampleLayout()},
    };
    for (const Case& c : cases) {
        SharedRef<CachedProgram> record = Get(c.type, c.bits, c.layout);
        ASSERT_TRUE(record);
        // Prepare answers null for a program that cannot be drawn with, and the driver's reason is
        // then in failureLog. It has to come before the check of programName, which is 0 while no
        // GL program stands behind the record.
        EXPECT_NE(cache_->Prepare(record), nullptr)
            << where << ": " << ShaderProgramTypeName(c.type) << " with bits" << BitsText(c.bits) << "\n"
            << record->program.failureLog.CStr();
        EXPECT_NE(record->program.programName, 0u);
    }
}

TEST_F(ShaderProgramCacheTest, EveryWorldProgramTypeBuildsForItsFeatureSets) {
    BuildWorldPrograms("the driver's own capabilities");
}

// The water's caustics runs: the ray count (image stores) and the light it
// makes, each with the sun and the view's lookup scale the runs keep on.
TEST_F(ShaderProgramCacheTest, TheWatersCausticsVariantsBuildOnTheDriver) {
    // The two keys differ in a single bit, 39 against 40, so a failure in just one of them points
    // at the texts that bit selects. Bit 39 is also the one the failed-build test uses on GLSL
    // 1.30, where it cannot compile.
    const SharedRef<CachedProgram> records[] = {Get(kProgramWater, {22, 27, 39, 42, 47, 65, 79, 85}, WaterLayout()),
                                                Get(kProgramWater, {22, 27, 40, 42, 47, 65, 79, 85}, WaterLayout())};
    for (const SharedRef<CachedProgram>& record : records) {
        ASSERT_TRUE(record);
        EXPECT_NE(cache_->Prepare(record), nullptr) << record->program.failureLog.CStr();
        EXPECT_NE(record->program.programName, 0u);
    }
}

TEST_F(ShaderProgramCacheTest, EveryWorldProgramTypeBuildsOnLowerDevices) {
    struct Row {
        const char* what;
        const char* glsl;
        int glMajor;
        int glMinor;
    };
    // Only what each version brings: no uniform buffers below 1.40, no
    // extensions at all, so the depth textures and shadow comparison of
    // the older paths are the version's own.
    const Row rows[] = {
        {"GLSL 1.20", "1.20", 2, 1},
        {"GLSL 1.30", "1.30", 3, 0},
        {"GLSL 3.30", "3.30", 3, 3},
    };
    for (const Row& row : rows) {
        // Made anew for each row, so no setting of one version carries over into the next.
        GlCapabilityOverride o;
        o.glslVersion = row.glsl;
        o.glMajor = row.glMajor;
        o.glMinor = row.glMinor;
        o.extensions = std::vector<std::string>{};
        // Each row gets a new context and empty caches. Without that, a program built for the
        // previous version could answer the request and the row would prove nothing.
        ASSERT_NO_FATAL_FAILURE(Reopen(&o));
        // Skips the major digit and the dot: "1.20" gives 20, and both "1.30" and "3.30" give 30.
        // It relies on a major version of one digit. The check shows that the override reached the
        // device before the long table is run against it.
        EXPECT_EQ(device_->glslMinor, std::atoi(row.glsl + 2)) << row.what;
        BuildWorldPrograms(row.what);
    }
}

TEST_F(ShaderProgramCacheTest, KeysShareProgramsOfIdenticalTexts) {
    RecordingBinder binder;
    // The textured quad reads no feature bit: every key gives the same texts.
    SharedRef<CachedProgram> first = Get(kProgramTexturedQuad, {1}, QuadLayout(), &binder);
    // The number of blocks the first request registers is taken as it comes, so the checks below
    // depend only on what the second request adds.
    const size_t afterFirst = binder.calls.size();
    SharedRef<CachedProgram> second = Get(kProgramTexturedQuad, {5, 70}, QuadLayout(), &binder);
    EXPECT_EQ(first.Get(), second.Get());
    // The map counts keys and ProgramCount counts programs. The second key gets its own map entry,
    // which leads to the record that already exists.
    EXPECT_EQ(cache_->MapSize(), 2u);
    EXPECT_EQ(cache_->ProgramCount(), 1u);
    // The record keeps its first key; the second key's blocks join the shared program.
    EXPECT_EQ(second->key.words[0], uint64_t{1} << 1);
    // The registrations are only expected where the device has uniform buffers. The second key's
    // two bits then arrive in ascending order, on the program the first key made.
    if (device_->hasUniformBuffers) {
        ASSERT_EQ(binder.calls.size(), afterFirst + 2);
        EXPECT_EQ(binder.calls[afterFirst].bit, 5);
        EXPECT_EQ(binder.calls[afterFirst + 1].bit, 70);
        EXPECT_EQ(binder.calls[afterFirst].program, &first->program);
    }
    // Asking again with the same key is a hit: nothing is registered.
    const size_t before = binder.calls.size();
    EXPECT_EQ(Get(kProgramTexturedQuad, {5, 70}, QuadLayout(), &binder).Get(), first.Get());
    EXPECT_EQ(binder.calls.size(), before);
}

TEST_F(ShaderProgramCacheTest, TheMapIsKeyedByTypeKeyAndLayout) {
    struct Case {
        const char* what;
        uint32_t typeA;
        std::initializer_list<int> bitsA;
        const VertexLayout& layoutA;
        uint32_t typeB;
        std::initializer_list<int> bitsB;
        const VertexLayout& layoutB;
        // How many map entries the two requests leave behind, which is 1 only when type, bits and
        // layout all agree.
        size_t entries;
        // Independent of the entry count: the last row has 2 entries but one program, because its
        // extra bit changes the key and not the texts.
        bool samePrograms;
    };
    const Case cases[] = {
        {"same request", kProgramGui, {66, 67}, GuiLayout(), kProgramGui, {66, 67}, GuiLayout(), 1, true},
        {"two layouts",
         kProgramGuiColour,
         {66, 67},
         GuiColourLayout(),
         kProgramGuiColour,
         {66, 67},
         GuiLayout(),
         2,
         false},
        {"a bit the texts read",
         kProgramGui,
         {66, 67},
         GuiLayout(),
         kProgramGui,
         {50, 66, 67},
         GuiLayout(),
         2,
         false},
        {"material generation",
         kProgramTerrain,
         {53, 65, 67},
         TerrainLayout(),
         kProgramTerrain,
         {49, 53, 65, 67},
         TerrainLayout(),
         2,
         false},
        {"a bit no text reads",
         kProgramGuiColour,
         {66, 67},
         GuiColourLayout(),
         kProgramGuiColour,
         {66, 67, 90},
         GuiColourLayout(),
         2,
         true},
    };
    for (const Case& c : cases) {
        // A cache per row, so that MapSize counts only the two requests of that row.
        ShaderProgramCache cache;
        // The last argument is the tag, and 3 is used here so that the check below cannot pass on
        // the -1 that Get hands over.
        SharedRef<CachedProgram> a =
            cache.GetOrCreate(c.typeA, nullptr, FeatureBitsFromIndices(c.bitsA), c.layoutA, 0, 3);
        SharedRef<CachedProgram> b =
            cache.GetOrCreate(c.typeB, nullptr, FeatureBitsFromIndices(c.bitsB), c.layoutB, 0, 3);
        EXPECT_EQ(cache.MapSize(), c.entries) << c.what;
        EXPECT_EQ(a.Get() == b.Get(), c.samePrograms) << c.what;
        EXPECT_EQ(a->tag, 3) << c.what;
    }
}

TEST_F(ShaderProgramCacheTest, ProgramIdsWrapAtSixteenBits) {
    // The counter is reached through the class and not through cache_, so it outlives this test's
    // cache and stays where this test leaves it. No other test here should expect particular ids.
    ShaderProgramCache::NextProgramId() = 65535;
    // The two keys must lead to different programs, since a shared one would carry a single id.
    // The first takes 65535, the counter steps past the 16-bit range, and the second gets 0.
    SharedRef<CachedProgram> a = Get(kProgramGuiColour, {66, 67}, GuiColourLayout());
    SharedRef<CachedProgram> b = Get(kProgramGuiColour, {66}, GuiColourLayout());
    EXPECT_EQ(a->id, 65535);
    EXPECT_EQ(b->id, 0);
}

TEST_F(ShaderProgramCacheTest, AFailedBuildIsReportedOnceAndItsDrawsAreSkipped) {
    // The water's caustics rays are written with image stores, which GLSL
    // 1.30 has not: its fragment shader does not compile.
    GlCapabilityOverride o;
    o.glslVersion = "1.30";
    o.glMajor = 3;
    o.glMinor = 0;
    o.extensions = std::vector<std::string>{};
    ASSERT_NO_FATAL_FAILURE(Reopen(&o));
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    // Redirected only after the context has been reopened, so that the file holds the messages of
    // this build and not those of the setup.
    Logger::Instance().SetOutput(log);
    SharedRef<CachedProgram> record = Get(kProgramWater, {39, 65}, WaterLayout());
    // Three frames ask for the same broken program. Each gets null, yet the count below finds one
    // report, so the failure is remembered and not tried and logged again.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(cache_->Prepare(record), nullptr);
    // A new request with the same key finds the failed record and does not start another build.
    SharedRef<CachedProgram> again = Get(kProgramWater, {39, 65}, WaterLayout());
    EXPECT_EQ(again.Get(), record.Get());
    EXPECT_EQ(cache_->Prepare(again), nullptr);
    EXPECT_TRUE(record->Failed());
    // The logger lets go of the file before it is read and closed, so nothing can log into a
    // closed stream afterwards.
    Logger::Instance().SetOutput(nullptr);
    // A stream that was written to has to be repositioned before it can be read, and rewind does
    // both that and the return to the start.
    std::rewind(log);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, log)) > 0) text.append(buffer, n);
    std::fclose(log);
    // Counts the places where the text occurs, moving on by one character after each hit. Exact
    // counts matter here: 0 would mean the failure was silent, and 3 that it was reported every
    // frame.
    auto count = [&](const std::string& what) {
        size_t found = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(count("The Water program"), 1u) << text;
    // The driver's build log went out with the failure, once.
    EXPECT_EQ(count("Shader compile failed (fragment shader):"), 1u) << text;
}

TEST_F(ShaderProgramCacheTest, ALostContextRebuildsEveryProgramFromItsKeptTexts) {
    RecordingBinder binder;
    SharedRef<CachedProgram> terrain = Get(kProgramTerrain, {27, 42, 47, 65, 67}, TerrainLayout(), &binder);
    SharedRef<CachedProgram> sky = Get(kProgramSkyBox, {27, 42, 47}, SkyLayout(), &binder);
    ASSERT_NE(cache_->Prepare(terrain), nullptr);
    ASSERT_NE(cache_->Prepare(sky), nullptr);
    // Taken after both programs are prepared, so it covers all the blocks of both keys.
    const size_t registered = binder.calls.size();
    device_->NotifyContextEvent(kGlContextLost);
    // The GL name is dropped as soon as the loss is announced, so a name from the lost context is
    // not used again.
    EXPECT_EQ(terrain->program.programName, 0u);
    // Null here means not available for now and is not a failed build: the same record prepares
    // again after the restore below.
    EXPECT_EQ(cache_->Prepare(terrain), nullptr);
    // The flag has to fall with the program. If it stayed set, the rebuilt program would look as
    // if its blocks were registered already.
    EXPECT_FALSE(terrain->blocksBound);
    device_->NotifyContextEvent(kGlContextRestored);
    // The test still holds the record it was given before the loss. The program is rebuilt inside
    // that record, so callers need not ask the cache for it again.
    ASSERT_NE(cache_->Prepare(terrain), nullptr) << terrain->program.failureLog.CStr();
    ASSERT_NE(cache_->Prepare(sky), nullptr);
    EXPECT_TRUE(glIsProgram(terrain->program.programName));
    EXPECT_TRUE(terrain->blocksBound);
    // The blocks of each key are registered again on the new programs.
    if (device_->hasUniformBuffers) {
        // If the first builds made N registrations, the total is now 2 * N: the rebuild repeats
        // each of them, and the loss itself adds none.
        EXPECT_EQ(binder.calls.size(), 2 * registered);
    }
    EXPECT_EQ(cache_->MapSize(), 2u);
}

TEST_F(ShaderProgramCacheTest, TheSavedListHoldsTheProgramsUsedInTwelveHours) {
    std::vector<uint8_t> stored;
    auto storage = std::make_unique<MemoryStorage>(&stored);
    // The pointer is taken before ownership moves into the cache, and it stays valid while the
    // cache keeps this storage.
    MemoryStorage* memory = storage.get();
    cache_->SetStorage(std::move(storage));
    // Registers the two layouts while the variable is in scope. QuadLayout is left out on purpose,
    // for the last row of the table.
    HeldLayouts layouts{&GuiLayout(), &GuiColourLayout()};
    const float now = FrameClock::Instance().elapsed;
    struct Case {
        std::initializer_list<int> bits;
        const VertexLayout& layout;
        float age;
        bool listed;
    };
    const Case cases[] = {
        {{66, 67}, GuiColourLayout(), 43200.0f, true},
        {{66}, GuiColourLayout(), 43200.01f, false},
        {{50, 66, 67}, GuiLayout(), 12.75f, true},
        // A layout nobody registered cannot be preloaded.
        {{66, 67}, QuadLayout(), 1.0f, false},
    };
    for (const Case& c : cases) {
        // The type follows from the layout: rows with GuiLayout use the Gui program and all others
        // the colour one, so the quad row is a GuiColour program on a layout that is not
        // registered.
        SharedRef<CachedProgram> record =
            cache_->GetOrCreate(c.layout.Hash() == GuiLayout().Hash() ? kProgramGui : kProgramGuiColour,
                                nullptr, FeatureBitsFromIndices(c.bits), c.layout, 0, -1);
        // The last use is set by hand. With the clock at 50000, the first row lands on 6800 and
        // its age is exactly the twelve-hour limit of 43200, which is still listed. The second row
        // is a hundredth of a second older and is dropped.
        record->program.lastUsedSeconds = now - c.age;
    }
    cache_->SavePreloadList();
    EXPECT_EQ(memory->writes, 1);
    // Saving also empties the cache, which is what makes the second save at the end of this test a
    // save of nothing.
    EXPECT_EQ(cache_->MapSize(), 0u);
    // The header is 1 + 1 + 8 + 4 = 14 bytes and each entry 23, so two listed programs make 14 +
    // 46 = 60 bytes.
    ASSERT_EQ(stored.size(), 14u + 2 * 23u);
    EXPECT_EQ(stored[0], 61);
    EXPECT_EQ(stored[1], 4);
    // The stamp and the count of the header are stored with the most significant byte first, at
    // offsets 2 and 10.
    EXPECT_EQ(BigEndian(stored, 2, 8), GetBuildTimestamp());
    EXPECT_EQ(BigEndian(stored, 10, 4), 2u);
    // Within an entry the type is at 0, the layout's hash at 17 and the age at 21. The age takes
    // two bytes, which completes the 23.
    const uint8_t* first = stored.data() + 14;
    EXPECT_EQ(first[0], kProgramGuiColour);
    uint16_t age;
    // Unlike the header, the age and the hash are in the machine's own byte order, so they are
    // copied and not read with BigEndian. Copying also avoids a misaligned read, as this age
    // starts at byte 14 + 21 = 35.
    std::memcpy(&age, first + 21, 2);
    EXPECT_EQ(age, 43200);
    uint32_t layout;
    std::memcpy(&layout, first + 17, 4);
    EXPECT_EQ(layout, GuiColourLayout().Hash());
    // The second entry's age, at byte 58. The 12.75 seconds are stored as 12, because ages are
    // kept in whole seconds with the fraction cut off. Two bytes suffice, since no listed age
    // exceeds 43200.
    std::memcpy(&age, first + 23 + 21, 2);
    EXPECT_EQ(age, 12);
    // An empty cache writes nothing and the stored list stays.
    cache_->SavePreloadList();
    EXPECT_EQ(memory->writes, 1);
}

TEST_F(ShaderProgramCacheTest, AListOfAnotherBuildIsIgnoredAndRewrittenWithThisBuildsStamp) {
    std::vector<uint8_t> stored;
    // Another build's list names a program this start must not build.
    ShaderProgramCache writer;
    HeldLayouts written{&GuiColourLayout()};
    // The last use is set to the present, so the entry has age 0 and is certain to be in the
    // encoded list.
    writer.GetOrCreate(kProgramGuiColour, nullptr, FeatureBitsFromIndices({66}), GuiColourLayout(), 0, -1)
        ->program.lastUsedSeconds = FrameClock::Instance().elapsed;
    stored = Bytes(writer.EncodePreloadList(FrameClock::Instance().elapsed));
    const uint64_t otherStamp = GetBuildTimestamp() - 3600;
    // Overwrites the stamp in place at bytes 2 to 9, most significant first: i = 0 shifts by 56
    // into byte 2 and i = 7 shifts by 0 into byte 9. The rest of the list stays valid, so the
    // stamp is the only ground for refusing it.
    for (int i = 0; i < 8; ++i)
        stored[2 + static_cast<size_t>(i)] = static_cast<uint8_t>(otherStamp >> (56 - 8 * i));
    // The writer was given no storage, so this call does not touch the patched bytes in stored.
    writer.SavePreloadList();

    cache_->SetStorage(std::make_unique<MemoryStorage>(&stored));
    // Covers the layouts of the built-in list. An entry whose layout is not registered builds
    // nothing, and the comparison of MapSize with the list's size below would then fall short.
    HeldLayouts layouts{&GuiLayout(), &GuiColourLayout(), &QuadLayout(), &SkyLayout(), &TerrainLayout()};
    cache_->RequestPreloadList();
    // The built-in list took its place: it carries this build's stamp.
    ASSERT_TRUE(cache_->preload.loaded);
    for (const PreloadListEntry& entry : cache_->preload.entries) {
        EXPECT_NE(FindVertexLayout(entry.word), nullptr) << "type " << int(entry.kind);
        // The key of the foreign list's only entry. If the built-in list ever gained this same
        // program, the check could no longer tell the two lists apart and would need another key.
        const ShaderFeatureKey other = FeatureBitsFromIndices({66});
        EXPECT_FALSE(entry.kind == kProgramGuiColour && entry.firstKey == other.words[0] &&
                     entry.secondKey == other.words[1]);
    }
    // Each call takes one entry, and the call after the last one answers false, so the loop runs
    // to the end of the list with nothing to do in its body.
    while (cache_->PreloadNext()) {
    }
    EXPECT_EQ(cache_->PreloadPercent(), 100);
    // Equality also shows that no two entries of the list have the same type, key and layout,
    // since those would fall on one map entry.
    EXPECT_EQ(cache_->MapSize(), cache_->preload.entries.Size());
    cache_->SavePreloadList();
    // The header must be there in full before its stamp and count are read at offsets 2 to 13.
    ASSERT_GE(stored.size(), 14u);
    EXPECT_EQ(BigEndian(stored, 2, 8), GetBuildTimestamp());
    EXPECT_EQ(BigEndian(stored, 10, 4), cache_->preload.entries.Size());
}

TEST_F(ShaderProgramCacheTest, ThePreloaderBuildsOneEntryPerFrameAndSkipsWhatItCannotBuild) {
    std::vector<uint8_t> stored;
    {
        ShaderProgramCache writer;
        HeldLayouts written{&GuiColourLayout(), &QuadLayout()};
        const float now = FrameClock::Instance().elapsed;
        writer
            .GetOrCreate(kProgramGuiColour, nullptr, FeatureBitsFromIndices({66, 67}), GuiColourLayout(), 0,
                         -1)
            ->program.lastUsedSeconds = now - 100.0f;
        writer.GetOrCreate(kProgramTexturedQuad, nullptr, FeatureBitsFromIndices({}), QuadLayout(), 0, -1)
            ->program.lastUsedSeconds = now;
        stored = Bytes(writer.EncodePreloadList(now));
        writer.SavePreloadList();
    }
    // A third entry of a type past the table.
    stored[13] = 3;
    // Copies the first entry, bytes 14 to 36. Its key and layout remain good and only the type is
    // spoiled, which makes the type the one reason to skip it.
    std::vector<uint8_t> bad(stored.begin() + 14, stored.begin() + 37);
    bad[0] = 23;
    // The bad entry goes in front, so that the steps below show the preloader carrying on past it
    // to the good ones.
    stored.insert(stored.begin() + 14, bad.begin(), bad.end());
    cache_->SetStorage(std::make_unique<MemoryStorage>(&stored));
    HeldLayouts layouts{&GuiColourLayout(), &QuadLayout()};
    cache_->RequestPreloadList();
    ASSERT_TRUE(cache_->preload.loaded);
    // The bad entry still counts at this point: loading accepts it, and it is only passed over
    // when its turn to build comes.
    ASSERT_EQ(cache_->preload.entries.Size(), 3u);
    // One entry a step: the bad one takes its step and builds nothing.
    const struct {
        // Whether the call found an entry to take. This is true for the bad entry too, so false
        // means the end of the list and not a failed build.
        bool taken;
        int32_t next;
        size_t built;
    } steps[] = {{true, 1, 0u}, {true, 2, 1u}, {true, 3, 2u}, {false, 3, 2u}};
    // The position goes 1, 2, 3 while the map holds 0, 1, 2 programs. The fourth call finds
    // nothing left, answers false and moves neither.
    for (const auto& step : steps) {
        EXPECT_EQ(cache_->PreloadNext(), step.taken) << step.next;
        EXPECT_EQ(cache_->nextPreload, step.next);
        EXPECT_EQ(cache_->MapSize(), step.built) << step.next;
    }
    // This asks with the key the program was preloaded under and so gets the preloaded record.
    // Neither the lookup nor Prepare may renew its last use, or the age compared at the end would
    // be lost.
    SharedRef<CachedProgram> colour = cache_->GetOrCreate(
        kProgramGuiColour, nullptr, FeatureBitsFromIndices({66, 67}), GuiColourLayout(), 0, -1);
    // Preloads may build in the driver's background.
    colour->program.WaitForBuild();
    EXPECT_NE(cache_->Prepare(colour), nullptr);
    // Its age carried over.
    EXPECT_FLOAT_EQ(colour->program.lastUsedSeconds, FrameClock::Instance().elapsed - 100.0f);
}

TEST_F(ShaderProgramCacheTest, TheBuiltInListIsThisBuildsAndNamesTheLayoutsTheProgramsUse) {
    // No layouts are held in this test: the list loads without them, and they matter only once
    // entries are built.
    ASSERT_TRUE(cache_->LoadBuiltInPreloadList());
    std::vector<uint32_t> hashes;
    for (const PreloadListEntry& entry : cache_->preload.entries) hashes.push_back(entry.word);
    // The build's writer hashes the layouts as the program does.
    for (const VertexLayout* layout :
         {&GuiLayout(), &GuiColourLayout(), &QuadLayout(), &SkyLayout(), &TerrainLayout()})
        EXPECT_NE(std::find(hashes.begin(), hashes.end(), layout->Hash()), hashes.end());
    // Read twice, a list is held twice, in order.
    const size_t once = cache_->preload.entries.Size();
    ASSERT_TRUE(cache_->LoadBuiltInPreloadList());
    ASSERT_EQ(cache_->preload.entries.Size(), 2 * once);
    EXPECT_EQ(cache_->preload.entries[once].word, cache_->preload.entries[0].word);
    // Another stamp in the built-in text is never accepted.
    std::vector<uint8_t> bytes(4096);
    const char* text = cache_->builtInText;
    ASSERT_TRUE(Base64DecodeInto(text, std::strlen(text), bytes.data(), bytes.size()));
    // Byte 9 is the lowest byte of the stamp, so flipping its last bit changes the stamp by just
    // one. Even that smallest difference has to be refused.
    bytes[9] ^= 1;
    String other;
    // Encodes only the header and the entries, not the zeros after them, and uses the decoder's
    // own variant so that the text can be read back. The stamp is then the only difference from
    // the accepted list.
    Base64Encode(other, bytes.data(), 14 + 23 * once, Base64::DecodeTable().variant);
    // Declared after the text it points into, so the cache is destroyed first and its pointer
    // stays valid throughout.
    ShaderProgramCache fresh;
    fresh.builtInText = other.CStr();
    EXPECT_FALSE(fresh.LoadBuiltInPreloadList());
}

}  // namespace
}  // namespace kel
