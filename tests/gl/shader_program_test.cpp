// Programs built on the real driver: compile, link and draw; the uniform
// caches in front of GL; shader objects shared between programs.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gl/device/shader_object_cache.h"
#include "gl/device/shader_program.h"
#include "gl/device/uniform_cache.h"
#include "gl_program_fixture.h"

namespace kel {
namespace {

using test::ExpectColour;
using test::GlProgramTest;
using test::kFullScreenVertex;
using test::SolidFragment;

const char* const kAttributes[2] = {"aPos", "aTexCoord"};

const char* kColourFragment =
    "#version 130\n"
    "uniform vec4 uColour;\n"
    "out vec4 oColour;\n"
    "void main() { oColour = uColour; }\n";

TEST_F(GlProgramTest, CompilesLinksAndDraws) {
    ShaderProgram program;
    ASSERT_TRUE(program.CreateFromSource(kFullScreenVertex, kColourFragment, kAttributes, 2, 0))
        << program.failureLog.CStr();
    EXPECT_EQ(program.buildState, kProgramReady);
    EXPECT_NE(program.programName, 0u);
    EXPECT_EQ(program.attachedShaderCount, 2);
    // uColour in the fragment text is the one uniform counted, so this number also shows that the
    // vertex text adds none.
    EXPECT_EQ(program.activeUniformCount, 1);
    EXPECT_TRUE(program.failureLog.IsEmpty());
    // The hash covers the characters of the text without the terminating zero, hence strlen rather
    // than the array size.
    EXPECT_EQ(program.vertexHash, Fnv1Hash32(kFullScreenVertex, std::strlen(kFullScreenVertex)));
    EXPECT_FALSE(program.vertexSource.IsEmpty()) << "the texts stay for a rebuild";
    EXPECT_TRUE(program.binary.Empty()) << "a binary larger than these short texts is not kept";

    // The name object is static, so it is built once and reused by both setter calls, which share
    // one cached location.
    static const UniformName kColour("uColour");
    context_->UseProgram(&program);
    program.SetUniform4f(kColour, 0.25f, 0.5f, 0.75f, 1.0f);
    // Colours scale by 255 and round: 0.25 gives 63.75 and so 64, 0.5 gives 127.5 and so 128, 0.75
    // gives 191.25 and so 191.
    ExpectColour(DrawWithCurrentProgram(), 64, 128, 191, "first colour");
    // Same uniform with other bits: a value cache that wrongly took this for a repeat would leave
    // the first colour on the screen.
    program.SetUniform4f(kColour, 1.0f, 0.0f, 0.0f, 1.0f);
    ExpectColour(DrawWithCurrentProgram(), 255, 0, 0, "second colour");
    // The program is a local that ends with the test, so it is taken out of use while it still
    // exists.
    context_->UseProgram(nullptr);
}

TEST_F(GlProgramTest, BuildNowOnTextsSetDirectly) {
    // The built-in set fills the texts itself and calls the synchronous build.
    ShaderProgram program;
    program.vertexSource.AssignCString(kFullScreenVertex);
    // Kept in a named string because its characters are needed twice: for the source text here and
    // for the expected hash after the build.
    const std::string fragment = SolidFragment(0.0f, 1.0f, 0.0f);
    program.fragmentSource.AssignCString(fragment.c_str());
    ASSERT_TRUE(program.BuildNow()) << program.failureLog.CStr();
    EXPECT_EQ(program.fragmentHash, Fnv1Hash32(fragment.c_str(), fragment.size()));
    ExpectColour(Draw(program), 0, 255, 0, "direct texts");
    // Release drops the GL program and resets the build state but must leave the two source texts
    // alone. The second BuildNow below is given no texts again and can succeed only from those
    // kept.
    program.Release();
    EXPECT_EQ(program.buildState, kProgramNotBuilt);
    EXPECT_EQ(program.programName, 0u);
    ASSERT_TRUE(program.BuildNow()) << "a released program builds again";
    ExpectColour(Draw(program), 0, 255, 0, "built again");
}

// An empty fragment text means no fragment stage at all, not an empty shader to compile: one
// shader is attached, the fragment handle stays null and the fragment cache gets no entry.
TEST_F(GlProgramTest, ProgramWithoutFragmentTextLinksItsVertexShaderOnly) {
    ShaderProgram program;
    ASSERT_TRUE(program.CreateFromSource(kFullScreenVertex, "", kAttributes, 2, 0))
        << program.failureLog.CStr();
    EXPECT_EQ(program.attachedShaderCount, 1);
    EXPECT_FALSE(program.fragmentShader);
    EXPECT_TRUE(fragmentCache_->entries.Empty());
}

TEST_F(GlProgramTest, TwoProgramsShareOneVertexShaderUntilBothAreReleased) {
    // Taken as a baseline so that the later checks measure the change made by this test and do not
    // depend on the count starting at zero.
    const int32_t liveBefore = VertexShaderObject::LiveCount();
    ShaderProgram red, blue;
    // The string returned by SolidFragment is a temporary that lives to the end of the full
    // expression, so its c_str() stays valid for the whole CreateFromSource call, but not after
    // it.
    ASSERT_TRUE(red.CreateFromSource(kFullScreenVertex, SolidFragment(1, 0, 0).c_str(), kAttributes, 2, 0));
    ASSERT_TRUE(blue.CreateFromSource(kFullScreenVertex, SolidFragment(0, 0, 1).c_str(), kAttributes, 2, 0));
    ASSERT_EQ(red.vertexShader.Get(), blue.vertexShader.Get()) << "one compile for one text";
    EXPECT_EQ(vertexCache_->entries.Size(), 1u);
    EXPECT_EQ(fragmentCache_->entries.Size(), 2u);
    EXPECT_EQ(VertexShaderObject::LiveCount(), liveBefore + 1);
    // The plain GL name is copied now because the checks below ask GL about it after the programs
    // have let go of their shader handles.
    const GLuint shared = red.vertexShader->shaderName;

    red.Release();
    EXPECT_TRUE(glIsShader(shared)) << "the blue program still holds it";
    ExpectColour(Draw(blue), 0, 0, 255, "blue after red's release");
    blue.Release();
    // GL keeps a deleted shader's name valid while the shader is still attached to a program. A
    // false answer therefore needs both the delete and the end of the last attachment.
    EXPECT_FALSE(glIsShader(shared));
    EXPECT_TRUE(vertexCache_->entries.Empty());
    EXPECT_TRUE(fragmentCache_->entries.Empty());
    EXPECT_EQ(VertexShaderObject::LiveCount(), liveBefore);
}

// Counts the uniform calls that reach GL by standing in for GLEW's pointers.
int gUniformCalls = 0;
// Counted apart from the value calls, so that a test can tell name lookups from uniform uploads.
int gLocationCalls = 0;
// These hold the driver's entry points while the counting functions stand in their place. SetUp
// fills them before a counter can run, and each counter forwards through its own pointer, so
// uniforms still change and draws still show the result.
PFNGLUNIFORM1FPROC gRealUniform1f = nullptr;
PFNGLUNIFORM1IPROC gRealUniform1i = nullptr;
PFNGLUNIFORM4FVPROC gRealUniform4fv = nullptr;
PFNGLGETUNIFORMLOCATIONPROC gRealGetUniformLocation = nullptr;

// GLAPIENTRY is part of the function pointer's type on platforms with a special GL calling
// convention; a replacement without it would not match GLEW's pointer there.
void GLAPIENTRY CountUniform1f(GLint l, GLfloat v) {
    ++gUniformCalls;
    gRealUniform1f(l, v);
}
void GLAPIENTRY CountUniform1i(GLint l, GLint v) {
    ++gUniformCalls;
    gRealUniform1i(l, v);
}
void GLAPIENTRY CountUniform4fv(GLint l, GLsizei n, const GLfloat* v) {
    ++gUniformCalls;
    gRealUniform4fv(l, n, v);
}
// The driver's answer is passed back unchanged, so a missing uniform still yields -1 to the
// program's location cache.
GLint GLAPIENTRY CountGetUniformLocation(GLuint p, const GLchar* name) {
    ++gLocationCalls;
    return gRealGetUniformLocation(p, name);
}

// Fixture that reroutes four GL entry points through the counters. GLEW defines names such as
// glUniform1f as macros for variables such as __glewUniform1f, so swapping the variable redirects
// callers without changing them. Uniform calls of other types are not counted.
class UniformCallsTest : public GlProgramTest {
protected:
    void SetUp() override {
        // The base goes first, so that the pointers saved below are the ones in force once its
        // set-up is done.
        GlProgramTest::SetUp();
        gRealUniform1f = std::exchange(__glewUniform1f, &CountUniform1f);
        gRealUniform1i = std::exchange(__glewUniform1i, &CountUniform1i);
        gRealUniform4fv = std::exchange(__glewUniform4fv, &CountUniform4fv);
        gRealGetUniformLocation = std::exchange(__glewGetUniformLocation, &CountGetUniformLocation);
        // The counters are globals and would otherwise carry over from an earlier test in the same
        // process.
        gUniformCalls = gLocationCalls = 0;
    }
    // Undoes SetUp in reverse: the driver's pointers are back before the base fixture cleans up,
    // and the next test does not save a counter as the real function, which would make it call
    // itself.
    void TearDown() override {
        __glewUniform1f = gRealUniform1f;
        __glewUniform1i = gRealUniform1i;
        __glewUniform4fv = gRealUniform4fv;
        __glewGetUniformLocation = gRealGetUniformLocation;
        GlProgramTest::TearDown();
    }
};

TEST_F(UniformCallsTest, OnlyChangedBitsReachGl) {
    const char* fragment =
        "#version 130\n"
        "uniform float uScale;\n"
        "uniform int uMode;\n"
        "uniform vec4 uRows[3];\n"
        "out vec4 oColour;\n"
        "void main() { oColour = uRows[uMode] * uScale; }\n";
    ShaderProgram program;
    ASSERT_TRUE(program.CreateFromSource(kFullScreenVertex, fragment, kAttributes, 2, 0))
        << program.failureLog.CStr();
    // glUniform calls act on the current program, so it must be in use before a value is set.
    context_->UseProgram(&program);
    static const UniformName kScale("uScale"), kMode("uMode"), kRows("uRows"), kMissing("uMissing");

    program.SetUniform1f(kScale, 1.0f);
    program.SetUniform1f(kScale, 1.0f);
    EXPECT_EQ(gUniformCalls, 1) << "the same float twice is sent once";
    // 1.0f is 0x3F800000, -0.0f is 0x80000000 and 0.0f is 0, so both calls change the stored word
    // and the count goes from 1 to 3. A float comparison would treat the two zeros as equal and
    // drop the second.
    program.SetUniform1f(kScale, -0.0f);
    program.SetUniform1f(kScale, 0.0f);
    EXPECT_EQ(gUniformCalls, 3) << "0.0 after -0.0 differs in its bits";

    gUniformCalls = 0;
    // The cast keeps the bit pattern, which reads as -572662307 when signed. The cache compares
    // words with its fill pattern, so this value looks as if it had been sent already.
    program.SetUniform1i(kMode, static_cast<int32_t>(0xDDDDDDDDu));
    EXPECT_EQ(gUniformCalls, 0) << "a first value equal to the unset pattern sends nothing";
    program.SetUniform1i(kMode, 1);
    EXPECT_EQ(gUniformCalls, 1);

    gUniformCalls = 0;
    // Three vec4 rows: blue, green and red. With uMode at 1 the draw picks the green one.
    const float rows[12] = {0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1};
    program.SetUniform4fvArray(kRows, 3, rows, true);
    program.SetUniform4fvArray(kRows, 3, rows, true);
    EXPECT_EQ(gUniformCalls, 1) << "a cached array is sent once";
    // The last argument chooses the cache: two calls with true add one upload, two with false add
    // two, which makes three.
    program.SetUniform4fvArray(kRows, 3, rows, false);
    program.SetUniform4fvArray(kRows, 3, rows, false);
    EXPECT_EQ(gUniformCalls, 3) << "without the cache every call reaches GL";
    // The scale was last set to 0.0, which would draw black. Going back to 1.0 is needed before
    // the row's colour can be seen.
    program.SetUniform1f(kScale, 1.0f);
    test::ExpectColour(DrawWithCurrentProgram(), 0, 255, 0, "row 1");

    gLocationCalls = 0;
    // The answer -1 has to be stored like any other location; if it were taken for "not looked up
    // yet", each of the three calls would ask GL again.
    for (int i = 0; i < 3; ++i) program.SetUniform1f(kMissing, 2.0f);
    EXPECT_EQ(gLocationCalls, 1) << "a missing uniform is asked of GL once";
    EXPECT_EQ(program.GetUniformLocation(kMissing), -1);
    EXPECT_FALSE(program.locationCache.OnHeap());
    EXPECT_FALSE(program.valueCache.OnHeap()) << "a small program keeps its caches inline";
    context_->UseProgram(nullptr);
}

TEST(UniformCache, Vec3ArraysPackOneVectorPerFourWordSlot) {
    UniformValueCache cache;
    // Fifteen words are five vec3 values. Each takes a slot of four words, so an entry of sixteen
    // holds four vectors and the fifth goes into the entry of the next location, 8.
    uint32_t words[15];
    for (uint32_t i = 0; i < 15; ++i) words[i] = 100 + i;
    EXPECT_TRUE(UniformCache::Update(cache, 7, 15, words, false));
    const UniformWords* first = cache.Find(7);
    const UniformWords* second = cache.Find(8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Vector v, component c is source word v * 3 + c but stored word v * 4 + c. For v = 2, c = 1
    // that is source word 7, value 107, found at stored word 9.
    for (uint32_t v = 0; v < 4; ++v)
        for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(first->words[v * 4 + c], 100 + v * 3 + c) << v << "," << c;
    EXPECT_EQ(first->words[3], kUnsetUniformWord) << "the fourth word of a vec3 slot is not touched";
    EXPECT_EQ(second->words[0], 112u);
    EXPECT_EQ(second->words[2], 114u);
    EXPECT_EQ(second->words[4], kUnsetUniformWord);
    // Update returns whether a stored word changed, so repeating the same words gives false.
    EXPECT_FALSE(UniformCache::Update(cache, 7, 15, words, false));
    EXPECT_FALSE(UniformCache::Update(cache, 7, 0, words, false)) << "no words, no change";
    // Vec4 words run on across entries of sixteen.
    uint32_t many[20];
    for (uint32_t i = 0; i < 20; ++i) many[i] = i;
    EXPECT_TRUE(UniformCache::Update(cache, 20, 20, many, false));
    // Words 0 to 15 fill the entry at 20 and words 16 to 19 open the entry at 21, so the last word
    // sits there at index 3.
    EXPECT_EQ(cache.Find(21)->words[3], 19u);
    // The change lies in the second entry alone; a comparison that stopped after the first sixteen
    // words would miss it.
    many[19] = 0;
    EXPECT_TRUE(UniformCache::Update(cache, 20, 20, many, false));
}

TEST(UniformCache, GrowsPastItsInlineEntries) {
    UniformLocationCache cache;
    // Keys are multiples of 977 from 0 to 194423, so they are spread out and include 0, which must
    // work as an ordinary key.
    for (uint64_t k = 0; k < 200; ++k) cache.Insert(k * 977, static_cast<int32_t>(k));
    EXPECT_TRUE(cache.OnHeap());
    for (uint64_t k = 0; k < 200; ++k) {
        const int32_t* found = cache.Find(k * 977);
        ASSERT_NE(found, nullptr) << k;
        EXPECT_EQ(*found, static_cast<int32_t>(k));
    }
    // 5 is not a multiple of 977, so it was never inserted; a lookup must end with null although
    // the table is well filled.
    EXPECT_EQ(cache.Find(5), nullptr);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    // Clear also goes back to the inline storage. The lookup of key 0 after it shows that an
    // emptied slot is not mistaken for a stored zero key.
    EXPECT_FALSE(cache.OnHeap());
    EXPECT_EQ(cache.Find(0), nullptr);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST_F(UniformCallsTest, AFourVectorArrayIsSentOnlyWhenOneOfItsSixteenFloatsChanges) {
    const char* fragment =
        "#version 130\n"
        "uniform int uMode;\n"
        "uniform vec4 uCascades[4];\n"
        "out vec4 oColour;\n"
        "void main() { oColour = uCascades[uMode]; }\n";
    ShaderProgram program;
    ASSERT_TRUE(program.CreateFromSource(kFullScreenVertex, fragment, kAttributes, 2, 0))
        << program.failureLog.CStr();
    context_->UseProgram(&program);
    static const UniformName kCascades("uCascades"), kMissing("uNoCascades"), kMode("uMode");
    float values[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 1};
    // Selects the fourth vector, and is sent before the counter is reset so that it does not count
    // towards the array's calls.
    program.SetUniform1i(kMode, 3);
    gUniformCalls = 0;
    program.SetUniform4fArray(kCascades, values);
    program.SetUniform4fArray(kCascades, values);
    EXPECT_EQ(gUniformCalls, 1) << "the same sixteen floats twice are sent once";
    // Index 14 is 3 * 4 + 2, the blue component of the fourth vector. It turns yellow (1, 1, 0)
    // into white, which the draw below shows.
    values[14] = 1.0f;
    program.SetUniform4fArray(kCascades, values);
    EXPECT_EQ(gUniformCalls, 2) << "one float of the last vector changed";
    test::ExpectColour(DrawWithCurrentProgram(), 255, 255, 255, "the fourth vector, all four sent");
    gUniformCalls = 0;
    program.SetUniform4fArray(kMissing, values);
    EXPECT_EQ(gUniformCalls, 0) << "a uniform the program lacks makes no call";
    context_->UseProgram(nullptr);
}

}  // namespace
}  // namespace kel
