// The program cache and background builds on the real driver: pairs whose
// keys agree stay two programs, a background build walks its states, and
// every cached program comes back after its context is lost and a new one
// is made, from its kept binary or from its texts.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/memory/shared_block.h"
#include "gl/device/program_cache.h"
#include "gl/device/shader_object_cache.h"
#include "gl/device/shader_program.h"
#include "gl_program_fixture.h"

namespace kel {
namespace {

using test::ExpectColour;
using test::GlProgramTest;
using test::kFullScreenVertex;
using test::Rgba;
using test::SolidFragment;

const char* const kAttributes[2] = {"aPos", "aTexCoord"};
// Programs built with these flags come back while the driver is still linking, so a test must poll
// or use them before it expects a result.
constexpr uint8_t kBackground = kBuildInBackground | kBuildLinkInDriver;

// Two solid-colour fragment texts of different colours whose FNV-1 hashes
// agree, found by a birthday search over the colour digits.
struct CollidingTexts {
    std::string a, b;
    // Red, green and blue as 0 to 255, the scale on which drawn pixels are compared.
    int colourA[3], colourB[3];
};

// FNV-1 works byte by byte, so the state after the common prefix is computed once and each
// candidate continues from it. With 32-bit hashes that spread evenly, a first match is expected
// after roughly 82,000 candidates, far below the limit of the loop. If none is found both texts
// come back empty, which the caller must check.
CollidingTexts FindCollision() {
    const std::string prefix = "#version 130\nout vec4 oColour;\nvoid main() { oColour = vec4(";
    uint32_t base = kFnv1OffsetBasis;
    for (char c : prefix) base = (base * kFnv1Prime) ^ static_cast<uint8_t>(c);
    std::unordered_map<uint32_t, uint32_t> seen;
    seen.reserve(1 << 20);
    char suffix[64];
    for (uint32_t n = 0; n < 1000u * 1000u * 1000u; ++n) {
        // The counter is split into three groups of three digits, so each value gives a different
        // text: 1,234,567 becomes 0.567, 0.234, 0.001.
        const uint32_t r = n % 1000, g = (n / 1000) % 1000, b = n / 1000000;
        const int len = std::snprintf(suffix, sizeof suffix, "0.%03u, 0.%03u, 0.%03u, 1.0); }\n", r, g, b);
        uint32_t h = base;
        for (int i = 0; i < len; ++i) h = (h * kFnv1Prime) ^ static_cast<uint8_t>(suffix[i]);
        // When the hash is already present, emplace changes nothing and returns the earlier entry,
        // whose value is the counter of the other text.
        auto [at, inserted] = seen.emplace(h, n);
        if (inserted) continue;
        const uint32_t m = at->second;
        char other[64];
        std::snprintf(other, sizeof other, "0.%03u, 0.%03u, 0.%03u, 1.0); }\n", m % 1000, (m / 1000) % 1000,
                      m / 1000000);
        CollidingTexts t{prefix + other, prefix + suffix, {}, {}};
        const uint32_t digits[2][3] = {{m % 1000, (m / 1000) % 1000, m / 1000000}, {r, g, b}};
        for (int c = 0; c < 3; ++c) {
            // The added half rounds to the nearest step: digits of 500 give 127.63, which becomes
            // 128.
            t.colourA[c] = static_cast<int>(digits[0][c] * 255 / 999.0 + 0.5);
            t.colourB[c] = static_cast<int>(digits[1][c] * 255 / 999.0 + 0.5);
        }
        return t;
    }
    return {};
}

TEST_F(GlProgramTest, TextsWithTheSameHashStayTwoPrograms) {
    const CollidingTexts t = FindCollision();
    ASSERT_FALSE(t.a.empty());
    ASSERT_NE(t.a, t.b);
    // The search computes its hashes by hand, so the match is confirmed with the hash function
    // itself before anything is built on it.
    ASSERT_EQ(Fnv1Hash32(t.a.data(), t.a.size()), Fnv1Hash32(t.b.data(), t.b.size())) << "a real collision";

    ProgramCache cache;
    SharedRef<ShaderProgram> a = cache.GetOrCreate(kFullScreenVertex, t.a.c_str());
    SharedRef<ShaderProgram> b = cache.GetOrCreate(kFullScreenVertex, t.b.c_str());
    ASSERT_TRUE(a->IsReady()) << a->failureLog.CStr();
    ASSERT_TRUE(b->IsReady()) << b->failureLog.CStr();
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_NE(a->fragmentShader.Get(), b->fragmentShader.Get()) << "one compiled shader per text";
    ASSERT_EQ(cache.entries.Size(), 2u);
    // Two entries under one key mean that a lookup has to compare the texts as well. Going by the
    // key alone would hand the second caller the first colour.
    EXPECT_EQ(cache.entries[0].key, cache.entries[1].key);
    ASSERT_EQ(fragmentCache_->entries.Size(), 2u);
    EXPECT_EQ(fragmentCache_->entries[0].key, fragmentCache_->entries[1].key);

    ExpectColour(Draw(*a), t.colourA[0], t.colourA[1], t.colourA[2], "first text");
    ExpectColour(Draw(*b), t.colourB[0], t.colourB[1], t.colourB[2], "second text");
    EXPECT_EQ(cache.GetOrCreate(kFullScreenVertex, t.b.c_str()).Get(), b.Get()) << "found by text";

    // A second handle to the same program, so that two releases are needed before its entry goes.
    SharedRef<ShaderProgram> bAgain = b;
    cache.Release(b);
    cache.Release(bAgain);
    ASSERT_EQ(cache.entries.Size(), 1u) << "the other program of the key stays";
    EXPECT_EQ(cache.entries[0].handle.Get(), a.Get());
    cache.Release(a);
    EXPECT_TRUE(cache.entries.Empty());
}

TEST_F(GlProgramTest, SamePairSharesOneProgramAndBuildsOnce) {
    ProgramCache cache;
    const std::string fragment = SolidFragment(1, 1, 0);
    SharedRef<ShaderProgram> first = cache.GetOrCreate(kFullScreenVertex, fragment.c_str());
    // The GL name is noted before the second request, because a rebuild could keep the same object
    // and still replace its program.
    const uint32_t name = first->programName;
    SharedRef<ShaderProgram> second = cache.GetOrCreate(kFullScreenVertex, fragment.c_str());
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(second->programName, name) << "the second request did not build";
    ExpectColour(Draw(*second), 255, 255, 0, "shared program");
    // A weak reference does not count as a holder, so it can watch the program without keeping it
    // alive.
    WeakRef<ShaderProgram> watch = first;
    cache.Release(first);
    EXPECT_FALSE(watch.Expired());
    cache.Release(second);
    // Both handles are still in scope and the cache still exists. The program can only be gone if
    // each release emptied the handle passed in and the last one also dropped the reference held
    // by the cache.
    EXPECT_TRUE(watch.Expired()) << "the last holder's release destroys it";
}

// Records the states one program passes through.
std::vector<int>* gStates = nullptr;
// Set this before the build to catch its first states. It is compared by address only.
const ShaderProgram* gWatched = nullptr;

// The observer is given no user data, so the destination and the program to watch have to be
// globals. A null gStates switches recording off, and changes of other programs are ignored.
void RecordState(const ShaderProgram& program, uint8_t state) {
    if (gStates != nullptr && &program == gWatched) gStates->push_back(state);
}

class BackgroundBuildTest : public GlProgramTest {
protected:
    void SetUp() override {
        GlProgramTest::SetUp();
        ASSERT_TRUE(device_->hasParallelShaderCompile) << "llvmpipe offers GL_KHR_parallel_shader_compile";
        // The observer is static and sees every program, so it has to be cleared again in
        // TearDown. Otherwise a later test would write through gStates into the states_ of a
        // fixture that no longer exists.
        ShaderProgram::stateObserver = &RecordState;
        gStates = &states_;
    }
    void TearDown() override {
        ShaderProgram::stateObserver = nullptr;
        gStates = nullptr;
        gWatched = nullptr;
        GlProgramTest::TearDown();
    }
    // Polls as a frame loop would, for at most ten seconds.
    static bool PollUntilDone(ShaderProgram& program) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (program.buildState == kProgramLinkRunning && std::chrono::steady_clock::now() < until) {
            if (program.PollBuild()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return program.IsReady();
    }
    std::vector<int> states_;
};

TEST_F(BackgroundBuildTest, MovesThroughItsStatesAndDraws) {
    ShaderProgram program;
    // Watched before the build starts, since the first three states are passed inside
    // CreateFromSource.
    gWatched = &program;
    ASSERT_TRUE(program.CreateFromSource(kFullScreenVertex, SolidFragment(0, 1, 1).c_str(), kAttributes, 2,
                                         kBackground));
    EXPECT_EQ(program.buildState, kProgramLinkRunning) << "the call returns with the link in the driver";
    // The link has been handed over although this shader still counts as compiling; its status is
    // only read once the build is finished.
    EXPECT_EQ(program.vertexShader->state, kShaderCompiling) << "the compile status is not waited for";
    ASSERT_TRUE(PollUntilDone(program)) << program.failureLog.CStr();
    EXPECT_EQ(states_, (std::vector<int>{kProgramBuildRequested, kProgramLinking, kProgramLinkRunning,
                                         kProgramLinkFinished, kProgramReady}));
    EXPECT_EQ(program.vertexShader->state, kShaderCompiled);
    EXPECT_EQ(program.attachedShaderCount, 2);
    ExpectColour(Draw(program), 0, 255, 255, "built in the background");
}

TEST_F(BackgroundBuildTest, UseWaitsForTheBuildInsteadOfDrawingHalfBuilt) {
    ShaderProgram program;
    ASSERT_TRUE(program.CreateFromSource(kFullScreenVertex, SolidFragment(1, 0, 1).c_str(), kAttributes, 2,
                                         kBackground));
    ASSERT_EQ(program.buildState, kProgramLinkRunning);
    // Nothing polls between the build call and this draw, so a right colour means that using the
    // program completed the build.
    ExpectColour(Draw(program), 255, 0, 255, "UseProgram finished the build first");
    EXPECT_TRUE(program.IsReady());
}

TEST_F(BackgroundBuildTest, ManyProgramsShareAShaderStillCompiling) {
    ShaderProgram programs[6];
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(programs[i].CreateFromSource(kFullScreenVertex, SolidFragment(i / 5.0f, 0, 1).c_str(),
                                                 kAttributes, 2, kBackground));
    // All six use the same vertex text, so they wait on one shader object. Finishing the first
    // program must leave that shader usable for the other five.
    EXPECT_EQ(vertexCache_->entries.Size(), 1u);
    for (ShaderProgram& p : programs) EXPECT_EQ(p.vertexShader.Get(), programs[0].vertexShader.Get());
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(PollUntilDone(programs[i])) << i << programs[i].failureLog.CStr();
    // The red value is i / 5, so the last program has 5 / 5 = 1.0 and draws full red with full
    // blue.
    ExpectColour(Draw(programs[5]), 255, 0, 255, "the last of six");
}

TEST_F(BackgroundBuildTest, BrokenShaderFailsAtTheEndWithItsListing) {
    ProgramCache cache;
    const char* broken = "#version 130\nout vec4 oColour;\nvoid main() { oColour = nothingHere; }\n";
    SharedRef<ShaderProgram> program = cache.GetOrCreate(kFullScreenVertex, broken, kBackground);
    // The program only exists once the cache returns it, by which time its first three states have
    // passed. That is why the list below holds just the last two.
    gWatched = program.Get();
    EXPECT_EQ(program->buildState, kProgramLinkRunning);
    EXPECT_FALSE(PollUntilDone(*program));
    EXPECT_EQ(program->buildState, kProgramFailed);
    EXPECT_EQ(program->programName, 0u);
    EXPECT_NE(std::string(program->failureLog.CStr()).find("nothingHere"), std::string::npos)
        << program->failureLog.CStr();
    EXPECT_TRUE(fragmentCache_->entries.Empty()) << "the failed shader left its cache";
    EXPECT_EQ(cache.entries.Size(), 1u) << "a background failure keeps its entry";
    EXPECT_EQ(states_, (std::vector<int>{kProgramLinkFinished, kProgramFailed}));
    context_->UseProgram(program.Get());
    // Starts at a value no program can have, so a query that writes nothing is not mistaken for
    // program 0.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

TEST_F(BackgroundBuildTest, DeviceWithoutParallelCompileBuildsAtOnce) {
    device_->hasParallelShaderCompile = false;
    ShaderProgram program;
    gWatched = &program;
    EXPECT_TRUE(program.CreateFromSource(kFullScreenVertex, SolidFragment(1, 1, 1).c_str(), kAttributes, 2,
                                         kBackground));
    EXPECT_EQ(program.buildState, kProgramReady);
    EXPECT_EQ(program.buildFlags, 0);
    // The two states of a link running in the driver are missing here: without parallel compiling
    // the background flags are dropped and the program is ready when the call returns, with no
    // polling.
    EXPECT_EQ(states_, (std::vector<int>{kProgramBuildRequested, kProgramLinking, kProgramReady}));
}

// The context goes and a new, unshared one is made: nothing of the old GL
// objects is left, so every program must be made again in the new one.
class ContextLossTest : public GlProgramTest {
protected:
    // The order matters. The target is released and the loss announced while the old context is
    // still current, so that GL calls made in response reach the objects they belong to. The new
    // context must be current before the restore is announced, because programs are rebuilt during
    // that event. A failed ASSERT leaves only this helper, not the calling test.
    void LoseAndRecreateContext() {
        ReleaseTarget();
        device_->NotifyContextEvent(kGlContextLost);
        // glGetError reports on the current context, so the old one has to be asked before the
        // switch.
        CheckNoErrors();
        SDL_GLContext fresh = SDL_GL_CreateContext(window_);
        ASSERT_NE(fresh, nullptr) << SDL_GetError();
        ASSERT_EQ(SDL_GL_MakeCurrent(window_, fresh), 0);
        // On a second loss this is the context of the first one. It is deleted only now, when it
        // is no longer current; the fixture's own context is kept for TearDown.
        if (extra_ != nullptr) SDL_GL_DeleteContext(extra_);
        extra_ = fresh;
        WatchErrors();
        device_->NotifyContextEvent(kGlContextRestored);
        MakeTarget();
    }
    // Debug output and its callback belong to a context, so each new one has to be set up again.
    // Synchronous output runs the callback inside the offending call, so the list is complete when
    // it is read.
    void WatchErrors() {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(&GlProgramTest::OnDebugMessage, this);
    }
    void CheckNoErrors() {
        for (const std::string& e : apiErrors_) ADD_FAILURE() << "GL error: " << e;
        // Emptied after reporting, so that a later check does not repeat the same errors.
        apiErrors_.clear();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // Back to the fixture's own context before it tears down.
    void TearDown() override {
        // Stays null in a test that never lost its context, and then the base tear-down is enough.
        if (extra_ != nullptr) {
            ReleaseTarget();
            // The programs go while the context they live in is still current, and before the
            // events below, so the restore has no cached program of this test to build again.
            DropPrograms();
            device_->NotifyContextEvent(kGlContextLost);
            CheckNoErrors();
            // The fixture's context is made current first, so the extra one is not current when it
            // is deleted.
            SDL_GL_MakeCurrent(window_, context_->sdlContext);
            SDL_GL_DeleteContext(extra_);
            device_->NotifyContextEvent(kGlContextRestored);
            MakeTarget();
        }
        GlProgramTest::TearDown();
    }
    void DropPrograms() override {
        // The handle goes before the cache that made the program.
        program_.Reset();
        cache_.reset();
    }
    // A cached program whose texts are large beside its binary, so that the
    // binary is kept.
    void MakeCachedProgram(float r, float g, float b) {
        cache_ = std::make_unique<ProgramCache>();
        std::string fragment = SolidFragment(r, g, b);
        // A trailing comment of 65,536 characters makes the text large without changing what the
        // shader draws.
        fragment += "// " + std::string(64 * 1024, 'x') + "\n";
        program_ = cache_->GetOrCreate(kFullScreenVertex, fragment.c_str());
        ASSERT_TRUE(program_->IsReady()) << program_->failureLog.CStr();
    }
    Rgba DrawCached() {
        // Binds the GL name directly, where the context's UseProgram would first finish a pending
        // build. The draw therefore shows the program as the restore left it.
        glUseProgram(program_->programName);
        Rgba px = DrawWithCurrentProgram();
        // Unbinding matters for a later deletion: GL only marks a program that is still current
        // and keeps it until it is no longer in use.
        glUseProgram(0);
        return px;
    }
    static bool DriverOffersBinaries() {
        GLint formats = 0;
        glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
        return formats > 0;
    }

    SDL_GLContext extra_ = nullptr;
    // Declared before the handle, so that on destruction the handle goes first, in the same order
    // as in DropPrograms.
    std::unique_ptr<ProgramCache> cache_;
    SharedRef<ShaderProgram> program_;
};

TEST_F(ContextLossTest, CachedProgramIsMadeAgainInTheNewContext) {
    MakeCachedProgram(0.0f, 0.0f, 1.0f);
    ExpectColour(DrawCached(), 0, 0, 255, "before the loss");
    LoseAndRecreateContext();
    // Nothing polls or uses the program after the restore, so it must be ready as soon as that
    // event has been handled.
    ASSERT_TRUE(program_->IsReady()) << program_->failureLog.CStr();
    ExpectColour(DrawCached(), 0, 0, 255, "in the new context");
    CheckNoErrors();
}

TEST_F(ContextLossTest, KeptBinaryRebuildsWithoutCompiling) {
    if (!DriverOffersBinaries()) GTEST_SKIP() << "the driver offers no program binary format";
    MakeCachedProgram(1.0f, 0.0f, 0.0f);
    ASSERT_FALSE(program_->binary.Empty()) << "a binary smaller than the texts is kept";
    EXPECT_FALSE(program_->fragmentSource.IsEmpty()) << "and the texts with it";
    std::vector<int> states;
    // The list is a local, and this fixture does not clear the globals in its TearDown, so the
    // observer and the pointer are reset right after the context change.
    gStates = &states;
    gWatched = program_.Get();
    ShaderProgram::stateObserver = &RecordState;
    LoseAndRecreateContext();
    ShaderProgram::stateObserver = nullptr;
    gStates = nullptr;
    ASSERT_TRUE(program_->IsReady()) << program_->failureLog.CStr();
    // Recording begins after the first build, so the list holds just the loss, which resets the
    // program, and the restore, which makes it ready in one step.
    EXPECT_EQ(states, (std::vector<int>{kProgramNotBuilt, kProgramReady})) << "no compile, no link";
    // A program loaded from its binary needs no compiled shaders, so the shared vertex shader has
    // only a placeholder for a name.
    EXPECT_EQ(program_->vertexShader->shaderName, kPlaceholderShaderName);
    ExpectColour(DrawCached(), 255, 0, 0, "from the binary");

    // The first program built from the same vertex text compiles the placeholder.
    ShaderProgram fromText;
    ASSERT_TRUE(fromText.CreateFromSource(kFullScreenVertex, SolidFragment(1, 1, 1).c_str(), kAttributes, 2, 0));
    // Both programs hold the same shader object, so the real name it gets here replaces the
    // placeholder for the cached program too.
    EXPECT_EQ(fromText.vertexShader.Get(), program_->vertexShader.Get());
    EXPECT_NE(fromText.vertexShader->shaderName, kPlaceholderShaderName);
    EXPECT_TRUE(glIsShader(fromText.vertexShader->shaderName));
}

TEST_F(ContextLossTest, RejectedBinaryFallsBackToTheTexts) {
    // A binary the new driver will not take: bytes of its own format that are
    // damaged, or (without binaries) a format it does not offer at all.
    MakeCachedProgram(0.0f, 1.0f, 0.0f);
    // With no kept binary the test plants one, so that the restore has something to reject on such
    // a driver as well.
    if (program_->binary.Empty()) {
        const uint8_t bytes[4] = {1, 2, 3, 4};
        program_->binary.Assign(bytes, bytes + 4);
        program_->binaryFormat = 0xDEADu;
    } else {
        // Alters bytes 0, 7, 14 and so on. XOR with a value other than zero changes every byte it
        // touches, and the format field is left as it was.
        for (size_t i = 0; i < program_->binary.Size(); i += 7) program_->binary[i] ^= 0x5A;
    }
    LoseAndRecreateContext();
    ASSERT_TRUE(program_->IsReady()) << program_->failureLog.CStr();
    // Loading from the binary would have left the placeholder here, so a real name shows that the
    // texts were used.
    EXPECT_NE(program_->vertexShader->shaderName, kPlaceholderShaderName) << "compiled from the text";
    ExpectColour(DrawCached(), 0, 255, 0, "rebuilt from the texts");
    // The rejected binary must not leave a GL error behind, neither in the debug messages nor in
    // glGetError.
    CheckNoErrors();
}

}  // namespace
}  // namespace kel
