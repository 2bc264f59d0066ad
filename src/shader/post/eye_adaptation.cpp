// The luminance reduction chain and the adaptation step.
#include "shader/post/eye_adaptation.h"

#include <GL/glew.h>

#include <cstdio>
#include <limits>
#include <sstream>
#include <utility>

#include "gl/buffers/full_screen_quad.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target_pool.h"
#include "shader/common_program_sources.h"
#include "shader/post/post_effect.h"
#include "shader/post/post_pass.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {

namespace {

// Measures the average brightness of a scene and moves an adapted luminance towards it over time.
// Init picks a renderable format, makes the targets and builds shaders whose packing matches that
// format. Run shrinks the scene to 64 x 64 log luminances, then to 16, 4 and 1 texels a side, and
// blends the result with the last adapted value. The two adapted targets swap roles on each run,
// so current holds the value to read afterwards.
constexpr uint32_t kLuminanceUtilsFile = 27;

const UniformName kSceneHdrTex("sSceneHDRTex", kDataInteger);
const UniformName kLogLumTex("sLogLumTex", kDataInteger);
const UniformName kAvgLumTex("sAvgLumTex", kDataInteger);
const UniformName kPrevAdaptedLumTex("sPrevAdaptedLumTex", kDataInteger);
const UniformName kSampleOffsets3x3("uSampleOffsets3x3", kDataFloat4);
const UniformName kSampleOffsets4x4("uSampleOffsets4x4", kDataFloat4);
const UniformName kTimeDelta("uTimeDelta", kDataFloat);
const UniformName kExposureSpeedMul("uExposureSpeedMul", kDataFloat);

// Eight vec4 offsets carry two taps each, and 0.0625 is 1/16, the mean of the 16 taps. The text
// stops before the output call and the closing brace, which LuminanceReduceSource adds.
const char* const kReduceMain =
    "uniform sampler2D sLogLumTex;\n"
    "uniform vec4 uSampleOffsets4x4[8];\n"
    "in vec2 vTexCoord;\n"
    "void main()\n{\n"
    "   float avgLuminance = 0.0;\n"
    "   for (int i = 0; i < 8; ++i)\n   {\n"
    "      vec4 o = uSampleOffsets4x4[i];\n"
    "      avgLuminance += UnpackLuminanceLogFloat(texture2DLodCompat(sLogLumTex, vTexCoord + o.st, 0.0));\n"
    "      avgLuminance += UnpackLuminanceLogFloat(texture2DLodCompat(sLogLumTex, vTexCoord + o.pq, 0.0));\n"
    "   }\n"
    "   avgLuminance *= 0.0625;\n";

// Averaging logs and taking exp only in the last step gives a geometric mean, which a few very
// bright texels sway less. Luminances 1 and 100 have logs 0 and 4.605, whose mean 2.303 gives 10,
// where a plain mean would give 50.5.
String LuminanceReduceSource(int32_t kind, bool expOutput) {
    FragmentShaderSourceStream s;
    s << LuminanceOutputSource(kind) << kReduceMain
      << (expOutput ? "   OutputLuminanceExpFloat(exp(avgLuminance));\n"
                    : "   OutputLuminanceLogFloat(avgLuminance);\n")
      << "}\n";
    return s.Text();
}

// Four vec4 offsets carry eight taps and the first half of the fifth carries the ninth. The
// colours are averaged before the log, so this step is a plain mean and the later ones work on
// logs.
String Reduce3x3Source(int32_t kind) {
    FragmentShaderSourceStream s;
    s << LuminanceOutputSource(kind)
      << "uniform sampler2D sSceneHDRTex;\n"
         "uniform vec4 uSampleOffsets3x3[5];\n"
         "in vec2 vTexCoord;\n"
         "void main()\n{\n"
         "   vec3 sum = vec3(0.0);\n"
         "   for (int i = 0; i < 4; ++i)\n   {\n"
         "      vec4 o = uSampleOffsets3x3[i];\n"
         "      sum += texture2DLodCompat(sSceneHDRTex, vTexCoord + o.st, 0.0).rgb;\n"
         "      sum += texture2DLodCompat(sSceneHDRTex, vTexCoord + o.pq, 0.0).rgb;\n"
         "   }\n"
         "   sum += texture2DLodCompat(sSceneHDRTex, vTexCoord + uSampleOffsets3x3[4].st, 0.0).rgb;\n"
         "   OutputLuminanceLogFloat(log(CalculateLuminance(sum / 9.0)));\n"
         "}\n";
    return s.Text();
}

// Both inputs are single-texel textures, so coordinate (0, 0) reaches their only texel and no
// varying is needed. The floor of 0.00001 keeps the stored luminance above zero for the next step.
String AdaptSource(int32_t kind) {
    FragmentShaderSourceStream s;
    s << LuminanceOutputSource(kind)
      << "uniform sampler2D sAvgLumTex;\n"
         "uniform sampler2D sPrevAdaptedLumTex;\n"
         "uniform float uTimeDelta;\n"
         "uniform float uExposureSpeedMul;\n"
         "void main()\n{\n"
         "   float currAvgLum = UnpackLuminanceExpFloat(texture2DLodCompat(sAvgLumTex, vec2(0.0, 0.0), "
         "0.0));\n"
         "   float prevAdaptedLum = UnpackLuminanceExpFloat(texture2DLodCompat(sPrevAdaptedLumTex, vec2(0.0, "
         "0.0), "
         "0.0));\n"
         "   OutputLuminanceExpFloat(max(0.00001, CalcAdaptedLumRodsCones(currAvgLum, prevAdaptedLum, "
         "uTimeDelta, "
         "uExposureSpeedMul)));\n"
         "}\n";
    return s.Text();
}

SharedRef<ShaderProgram> Build(const String& text) {
    return BuildPostProgram(text.CStr());
}

bool DrawsInto(const RenderTarget* target) {
    const Texture* colour = ColourOf(target);
    return colour != nullptr && colour->target == GL_TEXTURE_2D;
}

}  // namespace

// Puts the shared luminance code and the output functions for a packing kind ahead of a pass's
// main. Kind 0 writes the value to red and kind 2 packs it into four channels; another kind gets
// no output functions, so a main that calls them would not compile.
String LuminanceOutputSource(int32_t kind) {
    std::stringstream s;
    s << ShaderFileSource(kLuminanceUtilsFile) << LuminanceUnpackShaderSource(kind);
    if (kind == 0) {
        s << "\nvoid OutputLuminanceLogFloat(float x)\n{\n   gl_FragColor = vec4(x, 0.0, 0.0, 1.0);\n}\n"
             "\nvoid OutputLuminanceExpFloat(float x)\n{\n   gl_FragColor = vec4(x, 0.0, 0.0, 1.0);\n}\n";
    } else if (kind == 2) {
        // The log is scaled by 1/32 and shifted, so that -16 to 16 lands in 0 to 1 for packing: a
        // log of 0 is stored as 0.5 and 8 as 0.75.
        s << "\nvoid OutputLuminanceLogFloat(float x)\n{\n   gl_FragColor = PackFloatToRGBA(x * 0.03125 + "
             "0.5);\n}\n"
             "\nvoid OutputLuminanceExpFloat(float x)\n{\n   gl_FragColor = PackFloatToRGBA(x);\n}\n";
    }
    const std::string text = s.str();
    return String::FromRange(text.data(), text.data() + text.size());
}

EyeAdaptation::~EyeAdaptation() {
    ReleaseResources();
}

bool EyeAdaptation::Init() {
    ReleaseResources();
    packingKind = 0;
    const GlDevice* device = GlDevice::Get();
    // Formats are tried in this order, float ones only where the device can render to them. RGBA8
    // is added without a test, so there is at least one candidate, and four is the most the array
    // must hold.
    uint32_t candidates[4];
    int count = 0;
    if (device != nullptr && device->canRenderRgba16F) candidates[count++] = TextureFormat::R16F;
    if (device != nullptr && device->canRenderRgba32F) candidates[count++] = TextureFormat::R32F;
    if (device != nullptr && device->canRenderRgba16F) candidates[count++] = TextureFormat::RGB16F;
    candidates[count++] = TextureFormat::RGBA8;
    bool made = false;
    for (int c = 0; c < count && !made; ++c) {
        // The sides run 64, 16, 4, 1, a quarter each time, which matches the 4 x 4 taps of the
        // reduction shader.
        uint32_t size = 64;
        bool all = true;
        for (int i = 0; i < 4; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "AvgLumIntermediateRT%d", i);
            AcquireColourTarget(*pool, reduction[i], name, size, size, candidates[c], 0);
            all = all && reduction[i];
            size = size / 4 < 1 ? 1 : size / 4;
        }
        // The adapted pair lives from frame to frame.
        AcquireColourTarget(*pool, current, "AvgLumCurrRT", 1, 1, candidates[c], kRenderTargetPersistent);
        AcquireColourTarget(*pool, previous, "AvgLumPrevRT", 1, 1, candidates[c], kRenderTargetPersistent);
        if (all && current && previous) {
            made = true;
            format = candidates[c];
            // This must be settled before the programs are built below, because their source text
            // depends on it.
            packingKind = candidates[c] == TextureFormat::RGBA8 ? 2 : 0;
        } else {
            // A partial set is handed back before the next format is tried, so targets of two
            // formats are not mixed.
            ReleaseResources();
        }
    }
    if (!made) return false;
    // Point sampling returns stored texels unblended. Filtering between texels would corrupt
    // values packed across the four RGBA8 channels.
    for (SharedRef<RenderTarget>* t :
         {&reduction[0], &reduction[1], &reduction[2], &reduction[3], &current, &previous})
        UseSamplerPreset(ColourOf(t->Get()), kSamplerPointClamp);
    reduce3x3 = Build(Reduce3x3Source(packingKind));
    reduceLog = Build(LuminanceReduceSource(packingKind, false));
    reduceExp = Build(LuminanceReduceSource(packingKind, true));
    adapt = Build(AdaptSource(packingKind));
    // Pooled targets hold no meaningful luminance yet, so the next Run clears the adapted pair
    // before reading it.
    firstFrame = true;
    // A pass whose program did not build is skipped; the adapted value then
    // stays where it was and the tone mapping still has a texel to read.
    return true;
}

void EyeAdaptation::ReleaseResources() {
    ReturnTarget(pool, current);
    ReturnTarget(pool, previous);
    for (SharedRef<RenderTarget>& t : reduction) ReturnTarget(pool, t);
    ReleaseProgram(reduce3x3);
    ReleaseProgram(reduceLog);
    ReleaseProgram(reduceExp);
    ReleaseProgram(adapt);
}

// Run swaps the pair before drawing, so after it current is the target of the newest adaptation
// step.
Texture* EyeAdaptation::AdaptedLuminance() const {
    return ColourOf(current.Get());
}
// The last reduction target holds this frame's average before any adaptation over time.
Texture* EyeAdaptation::FrameLuminance() const {
    return ColourOf(reduction[3].Get());
}

void EyeAdaptation::Run(GlContext& context, Texture& source, float timeDelta, float speed) {
    // Shared by the four reduction passes. It draws nothing if the target has no 2D colour
    // texture, the input is null or the pass cannot begin.
    auto pass = [&](ShaderProgram* program, RenderTarget* target, Texture* from, const UniformName& sampler,
                    const UniformName* offsetsName, const float* offsets, int32_t offsetCount) {
        if (!DrawsInto(target) || from == nullptr) return;
        ShaderProgram* bound = BeginPostPass(context, target, TargetViewport(target), program, *quad);
        if (bound == nullptr) return;
        if (offsetsName != nullptr) bound->SetUniform4fvArray(*offsetsName, offsetCount, offsets, true);
        BindPostTexture(context, *bound, 1, sampler, from);
        DrawFullscreenQuad(*quad, context);
    };
    const float sw = 1.0f / static_cast<float>(source.desc.width),
                sh = 1.0f / static_cast<float>(source.desc.height);
    // Five vec4s make 20 floats; the nine taps fill 18 and the last two stay zero.
    float o3[20] = {};
    static const int kGrid[9][2] = {{-1, 1}, {0, 1},   {1, 1},  {-1, 0}, {0, 0},
                                    {1, 0},  {-1, -1}, {0, -1}, {1, -1}};
    for (int i = 0; i < 9; ++i) {
        // Offsets are one source texel apart: for a 1920 x 1080 source the first is (-1/1920,
        // 1/1080). The 64 target texels then lie 30 source texels apart across the width, so the
        // taps sample the scene sparsely and do not cover it.
        o3[i * 2] = static_cast<float>(kGrid[i][0]) * sw;
        o3[i * 2 + 1] = static_cast<float>(kGrid[i][1]) * sh;
    }
    pass(reduce3x3.Get(), reduction[0].Get(), &source, kSceneHdrTex, &kSampleOffsets3x3, o3, 5);
    auto offsets4x4 = [](const Texture* from, float(&o)[32]) {
        // These steps hit the centres of the 4 x 4 source texels under one target texel. Going
        // from 64 to 16, the first target centre is 0.5/16 = 2/64, and the steps reach 0.5/64,
        // 1.5/64, 2.5/64 and 3.5/64.
        static const float kSteps[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
        const float w = 1.0f / static_cast<float>(from->desc.width),
                    h = 1.0f / static_cast<float>(from->desc.height);
        int n = 0;
        for (float y : kSteps)
            for (float x : kSteps) {
                o[n++] = x * w;
                o[n++] = y * h;
            }
    };
    for (int i = 1; i <= 3; ++i) {
        Texture* from = ColourOf(reduction[i - 1].Get());
        if (from == nullptr) continue;
        float o4[32];
        offsets4x4(from, o4);
        // The first two rounds pass logs on; the third, which writes the single texel, converts
        // back to luminance for the adaptation shader.
        pass(i < 3 ? reduceLog.Get() : reduceExp.Get(), reduction[i].Get(), from, kLogLumTex,
             &kSampleOffsets4x4, o4, 8);
    }
    if (firstFrame) {
        const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // Both targets are cleared to ones, so the first step has a defined previous value. In
        // kind 0 that is a luminance of 1.
        for (RenderTarget* t : {current.Get(), previous.Get()}) {
            if (t == nullptr) continue;
            BindRenderTarget(context, t);
            context.SetViewport(TargetViewport(t));
            context.ClearColour(one);
        }
        firstFrame = false;
    }
    // The last result becomes the previous value to read, and the older target is drawn over.
    // Reading and drawing one texture in the same pass would be undefined in OpenGL.
    std::swap(current, previous);
    RenderTarget* target = current.Get();
    if (!DrawsInto(target)) return;
    ShaderProgram* bound =
        BeginPostPass(context, target, Viewport{0, 0, 1, 1, 0.0f, 1.0f}, adapt.Get(), *quad);
    if (bound == nullptr) return;
    BindPostTexture(context, *bound, 1, kAvgLumTex, ColourOf(reduction[3].Get()));
    BindPostTexture(context, *bound, 2, kPrevAdaptedLumTex, ColourOf(previous.Get()));
    // The time step is sent as given, but the speed goes in as its reciprocal: a speed of 2 sends
    // 0.5.
    bound->SetUniform1f(kTimeDelta, timeDelta);
    // A speed of 0 holds the adapted value: tau becomes infinite.
    bound->SetUniform1f(kExposureSpeedMul,
                        speed != 0.0f ? 1.0f / speed : std::numeric_limits<float>::infinity());
    DrawFullscreenQuad(*quad, context);
}

}  // namespace kel
