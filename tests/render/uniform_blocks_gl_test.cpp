// The view uniform blocks on llvmpipe: their GL buffers read back with
// glGetNamedBufferSubData and compared at the offsets of the std140 layouts
// (typed from the layout tables, not taken from the data structs), the upload
// that skips unchanged bytes, the binding points and block registration, a
// draw that reads a block, and the same values set as plain uniforms on a
// device without uniform buffers, read back with glGetUniformfv.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl/device/graphics_capabilities.h"
#include "gl/frame_step.h"
#include "gl/gl_program_fixture.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"
#include "render/texture_unit_pool.h"
#include "render/view_uniform_blocks.h"
#include "fog_program_cache.h"
#include "platform/graphics_fakes.h"
#include "platform/graphics_settings.h"

namespace kel::test {
namespace {

// One expected float at a byte offset. ExpectFloats turns the offset into a word index without a
// bounds check, so it must be a multiple of 4 and lie inside the bytes that were read.
struct FloatAt {
    size_t offset;
    float value;
};

// A perspective from view depth 10 (clip -1) to 1000 (clip +1), row-vector
// form: clip z = A z + B, clip w = z.
constexpr float kA = 1010.0f / 990.0f;
// With kA this gives clip z = (10100 - 20000) / 990 = -10 at depth 10, so -10 / 10 = -1, and
// (1010000 - 20000) / 990 = 1000 at depth 1000, so +1.
constexpr float kB = -20000.0f / 990.0f;

// Each entry of the view and view-projection matrices has its own value, 100 to 115 and 300 to
// 315, so a transposed, shifted or swapped matrix shows up as a wrong number. The view-projection
// is deliberately not the product of the other two: the tests expect it to arrive as given.
ViewProjection SampleView() {
    ViewProjection vp;
    vp.eye = Vec3f{1.5f, -2.0f, 3.25f};
    vp.projection = Matrix4::Zero;
    for (int i = 0; i < 16; ++i) {
        vp.view.m[i] = 100.0f + static_cast<float>(i);
        vp.viewProjection.m[i] = 300.0f + static_cast<float>(i);
    }
    // With row vectors, m[10] carries z into clip z, m[11] carries z into clip w, and m[14] adds
    // the constant term to clip z. All other projection entries stay zero.
    vp.projection.m[10] = kA;
    vp.projection.m[11] = 1.0f;
    vp.projection.m[14] = kB;
    return vp;
}

// The vertices come from gl_VertexID alone, with no attributes. Ids 0, 1 and 2 give (-1,-1),
// (3,-1) and (-1,3), one triangle that covers the whole clip square, so the fragment shader
// decides the colour of every pixel.
const char* kQuadVertex =
    "#version 330\n"
    "void main() {\n"
    "    vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));\n"
    "    gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";

// Gives each test a fresh feature set on a live GL context, with a texture unit pool behind it but
// null for the set's other two collaborators. Handlers start disabled, so a test has to enable a
// bit before it can expect a buffer for it.
class UniformBlockGlTest : public GlProgramTest {
protected:
    void SetUp() override {
        // A fatal failure inside the base SetUp returns only from that function. The wrapper stops
        // this one as well, so device_ is not used after a base set-up that failed.
        ASSERT_NO_FATAL_FAILURE(GlProgramTest::SetUp());
        ASSERT_TRUE(device_->hasUniformBuffers);
        // The pool is sized from the device before the set is built, because the set is given a
        // pointer to it and handlers take their units from it when they are enabled.
        units_.Reset(device_->maxTextureUnits);
        set_ = std::make_unique<RenderFeatureSet>(nullptr, &units_, nullptr);
    }

    // The handlers give up their GL objects before the set itself goes, and the programs follow.
    // The null check covers a SetUp that stopped before the set was made.
    void DropPrograms() override {
        if (set_) set_->DestroyInitialised();
        set_.reset();
        programs_.clear();
    }

    // The bytes start as 0xAB, so a read that GL refuses, such as one past the end of a short
    // buffer, leaves a non-zero pattern. As a float that is about -1.2e-12, which the exact zero
    // check in ExpectFloats rejects. The size passed in therefore also checks that the buffer is
    // at least that long.
    std::vector<uint8_t> Read(const GpuBuffer& buffer, size_t size) {
        std::vector<uint8_t> bytes(size, 0xAB);
        EXPECT_NE(buffer.name, 0u);
        if (buffer.name != 0)
            glGetNamedBufferSubData(buffer.name, 0, static_cast<GLsizeiptr>(size), bytes.data());
        return bytes;
    }

    // Copies the four bytes out instead of casting the pointer, which keeps clear of alignment and
    // aliasing rules. The caller must keep offset + 4 within the vector.
    static float At(const std::vector<uint8_t>& bytes, size_t offset) {
        float f;
        std::memcpy(&f, bytes.data() + offset, sizeof f);
        return f;
    }

    // Every listed float at its offset, every other word zero when asked.
    static void ExpectFloats(const std::vector<uint8_t>& bytes, std::initializer_list<FloatAt> floats,
                             bool restZero, const char* block) {
        // One flag per 4-byte word. Words that stay unflagged are the padding and members a test
        // left alone, and they are looked at only when restZero is set.
        std::vector<bool> listed(bytes.size() / 4, false);
        for (const FloatAt& f : floats) {
            listed[f.offset / 4] = true;
            // A relative part for large values and an absolute floor for small ones: 300 may
            // differ by about 0.003, while an expected 0 still allows 0.000001.
            const float tolerance = std::fabs(f.value) * 1e-5f + 1e-6f;
            EXPECT_NEAR(At(bytes, f.offset), f.value, tolerance) << block << " at byte " << f.offset;
        }
        if (!restZero) return;
        for (size_t w = 0; w < listed.size(); ++w)
            if (!listed[w]) {
                // Exact comparison on purpose: padding and untouched members must be real zeros,
                // so stray bytes that happen to form a tiny float still fail.
                EXPECT_EQ(At(bytes, w * 4), 0.0f) << block << " at byte " << w * 4;
            }
    }

    // The returned reference stays good when later calls grow programs_, because the vector holds
    // pointers and the programs themselves do not move. A compile or link failure is recorded with
    // its log, but the program is returned all the same, so tests that depend on it check IsReady.
    ShaderProgram& Build(const std::string& fragment) {
        programs_.push_back(std::make_unique<ShaderProgram>());
        ShaderProgram& p = *programs_.back();
        EXPECT_TRUE(p.CreateFromSource(kQuadVertex, fragment.c_str(), nullptr, 0, 0)) << p.failureLog.CStr();
        return p;
    }

    // glGetUniformfv writes as many floats as the uniform has, up to 16 for a mat4, so the array
    // is full size whatever count asks for; count must not exceed 16. The -12345 filler makes a
    // value that was not written stand out. A uniform the linker dropped as unused has location -1
    // and fails here.
    std::vector<float> Uniform(const ShaderProgram& program, const char* name, size_t count) {
        std::vector<float> values(16, -12345.0f);
        const GLint location = glGetUniformLocation(program.programName, name);
        EXPECT_GE(location, 0) << name;
        if (location >= 0) glGetUniformfv(program.programName, location, values.data());
        values.resize(count);
        return values;
    }

    // Declared ahead of set_ so that it is destroyed after it, since the set keeps a pointer to
    // the pool.
    TextureUnitPool units_;
    std::unique_ptr<RenderFeatureSet> set_;
    std::vector<std::unique_ptr<ShaderProgram>> programs_;
};

TEST_F(UniformBlockGlTest, ViewTransformsBytesFollowTheLayout) {
    set_->Enable(65);
    ASSERT_TRUE(set_->IsActive(65));
    ViewTransforms& block = set_->HandlerAs<ViewTransforms>(65);
    block.Set(SampleView());
    // The layout puts the eye at 0, the view matrix at 16, the projection at 80, the
    // view-projection at 144 and the depth parameters at 208. So kA, entry 10 of the projection,
    // sits at 80 + 40 = 120. Bytes 12 to 15 after the eye are padding and must be zero. The depth
    // parameters match near 10 and far 1000: 10 * 1000, 10 - 1000, 1000 and 0.
    ExpectFloats(
        Read(block.Buffer(), 224),
        {{0, 1.5f},     {4, -2.0f},    {8, 3.25f},      {16, 100.0f},   {20, 101.0f},   {24, 102.0f},
         {28, 103.0f},  {32, 104.0f},  {36, 105.0f},    {40, 106.0f},   {44, 107.0f},   {48, 108.0f},
         {52, 109.0f},  {56, 110.0f},  {60, 111.0f},    {64, 112.0f},   {68, 113.0f},   {72, 114.0f},
         {76, 115.0f},  {120, kA},     {124, 1.0f},     {136, kB},      {144, 300.0f},  {148, 301.0f},
         {152, 302.0f}, {156, 303.0f}, {160, 304.0f},   {164, 305.0f},  {168, 306.0f},  {172, 307.0f},
         {176, 308.0f}, {180, 309.0f}, {184, 310.0f},   {188, 311.0f},  {192, 312.0f},  {196, 313.0f},
         {200, 314.0f}, {204, 315.0f}, {208, 10000.0f}, {212, -990.0f}, {216, 1000.0f}, {220, 0.0f}},
        true, "ViewTransforms");
}

TEST_F(UniformBlockGlTest, SunlightFollowsItsTransitionsOnTheFrameClock) {
    // Enabled before the transitions are filled in, because the first enable ends running
    // transitions at their start values and these have to keep moving.
    set_->Enable(27);
    Sunlight& sun = set_->HandlerAs<Sunlight>(27);
    // The fields are start time, start value, end time, end value. The block stores the direction
    // reversed and at unit length: halfway, at 1500, the sun points along (h, 0, -h), so the
    // buffer holds (-h, 0, h). Ambient red is then 0.1 + 0.4 * 0.5 = 0.3.
    sun.params.direction = Vec3Transition{1000, {0.0f, 0.0f, -1.0f}, 2000, {1.0f, 0.0f, 0.0f}};
    sun.params.ambientColour = Vec3Transition{1000, {0.1f, 0.2f, 0.3f}, 2000, {0.5f, 0.6f, 0.7f}};
    // With an end time of 0 this transition is already over, so its end colour is expected in
    // every case below.
    sun.params.sunColour = Vec3Transition{0, {0.0f, 0.0f, 0.0f}, 0, {1.0f, 0.9f, 0.8f}};
    const float h = 0.70710678f;
    const struct {
        uint64_t t;
        float dx, dy, dz;
        float ar, ag, ab;
    } cases[] = {
        {1500, -h, 0.0f, h, 0.3f, 0.4f, 0.5f},
        {999, 0.0f, 0.0f, 1.0f, 0.1f, 0.2f, 0.3f},
        {2000, -1.0f, 0.0f, 0.0f, 0.5f, 0.6f, 0.7f},
        {5000, -1.0f, 0.0f, 0.0f, 0.5f, 0.6f, 0.7f},
    };
    // The times cover the middle, one millisecond before the start, the exact end and well past
    // it. Outside the span the nearer end value holds, with no extrapolation.
    for (const auto& c : cases) {
        // Evaluates the transitions at the given time and sends the block, so the buffer can be
        // read straight afterwards without a separate Upload.
        SunlightParams::CurrentDirectionAt(sun, c.t);
        SCOPED_TRACE(c.t);
        ExpectFloats(Read(sun.Buffer(), 48),
                     {{0, c.dx},
                      {4, c.dy},
                      {8, c.dz},
                      {12, 0.0f},
                      {16, c.ar},
                      {20, c.ag},
                      {24, c.ab},
                      {28, 1.0f},
                      {32, 1.0f},
                      {36, 0.9f},
                      {40, 0.8f},
                      {44, 1.0f}},
                     false, "Sunlight");
    }
    // A ramp from a direction to itself keeps the sun where it is: a new
    // square's light with the same sun must not put the sun out meanwhile.
    sun.params.direction = Vec3Transition{1000, {0.6f, 0.0f, -0.8f}, 2000, {0.6f, 0.0f, -0.8f}};
    SunlightParams::CurrentDirectionAt(sun, 1500);
    ExpectFloats(Read(sun.Buffer(), 48), {{0, -0.6f}, {4, 0.0f}, {8, 0.8f}, {12, 0.0f}}, false, "Sunlight");
    // Opposite ends: no plane to turn in, so no direction until the end.
    sun.params.direction = Vec3Transition{1000, {0.0f, 0.0f, -1.0f}, 2000, {0.0f, 0.0f, 1.0f}};
    // Halfway between opposite directions the buffer gets a zero vector, not a NaN from
    // normalising one. At 2000 the end direction (0, 0, 1) applies again and is stored reversed,
    // as -1 in z.
    SunlightParams::CurrentDirectionAt(sun, 1500);
    ExpectFloats(Read(sun.Buffer(), 48), {{0, 0.0f}, {4, 0.0f}, {8, 0.0f}, {12, 0.0f}}, false, "Sunlight");
    SunlightParams::CurrentDirectionAt(sun, 2000);
    ExpectFloats(Read(sun.Buffer(), 48), {{0, 0.0f}, {4, 0.0f}, {8, -1.0f}}, false, "Sunlight");
}

// An offscreen draw (minimap square, sprite) lights with a still sun of its
// own while the world's sun is mid-fade; leaving it must give back the block
// the world last computed, not the fade moved on to the clock's present time.
TEST_F(UniformBlockGlTest, AnOverriddenSunGoesBackToTheBlockItWasFoundWith) {
    set_->Enable(27);
    Sunlight& sun = set_->HandlerAs<Sunlight>(27);
    sun.params.direction = Vec3Transition{1000, {0.0f, 0.0f, -1.0f}, 2000, {1.0f, 0.0f, 0.0f}};
    sun.params.ambientColour = Vec3Transition{1000, {0.1f, 0.2f, 0.3f}, 2000, {0.5f, 0.6f, 0.7f}};
    sun.params.sunColour = Vec3Transition{1000, {0.0f, 0.0f, 0.0f}, 2000, {1.0f, 0.9f, 0.8f}};
    // Fixes the block at the halfway point of the fade. These bytes, and the copy of the
    // parameters taken next, are what the override has to give back.
    SunlightParams::CurrentDirectionAt(sun, 1500);
    const SunlightParams params = sun.params;
    const std::vector<uint8_t> before = Read(sun.Buffer(), 48);
    FrameClock& clock = FrameClock::Instance();
    const uint64_t savedMs = clock.currentMs;
    // Moved on so that the two ways of restoring differ. Evaluating the fade again at 1800 would
    // give ambient red 0.1 + 0.4 * 0.8 = 0.42, where the saved block has 0.3.
    clock.currentMs = 1800;
    {
        const Vec3f ambient{0.6f, 0.6f, 0.6f};
        // Takes effect in its constructor and is undone when the scope closes. The direction (0,
        // -1, 0) shows up reversed as +1 in y, the ambient 0.6 at byte 16 and the sun colour 0.9
        // at byte 32, with no trace of the fade.
        SunlightOverride still(&sun, Vec3f{0.0f, -1.0f, 0.0f}, Vec3f{0.9f, 0.9f, 0.9f},
                               Vec3f{0.7f, 0.7f, 0.7f}, &ambient);
        ExpectFloats(Read(sun.Buffer(), 48), {{0, 0.0f}, {4, 1.0f}, {8, 0.0f}, {16, 0.6f}, {32, 0.9f}}, false,
                     "Sunlight held");
    }
    // The clock is one shared instance, so it is put back for later tests. This comes after the
    // scope has closed, so the override's destructor still ran with the clock at 1800.
    clock.currentMs = savedMs;
    // Compares all 48 bytes without tolerance, padding words included.
    EXPECT_EQ(Read(sun.Buffer(), 48), before) << "the block as the world left it, at 1500 ms";
    for (auto [got, want] : {std::pair{&sun.params.direction, &params.direction},
                             std::pair{&sun.params.sunColour, &params.sunColour},
                             std::pair{&sun.params.thirdColour, &params.thirdColour},
                             std::pair{&sun.params.ambientColour, &params.ambientColour}}) {
        EXPECT_EQ(got->startTime, want->startTime);
        EXPECT_EQ(got->endTime, want->endTime);
        // The end values are compared bit for bit, so the parameters must come back as they were,
        // not recomputed to something close.
        EXPECT_EQ(std::memcmp(&got->from, &want->from, sizeof got->from), 0);
        EXPECT_EQ(std::memcmp(&got->to, &want->to, sizeof got->to), 0);
    }
    // The world's next evaluation still runs the fade on from where it was.
    SunlightParams::CurrentDirectionAt(sun, 2000);
    // At the end time the end values apply: the direction (1, 0, 0) stored as -1, ambient red 0.5
    // and sun red 1. A restore that had left the override's still light in the parameters would
    // fail here.
    ExpectFloats(Read(sun.Buffer(), 48), {{0, -1.0f}, {16, 0.5f}, {32, 1.0f}}, false, "Sunlight at the end");
}

TEST_F(UniformBlockGlTest, SunlightFirstEnableHoldsTheTransitionsAtTheirStart) {
    // The handler can be reached and filled in before its bit is enabled, and that is what this
    // test needs: the transitions must be present when the first enable happens.
    Sunlight& sun = set_->HandlerAs<Sunlight>(27);
    sun.params.direction = Vec3Transition{1000, {0.0f, 0.0f, -2.0f}, 2000, {4.0f, 0.0f, 0.0f}};
    sun.params.ambientColour = Vec3Transition{1000, {0.25f, 0.5f, 0.75f}, 2000, {1.0f, 1.0f, 1.0f}};
    set_->Enable(27);
    // An end time of 0 marks the transition as over. A fade still running would give ambient red
    // 0.25 + 0.75 * 0.5 = 0.625 at 1500; the held one stays at 0.25. The start direction (0, 0,
    // -2) also comes out at unit length.
    EXPECT_EQ(sun.params.direction.endTime, 0u);
    EXPECT_EQ(sun.params.ambientColour.endTime, 0u);
    SunlightParams::CurrentDirectionAt(sun, 1500);
    ExpectFloats(Read(sun.Buffer(), 48),
                 {{0, 0.0f}, {4, 0.0f}, {8, 1.0f}, {16, 0.25f}, {20, 0.5f}, {24, 0.75f}}, false, "Sunlight");
}

TEST_F(UniformBlockGlTest, SunlightShadowsBytesFollowTheLayout) {
    set_->Enable(28);
    ASSERT_TRUE(set_->IsActive(28));
    SunlightShadows& block = set_->HandlerAs<SunlightShadows>(28);
    // Asking the pool again with the same key returns the unit that key already holds, so this
    // shows the handler took its two units under keys 4 and 5.
    EXPECT_EQ(block.shadowMapUnit, units_.Acquire(4));
    EXPECT_EQ(block.translucencyMapUnit, units_.Acquire(5));
    // One odd element is set in most members, so that a wrong array stride or member order moves
    // it to another offset. The matrices start at 176 with 64 bytes each, which puts entry 15 of
    // matrix 3 at 176 + 192 + 60 = 428. Every other word must read zero.
    SunlightShadowsData& d = block.data;
    for (int i = 0; i < 4; ++i) d.cascadeFrustumViewDepths[i] = 1.0f + static_cast<float>(i);
    d.mappingParams[0] = 5.0f;
    d.sunlightFadeAttenParams[2] = 5.5f;
    d.sunlightProjTexMatScale[3][3] = 6.0f;
    d.sunlightProjTexMatOffset[0][1] = 6.5f;
    d.sunlightViewProjTexMatrix[1].m[0] = 7.0f;
    d.sunlightViewProjTexMatrix[3].m[15] = 7.5f;
    d.cascadeWorldBoundingSpheres[0][0] = 8.0f;
    d.cascadeMinAtlasExtents[2][1] = 9.0f;
    d.cascadeMaxAtlasExtents[0][0] = 10.0f;
    d.cascadeSplitSelectionFlags[3] = 11.0f;
    d.sunlightShadowsDummy[2] = 12.0f;
    d.lowShadowQualityDepth = 13.0f;
    // Writing to data does not touch GL; the explicit Upload sends it, and true means bytes went
    // out.
    EXPECT_TRUE(block.Upload());
    ExpectFloats(Read(block.Buffer(), 656),
                 {{0, 1.0f},
                  {4, 2.0f},
                  {8, 3.0f},
                  {12, 4.0f},
                  {16, 5.0f},
                  {40, 5.5f},
                  {108, 6.0f},
                  {116, 6.5f},
                  {240, 7.0f},
                  {428, 7.5f},
                  {432, 8.0f},
                  {532, 9.0f},
                  {560, 10.0f},
                  {636, 11.0f},
                  {648, 12.0f},
                  {652, 13.0f}},
                 true, "SunlightShadows");
    // This matrix is constructed as the identity, so it is cleared first; otherwise its diagonal
    // would break the check that all other words are zero. It has a buffer and an upload call of
    // its own, and entry 13 lands at 13 * 4 = 52.
    block.viewTransform.sunlightViewMatrix = Matrix4::Zero;
    block.viewTransform.sunlightViewMatrix.m[13] = 14.0f;
    EXPECT_TRUE(block.UploadViewTransform());
    ExpectFloats(Read(block.ViewTransformBuffer(), 64), {{52, 14.0f}}, true, "SunlightViewTransform");
}

TEST_F(UniformBlockGlTest, ScatteringFogClipPlaneAndLookupScaleStartFromTheirDefaults) {
    // Enabling alone must create each buffer and fill it with the handler's constructed values, as
    // nothing is set before the reads below.
    for (int bit : {42, 47, 72, 85}) set_->Enable(bit);
    ExpectFloats(Read(set_->HandlerAs<SimpleScattering>(42).Buffer(), 64),
                 {{0, 0.3f},
                  {4, 0.3f},
                  {8, 0.3f},
                  {16, 0.3f},
                  {20, 0.3f},
                  {24, 0.5f},
                  {32, 0.6f},
                  {36, 0.6f},
                  {40, 0.6f},
                  {48, 0.00001f},
                  {52, 17500.0f},
                  {56, 8.0f},
                  {60, 1.5f}},
                 true, "SimpleScattering");
    // An empty list with restZero set means that the whole block must be zero.
    ExpectFloats(Read(set_->HandlerAs<DistanceFog>(47).Buffer(), 32), {}, true, "DistanceFog");
    ExpectFloats(Read(set_->HandlerAs<ClipPlane>(72).Buffer(), 16), {}, true, "ClipPlane");
    ViewportLookupScale& scale = set_->HandlerAs<ViewportLookupScale>(85);
    // Until a size is set the buffer holds zeros, whereas the plain-uniform branch sends (1, 1, 1,
    // 1) for the constructed 1 x 1 size. Keep the two expectations apart when changing the
    // defaults.
    ExpectFloats(Read(scale.Buffer(), 16), {}, true, "ViewportLookupScale");
    scale.SetSize(640.0f, 480.0f);
    ExpectFloats(Read(scale.Buffer(), 16),
                 {{0, 1.0f / 640.0f}, {4, 1.0f / 480.0f}, {8, 640.0f}, {12, 480.0f}}, true,
                 "ViewportLookupScale");
    ClipPlane& clip = set_->HandlerAs<ClipPlane>(72);
    clip.Set(1.0f, -2.0f, 0.5f, 300.0f);
    ExpectFloats(Read(clip.Buffer(), 16), {{0, 1.0f}, {4, -2.0f}, {8, 0.5f}, {12, 300.0f}}, true,
                 "ClipPlane");
}

TEST_F(UniformBlockGlTest, UnchangedBytesAreNotSentAgain) {
    set_->Enable(72);
    ClipPlane& clip = set_->HandlerAs<ClipPlane>(72);
    clip.Set(1.0f, 2.0f, 3.0f, 4.0f);
    // Other bytes put in behind the block's back show whether it sends.
    const float marker[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    // Written straight through GL, so the block's shadow copy still holds 1, 2, 3, 4 while the
    // buffer holds nines. Any later send would overwrite the nines and give itself away.
    glNamedBufferSubData(clip.Buffer().name, 0, 16, marker);
    clip.Set(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_FALSE(clip.Upload());
    ExpectFloats(Read(clip.Buffer(), 16), {{0, 9.0f}, {4, 9.0f}, {8, 9.0f}, {12, 9.0f}}, true, "ClipPlane");
    // Only the last float differs, yet the first three nines disappear too: a change sends the
    // whole block, not just the altered words.
    clip.Set(1.0f, 2.0f, 3.0f, 5.0f);
    ExpectFloats(Read(clip.Buffer(), 16), {{0, 1.0f}, {4, 2.0f}, {8, 3.0f}, {12, 5.0f}}, true, "ClipPlane");
}

// Records copied whole bring their padding along; it never reaches the
// buffer and never makes an equal view look changed.
TEST_F(UniformBlockGlTest, ViewPaddingIsSentAsZeroAndNeverCountsAsAChange) {
    set_->Enable(65);
    ViewTransforms& block = set_->HandlerAs<ViewTransforms>(65);
    block.Set(SampleView());
    // Bytes 12 to 15 follow the three floats of the camera position and belong to no member. A
    // view copied whole can leave anything there.
    uint8_t* padding = reinterpret_cast<uint8_t*>(&block.data) + 12;
    std::memset(padding, 0xAB, 4);
    // The padding is taken as zero before the comparison with the shadow copy. Without that, these
    // four bytes would cause a send although no value of the view has changed.
    EXPECT_FALSE(block.Upload());
    std::memset(padding, 0xCD, 4);
    // A real change, at byte 208 + 12 = 220, forces the send while the padding is dirty again. The
    // buffer must then show the 2 at 220 and still zero at 12.
    block.data.zBufferParams[3] = 2.0f;
    EXPECT_TRUE(block.Upload());
    const std::vector<uint8_t> bytes = Read(block.Buffer(), 224);
    EXPECT_EQ(At(bytes, 12), 0.0f);
    EXPECT_EQ(At(bytes, 220), 2.0f);
}

TEST_F(UniformBlockGlTest, FreshShadowCopyIsAllDdSoOnlyDdDataSkipsTheFirstUpload) {
    ClipPlane& clip = set_->HandlerAs<ClipPlane>(72);
    // Set before enabling, so the very first upload compares data of all 0xDD with a new shadow
    // copy of all 0xDD, finds them equal and sends nothing.
    std::memset(clip.data.clipPlane, 0xDD, sizeof clip.data.clipPlane);
    set_->Enable(72);
    ASSERT_EQ(clip.ShadowCopy().size(), 16u);
    for (uint8_t b : clip.ShadowCopy()) EXPECT_EQ(b, 0xDD);
    EXPECT_FALSE(clip.Upload());
    // Any other bytes go through on the first upload after a new buffer.
    set_->DestroyInitialised();
    EXPECT_EQ(clip.Buffer().name, 0u);
    EXPECT_TRUE(clip.ShadowCopy().empty());
    // The data outlives its buffer and can still be edited while there is none. The new value also
    // differs from the 0xDD fill, so the upload that comes with the next buffer has something to
    // send.
    clip.data.clipPlane[0] = 2.0f;
    EXPECT_FALSE(clip.Upload());  // no buffer: nothing to send to
    // A new context's buffers get the kept data at once.
    ASSERT_TRUE(set_->CreateInitialised());
    EXPECT_NE(clip.Buffer().name, 0u);
    EXPECT_FLOAT_EQ(At(Read(clip.Buffer(), 16), 0), 2.0f);
    // CreateInitialised has already sent the data, so nothing is left to upload.
    EXPECT_FALSE(clip.Upload());
}

TEST_F(UniformBlockGlTest, NewContextBuffersHoldTheKeptValues) {
    set_->Enable(85);
    set_->Enable(28);
    set_->HandlerAs<ViewportLookupScale>(85).SetSize(800.0f, 600.0f);
    SunlightShadows& shadows = set_->HandlerAs<SunlightShadows>(28);
    // Neither this nor the matrix entry below is uploaded before the buffers go. Their arrival in
    // the new buffers shows that recreation sends the current data, not the bytes last sent to the
    // old ones.
    shadows.data.lowShadowQualityDepth = 0.75f;
    shadows.viewTransform.sunlightViewMatrix.m[0] = 2.0f;
    set_->DestroyInitialised();
    EXPECT_EQ(shadows.ViewTransformBuffer().name, 0u);
    ASSERT_TRUE(set_->CreateInitialised());
    ExpectFloats(Read(set_->HandlerAs<ViewportLookupScale>(85).Buffer(), 16),
                 {{0, 1.0f / 800.0f}, {4, 1.0f / 600.0f}, {8, 800.0f}, {12, 600.0f}}, true,
                 "ViewportLookupScale");
    EXPECT_FLOAT_EQ(At(Read(shadows.Buffer(), 656), 652), 0.75f);
    ExpectFloats(Read(shadows.ViewTransformBuffer(), 64), {{0, 2.0f}, {20, 1.0f}, {40, 1.0f}, {60, 1.0f}},
                 true, "SunlightViewTransform");
}

TEST_F(UniformBlockGlTest, BlocksBindAtTheirFixedPointsOnlyWhenNotAlreadyThere) {
    for (int bit : {27, 28, 42, 47, 65, 72, 85}) set_->Enable(bit);
    for (int bit : {27, 28, 42, 47, 65, 72, 85}) ASSERT_TRUE(set_->IsActive(bit)) << bit;
    ShaderProgram& program = Build("#version 330\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n");
    context_->UseProgram(&program);
    // The bits passed in decide what is bound, not the program, which declares no blocks at all.
    // Bit 7 was not enabled by this test and must not disturb the others.
    set_->BindUniformBlock(*context_, program,
                           ShaderFeatureSet::FromIndices({27, 28, 42, 47, 65, 72, 85, 7}));
    // Bit 28 fills two points, 2 for its main block and 6 for its view transform, so the seven
    // bits need eight entries.
    const struct {
        GLuint point;
        GLuint name;
    } expected[] = {
        {0, set_->HandlerAs<ViewTransforms>(65).Buffer().name},
        {2, set_->HandlerAs<SunlightShadows>(28).Buffer().name},
        {3, set_->HandlerAs<SimpleScattering>(42).Buffer().name},
        {4, set_->HandlerAs<Sunlight>(27).Buffer().name},
        {5, set_->HandlerAs<ViewportLookupScale>(85).Buffer().name},
        {6, set_->HandlerAs<SunlightShadows>(28).ViewTransformBuffer().name},
        {8, set_->HandlerAs<DistanceFog>(47).Buffer().name},
        {9, set_->HandlerAs<ClipPlane>(72).Buffer().name},
    };
    for (const auto& e : expected) {
        GLint bound = -1;
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, e.point, &bound);
        // An unbound point reads 0, so without this check a buffer that was never created would
        // compare equal to a point that was never bound.
        EXPECT_NE(e.name, 0u);
        EXPECT_EQ(static_cast<GLuint>(bound), e.name) << "binding point " << e.point;
    }
    // Unbound around the context's cache: the cache still holds it, so the
    // next bind sends nothing.
    glBindBufferBase(GL_UNIFORM_BUFFER, 9, 0);
    set_->BindUniformBlock(*context_, program, ShaderFeatureSet::FromIndices({72}));
    GLint bound = -1;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 9, &bound);
    // Still 0 after the second bind: the context believed its buffer was in place and made no GL
    // call. It follows that code changing these bindings directly leaves the cache out of step.
    EXPECT_EQ(bound, 0);
    context_->UseProgram(nullptr);
}

TEST_F(UniformBlockGlTest, RegisteringPointsAProgramsBlocksAtTheirBindingPoints) {
    ShaderProgram& both = Build(
        "#version 330\n"
        "layout(std140) uniform ViewTransforms { vec3 uCameraPosition; mat4 uViewMatrix; mat4 "
        "uProjectionMatrix;\n"
        "    mat4 uViewProjMatrix; vec4 uZBufferParams; };\n"
        "layout(std140) uniform ClipPlane { vec4 uClipPlane; };\n"
        "out vec4 o;\n"
        "void main() { o = vec4(uCameraPosition, 1.0) + uClipPlane; }\n");
    ShaderProgram& without = Build("#version 330\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n");
    ASSERT_TRUE(both.IsReady());
    // Registering works from the bit and the program alone; neither handler has been enabled here
    // and no buffer exists.
    for (int bit : {65, 72}) set_->RegisterBlock(bit, both);
    const struct {
        const char* block;
        GLint point;
    } expected[] = {{"ViewTransforms", 0}, {"ClipPlane", 9}};
    for (const auto& e : expected) {
        const GLuint index = glGetUniformBlockIndex(both.programName, e.block);
        ASSERT_NE(index, GL_INVALID_INDEX) << e.block;
        GLint point = -1;
        // A linked program starts with every block at binding point 0, so the ViewTransforms entry
        // would pass even without registration. The ClipPlane entry at 9 is the one that proves
        // the point was set.
        glGetActiveUniformBlockiv(both.programName, index, GL_UNIFORM_BLOCK_BINDING, &point);
        EXPECT_EQ(point, e.point) << e.block;
    }
    // A program without the block keeps it as absent and is asked once.
    const size_t before = without.locationCache.Size();
    set_->RegisterBlock(72, without);
    set_->RegisterBlock(72, without);
    EXPECT_EQ(without.locationCache.Size(), before + 1);
}

// A program reads the clip plane's block and draws its value.
TEST_F(UniformBlockGlTest, ProgramDrawsWhatTheBlockHolds) {
    ShaderProgram& program = Build(
        "#version 330\n"
        "layout(std140) uniform ClipPlane { vec4 uClipPlane; };\n"
        "out vec4 o;\n"
        "void main() { o = uClipPlane; }\n");
    set_->Enable(72);
    // Needed before the draw: unregistered, the program would look for its block at point 0, while
    // the clip plane's buffer is bound at point 9.
    set_->RegisterBlock(72, program);
    set_->HandlerAs<ClipPlane>(72).Set(0.25f, 0.5f, 0.75f, 1.0f);
    context_->UseProgram(&program);
    set_->BindUniformBlock(*context_, program, ShaderFeatureSet::FromIndices({72}));
    const Rgba px = DrawWithCurrentProgram();
    context_->UseProgram(nullptr);
    // Scaled to eight bits, 0.25, 0.5 and 0.75 become 63.75, 127.5 and 191.25, which round to 64,
    // 128 and 191.
    ExpectColour(px, 64, 128, 191, "clip plane block");
}

TEST_F(UniformBlockGlTest, ScopeEnableCreatesOnceAndRestoreLeavesTheBufferForLater) {
    {
        RenderFeatureScope scope(*set_, {{65, true}});
        EXPECT_TRUE(set_->IsActive(65));
        scope.RestoreAll();
    }
    // Restoring switches the bit off but keeps the handler's buffer. Enabling again then finds the
    // same GL name, so a scope entered each frame does not create a new buffer each time.
    EXPECT_FALSE(set_->Enabled(65));
    const GLuint name = set_->HandlerAs<ViewTransforms>(65).Buffer().name;
    EXPECT_NE(name, 0u);
    set_->Enable(65);
    EXPECT_EQ(set_->HandlerAs<ViewTransforms>(65).Buffer().name, name);
}

// A set made before the renderer's pools takes them later.
TEST_F(UniformBlockGlTest, SetMadeBeforeThePoolsGetsThemAttached) {
    RenderFeatureSet early;
    // Has to come before the enable, because the handler takes its unit, key 3, from the attached
    // pool.
    early.Attach(nullptr, &units_, nullptr);
    early.Enable(45);
    ASSERT_TRUE(early.IsActive(45));
    EnvironmentMapBinding& environment = early.HandlerAs<EnvironmentMapBinding>(45);
    EXPECT_EQ(environment.unit, units_.Acquire(3));
    ASSERT_NE(environment.layout, nullptr);
    EXPECT_STREQ(environment.layout->elements[1].name, "aTexCoord");
    GLint size = 0;
    glGetNamedBufferParameteriv(environment.vertexBuffer.name, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 320);
    // DropPrograms looks after set_ only, so this local set has to release its GL objects itself
    // while the context is current.
    early.DestroyInitialised();
}

TEST_F(UniformBlockGlTest, CapabilityAndUnitRefusals) {
    // No float textures: SSAO stays off and is asked again later.
    const bool f16 = device_->hasFloat16Textures, f32 = device_->hasFloat32Textures;
    // Both flags have to be off, since either float format is enough for bit 89, as the last
    // expectation on it shows.
    device_->hasFloat16Textures = device_->hasFloat32Textures = false;
    set_->Enable(89);
    EXPECT_FALSE(set_->Enabled(89));
    // A refusal for lack of capability leaves the handler uninitialised, so the next Enable asks
    // the device again instead of remembering the refusal.
    EXPECT_FALSE(set_->Initialised(89));
    device_->hasFloat16Textures = f16;
    device_->hasFloat32Textures = f32;
    set_->Enable(89);
    EXPECT_EQ(set_->Enabled(89), f16 || f32);

    // One unit left: refraction gets its colour unit and is refused the depth one.
    for (uint32_t key = 100; units_.freeUnits.size() > 1; ++key) units_.Acquire(key);
    const uint32_t last = units_.freeUnits.back();
    set_->Enable(87);
    EXPECT_FALSE(set_->Enabled(87));
    // Unlike the capability refusal, this one comes after initialisation has run: the handler
    // counts as initialised although its bit stays off.
    EXPECT_TRUE(set_->Initialised(87));
    // Key 0 already holds the last unit, so the pool returns it again even though it has nothing
    // free, while key 1 gets the refusal value -1. Had the handler not taken the unit, this call
    // would take it itself, so the check on colourUnit below is needed as well.
    EXPECT_EQ(units_.Acquire(0), static_cast<int32_t>(last));
    EXPECT_EQ(units_.Acquire(1), -1);
    EXPECT_EQ(set_->HandlerAs<RefractionBinding>(87).colourUnit, static_cast<int32_t>(last));
}

// A binding handler puts its texture on its pool unit plus one and tells the
// sampler; with no texture yet it binds and sets nothing.
TEST_F(UniformBlockGlTest, ReflectionMapSitsOnItsUnitPlusOne) {
    ShaderProgram& program = Build(
        "#version 330\n"
        "uniform sampler2D uReflectionMap; uniform float uWaterReflectionMapContribution;\n"
        "out vec4 o;\n"
        "void main() { o = texture(uReflectionMap, vec2(0.5)) * uWaterReflectionMapContribution; }\n");
    set_->Enable(86);
    ASSERT_TRUE(set_->IsActive(86));
    ReflectionBinding& reflection = set_->HandlerAs<ReflectionBinding>(86);
    ASSERT_GE(reflection.unit, 0);
    EXPECT_EQ(units_.Acquire(2), reflection.unit);
    reflection.contribution = 0.5f;
    context_->UseProgram(&program);
    set_->BindUniformBlock(*context_, program, ShaderFeatureSet::FromIndices({86}));
    // Nothing was sent, so the uniform still has the 0 it got when the program was linked, not the
    // contribution of 0.5 set above.
    EXPECT_EQ(Uniform(program, "uWaterReflectionMapContribution", 1)[0], 0.0f);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const uint8_t red[4] = {255, 0, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The texture was bound and unbound with direct GL calls that the context did not see, so its
    // record of the unit is dropped; otherwise it might skip a bind that is needed.
    context_->ForgetTextureUnit(0);
    reflection.reflectionMap = BoundTexture{texture, GL_TEXTURE_2D};
    set_->BindUniformBlock(*context_, program, ShaderFeatureSet::FromIndices({86}));
    GLint sampler = -1;
    glGetUniformiv(program.programName, glGetUniformLocation(program.programName, "uReflectionMap"),
                   &sampler);
    // The sampler must hold the GL unit, which is the pool's number plus one. A sampler left at
    // the pool's own number would read the neighbouring unit.
    EXPECT_EQ(sampler, reflection.unit + 1);
    glActiveTexture(GL_TEXTURE0 + reflection.unit + 1);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The query had to switch the active unit behind the context's back. Putting back the one the
    // cache names keeps later cached calls on the unit they expect.
    glActiveTexture(GL_TEXTURE0 + context_->stateCache->activeTextureUnit);
    EXPECT_EQ(static_cast<GLuint>(bound), texture);
    const Rgba px = DrawWithCurrentProgram();
    context_->UseProgram(nullptr);
    ExpectColour(px, 128, 0, 0, "half the red reflection");
    // The context forgets the name before GL frees it. GL may hand the same name to a new texture,
    // and a stale record would then pass for a binding already made.
    context_->ForgetTexture(texture);
    glDeleteTextures(1, &texture);
}

// The handlers of plain uniforms set the fixed values of their table.
TEST_F(UniformBlockGlTest, FixedValuesOfTheDebugFogAndProjectionHandlers) {
    // Every uniform feeds the output so that the linker keeps it. One column is enough for a
    // matrix, since the whole matrix then stays active and can be read back.
    ShaderProgram& program = Build(
        "#version 330\n"
        "uniform float uDebugEmissiveScale; uniform float uDebugEmissiveMaskMultiplier;\n"
        "uniform vec4 uDebugTexelDensity; uniform mat4 uProjectionMatrix;\n"
        "uniform vec4 uMieG; uniform vec4 uVolumetricScatteringParameters; uniform mat4 "
        "uVolumetricDitherMat;\n"
        "out vec4 o;\n"
        "void main() { o = vec4(uDebugEmissiveScale + uDebugEmissiveMaskMultiplier) + uDebugTexelDensity\n"
        "    + uProjectionMatrix[0] + uMieG + uVolumetricScatteringParameters + uVolumetricDitherMat[1]; "
        "}\n");
    device_->videoMemoryTier = 1;
    test::FogProgramCache programs(*set_, false);
    for (int bit : {9, 14, 44, 66}) {
        set_->Enable(bit);
        ASSERT_TRUE(set_->IsActive(bit)) << bit;
    }
    context_->UseProgram(&program);
    set_->BindUniformBlock(*context_, program, ShaderFeatureSet::FromIndices({9, 14, 44, 66}));
    // The dither entries are the sixteenths from 0 to 15/16, each once, so two swapped entries
    // cannot go unnoticed. They are listed in the order GL returns them, column by column.
    const struct {
        const char* name;
        std::vector<float> values;
    } expected[] = {
        {"uDebugEmissiveScale", {0.0f}},
        {"uDebugEmissiveMaskMultiplier", {1.0f}},
        {"uDebugTexelDensity", {2.0f, 0.5f, 0.125f, 0.25f}},
        {"uProjectionMatrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // Mie factor 0.8 as constructed: (1 - g^2, 1 + g^2, 2g, pi / 4).
        {"uMieG", {0.36f, 1.64f, 1.6f, 0.7853982f}},
        {"uVolumetricScatteringParameters", {0.000001f, 0.000001f, 1.0f, 1.0f}},
        {"uVolumetricDitherMat",
         {0.0f, 0.5f, 0.125f, 0.625f, 0.75f, 0.25f, 0.875f, 0.375f, 0.1875f, 0.6875f, 0.0625f, 0.5625f,
          0.9375f, 0.4375f, 0.8125f, 0.3125f}},
    };
    // The absolute floor of the tolerance is 1e-9 here, because the smallest expected value is
    // 0.000001. The floor of 1e-6 used elsewhere would accept 0 in its place.
    for (const auto& e : expected) {
        const std::vector<float> got = Uniform(program, e.name, e.values.size());
        for (size_t i = 0; i < e.values.size(); ++i)
            EXPECT_NEAR(got[i], e.values[i], std::fabs(e.values[i]) * 1e-5f + 1e-9f)
                << e.name << "[" << i << "]";
    }
    context_->UseProgram(nullptr);
}

// The graphics settings reach the set through their own interface: switches,
// and the shadow level only once the shadow handler is active.
TEST_F(UniformBlockGlTest, GraphicsSettingsSwitchTheSetsBits) {
    RecordingRenderer renderer;
    renderer.enableable = {28, 38, 44, 87, 89};
    GraphicsSettings settings(GraphicsCapabilitiesOf(*device_), renderer, *set_, false);
    settings.shadowQuality->value = 2;
    // Makes sure that the shadow handler is inactive when the quality is first applied, so that
    // application must leave its level at the constructed -1.
    set_->Disable(28);
    settings.shadowQuality->Apply(renderer, *set_);
    EXPECT_EQ(set_->HandlerAs<SunlightShadows>(28).qualityLevel, -1);
    settings.shadows->value = 1;
    settings.shadows->Apply(renderer, *set_);
    ASSERT_TRUE(set_->IsActive(28));
    EXPECT_NE(set_->HandlerAs<SunlightShadows>(28).Buffer().name, 0u);
    // Switching shadows on does not pass the level along by itself in this test; applying the
    // quality a second time, now with an active handler, is what brings it to 2. At that level bit
    // 32 is the only one of 30 to 33 that is on.
    settings.shadowQuality->Apply(renderer, *set_);
    EXPECT_EQ(set_->HandlerAs<SunlightShadows>(28).qualityLevel, 2);
    for (int bit : {30, 31, 33}) EXPECT_FALSE(set_->Enabled(bit)) << bit;
    EXPECT_TRUE(set_->Enabled(32));
    settings.lightingQuality->value = 1;
    settings.lightingQuality->Apply(renderer, *set_);
    // Applying the lighting quality enables both bits in the set itself, and the fog's buffer
    // exists straight away, before anything is drawn.
    EXPECT_TRUE(set_->IsActive(47));
    EXPECT_TRUE(set_->IsActive(42));
    EXPECT_NE(set_->HandlerAs<DistanceFog>(47).Buffer().name, 0u);
}

// Without uniform buffers: no GL buffer, the members set as plain uniforms.
class PlainUniformGlTest : public UniformBlockGlTest {
protected:
    void SetUp() override {
        // The base SetUp insists on uniform buffers, so the flag can be cleared only after it. It
        // must also happen before a test enables a bit, because enabling is when a handler would
        // create its buffer.
        ASSERT_NO_FATAL_FAILURE(UniformBlockGlTest::SetUp());
        device_->hasUniformBuffers = false;
    }
};

// Adds every uniform into the output so that none is optimised away; one that was dropped would
// have no location and fail in Uniform. A uniform added to the expected values has to be added to
// this sum too.
const char* kPlainFragment =
    "#version 330\n"
    "uniform vec3 uCameraPosition; uniform mat4 uViewMatrix; uniform mat4 uProjectionMatrix;\n"
    "uniform mat4 uViewProjMatrix; uniform vec4 uZBufferParams;\n"
    "uniform vec3 uInvSunDirection; uniform vec3 uAmbientColour; uniform vec3 uSunColour; uniform float "
    "uDummy;\n"
    "uniform vec3 uOutscatteringAmount; uniform vec3 uInscatteringAmount; uniform vec3 "
    "uScatteringTintColour;\n"
    "uniform vec4 uScatteringParameters;\n"
    "uniform vec4 uFogColour; uniform vec4 uFogParams;\n"
    "uniform vec4 uClipPlane;\n"
    "uniform vec4 uViewportLookupScale;\n"
    "uniform vec4 uSunlightProjTexMatScale[4]; uniform mat4 uSunlightViewProjTexMatrix[4];\n"
    "uniform float uLowShadowQualityDepth; uniform mat4 uSunlightViewMatrix;\n"
    "out vec4 o;\n"
    "void main() {\n"
    "    o = vec4(uCameraPosition + uInvSunDirection + uAmbientColour + uSunColour + uOutscatteringAmount\n"
    "             + uInscatteringAmount + uScatteringTintColour, uDummy + uLowShadowQualityDepth)\n"
    "        + uViewMatrix[1] + uProjectionMatrix[2] + uViewProjMatrix[3] + uZBufferParams\n"
    "        + uScatteringParameters + uFogColour + uFogParams + uClipPlane + uViewportLookupScale\n"
    "        + uSunlightProjTexMatScale[1] + uSunlightViewProjTexMatrix[2][0] + uSunlightViewMatrix[0];\n"
    "}\n";

TEST_F(PlainUniformGlTest, MembersReachTheProgramAsPlainUniforms) {
    ShaderProgram& program = Build(kPlainFragment);
    ASSERT_TRUE(program.IsReady());
    for (int bit : {27, 28, 42, 47, 65, 72, 85}) {
        set_->Enable(bit);
        EXPECT_TRUE(set_->IsActive(bit)) << bit;
    }
    ViewTransforms& view = set_->HandlerAs<ViewTransforms>(65);
    EXPECT_EQ(view.Buffer().name, 0u);
    view.Set(SampleView());
    Sunlight& sun = set_->HandlerAs<Sunlight>(27);
    // Start and end times of 0 mean these transitions are already over at time 10, so the end
    // values apply at once. The direction again reaches the program reversed, as (0, 0, 1).
    sun.params.direction = Vec3Transition{0, {0.0f, 0.0f, 0.0f}, 0, {0.0f, 0.0f, -1.0f}};
    sun.params.ambientColour = Vec3Transition{0, {0.0f, 0.0f, 0.0f}, 0, {0.1f, 0.2f, 0.3f}};
    sun.params.sunColour = Vec3Transition{0, {0.0f, 0.0f, 0.0f}, 0, {1.0f, 0.9f, 0.8f}};
    SunlightParams::CurrentDirectionAt(sun, 10);
    DistanceFog& fog = set_->HandlerAs<DistanceFog>(47);
    fog.data = DistanceFogData{{1.0f, 2.0f, 3.0f, 4.0f}, {5.0f, 6.0f, 7.0f, 8.0f}};
    set_->HandlerAs<ClipPlane>(72).Set(0.0f, 1.0f, 0.0f, -50.0f);
    SunlightShadows& shadows = set_->HandlerAs<SunlightShadows>(28);
    // Written into the data with no Upload call: without a buffer it is the bind below that
    // carries the values to the program. The odd elements show that the arrays keep their indices
    // on the way.
    shadows.data.sunlightProjTexMatScale[1][2] = 3.5f;
    shadows.data.sunlightViewProjTexMatrix[2].m[1] = 4.5f;
    shadows.data.lowShadowQualityDepth = 0.25f;
    shadows.viewTransform.sunlightViewMatrix.m[3] = 5.5f;

    // Plain uniforms go to the program in use, so it has to be current before the bind.
    context_->UseProgram(&program);
    set_->BindUniformBlock(*context_, program, ShaderFeatureSet::FromIndices({27, 28, 42, 47, 65, 72, 85}));
    // Matrices come back in the order of their m array, so no transpose happens on the way: entry
    // 3 of the sunlight view matrix, set to 5.5 on top of the identity, is the fourth float. A
    // name with an index reads that one array element.
    const struct {
        const char* name;
        std::vector<float> values;
    } expected[] = {
        {"uCameraPosition", {1.5f, -2.0f, 3.25f}},
        {"uViewMatrix", {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115}},
        {"uProjectionMatrix", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kA, 1, 0, 0, kB, 0}},
        {"uViewProjMatrix", {300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315}},
        {"uZBufferParams", {10000.0f, -990.0f, 1000.0f, 0.0f}},
        {"uInvSunDirection", {0.0f, 0.0f, 1.0f}},
        {"uAmbientColour", {0.1f, 0.2f, 0.3f}},
        {"uSunColour", {1.0f, 0.9f, 0.8f}},
        {"uDummy", {1.0f}},
        {"uOutscatteringAmount", {0.3f, 0.3f, 0.3f}},
        {"uInscatteringAmount", {0.3f, 0.3f, 0.5f}},
        {"uScatteringTintColour", {0.6f, 0.6f, 0.6f}},
        {"uScatteringParameters", {0.00001f, 17500.0f, 8.0f, 1.5f}},
        {"uFogColour", {1.0f, 2.0f, 3.0f, 4.0f}},
        {"uFogParams", {5.0f, 6.0f, 7.0f, 8.0f}},
        {"uClipPlane", {0.0f, 1.0f, 0.0f, -50.0f}},
        // No size yet: (1/w, 1/h, w, h) of the constructed 1 x 1.
        {"uViewportLookupScale", {1.0f, 1.0f, 1.0f, 1.0f}},
        {"uSunlightProjTexMatScale[1]", {0.0f, 0.0f, 3.5f, 0.0f}},
        {"uSunlightViewProjTexMatrix[2]", {0, 4.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"uLowShadowQualityDepth", {0.25f}},
        {"uSunlightViewMatrix", {1, 0, 0, 5.5f, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const auto& e : expected) {
        const std::vector<float> got = Uniform(program, e.name, e.values.size());
        for (size_t i = 0; i < e.values.size(); ++i)
            EXPECT_NEAR(got[i], e.values[i], std::fabs(e.values[i]) * 1e-5f + 1e-6f)
                << e.name << "[" << i << "]";
    }
    // A change made after the first bind has to reach the program on the next one, so values
    // already sent once must not block the new size.
    set_->HandlerAs<ViewportLookupScale>(85).SetSize(640.0f, 480.0f);
    set_->BindUniformBlock(*context_, program, ShaderFeatureSet::FromIndices({85}));
    const std::vector<float> scale = Uniform(program, "uViewportLookupScale", 4);
    EXPECT_FLOAT_EQ(scale[0], 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(scale[1], 1.0f / 480.0f);
    EXPECT_FLOAT_EQ(scale[2], 640.0f);
    EXPECT_FLOAT_EQ(scale[3], 480.0f);
    context_->UseProgram(nullptr);
    for (int bit : {27, 42, 47, 72, 85}) {
        EXPECT_EQ(static_cast<UniformBufferBlock&>(set_->Handler(bit)).Buffer().name, 0u) << bit;
    }
}

// The same program text drawn through either branch shows the same colour.
TEST_F(PlainUniformGlTest, PlainBranchDrawsLikeTheBlock) {
    ShaderProgram& program =
        Build("#version 330\nuniform vec4 uClipPlane;\nout vec4 o;\nvoid main() { o = uClipPlane; }\n");
    set_->Enable(72);
    set_->HandlerAs<ClipPlane>(72).Set(0.25f, 0.5f, 0.75f, 1.0f);
    context_->UseProgram(&program);
    // Here the bind itself sends the value to the program, so the block registration of the buffer
    // version has no counterpart. The same plane must give the same 64, 128, 191.
    set_->BindUniformBlock(*context_, program, ShaderFeatureSet::FromIndices({72}));
    const Rgba px = DrawWithCurrentProgram();
    context_->UseProgram(nullptr);
    ExpectColour(px, 64, 128, 191, "clip plane uniform");
}

// The reflection handler's quality takes a square "ReflectionMap" target of
// 512, 1024 or 2048 from the pool and binds its colour; only -1 gives it
// back, any other level past 1 (a negative one too) takes 2048.
TEST_F(UniformBlockGlTest, ReflectionQualityTakesItsTargetFromThePool) {
    RenderTargetPool pool;
    // Built directly instead of taken from set_, whose render target pool is null. The pool is
    // declared first so that it outlives the handler that borrows from it.
    ReflectionBinding reflection(nullptr, &units_, &pool);
    struct Case {
        // Size 0 stands for no target. The order takes the handler through growing targets, a
        // release, a level of -2 that takes 2048 again, and a last release, so that it holds
        // nothing when the pool is counted.
        int32_t level;
        uint32_t size;
    } cases[] = {{0, 512}, {1, 1024}, {5, 2048}, {-1, 0}, {-2, 2048}, {-1, 0}};
    for (const Case& c : cases) {
        reflection.SetQuality(c.level);
        EXPECT_EQ(reflection.width, c.size) << c.level;
        EXPECT_EQ(reflection.height, c.size) << c.level;
        if (c.size == 0) {
            EXPECT_FALSE(reflection.target) << c.level;
            EXPECT_EQ(reflection.reflectionMap.name, 0u) << c.level;
            continue;
        }
        // Fatal, because the lines below follow the target's pointers.
        ASSERT_TRUE(reflection.target) << c.level;
        const Texture* colour = reflection.target->colourTextures[0];
        EXPECT_EQ(colour->desc.width, c.size) << c.level;
        EXPECT_EQ(reflection.reflectionMap.name, colour->Name()) << c.level;
        ASSERT_NE(reflection.target->depthTexture, nullptr) << c.level;
        // The map is sampled for its colour: 32-bit colour, 16-bit depth.
        EXPECT_EQ(colour->desc.format, TextureFormat::RGBA8) << c.level;
        EXPECT_EQ(reflection.target->depthTexture->desc.format, TextureFormat::DEPTH16) << c.level;
        EXPECT_EQ(reflection.value, 16);
    }
    size_t taken = 0;
    // The pool's own reference accounts for a use count of 1; anything above that means a target
    // is still held by someone else. After the final -1 no such entry may remain, including the
    // targets that were replaced when the size changed.
    for (const RenderTargetPool::Entry& e : pool.entries)
        if (e.target && e.target.UseCount() > 1) ++taken;
    EXPECT_EQ(taken, 0u) << "every earlier target went back";
}

}  // namespace
}  // namespace kel::test
