// The depth of field passes.
#include "shader/post/depth_of_field_effect.h"

#include <GL/glew.h>

#include "gl/buffers/full_screen_quad.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target_pool.h"
#include "shader/post/post_pass.h"
#include "shader/post/post_process_chain.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {

namespace {

// Blurs the near and far fields of an image apart and composites them by a focus map. Render picks
// its source levels, takes targets from the pool, draws the focus map into focus1, widens it into
// focus2, blurs each enabled field with focus2 as a guide, and composites over the input.
// SetUniforms feeds the focus, field and composite programs the same values and reads the size of
// focus1, so it must follow CreateTargets. The targets go back to the pool before Render returns.
constexpr uint32_t kCompositeFile = 13;
constexpr uint32_t kFilterFile = 14;
constexpr uint32_t kFocusFile = 15;
constexpr uint32_t kSceneBlurFile = 16;

const UniformName kSourceTex("sSourceTex", kDataInteger);
const UniformName kSourceDepthTex("sSourceDepthTex", kDataInteger);
const UniformName kFocusTex("sFocusTex", kDataInteger);
const UniformName kBlurFarTex("sBlurFarTex", kDataInteger);
const UniformName kBlurNearTex("sBlurNearTex", kDataInteger);
const UniformName kDofFocalPoint("uDofFocalPoint", kDataFloat);
const UniformName kZBufferParams("uZBufferParams", kDataFloat4);
const UniformName kDofParams("uDofParams", kDataFloat4);
const UniformName kBokehParams("uBokehParams", kDataFloat4);
const UniformName kFocusSize("uFocusSize", kDataFloat2);

// Level 0 or below means the fallback, levels 1 and 2 mean levels[0] and levels[1], and a higher
// level or an empty slot gives null. CreateTargets turns a null source for an enabled field, or a
// null depth, into a failure.
Texture* Level(const SharedRef<RenderTarget>* levels, int32_t level, Texture* fallback, bool depth) {
    if (level <= 0) return fallback;
    if (level > 2 || !levels[level - 1]) return nullptr;
    return depth ? levels[level - 1]->depthTexture : ColourOf(levels[level - 1].Get());
}

}  // namespace

DepthOfFieldEffect::~DepthOfFieldEffect() {
    ReleaseResources();
    ReturnTargets();
}

bool DepthOfFieldEffect::Init() {
    ReleaseResources();
    compositeProgram = BuildPostFileProgram("", kCompositeFile);
    focusProgram = BuildPostFileProgram("", kFocusFile);
    filterProgram = BuildPostFileProgram("", kFilterFile);
    nearProgram = BuildPostFileProgram("\n#define SCENE_BLUR_NEAR\n", kSceneBlurFile);
    farProgram = BuildPostFileProgram("\n#define SCENE_BLUR_FAR\n", kSceneBlurFile);
    // A failed build is not reported here: IsEnabled keeps the effect off without its composite
    // program, and the field passes test their own programs in Render.
    return true;
}

void DepthOfFieldEffect::ReleaseResources() {
    for (SharedRef<ShaderProgram>* p :
         {&focusProgram, &filterProgram, &compositeProgram, &nearProgram, &farProgram})
        ReleaseProgram(*p);
}

bool DepthOfFieldEffect::IsEnabled() const {
    return enabled && ProgramUsable(compositeProgram) && (settings.nearEnabled || settings.farEnabled);
}

uint32_t DepthOfFieldEffect::RequiredInputs() const {
    const int32_t h = settings.halfResolution ? 0 : 1;
    uint32_t bits = kPostInputDepth;
    if (settings.nearSourceLevel > h || settings.farSourceLevel > h) bits |= kPostInputDownsample;
    if (settings.minDepthLevel != 0) bits |= kPostInputMinDepth;
    return bits;
}

// Render calls this on both ways out once CreateTargets has run. The destructor calls it as well,
// because ReleaseResources drops only the programs.
void DepthOfFieldEffect::ReturnTargets() {
    ReturnTarget(pool, focus2);
    ReturnTarget(pool, focus1);
    ReturnTarget(pool, blurFar);
    ReturnTarget(pool, blurNear);
}

bool DepthOfFieldEffect::CreateTargets(RenderTargetPool& targets, Texture* nearSource, Texture* farSource,
                                       Texture* depth) {
    // Each blur target is sized from its source, so with half resolution a 960 x 540 source gets a
    // 480 x 270 target. Render has by then moved a source level above 0 one step down to make up
    // for this shift.
    const uint32_t shift = settings.halfResolution ? 1 : 0;
    auto make = [&](SharedRef<RenderTarget>& t, const char* name, uint32_t w, uint32_t h, uint32_t format) {
        AcquireColourTarget(targets, t, name, w, h, format);
        UseSamplerPreset(ColourOf(t.Get()), kSamplerBilinearClamp);
        return static_cast<bool>(t);
    };
    bool ok = true;
    if (settings.nearEnabled)
        ok = nearSource != nullptr &&
             make(blurNear, "DoFBlurNearRT", nearSource->desc.width >> shift,
                  nearSource->desc.height >> shift, nearSource->desc.format) &&
             ok;
    if (settings.farEnabled)
        ok = farSource != nullptr &&
             make(blurFar, "DoFBlurFarRT", farSource->desc.width >> shift, farSource->desc.height >> shift,
                  farSource->desc.format) &&
             ok;
    // Blur targets acquired above are still held on this return; the caller gives them back with
    // ReturnTargets.
    if (depth == nullptr) return false;
    // A negative focus level counts as 0. Level 2 on a 1920 x 1080 depth texture makes both focus
    // targets 480 x 270.
    const uint32_t level = settings.focusLevel > 0 ? static_cast<uint32_t>(settings.focusLevel) : 0;
    const uint32_t fw = depth->desc.width >> level, fh = depth->desc.height >> level;
    ok = make(focus1, "DoFFocusRT1", fw, fh, TextureFormat::RGB565) && ok;
    ok = make(focus2, "DoFFocusRT2", fw, fh, TextureFormat::RGB565) && ok;
    return ok;
}

void DepthOfFieldEffect::SetUniforms(ShaderProgram& program, const PostViewParams& view) {
    const float n = view.nearZ, f = view.farZ;
    program.SetUniform1f(kDofFocalPoint, settings.focalPoint);
    // The terms fit viewDepth = x / (y * d + z). With near 1 and far 100 they are 100, -99 and
    // 100, so d = 0 gives 100 / 100 = 1 and d = 1 gives 100 / 1 = 100.
    program.SetUniform4f(kZBufferParams, n * f, n - f, f, 0.0f);
    // A field that is off sends -1 for both its start and its range in place of its settings.
    program.SetUniform4f(kDofParams, settings.nearEnabled ? settings.nearStart : -1.0f,
                         settings.nearEnabled ? settings.nearRange : -1.0f,
                         settings.farEnabled ? settings.farStart : -1.0f,
                         settings.farEnabled ? settings.farRange : -1.0f);
    // With bokeh off both limits become 1000000, while the two scales are sent either way.
    program.SetUniform4f(kBokehParams, settings.bokeh ? settings.bokehLow : 1000000.0f,
                         settings.bokeh ? settings.bokehHigh : 1000000.0f, settings.nearBokehScale,
                         settings.farBokehScale);
    // The shader gets the size of one focus texel, 1/480 by 1/270 for a 480 x 270 map. The test
    // keeps an empty viewport from dividing by zero.
    const Viewport fv = TargetViewport(focus1.Get());
    if (fv.width > 0 && fv.height > 0)
        program.SetUniform2f(kFocusSize, 1.0f / static_cast<float>(fv.width),
                             1.0f / static_cast<float>(fv.height));
}

void DepthOfFieldEffect::Render(GlContext& context, RenderTarget* destination, Texture* input, Texture* depth,
                                const Viewport& viewport, PostProcessChain& chain) {
    if (!compositeProgram || input == nullptr || quad == nullptr || pool == nullptr) return;
    int32_t nearLevel = settings.nearSourceLevel, farLevel = settings.farSourceLevel;
    if (settings.halfResolution) {
        if (nearLevel > 0) --nearLevel;
        if (farLevel > 0) --farLevel;
    }
    Texture* nearSource = Level(chain.downsample, nearLevel, input, false);
    Texture* farSource = Level(chain.downsample, farLevel, input, false);
    // The focus depth may be a reduced min-depth level, while the composite reads the full depth
    // argument. That is why the test below checks depth as well as the result of CreateTargets.
    Texture* focusDepth = Level(chain.minDepth, settings.minDepthLevel, depth, true);
    // Without its targets (no depth yet, or the pool is out of room) the
    // effect lets the image through as it is rather than draw from nothing.
    if (!CreateTargets(*pool, nearSource, farSource, focusDepth) || depth == nullptr) {
        ReturnTargets();
        chain.CopyTexture(context, destination, input, viewport);
        return;
    }
    if (ShaderProgram* p =
            BeginPostPass(context, focus1.Get(), TargetViewport(focus1.Get()), focusProgram.Get(), *quad)) {
        SetUniforms(*p, chain.view);
        BindPostTexture(context, *p, 1, kSourceDepthTex, focusDepth);
        DrawFullscreenQuad(*quad, context);
    }
    // The blur reads focus1 and writes focus2, and the later passes sample only focus2. A null
    // filter program makes the blur fall back to its own.
    chain.kawaseBlur.Apply(context, *focus2, *ColourOf(focus1.Get()), settings.focusIterations,
                           filterProgram.Get());
    if (settings.farEnabled && farProgram && farProgram->IsReady()) {
        // The program is made current and given its uniforms and extra textures before Apply,
        // which is handed only the colour source. The extras take units 2 and 3 and leave unit 1
        // alone.
        context.UseProgram(farProgram.Get());
        SetUniforms(*farProgram, chain.view);
        BindPostTexture(context, *farProgram, 2, kSourceDepthTex, focusDepth);
        BindPostTexture(context, *farProgram, 3, kFocusTex, ColourOf(focus2.Get()));
        chain.kawaseBlur.Apply(context, *blurFar, *farSource, settings.farIterations, farProgram.Get());
    }
    if (settings.nearEnabled && nearProgram && nearProgram->IsReady()) {
        context.UseProgram(nearProgram.Get());
        SetUniforms(*nearProgram, chain.view);
        BindPostTexture(context, *nearProgram, 3, kFocusTex, ColourOf(focus2.Get()));
        chain.kawaseBlur.Apply(context, *blurNear, *nearSource, settings.nearIterations, nearProgram.Get());
    }
    if (ShaderProgram* p = BeginPostPass(context, destination, viewport, compositeProgram.Get(), *quad)) {
        SetUniforms(*p, chain.view);
        BindPostTexture(context, *p, 1, kSourceTex, input);
        // The target of a disabled field was not acquired this frame, so it is bound only when its
        // field is on.
        if (settings.farEnabled) BindPostTexture(context, *p, 2, kBlurFarTex, ColourOf(blurFar.Get()));
        if (settings.nearEnabled) BindPostTexture(context, *p, 3, kBlurNearTex, ColourOf(blurNear.Get()));
        BindPostTexture(context, *p, 4, kFocusTex, ColourOf(focus2.Get()));
        BindPostTexture(context, *p, 5, kSourceDepthTex, depth);
        DrawFullscreenQuad(*quad, context);
    }
    ReturnTargets();
}

}  // namespace kel
