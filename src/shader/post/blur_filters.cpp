// The Gaussian, Kawase and dual-filtering blurs.
#include "shader/post/blur_filters.h"

#include <GL/glew.h>

#include <cmath>

#include "gl/buffers/full_screen_quad.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target_pool.h"
#include "shader/post/post_effect.h"
#include "shader/post/post_pass.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {

namespace {

// Blurs a texture into a destination target in three ways, each a class with its own programs and
// scratch targets borrowed from a shared pool. The Gaussian alternates horizontal and vertical
// passes, the Kawase bounces between two targets with growing offsets, and the dual filter walks
// down and back up a chain of halved targets. Init has to build the programs before Apply, and
// Apply returns without drawing when the pool or quad is not set. Scratch targets go back to the
// pool at the end of Apply.
constexpr uint32_t kDualFilteringBlurFile = 18;
constexpr uint32_t kGaussianBlurFile = 22;
constexpr uint32_t kKawaseBlurFile = 25;

const UniformName kSourceTex("sSourceTex", kDataInteger);
const UniformName kSourceTexSlice("uSourceTexSlice", kDataFloat);
const UniformName kSampleOffsetsWeights("uSampleOffsetsWeights", kDataFloat4);
const UniformName kSamplePixelSizeAndIteration("uSamplePixelSizeAndIteration", kDataFloat3);
const UniformName kSamplePixelAndHalfPixelSizes("uSamplePixelAndHalfPixelSizes", kDataFloat4);

}  // namespace

// Fills the centre weight and one side of a symmetric 13-tap kernel; Apply mirrors the other side.
// The result satisfies w[0] + 2 * (w[1] + ... + w[6]) = 1, so the blur keeps overall brightness.
void GaussianWeights(float sigma, float (&weights)[7]) {
    // A sigma of zero would divide by zero below. It gives a flat kernel instead, with each of the
    // 13 taps weighing about 1/13.
    if (sigma == 0.0f) {
        for (float& w : weights) w = 0.07692308f;
        return;
    }
    float total = 0.0f;
    for (int k = 0; k < 7; ++k) {
        weights[k] = (0.3989423f / sigma) * std::exp(-static_cast<float>(k * k) / (2.0f * sigma * sigma));
        total += k == 0 ? weights[k] : 2.0f * weights[k];
    }
    // The curve is cut off after six texels, so its sum falls short of 1 for a wide sigma. With
    // sigma 3 the total is about 0.97, and dividing lifts the centre from 0.133 to 0.137.
    for (float& w : weights) w /= total;
}

// Column 0 of a row is the pass count and the rest are the iteration numbers in order: strength 3
// gives 5 passes with 0, 1, 2, 2, 3. The largest count is 10, which is exactly the size of the
// caller's array.
int32_t KawasePasses(int32_t strength, int32_t (&iterations)[10]) {
    static const int32_t kTable[5][11] = {{3, 0, 1, 1},
                                          {4, 0, 1, 1, 2},
                                          {5, 0, 1, 2, 2, 3},
                                          {7, 0, 1, 2, 3, 4, 4, 5},
                                          {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
    // A strength outside 1 to 5 still blurs, with two passes of iteration 0.
    if (strength < 1 || strength > 5) {
        iterations[0] = iterations[1] = 0;
        return 2;
    }
    const int32_t* row = kTable[strength - 1];
    for (int32_t i = 0; i < row[0]; ++i) iterations[i] = row[i + 1];
    return row[0];
}

// Old programs are released first, so Init can be called again. The array program is an extra for
// devices with texture arrays, and its failure does not change the result.
bool GaussianBlur::Init() {
    ReleaseProgram(program);
    ReleaseProgram(arrayProgram);
    program = BuildPostFileProgram("", kGaussianBlurFile);
    const GlDevice* device = GlDevice::Get();
    if (device != nullptr && device->hasTextureArrays)
        arrayProgram = BuildPostFileProgram("#define USE_TEXTURE_ARRAY;\n", kGaussianBlurFile);
    return ProgramUsable(program);
}

void GaussianBlur::Release() {
    ReleaseProgram(program);
    ReleaseProgram(arrayProgram);
}

void GaussianBlur::Apply(GlContext& context, RenderTarget& destination, Texture& source, int32_t iterations,
                         int32_t slice, float sigma) {
    if (pool == nullptr || quad == nullptr) return;
    SharedRef<RenderTarget> work;
    // The array path needs a slice, a source that is an array texture and a built array program.
    // If one is lacking, the plain program and a 2D work target are used.
    const bool array = slice >= 0 && source.target == GL_TEXTURE_2D_ARRAY && arrayProgram;
    TextureDesc desc = ColourDesc(source.desc.width, source.desc.height, source.desc.format);
    pool->Acquire(work, "GaussianBlurRT", array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, desc, 1,
                  ColourDesc(desc.width, desc.height, TextureFormat::NONE), 0);
    if (!work) return;
    float w[7];
    GaussianWeights(sigma, w);
    ShaderProgram* p = array ? arrayProgram.Get() : program.Get();
    const Viewport workViewport = TargetViewport(work.Get());
    const Viewport viewport = TargetViewport(&destination);
    // The horizontal step comes from the source width and the vertical one from the work target's
    // height, each matching the texture that its pass reads first. A size of zero gives a zero
    // step rather than a division by zero.
    const float sw = source.desc.width >= 1 ? 1.0f / static_cast<float>(source.desc.width) : 0.0f;
    const float wh = workViewport.height >= 1 ? 1.0f / static_cast<float>(workViewport.height) : 0.0f;
    Texture* input = &source;
    // At least one round runs, even for a count of zero or less.
    for (int32_t it = 0; it < (iterations > 1 ? iterations : 1); ++it) {
        for (int pass = 0; pass < 2; ++pass) {
            // Pass 0 blurs horizontally into the work target and pass 1 vertically into the
            // destination. Each round therefore ends in the destination, which is the input of the
            // next.
            RenderTarget* target = pass == 0 ? work.Get() : &destination;
            Texture* from = pass == 0 ? input : ColourOf(work.Get());
            float taps[13][4];
            for (int i = 0; i < 13; ++i) {
                // k runs from 6 down to -6, with the centre at i = 6. For a source 512 wide, tap 0
                // of the horizontal pass lies 6/512 to the right and takes w[6], as does tap 12 on
                // the left.
                const int k = 6 - i;
                taps[i][0] = pass == 0 ? static_cast<float>(k) * sw : 0.0f;
                taps[i][1] = pass == 0 ? 0.0f : static_cast<float>(k) * wh;
                taps[i][2] = w[k < 0 ? -k : k];
                taps[i][3] = 1.0f;
            }
            target->Invalidate();
            ShaderProgram* bound = BeginPostPass(context, target, viewport, p, *quad);
            if (bound == nullptr) break;
            // Pass 1 reads the work target, so it uses slice 0 and not the caller's slice.
            if (array) bound->SetUniform1f(kSourceTexSlice, pass == 0 ? static_cast<float>(slice) : 0.0f);
            bound->SetUniform4fvArray(kSampleOffsetsWeights, 13, &taps[0][0], true);
            BindPostTexture(context, *bound, 1, kSourceTex, from);
            DrawFullscreenQuad(*quad, context);
        }
        input = ColourOf(&destination);
    }
    work->Invalidate();
    pool->Release(work);
}

bool KawaseBlur::Init() {
    ReleaseProgram(program);
    program = BuildPostFileProgram("", kKawaseBlurFile);
    return ProgramUsable(program);
}

void KawaseBlur::Release() {
    ReleaseProgram(program);
}

// A program passed as "with" replaces the built-in one for this call and must take the same
// uniforms. The source should not be the destination's own colour texture: with an odd pass count
// the first pass would read the texture it draws into, which OpenGL leaves undefined.
void KawaseBlur::Apply(GlContext& context, RenderTarget& destination, Texture& source, int32_t strength,
                       ShaderProgram* with) {
    if (pool == nullptr || quad == nullptr) return;
    ShaderProgram* p = with != nullptr ? with : program.Get();
    const Texture* destColour = ColourOf(&destination);
    if (destColour == nullptr) return;
    // The work target copies the destination's size and format, because the passes alternate
    // between the two with a single viewport.
    SharedRef<RenderTarget> work;
    pool->Acquire(work, "KawaseBlurRT", source.target,
                  ColourDesc(destColour->desc.width, destColour->desc.height, destColour->desc.format), 1,
                  ColourDesc(destColour->desc.width, destColour->desc.height, TextureFormat::NONE), 0);
    if (!work) return;
    // The taps fall between texels: the work target is read filtered.
    UseSamplerPreset(ColourOf(work.Get()), kSamplerBilinearClamp);
    int32_t iterations[10];
    const int32_t passes = KawasePasses(strength, iterations);
    const Viewport viewport = TargetViewport(&destination);
    const float px = 1.0f / static_cast<float>(source.desc.width > 0 ? source.desc.width : 1);
    const float py = 1.0f / static_cast<float>(source.desc.height > 0 ? source.desc.height : 1);
    // The last pass must land in the destination: an odd count starts
    // there, an even one in the work target.
    const bool odd = (passes % 2) == 1;
    Texture* from = &source;
    for (int32_t i = 0; i < passes; ++i) {
        // Three passes go destination, work, destination; four go work, destination, work,
        // destination.
        const bool toDestination = odd ? (i % 2) == 0 : (i % 2) == 1;
        RenderTarget* target = toDestination ? &destination : work.Get();
        target->Invalidate();
        ShaderProgram* bound = BeginPostPass(context, target, viewport, p, *quad);
        if (bound == nullptr) break;
        const float v[3] = {px, py, static_cast<float>(iterations[i])};
        bound->SetUniform3fv(kSamplePixelSizeAndIteration, v);
        BindPostTexture(context, *bound, 1, kSourceTex, from);
        DrawFullscreenQuad(*quad, context);
        from = ColourOf(target);
    }
    work->Invalidate();
    pool->Release(work);
}

// Both programs come from the same file, with the define choosing the downsampling half. Unlike
// the Gaussian's array program, neither is optional.
bool DualFilteringBlur::Init() {
    ReleaseProgram(downsample);
    ReleaseProgram(upsample);
    downsample = BuildPostFileProgram("#define DOWNSAMPLE_PASS;\n", kDualFilteringBlurFile);
    upsample = BuildPostFileProgram("", kDualFilteringBlurFile);
    return ProgramUsable(downsample) && ProgramUsable(upsample);
}

void DualFilteringBlur::Release() {
    ReleaseProgram(downsample);
    ReleaseProgram(upsample);
}

void DualFilteringBlur::Apply(GlContext& context, RenderTarget& destination, Texture& source,
                              int32_t levels) {
    // filters has five slots and levels + 1 of them are used, so 4 is the highest level that fits.
    if (pool == nullptr || quad == nullptr || levels < 0 || levels > 4) return;
    const Texture* destColour = ColourOf(&destination);
    if (destColour == nullptr) return;
    SharedRef<RenderTarget> filters[5];
    uint32_t w = destColour->desc.width, h = destColour->desc.height;
    for (int32_t i = 0; i <= levels; ++i) {
        // Halving comes before the acquire, so even level 0 works at half size. A 1920x1080
        // destination with levels 2 gets 960x540, 480x270 and 240x135.
        w >>= 1;
        h >>= 1;
        AcquireColourTarget(*pool, filters[i], "DualFilteringBlurFilterRT", w, h, destColour->desc.format);
        UseSamplerPreset(ColourOf(filters[i].Get()), kSamplerBilinearClamp);
        // If a target cannot be had, the ones acquired before it are returned to the pool and the
        // destination is left as it was.
        if (!filters[i]) {
            for (int32_t j = 0; j < i; ++j) pool->Release(filters[j]);
            return;
        }
    }
    // Each step takes its viewport from the target it writes and its pixel sizes from the texture
    // it reads, since the two differ in size along the chain.
    auto pass = [&](ShaderProgram* p, Texture* from, RenderTarget* to) {
        to->Invalidate();
        ShaderProgram* bound = BeginPostPass(context, to, TargetViewport(to), p, *quad);
        if (bound == nullptr || from == nullptr) return;
        const float fw = static_cast<float>(from->desc.width), fh = static_cast<float>(from->desc.height);
        bound->SetUniform4f(kSamplePixelAndHalfPixelSizes, 1.0f / fw, 1.0f / fh, 0.5f / fw, 0.5f / fh);
        BindPostTexture(context, *bound, 1, kSourceTex, from);
        DrawFullscreenQuad(*quad, context);
    };
    // With levels 2 the path is source, 0, 1, 2, then back 1, 0, destination: six passes. The way
    // up overwrites the smaller-numbered targets, whose downsampled content the next level has
    // already consumed.
    pass(downsample.Get(), &source, filters[0].Get());
    for (int32_t k = 1; k <= levels; ++k)
        pass(downsample.Get(), ColourOf(filters[k - 1].Get()), filters[k].Get());
    for (int32_t k = levels; k >= 1; --k)
        pass(upsample.Get(), ColourOf(filters[k].Get()), filters[k - 1].Get());
    pass(upsample.Get(), ColourOf(filters[0].Get()), &destination);
    for (int32_t i = 0; i <= levels; ++i) {
        filters[i]->Invalidate();
        pool->Release(filters[i]);
    }
}

}  // namespace kel
