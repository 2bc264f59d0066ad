// Program build time on the real driver for a set of programs like the
// renderer's (full-screen post passes and a lit, shadowed model pass), each
// measured against the same texts compiled and linked with bare GL calls in
// the same run. Every iteration builds texts the driver has not seen (a
// counter in a comment), and Mesa's disk cache is switched off, so no
// figure is a cache hit. Run under xvfb-run.
#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_object_cache.h"
#include "gl/device/shader_program.h"

namespace kel {
namespace {

// The vertex text of the post passes: positions are taken as clip coordinates, with no matrix.
// aPos is not among kAttributes, so the linker picks its location.
const char* kQuadVertex = R"(#version 130
in vec2 aPos;
in vec2 aTexCoord;
out vec2 vTexCoord;
void main() {
    vTexCoord = aTexCoord;
    gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

// With SKINNED, a bone takes three vec4 of uBones: the xyz parts are the columns of its matrix and
// the w parts its translation. Bone 5 starts at 15 and reads 15 to 17; the 96 entries hold bones 0
// to 31. Without it the bone inputs are unused.
const char* kModelVertex = R"(#version 130
in vec3 aVertexPosition;
in vec3 aVertexNormal;
in vec2 aTexCoord;
in vec4 aBoneWeights;
in vec4 aBoneIndices;
uniform mat4 uViewProjMatrix;
uniform mat4 uModelMatrix;
uniform mat4 uShadowMatrix[3];
uniform vec4 uBones[96];
out vec3 vNormal;
out vec3 vWorldPos;
out vec2 vTexCoord;
out vec4 vShadowPos[3];
vec3 Skin(vec3 p) {
#ifdef SKINNED
    vec3 r = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        int b = int(aBoneIndices[i]) * 3;
        mat3 m = mat3(uBones[b].xyz, uBones[b + 1].xyz, uBones[b + 2].xyz);
        r += (m * p + vec3(uBones[b].w, uBones[b + 1].w, uBones[b + 2].w)) * aBoneWeights[i];
    }
    return r;
#else
    return p;
#endif
}
void main() {
    vec4 world = uModelMatrix * vec4(Skin(aVertexPosition), 1.0);
    vWorldPos = world.xyz;
    vNormal = mat3(uModelMatrix) * aVertexNormal;
    vTexCoord = aTexCoord;
    for (int i = 0; i < 3; ++i) vShadowPos[i] = uShadowMatrix[i] * world;
    gl_Position = uViewProjMatrix * world;
}
)";

// The head of the post-pass fragment texts. The bodies below have no version line and use the
// names declared here, so they compile only behind it.
const char* kPostPrelude = R"(#version 130
in vec2 vTexCoord;
out vec4 oColour;
uniform sampler2D sSourceTex;
uniform vec4 uSourceSize;
)";

const char* kCopy = "void main() { oColour = texture(sSourceTex, vTexCoord); }\n";

// TAPS comes from a define. The loop makes two fetches a step beside the centre one: TAPS 5 costs
// 9 fetches, 9 costs 17 and 13 costs 25. The i % 5 keeps the index inside the five weights when
// TAPS is larger.
const char* kGaussian = R"(uniform vec2 uDirection;
const float kWeights[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
void main() {
    vec4 sum = texture(sSourceTex, vTexCoord) * kWeights[0];
    for (int i = 1; i < TAPS; ++i) {
        vec2 o = uDirection * uSourceSize.zw * float(i);
        sum += texture(sSourceTex, vTexCoord + o) * kWeights[i % 5];
        sum += texture(sSourceTex, vTexCoord - o) * kWeights[i % 5];
    }
    oColour = sum;
}
)";

// The knee eases the cut-off in. With threshold 1, soft knee 0.5 and l = 1, knee is 0.5, soft is
// 0.5 and then 0.25 / 2 = 0.125, so about an eighth of the colour passes where a hard cut would
// give none. The 1e-4 terms keep black pixels and a zero knee from dividing by zero.
const char* kBrightPass = R"(uniform float uThreshold;
uniform float uSoftKnee;
void main() {
    vec3 c = texture(sSourceTex, vTexCoord).rgb;
    float l = max(c.r, max(c.g, c.b));
    float knee = uThreshold * uSoftKnee;
    float soft = clamp(l - uThreshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 1e-4);
    float w = max(soft, l - uThreshold) / max(l, 1e-4);
    oColour = vec4(c * w, 1.0);
}
)";

// Each define adds a stage to the same body. The lookup scales by 15/16 and shifts by half a
// texel, so that 0 and 1 land on the centres of the first and last texels of a 16-texel edge,
// 0.03125 and 0.96875.
const char* kToneMap = R"(uniform sampler2D sBloomTex;
uniform sampler3D sColourLut;
uniform float uExposure;
vec3 Aces(vec3 x) {
    const float a = 2.51, b = 0.03, c = 2.43, d = 0.59, e = 0.14;
    return clamp((x * (a * x + b)) / (x * (c * x + d) + e), 0.0, 1.0);
}
void main() {
    vec3 hdr = texture(sSourceTex, vTexCoord).rgb;
#ifdef BLOOM
    hdr += texture(sBloomTex, vTexCoord).rgb * 0.6;
#endif
    vec3 ldr = Aces(hdr * uExposure);
#ifdef COLOUR_CORRECTION
    ldr = texture(sColourLut, ldr * (15.0 / 16.0) + 0.5 / 16.0).rgb;
#endif
#ifdef OUTPUT_SRGB
    ldr = pow(ldr, vec3(1.0 / 2.2));
#endif
    oColour = vec4(ldr, 1.0);
}
)";

// SEARCH sets the cost: five fetches find the contrast, then two more a step, so 4 makes 13
// fetches and 12 makes 29. The sum starts with the centre pixel, hence the division by 2 * SEARCH
// + 1. Pixels of low contrast return early.
const char* kFxaa = R"(float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
    vec2 px = uSourceSize.zw;
    vec3 m = texture(sSourceTex, vTexCoord).rgb;
    float lm = Luma(m);
    float ln = Luma(texture(sSourceTex, vTexCoord + vec2(0.0, -px.y)).rgb);
    float ls = Luma(texture(sSourceTex, vTexCoord + vec2(0.0, px.y)).rgb);
    float le = Luma(texture(sSourceTex, vTexCoord + vec2(px.x, 0.0)).rgb);
    float lw = Luma(texture(sSourceTex, vTexCoord + vec2(-px.x, 0.0)).rgb);
    float range = max(max(ln, ls), max(le, lw)) - min(min(ln, ls), min(le, lw));
    if (range < max(0.0312, lm * 0.125)) { oColour = vec4(m, 1.0); return; }
    bool horizontal = abs(ln + ls - 2.0 * lm) >= abs(le + lw - 2.0 * lm);
    vec2 step = horizontal ? vec2(0.0, px.y) : vec2(px.x, 0.0);
    vec3 sum = m;
    for (int i = 1; i <= SEARCH; ++i)
        sum += texture(sSourceTex, vTexCoord + step * float(i)).rgb + texture(sSourceTex, vTexCoord - step * float(i)).rgb;
    oColour = vec4(sum / float(2 * SEARCH + 1), 1.0);
}
)";

// LIGHTS sizes both the uniform array and the loop. A light takes two vec4, position with reach in
// w and then colour; at half its reach att is 0.5 and the light counts a quarter. Shadow averages
// 3 by 3 lookups and picks the sampler by an if chain, since GLSL 1.30 wants constant indices into
// sampler arrays.
const char* kLit = R"(#version 130
in vec3 vNormal;
in vec3 vWorldPos;
in vec2 vTexCoord;
in vec4 vShadowPos[3];
out vec4 oColour;
uniform sampler2D sAlbedoTex;
uniform sampler2DShadow sShadowTex[3];
uniform vec4 uSunDirection;
uniform vec4 uSunColour;
uniform vec4 uAmbient;
uniform vec4 uPointLights[2 * LIGHTS];
uniform vec4 uFogParams;
float Shadow(int cascade, vec4 p) {
    float s = 0.0;
    vec3 c = p.xyz / p.w;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y) {
            vec3 q = c + vec3(float(x), float(y), 0.0) / 2048.0;
            if (cascade == 0) s += texture(sShadowTex[0], q);
            else if (cascade == 1) s += texture(sShadowTex[1], q);
            else s += texture(sShadowTex[2], q);
        }
    return s / 9.0;
}
void main() {
    vec3 n = normalize(vNormal);
    vec4 albedo = texture(sAlbedoTex, vTexCoord);
    float sun = max(dot(n, -uSunDirection.xyz), 0.0);
#ifdef SUNLIGHT_SHADOWS
    int cascade = gl_FragCoord.z < 0.3 ? 0 : (gl_FragCoord.z < 0.6 ? 1 : 2);
    sun *= Shadow(cascade, vShadowPos[cascade]);
#endif
    vec3 light = uAmbient.rgb + uSunColour.rgb * sun;
    for (int i = 0; i < LIGHTS; ++i) {
        vec3 d = uPointLights[2 * i].xyz - vWorldPos;
        float att = clamp(1.0 - length(d) / uPointLights[2 * i].w, 0.0, 1.0);
        light += uPointLights[2 * i + 1].rgb * max(dot(n, normalize(d)), 0.0) * att * att;
    }
    vec3 c = albedo.rgb * light;
#ifdef FOG
    float f = clamp((length(vWorldPos) - uFogParams.x) * uFogParams.y, 0.0, 1.0);
    c = mix(c, uFogParams.zzz, f);
#endif
    oColour = vec4(c, albedo.a);
}
)";

struct ProgramTexts {
    std::string vertex;
    std::string fragment;
};

// The defines stand after the version line, which must come first, and before the body that tests
// them. Each define string ends in a newline, or it would swallow the body's first line.
std::string Post(const char* defines, const char* body) {
    return std::string(kPostPrelude) + defines + body;
}

std::string WithDefines(const char* text, const char* defines) {
    std::string t(text);
    // For "#version 130" the newline is at index 12, so the defines go in at 13. The text must
    // have a version line ending in a newline.
    const size_t eol = t.find('\n') + 1;  // after the version line
    return t.substr(0, eol) + defines + t.substr(eol);
}

// Twenty programs: eleven post passes and nine model passes.
std::vector<ProgramTexts> RealisticPrograms() {
    // The pushes below make 1 + 3 + 1 + 4 + 3 = 12 post passes and 2 * 3 + 3 = 9 model passes, 21
    // programs, the number the "programs" counter reports.
    std::vector<ProgramTexts> set;
    set.push_back({kQuadVertex, Post("", kCopy)});
    for (const char* taps : {"#define TAPS 5\n", "#define TAPS 9\n", "#define TAPS 13\n"})
        set.push_back({kQuadVertex, Post(taps, kGaussian)});
    set.push_back({kQuadVertex, Post("", kBrightPass)});
    for (const char* d : {"", "#define BLOOM\n", "#define BLOOM\n#define COLOUR_CORRECTION\n",
                          "#define BLOOM\n#define COLOUR_CORRECTION\n#define OUTPUT_SRGB\n"})
        set.push_back({kQuadVertex, Post(d, kToneMap)});
    for (const char* d : {"#define SEARCH 4\n", "#define SEARCH 8\n", "#define SEARCH 12\n"})
        set.push_back({kQuadVertex, Post(d, kFxaa)});
    for (const char* skin : {"", "#define SKINNED\n"})
        for (const char* d : {"#define LIGHTS 1\n", "#define LIGHTS 4\n#define SUNLIGHT_SHADOWS\n",
                              "#define LIGHTS 8\n#define SUNLIGHT_SHADOWS\n#define FOG\n"})
            set.push_back({WithDefines(kModelVertex, skin), WithDefines(kLit, d)});
    // These light counts do not occur in the loops above, so the three fragment texts are new,
    // while their vertex text is the unskinned one again.
    for (const char* d : {"#define LIGHTS 2\n#define FOG\n", "#define LIGHTS 16\n#define SUNLIGHT_SHADOWS\n",
                          "#define LIGHTS 32\n#define SUNLIGHT_SHADOWS\n#define FOG\n"})
        set.push_back({WithDefines(kModelVertex, ""), WithDefines(kLit, d)});
    return set;
}

// The index is the attribute location. The length 5 is written out again in RawLinkStart and in
// BuildSet, so a new name must change all three.
const char* const kAttributes[5] = {"aVertexPosition", "aVertexNormal", "aTexCoord", "aBoneWeights",
                                    "aBoneIndices"};

// The set with a comment the driver has not seen yet on every text.
std::vector<ProgramTexts> FreshSet() {
    // Shared by the four benchmarks and not reset between them, so a mark does not come back
    // within one run.
    static uint64_t round = 0;
    const std::string mark = "// build " + std::to_string(++round) + "\n";
    std::vector<ProgramTexts> set = RealisticPrograms();
    for (ProgramTexts& p : set) {
        // Appended, because the version line has to stay first. One round uses one mark, so texts
        // that repeat within the set stay equal: its 42 texts hold 3 different vertex and 18
        // different fragment ones. The bare builds compile all 42.
        p.vertex += mark;
        p.fragment += mark;
    }
    return set;
}

// The compile status is not read, as that would wait for the driver. A text that fails to compile
// shows up as a failed link.
GLuint RawShader(GLenum type, const std::string& text) {
    GLuint s = glCreateShader(type);
    const char* p = text.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    return s;
}

// Both texts compiled and the link handed to the driver, the shaders already
// flagged for deletion; the status is not read here.
GLuint RawLinkStart(const ProgramTexts& t) {
    GLuint vs = RawShader(GL_VERTEX_SHADER, t.vertex);
    GLuint fs = RawShader(GL_FRAGMENT_SHADER, t.fragment);
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    for (GLuint i = 0; i < 5; ++i) glBindAttribLocation(p, i, kAttributes[i]);
    glLinkProgram(p);
    // Still attached, the shaders live on until the program is deleted, so the caller has just the
    // program to clean up.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return p;
}

// Reading the link status waits for the driver to finish. Where this call stands is the whole
// difference between the two bare rows.
bool RawLinked(GLuint p) {
    GLint linked = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    return linked != 0;
}

// The bare-GL peers: every text built with direct calls, its link status read
// right after its link or, with `statusAtOnce` false, once every link is out.
void BareGlBuilds(benchmark::State& state, bool statusAtOnce) {
    for (auto _ : state) {
        // Making the texts, and deleting the programs at the end of the round, stay outside the
        // measured time.
        state.PauseTiming();
        std::vector<ProgramTexts> set = FreshSet();
        state.ResumeTiming();
        std::vector<GLuint> programs;
        for (const ProgramTexts& t : set) {
            programs.push_back(RawLinkStart(t));
            if (statusAtOnce && !RawLinked(programs.back())) state.SkipWithError("a bare link failed");
        }
        // By now every compile and link has been issued, so a driver with compiler threads can
        // work on several while the first status is awaited.
        if (!statusAtOnce)
            for (GLuint p : programs)
                if (!RawLinked(p)) state.SkipWithError("a bare link failed");
        state.PauseTiming();
        for (GLuint p : programs) glDeleteProgram(p);
        state.ResumeTiming();
    }
}

// The peer: the same texts with bare GL calls, one compile per text.
void BM_BareGlCompileAndLink(benchmark::State& state) {
    BareGlBuilds(state, true);
    state.counters["programs"] = static_cast<double>(RealisticPrograms().size());
}

// The peer of the background build: every compile and link handed to the
// driver first, every status read afterwards.
void BM_BareGlParallelCompileAndLink(benchmark::State& state) {
    BareGlBuilds(state, false);
}

void BuildSet(benchmark::State& state, uint8_t flags) {
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the programs, so the texts whose pointers CreateFromSource gets outlive
        // them.
        std::vector<ProgramTexts> set = FreshSet();
        std::vector<std::unique_ptr<ShaderProgram>> programs;
        for (size_t i = 0; i < set.size(); ++i) programs.push_back(std::make_unique<ShaderProgram>());
        state.ResumeTiming();
        for (size_t i = 0; i < set.size(); ++i)
            programs[i]->CreateFromSource(set[i].vertex.c_str(), set[i].fragment.c_str(), kAttributes, 5, flags);
        // Until every program is ready, as a frame loop polls them.
        size_t ready = 0;
        while (ready < programs.size()) {
            // Counted anew on each pass: the loop ends when a single pass finds every program
            // ready, so with 20 of 21 ready it polls all of them again. It does not sleep between
            // passes.
            ready = 0;
            for (auto& p : programs) {
                if (p->PollBuild()) ++ready;
                else if (p->buildState == kProgramFailed) state.SkipWithError(p->failureLog.CStr());
            }
        }
        state.PauseTiming();
        programs.clear();
        state.ResumeTiming();
    }
}

// No flags: the row to set against BM_BareGlCompileAndLink. It goes through the same polling loop
// as the background build.
void BM_BuildNow(benchmark::State& state) {
    BuildSet(state, 0);
}

void BM_BackgroundBuild(benchmark::State& state) {
    BuildSet(state, kBuildInBackground | kBuildLinkInDriver);
}

// Registered so that each row of ours follows its bare peer in the report.
BENCHMARK(BM_BareGlCompileAndLink)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BuildNow)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareGlParallelCompileAndLink)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BackgroundBuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace kel

int main(int argc, char** argv) {
    // Every build must reach the compiler.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    setenv("MESA_GLSL_CACHE_DISABLE", "true", 1);
    benchmark::Initialize(&argc, argv);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    // SDL wants these before the window is created. They ask for a minimum: the driver may give a
    // later compatible version, and the texts above, being version 130, need OpenGL 3.0 or its
    // equal in GLSL.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    // Nothing is drawn; the hidden window is there to give the context a surface.
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) return 1;
    int rc = 1;
    {
        // The block makes the context and then the device go before the window and SDL do. The
        // exit code stays 1 unless a context was made and the benchmarks were run.
        kel::GlDevice device;
        kel::SurfaceDesc desc;
        desc.width = desc.height = 64;
        desc.window = window;
        kel::SharedRef<kel::GlContext> context = kel::GlContext::Create(device, desc, nullptr);
        if (context) {
            // Inside the context's scope, so the caches are destroyed while it still exists; the
            // instances are set to null before that.
            kel::ShaderObjectCache vertex(GL_VERTEX_SHADER), fragment(GL_FRAGMENT_SHADER);
            kel::ShaderObjectCache::SetInstances(&vertex, &fragment);
            benchmark::AddCustomContext("renderer", device.rendererName);
            // Printed at the head of the report. With "no" here, the gap between the two bare rows
            // should not be read as the gain from parallel compiling.
            benchmark::AddCustomContext("parallel_shader_compile", device.hasParallelShaderCompile ? "yes" : "no");
            benchmark::RunSpecifiedBenchmarks();
            kel::ShaderObjectCache::SetInstances(nullptr, nullptr);
            rc = 0;
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    benchmark::Shutdown();
    return rc;
}
