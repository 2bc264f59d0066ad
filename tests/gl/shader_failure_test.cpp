// Shaders that do not compile or link: the listing names the driver's line,
// the embedded file and its line, the program is marked failed and nothing
// is drawn with it.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/diag/logger.h"
#include "core/captured_log.h"
#include "gl/device/program_cache.h"
#include "gl/device/shader_build_log.h"
#include "gl/device/shader_program.h"
#include "gl_program_fixture.h"

namespace kel {
namespace {

using test::GlProgramTest;
using test::kFullScreenVertex;

const char* const kAttributes[1] = {"aPos"};

bool Contains(const String& text, const std::string& part) {
    return std::string(text.CStr()).find(part) != std::string::npos;
}

using test::CapturedLog;

// A fragment text as the assembler writes it: a prelude, then embedded file
// 7 behind a "#line" marker. GLSL 1.30 counts the line after "#line 1" as
// line 2, so the error is on line 4 of file 7 as the driver numbers it.
const char* kMarkedBrokenFragment =
    "#version 130\n"
    "out vec4 oColour;\n"
    "#line 1 7\n"
    "float Half(float x) { return x * 0.5; }\n"
    "void main() {\n"
    "    oColour = vec4(Half(undeclaredValue));\n"
    "}\n";

TEST_F(GlProgramTest, BrokenShaderIsListedWithItsFileAndLine) {
    CapturedLog log;
    ShaderProgram program;
    EXPECT_FALSE(program.CreateFromSource(kFullScreenVertex, kMarkedBrokenFragment, kAttributes, 1, 0));
    EXPECT_EQ(program.buildState, kProgramFailed);
    EXPECT_EQ(program.programName, 0u) << "a failed program owns no GL program";
    EXPECT_TRUE(fragmentCache_->entries.Empty()) << "the failed shader left its cache";
    EXPECT_EQ(vertexCache_->entries.Size(), 1u) << "the good vertex shader stays for others";
    const String& listing = program.failureLog;
    EXPECT_TRUE(Contains(listing, "Shader compile failed (fragment shader):")) << listing.CStr();
    EXPECT_TRUE(Contains(listing, "undeclaredValue")) << listing.CStr();
    EXPECT_TRUE(Contains(listing, "[file 7 line 4, text line 6: oColour = vec4(Half(undeclaredValue));]"))
        << listing.CStr();
    EXPECT_TRUE(Contains(listing, "Line 6:     oColour = vec4(Half(undeclaredValue));\n")) << listing.CStr();
    EXPECT_NE(log.Text().find("Shader compile failed (fragment shader):"), std::string::npos) << "the listing is logged";

    // Nothing is drawn with it: no program becomes current.
    context_->UseProgram(&program);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    static const UniformName kAny("uAny");
    program.SetUniform1f(kAny, 1.0f);  // must not reach GL with no program
    EXPECT_EQ(program.GetUniformLocation(kAny), -1);
}

TEST_F(GlProgramTest, LineMapNamesTheFileWhereTheTextHasNoMarkers) {
    ShaderProgram program;
    program.SetSources(kFullScreenVertex,
                       "#version 130\n"
                       "out vec4 oColour;\n"
                       "void main() {\n"
                       "    oColour = vec4(missingThing);\n"
                       "}\n");
    program.SetAttributes(kAttributes, 1);
    // Lines 1-2 are the prelude (file 0), lines 3 on are file 12 from its line 40.
    program.fragmentLineMap.PushBack(ShaderFileSpan{1, 0, 1});
    program.fragmentLineMap.PushBack(ShaderFileSpan{3, 12, 40});
    EXPECT_FALSE(program.StartBuild(0));
    EXPECT_EQ(program.buildState, kProgramFailed);
    EXPECT_TRUE(Contains(program.failureLog, "[file 12 line 41, text line 4: oColour = vec4(missingThing);]"))
        << program.failureLog.CStr();
}

TEST_F(GlProgramTest, LinkFailureListsBothTexts) {
    // Each text compiles; the vertex stage has no entry point.
    const char* vertex =
        "#version 130\n"
        "void NotMain() { gl_Position = vec4(0.0); }\n";
    const char* fragment =
        "#version 130\n"
        "out vec4 oColour;\n"
        "void main() { oColour = vec4(1.0); }\n";
    ShaderProgram program;
    EXPECT_FALSE(program.CreateFromSource(vertex, fragment, kAttributes, 1, 0));
    EXPECT_EQ(program.buildState, kProgramFailed);
    EXPECT_EQ(program.programName, 0u);
    const String& listing = program.failureLog;
    EXPECT_TRUE(Contains(listing, "Program link failed:\n")) << listing.CStr();
    EXPECT_TRUE(Contains(listing, "main")) << listing.CStr();
    EXPECT_TRUE(Contains(listing, "\n-----VS-----\n\nLine 1: #version 130\nLine 2: void NotMain()")) << listing.CStr();
    EXPECT_TRUE(Contains(listing, "\n\n-----FS-----\n\nLine 1: #version 130\n")) << listing.CStr();
}

TEST_F(GlProgramTest, FailedSynchronousBuildLeavesNoCacheEntry) {
    ProgramCache cache;
    SharedRef<ShaderProgram> failed = cache.GetOrCreate(kFullScreenVertex, kMarkedBrokenFragment);
    ASSERT_TRUE(failed) << "a failed build still returns its program";
    EXPECT_EQ(failed->buildState, kProgramFailed);
    EXPECT_TRUE(cache.entries.Empty());
    SharedRef<ShaderProgram> again = cache.GetOrCreate(kFullScreenVertex, kMarkedBrokenFragment);
    EXPECT_NE(again.Get(), failed.Get()) << "the next request builds again";
    cache.Release(failed);
    EXPECT_TRUE(failed) << "an uncached handle is left as it is";
}

TEST(ShaderBuildLog, PlacesOfTheThreeLogForms) {
    const char* text = "#version 330\nb\n#line 10 3\nc\nd\n";
    const char* logText =
        "0:11(2): error: mesa form\n"
        "3(10) : error C0000: nvidia form\n"
        "ERROR: 3:11: amd form\n"
        "0:2(1): before the marker\n"
        "0:99(1): nowhere\n"
        "a line without place\n";
    String out;
    AppendAnnotatedInfoLog(out, logText, text, nullptr);
    EXPECT_STREQ(out.CStr(),
                 "0:11(2): error: mesa form  [file 3 line 11, text line 5: d]\n"
                 "3(10) : error C0000: nvidia form  [file 3 line 10, text line 4: c]\n"
                 "ERROR: 3:11: amd form  [file 3 line 11, text line 5: d]\n"
                 "0:2(1): before the marker  [text line 2: b]\n"
                 "0:99(1): nowhere  [line 99]\n"
                 "a line without place\n");

    // Before GLSL 3.00 the line after "#line L" is L + 1; a driver that
    // names no file leaves every file with that line as a candidate.
    String two;
    AppendAnnotatedInfoLog(two, "0:2(1): e\n", "#version 130\n#line 1 4\nx\n#line 1 5\ny\n", nullptr);
    EXPECT_STREQ(two.CStr(), "0:2(1): e  [file 4 line 2, text line 3: x | file 5 line 2, text line 5: y]\n");
    String numbered;
    AppendNumberedLines(numbered, "x\n\ny");
    EXPECT_STREQ(numbered.CStr(), "Line 1: x\nLine 2: \nLine 3: y\n");
}

}  // namespace
}  // namespace kel
