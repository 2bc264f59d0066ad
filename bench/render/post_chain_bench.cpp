// The whole post-processing chain at 1280 x 720 (the bloom's downsampling,
// bright pass and Kawase blur, the HDR composite and FXAA) as the client runs
// it, through the state cache, the render-target pool and the program cache,
// against the same passes issued as bare GL calls on targets made once: the
// ratio is what the chain's bookkeeping costs.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gl/buffers/full_screen_quad.h"
#include "gl/device/program_cache.h"
#include "gl/device/shader_object_cache.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture.h"
#include "shader/post/blur_filters.h"
#include "shader/post/fxaa_effect.h"
#include "shader/post/hdr_effect.h"
#include "shader/post/post_process_chain.h"
#include "render/render_bench_window.h"

namespace kel {
namespace {

// Two benchmark rows draw the same frame work from a fixed HDR test picture. Both build a
// PostBench, which installs its own shader and program caches before anything is made and takes
// them out again at the end. The first row lets the chain render into the output target; the
// second renders through the chain once, takes the program names and settings from it, then issues
// the passes by hand. Set-up stands outside the timed loops, and each timed frame ends in
// glFinish, so both rows count finished drawing.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The GL-side objects both rows share: caches, presets, the scene and the chain.
struct PostBench {
    // The order matters: the caches go in before the quad, targets and effects are made, and the
    // chain is configured last, once its effects exist.
    PostBench() {
        ShaderObjectCache::SetInstances(&vertexCache, &fragmentCache);
        // Install hands back the cache that was there, kept so that the destructor can put it
        // back.
        previousCache = ProgramCache::Install(&programs);
        // The presets are shared through one slot. Only a bench that found it empty fills it, and
        // `ownPresets` makes that same bench empty it again.
        if (!RenderStatePresets::Slot()) {
            RenderStatePresets::Slot() = new RenderStatePresets();
            ownPresets = true;
        }
        quad = std::make_unique<FullScreenQuad>();
        std::vector<float> texels(size_t(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                float* p = &texels[(size_t(y) * kWidth + x) * 4];
                // A checkerboard of 37 x 23 pixel cells: (0, 0) gives 0 + 0, even, so bright; (37,
                // 0) gives 1 + 0, odd, so dark. Bright cells hold red and green above 1.0, values
                // that need the float format of the scene.
                const bool edge = ((x / 37) + (y / 23)) % 2 == 0;
                p[0] = edge ? 2.5f : 0.2f;
                p[1] = edge ? 1.8f : 0.3f;
                // A ramp repeating every 64 pixels, from 0 to 63/64, so the cells are not flat.
                p[2] = float(x % 64) / 64.0f;
                p[3] = 1.0f;
            }
        TextureDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.format = TextureFormat::RGBA16F;
        desc.levels = 1;
        scene.CreateStorage(desc);
        // The texels are 32-bit floats while the storage is RGBA16F; the upload names the format
        // of the memory passed, not that of the texture.
        scene.UpdateSubImage(0, 0, 0, kWidth, kHeight, TextureFormat::RGBA32F, texels.data());
        output.CreateColourOnly(kWidth, kHeight, TextureFormat::RGBA8, false, false, 0);
        chain.CreateEffects(pool, *quad);
        // Reads `chain.eyeAdaptation`, so it must follow CreateEffects. The fields set below pin
        // the work both rows do, whatever the defaults are.
        PostEffectSettings s = PostEffectSettings::Defaults(chain.eyeAdaptation != nullptr, true, false);
        s.hdr.toneMapping = 0;
        s.hdr.outputSrgb = 0;
        s.hdr.colourCorrection = 0;
        s.fxaaEnabled = 1;
        chain.Configure(s);
    }
    // Takes things down from user to used: the chain lets go before the pool is emptied and the
    // quad freed. The global cache pointers are replaced here, in the body, because the caches
    // they point to are members and die straight after it.
    ~PostBench() {
        chain.Release();
        output.DeleteGlObjects();
        scene.Destroy();
        quad.reset();
        pool.ReleaseUnused(true);
        ProgramCache::Install(previousCache);
        // The slot is emptied as the object is deleted, so a later PostBench finds null and makes
        // its own.
        if (ownPresets) delete std::exchange(RenderStatePresets::Slot(), nullptr);
        ShaderObjectCache::SetInstances(nullptr, nullptr);
    }

    // Members are destroyed in reverse order, so the chain goes first and these shader caches
    // last, after the programs.
    ShaderObjectCache vertexCache{GL_VERTEX_SHADER};
    ShaderObjectCache fragmentCache{GL_FRAGMENT_SHADER};
    ProgramCache programs;
    ProgramCache* previousCache = nullptr;
    bool ownPresets = false;
    std::unique_ptr<FullScreenQuad> quad;
    RenderTargetPool pool{"PostBenchPool"};
    Texture2D scene;
    RenderTarget output;
    PostProcessChain chain;
};

void BM_PostChain(benchmark::State& state) {
    GlBenchWindow* window = RenderBenchWindow().get();
    // Checked before PostBench is built, since its constructor already makes GL objects.
    if (window == nullptr || !window->context) {
        state.SkipWithError("no GL context");
        return;
    }
    PostBench bench;
    GlContext& context = *window->context;
    const Viewport viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    for (auto _ : state) {
        bench.chain.Render(context, &bench.output, &bench.scene, nullptr, viewport, 0.016f, PostViewParams{});
        // Waits for the drawing itself; without it the time would cover little more than handing
        // over the commands.
        glFinish();
    }
    state.counters["effects"] = bench.chain.effectsDrawn;
}
BENCHMARK(BM_PostChain)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One bare full-screen pass: program, target, viewport, textures, uniforms, draw.
struct BarePass {
    GLuint program;
    GLuint framebuffer;
    int w, h;
};

// The passes are written out by hand, so a change to the chain's passes, sizes or settings must be
// repeated here or the two rows no longer compare like with like.
void BM_PostChainAsBareGl(benchmark::State& state) {
    GlBenchWindow* window = RenderBenchWindow().get();
    if (window == nullptr || !window->context) {
        state.SkipWithError("no GL context");
        return;
    }
    PostBench bench;
    auto* hdr = static_cast<HdrEffect*>(bench.chain.FindEffect(kPostEffectHdr));
    auto* fxaa = static_cast<FxaaEffect*>(bench.chain.FindEffect(kPostEffectFxaa));
    GlContext& context = *window->context;
    // One run through the chain builds every program; the bare row borrows them.
    const Viewport viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    bench.chain.Render(context, &bench.output, &bench.scene, nullptr, viewport, 0.016f, PostViewParams{});
    const GLuint kawase = bench.chain.kawaseBlur.program->programName;
    const GLuint bright = hdr->brightPass.program->programName;
    // Takes the first entry of the map unchecked, so the Render above must already have put the
    // composite there.
    const GLuint composite = hdr->programs.begin()->second->programName;
    const GLuint antialias = fxaa->program->programName;

    // The targets of the same shapes, made once.
    auto makeTarget = [](int w, int h, GLenum format, GLuint& texture, GLuint& framebuffer) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, format, w, h);
        // Linear filtering lets a sample between texels average them, and clamping keeps samples
        // beyond the border from wrapping round to the opposite side.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    };
    // Indexes `tex`, `fbo` and the rows of `sizes` alike: a new target needs its row at the same
    // place.
    enum { kHalf, kQuarter, kBright, kBloom, kWork, kHdr, kCount };
    GLuint tex[kCount], fbo[kCount];
    const int sizes[kCount][2] = {{kWidth / 2, kHeight / 2}, {kWidth / 4, kHeight / 4},
                                  {kWidth / 2, kHeight / 2}, {kWidth / 2, kHeight / 2},
                                  {kWidth / 2, kHeight / 2}, {kWidth, kHeight}};
    for (int i = 0; i < kCount; ++i)
        makeTarget(sizes[i][0], sizes[i][1], i == kHdr ? GL_RGBA16F : GL_RGBA16F, tex[i], fbo[i]);
    // Name 0 stands in when the chain has no eye adaptation. The name is read once, so every
    // iteration samples the same luminance texture.
    const GLuint lum = bench.chain.eyeAdaptation ? bench.chain.eyeAdaptation->AdaptedLuminance()->Name() : 0;
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, bench.quad->positionsUv.name);
    glEnableVertexAttribArray(0);
    // A vertex is 20 bytes: three floats of position (12), then two of texture coordinates (8),
    // hence the offset of 12 below. The call captures the buffer bound to GL_ARRAY_BUFFER, so the
    // bind must come first.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
    // The chain's run may have left any of these on. Nothing in the loop changes them, so once is
    // enough.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    // Sets a pass up but does not draw: the caller adds the remaining uniforms, which go to the
    // program made current here, and then draws.
    auto pass = [&](GLuint program, GLuint framebuffer, int w, int h, GLuint source, const char* sampler) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, w, h);
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, source);
        // The location is looked up by name on every pass, so that cost is part of the bare time.
        // GL ignores a uniform set at location -1, so a misspelt name raises no error.
        glUniform1i(glGetUniformLocation(program, sampler), 1);
    };
    int32_t iterations[10];
    // Fills `iterations` and returns how many entries count; the array has room for ten.
    const int32_t kawasePasses = KawasePasses(hdr->settings.kawaseStrength, iterations);
    for (auto _ : state) {
        // Downsample twice with the Kawase box.
        pass(kawase, fbo[kHalf], kWidth / 2, kHeight / 2, bench.scene.Name(), "sSourceTex");
        // The pixel size is that of the source, not the target: 1/1280 while reading the full
        // scene, then 2/1280 = 1/640 for the half-size texture in the next pass.
        glUniform3f(glGetUniformLocation(kawase, "uSamplePixelSizeAndIteration"), 1.0f / kWidth,
                    1.0f / kHeight, 0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        pass(kawase, fbo[kQuarter], kWidth / 4, kHeight / 4, tex[kHalf], "sSourceTex");
        glUniform3f(glGetUniformLocation(kawase, "uSamplePixelSizeAndIteration"), 2.0f / kWidth,
                    2.0f / kHeight, 0);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // The bright pass, then the Kawase passes ending in the bloom target.
        pass(bright, fbo[kBright], kWidth / 2, kHeight / 2, tex[kHalf], "sSceneHDRTex");
        // Unit 1 holds the source that `pass` bound, so further textures take units of their own.
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, lum);
        glUniform1i(glGetUniformLocation(bright, "sAvgLumTex"), 2);
        glUniform1f(glGetUniformLocation(bright, "uMaxAutoExposure"), 3.0f);
        glUniform1f(glGetUniformLocation(bright, "uBrightnessThreshold"), hdr->settings.brightnessThreshold);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        GLuint from = tex[kBright];
        for (int32_t p = 0; p < kawasePasses; ++p) {
            // Counts back from the end so that the last pass lands in kBloom, which the composite
            // reads. With 4 passes the targets are work, bloom, work, bloom; with 5 they start at
            // bloom. Alternating also keeps a pass from sampling the texture it is writing.
            const bool toBloom = (kawasePasses - 1 - p) % 2 == 0;
            pass(kawase, fbo[toBloom ? kBloom : kWork], kWidth / 2, kHeight / 2, from, "sSourceTex");
            glUniform3f(glGetUniformLocation(kawase, "uSamplePixelSizeAndIteration"), 2.0f / kWidth,
                        2.0f / kHeight, float(iterations[p]));
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            from = tex[toBloom ? kBloom : kWork];
        }
        // The composite, then FXAA into the output.
        pass(composite, fbo[kHdr], kWidth, kHeight, bench.scene.Name(), "sSceneHDRTex");
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, tex[kBloom]);
        glUniform1i(glGetUniformLocation(composite, "sBloomTex"), 3);
        glUniform1f(glGetUniformLocation(composite, "uBloomScale"), 1.0f);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Writes the same output target as the chain's row, reading the composite from kHdr
        // because a pass cannot sample its own target.
        pass(antialias, bench.output.framebuffer, kWidth, kHeight, tex[kHdr], "sSourceTex");
        glUniform4f(glGetUniformLocation(antialias, "uFxaaQualityRcpFrame"), 1.0f / kWidth, 1.0f / kHeight, 0,
                    0);
        glUniform1f(glGetUniformLocation(antialias, "uFxaaQualitySubpix"), 0.75f);
        glUniform1f(glGetUniformLocation(antialias, "uFxaaQualityEdgeThreshold"), 0.166f);
        glUniform1f(glGetUniformLocation(antialias, "uFxaaQualityEdgeThresholdMin"), 0.0833f);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
    }
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(kCount, fbo);
    glDeleteTextures(kCount, tex);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL puts off deleting a program while it is current, so none is left in use before `bench`
    // goes.
    glUseProgram(0);
    // The state cache saw none of this: it must send its next state again.
    context.ResetState(true);
}
BENCHMARK(BM_PostChainAsBareGl)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace kel
