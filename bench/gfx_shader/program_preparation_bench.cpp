// Program preparation through the program cache (source assembly from the
// feature key, the key and text hashes, compile, link and the status checks)
// for every program type the world draws with, against bare GL compile and
// link calls on the very same texts, timed in the same run and reported as
// the ratio bare / cache. Each round builds in a fresh cache and with Mesa's
// disk cache off, so nothing is a cache hit. Run under xvfb-run.
#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/device/gl_device.h"
#include "gfx/gl/device/shader_object_cache.h"
#include "gfx/shader/shader_program_cache.h"
#include "gl_bench_window.h"

namespace kel {
namespace {

VertexLayout Layout(std::vector<VertexElement> elements) {
    VertexLayout layout;
    layout.SetElements(elements.data(), static_cast<uint32_t>(elements.size()));
    return layout;
}

// What both sides of the comparison need for one program: the type picks the source pair, the bits
// become the feature key in KeyOf, and the layout gives the attribute names and locations to bind
// before the link.
struct Case {
    uint32_t type;
    std::vector<int> bits;
    VertexLayout layout;
};

// One feature set per program type the world view and the canvas use.
const std::vector<Case>& Cases() {
    // Built at the first call and kept from then on. That call comes from the loop that takes the
    // texts, before either clock starts, so neither sum of seconds pays for it.
    static const std::vector<Case> cases = [] {
        const VertexLayout terrain =
            Layout({{0, "aVertexPosition", 2, false, 0, 0},
                    {0, "aVertexNormal_FogProportion", 3, false, 3, 0},
                    {0, "aMaterialSettingsSlotXY_MaterialSettingsSlotXY2", 12, false, 14, 0},
                    {0, "aMaterialSettingsSlotXY3", 18, false, 14, 0},
                    {0, "aTextureScale", 12, false, 14, 0},
                    {0, "aVertexColour", 12, true, 10, 0},
                    {0, "aTextureWeight", 12, false, 14, 0},
                    {0, "aMaterialProperties", 12, false, 14, 0}});
        const VertexLayout gui = Layout({{0, "aVertexPosition2D", 1, false, 0, 0},
                                         {0, "aVertexColour", 12, true, 10, 0},
                                         {0, "aTextureUV", 1, false, 5, 0},
                                         {0, "aTextureUVAtlasMin", 14, true, 5, 0},
                                         {0, "aTextureUVAtlasExtents", 14, true, 5, 0}});
        const VertexLayout quad =
            Layout({{0, "aVertexPosition2D", 1, false, 0, 0}, {0, "aTextureUV", 1, false, 5, 0}});
        const VertexLayout sky = Layout({{0, "aVertexPosition2D", 1, false, 0, 0},
                                         {0, "aVertexNormal", 2, false, 3, 0},
                                         {0, "aScatteringViewDirection", 2, false, 14, 0}});
        const VertexLayout posNormal =
            Layout({{0, "aVertexPosition", 2, false, 0, 0}, {0, "aVertexNormal", 2, false, 3, 0}});
        const VertexLayout posTex = Layout({{0, "aPos", 2, false, 0, 0}, {0, "aTexCoord", 1, false, 5, 0}});
        const VertexLayout cascade =
            Layout({{0, "aPos", 2, false, 0, 0}, {0, "aCascadeIndex", 17, false, 14, 0}});
        // Twelve cases, the number the "programs" counter reports. The three terrain types share
        // one layout, and an empty bit list means that KeyOf sets nothing in the key.
        return std::vector<Case>{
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

// The text pass and the cache pass both call this on the same case, so the bare side compiles the
// texts of the very key the cache is asked for.
ShaderFeatureKey KeyOf(const Case& c) {
    ShaderFeatureKey key;
    for (int bit : c.bits) key.Set(bit);
    return key;
}

// Empty until main fills it. main also empties it before SDL_Quit; left to static destruction, the
// window would go after SDL had shut down.
std::unique_ptr<GlBenchWindow>& Window() {
    static std::unique_ptr<GlBenchWindow> window;
    return window;
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The same texts with bare calls: compile both, bind the attributes, link, check.
bool BareBuild(const String& vertex, const String& fragment, const VertexLayout& layout) {
    // Hands back the shader name even when the compile failed, so that the caller can delete it
    // either way. The null length tells GL that the text ends at its zero byte.
    auto compile = [](GLenum stage, const String& text) {
        GLuint shader = glCreateShader(stage);
        const char* source = text.CStr();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        return std::make_pair(shader, ok != 0);
    };
    auto [vs, vsOk] = compile(GL_VERTEX_SHADER, vertex);
    auto [fs, fsOk] = compile(GL_FRAGMENT_SHADER, fragment);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // Attribute locations take effect at the next link, so they are bound before it. A name the
    // program does not use is no error in GL.
    for (uint32_t i = 0; i < layout.ElementCount(); ++i)
        glBindAttribLocation(program, layout.AttributeLocation(i), layout.elements[i].name);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // The deleted program lets go of its shaders, so the two deletions after it can free them at
    // once. A failed build comes through here too, and the cleanup counts in the bare time.
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return vsOk && fsOk && linked != 0;
}

void BM_ProgramPreparationVsBareCompileAndLink(benchmark::State& state) {
    if (!Window() || !Window()->context) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    // Both live on this function's stack while SetInstances has their addresses, so the instances
    // are set back to null after the loop, before the two are destroyed.
    ShaderObjectCache vertexCache(GL_VERTEX_SHADER);
    ShaderObjectCache fragmentCache(GL_FRAGMENT_SHADER);
    ShaderObjectCache::SetInstances(&vertexCache, &fragmentCache);
    double cacheSeconds = 0.0;
    double bareSeconds = 0.0;
    int64_t failed = 0;
    // The library's own row time covers whole rounds, with the making of the texts and both sides
    // together. The figures to compare are the counters, summed from the separate clock readings.
    for (auto _ : state) {
        // The texts the cache makes, taken once per round for the bare peer.
        std::vector<std::pair<String, String>> texts;
        for (const Case& c : Cases()) {
            const ShaderSourcePair& pair = ShaderSourceTable(c.type);
            texts.emplace_back(pair.vertex->GetSource(nullptr, KeyOf(c)),
                               pair.fragment->GetSource(nullptr, KeyOf(c)));
        }
        {
            // The clock starts before the cache is constructed and is read before the closing
            // brace destroys it, so construction counts and destruction falls in neither sum.
            auto start = std::chrono::steady_clock::now();
            ShaderProgramCache cache;
            for (const Case& c : Cases()) {
                SharedRef<CachedProgram> record =
                    cache.GetOrCreate(c.type, nullptr, KeyOf(c), c.layout, 0, -1);
                if (cache.Prepare(record) == nullptr) ++failed;
            }
            // Counted in the cache's time; the bare side has no counterpart to it.
            cache.SavePreloadList();
            cacheSeconds += Seconds(start);
        }
        auto start = std::chrono::steady_clock::now();
        // texts[i] belongs to Cases()[i] because the loop at the top of the round filled it in
        // that order.
        for (size_t i = 0; i < Cases().size(); ++i)
            if (!BareBuild(texts[i].first, texts[i].second, Cases()[i].layout)) ++failed;
        bareSeconds += Seconds(start);
    }
    ShaderObjectCache::SetInstances(nullptr, nullptr);
    if (failed != 0) state.SkipWithError("a program did not build");
    state.counters["programs"] = static_cast<double>(Cases().size());
    // For example, 0.6 s of cache and 0.9 s of bare time over 3 rounds give 200 ms and 300 ms per
    // round of twelve programs, and a ratio of 0.9 / 0.6 = 1.5.
    state.counters["cache_ms_per_round"] = 1000.0 * cacheSeconds / static_cast<double>(state.iterations());
    state.counters["bare_ms_per_round"] = 1000.0 * bareSeconds / static_cast<double>(state.iterations());
    // Above 1 the cache is faster than the bare calls, below it slower.
    state.counters["vs_bare"] = cacheSeconds > 0.0 ? bareSeconds / cacheSeconds : 0.0;
}

BENCHMARK(BM_ProgramPreparationVsBareCompileAndLink)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace kel

int main(int argc, char** argv) {
    // Every build must reach the compiler.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // The older name of the same Mesa switch. Both are set before the window is made, so that they
    // are in place when the driver starts up.
    setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
    kel::Window() = std::make_unique<kel::GlBenchWindow>("gfx_shader_bench", 64);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kel::Window().reset();
    SDL_Quit();
    return 0;
}
