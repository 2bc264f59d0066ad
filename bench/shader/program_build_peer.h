// The programs the world draws with, one feature set per program type, and
// the bare peer the program benchmarks measure against: the same texts
// compiled and linked with plain GL calls. Main thread, context current.
#pragma once

#include <GL/glew.h>

#include <chrono>
#include <utility>
#include <vector>

#include "core/text/string.h"
#include "gl/buffers/vertex_layout.h"
#include "shader/shader_source.h"

namespace kel {

// Supplies a fixed table of program types, each with its feature bits and vertex layout, and
// builds a pair of shader texts into a throwaway program with direct GL calls. ProgramBuildCases
// makes the table with LayoutOf; a caller turns a row's bits into a key with KeyOf, gets the texts
// for that key and hands them to BareBuild with the same row's layout. Seconds measures the time
// such work takes. BareBuild needs a current GL context with its entry points loaded.
inline VertexLayout LayoutOf(std::vector<VertexElement> elements) {
    VertexLayout layout;
    layout.SetElements(elements.data(), static_cast<uint32_t>(elements.size()));
    return layout;
}

// The bits are positions, not a mask: {65, 67} means bits 65 and 67, which a 64-bit mask could not
// hold.
struct ProgramBuildCase {
    uint32_t type;
    std::vector<int> bits;
    VertexLayout layout;
};

// One feature set per program type the world view and the canvas use.
inline const std::vector<ProgramBuildCase>& ProgramBuildCases() {
    // Built on the first call and kept for the program's life, so later calls inside a timed loop
    // cost no rebuild and the returned reference stays valid.
    static const std::vector<ProgramBuildCase> cases = [] {
        const VertexLayout terrain =
            LayoutOf({{0, "aVertexPosition", 2, false, 0, 0},
                      {0, "aVertexNormal_FogProportion", 3, false, 3, 0},
                      {0, "aMaterialSettingsSlotXY_MaterialSettingsSlotXY2", 12, false, 14, 0},
                      {0, "aMaterialSettingsSlotXY3", 18, false, 14, 0},
                      {0, "aTextureScale", 12, false, 14, 0},
                      {0, "aVertexColour", 12, true, 10, 0},
                      {0, "aTextureWeight", 12, false, 14, 0},
                      {0, "aMaterialProperties", 12, false, 14, 0}});
        const VertexLayout gui = LayoutOf({{0, "aVertexPosition2D", 1, false, 0, 0},
                                           {0, "aVertexColour", 12, true, 10, 0},
                                           {0, "aTextureUV", 1, false, 5, 0},
                                           {0, "aTextureUVAtlasMin", 14, true, 5, 0},
                                           {0, "aTextureUVAtlasExtents", 14, true, 5, 0}});
        const VertexLayout quad =
            LayoutOf({{0, "aVertexPosition2D", 1, false, 0, 0}, {0, "aTextureUV", 1, false, 5, 0}});
        const VertexLayout sky = LayoutOf({{0, "aVertexPosition2D", 1, false, 0, 0},
                                           {0, "aVertexNormal", 2, false, 3, 0},
                                           {0, "aScatteringViewDirection", 2, false, 14, 0}});
        const VertexLayout posNormal =
            LayoutOf({{0, "aVertexPosition", 2, false, 0, 0}, {0, "aVertexNormal", 2, false, 3, 0}});
        const VertexLayout posTex = LayoutOf({{0, "aPos", 2, false, 0, 0}, {0, "aTexCoord", 1, false, 5, 0}});
        const VertexLayout cascade =
            LayoutOf({{0, "aPos", 2, false, 0, 0}, {0, "aCascadeIndex", 17, false, 14, 0}});
        // Rows may share a layout that names more attributes than a shader declares: binding a
        // location to an unused name is no GL error.
        return std::vector<ProgramBuildCase>{
            {kProgramTerrain, {20, 21, 27, 28, 32, 42, 47, 53, 65, 67}, terrain},
            {kProgramTerrainNormal, {65}, terrain},
            {kProgramTerrainShadow, {65}, terrain},
            {kProgramVertexColour, {65, 67}, posNormal},
            {kProgramGui, {50, 66, 67}, gui},
            {kProgramGuiColour, {66, 67}, gui},
            {kProgramSkyBox, {27, 42, 47}, sky},
            {kProgramTexturedQuad, {}, quad},
            {kProgramEnvironmentReflection, {35, 65}, posNormal},
            {kProgramCubeMapBlend, {}, posTex},
            {kProgramShadowCascadeSelection, {}, cascade},
            {kProgramDepthDownsample, {}, quad},
        };
    }();
    return cases;
}

// An empty list, as the textured quad has, gives the default key.
inline ShaderFeatureKey KeyOf(const ProgramBuildCase& c) {
    ShaderFeatureKey key;
    for (int bit : c.bits) key.Set(bit);
    return key;
}

// The steady clock never runs backwards, so a change of the system time cannot spoil a
// measurement; 1.5 ms comes back as 0.0015.
inline double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The same texts with bare calls: compile both, bind the attributes, link, check.
inline bool BareBuild(const String& vertex, const String& fragment, const VertexLayout& layout) {
    auto compile = [](GLenum stage, const String& text) {
        GLuint shader = glCreateShader(stage);
        const char* source = text.CStr();
        // The null length array makes GL read up to the terminating zero.
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        // Asking for the status makes a driver that compiles in the background finish, so that
        // work falls within the caller's timing.
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        return std::make_pair(shader, ok != 0);
    };
    auto [vs, vsOk] = compile(GL_VERTEX_SHADER, vertex);
    auto [fs, fsOk] = compile(GL_FRAGMENT_SHADER, fragment);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Bindings take effect at the next link, so they must come before glLinkProgram.
    for (uint32_t i = 0; i < layout.ElementCount(); ++i)
        glBindAttribLocation(program, layout.AttributeLocation(i), layout.elements[i].name);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // Deleting the program first detaches both shaders, so the deletes below free them at once.
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    // Judged after the cleanup, so a failed build leaves no GL objects behind either.
    return vsOk && fsOk && linked != 0;
}

}  // namespace kel
