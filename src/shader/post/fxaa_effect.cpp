// The FXAA program text and pass.
#include "shader/post/fxaa_effect.h"

#include <GL/glew.h>

#include "gl/buffers/full_screen_quad.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/render_state_presets.h"
#include "gl/textures/texture.h"
#include "shader/post/post_pass.h"
#include "shader/shader_source_stream.h"

namespace kel {

namespace {

// Builds the text of an edge-smoothing fragment shader for the GLSL version at hand and draws it
// over the whole viewport. FxaaFragmentSource writes a prelude of defines and then the fixed
// shader body, so the prelude decides which step list the body compiles with. Configure turns that
// text into a program when the level changes, and Render draws with the program held, or does
// nothing without one. Render also needs quad to be set, and it swaps the input's sampler state
// for the length of the pass.
const UniformName kSourceTex("sSourceTex", kDataInteger);
// The step of one pixel in texture coordinates, 1/width and 1/height. The shader reads only .st,
// so the last two components can be zero. These names have to match the uniforms declared near the
// end of kFxaaBody.
const UniformName kRcpFrame("uFxaaQualityRcpFrame", kDataFloat4);
// Scales the shift given to isolated detail. The shader's sub-pixel term lies in 0 to 1 before
// this factor, so the value is also the largest shift, in pixels, that the term can ask for.
const UniformName kSubpix("uFxaaQualitySubpix", kDataFloat);
// Relative contrast limit, a fraction of the brightest luma among the pixel and its four direct
// neighbours. A pixel whose luma range is below the larger of that product and the floor below is
// returned unchanged after five texture reads.
const UniformName kEdgeThreshold("uFxaaQualityEdgeThreshold", kDataFloat);
// Absolute contrast floor. In dark areas the relative limit shrinks towards zero, and without a
// floor faint noise there would count as an edge.
const UniformName kEdgeThresholdMin("uFxaaQualityEdgeThresholdMin", kDataFloat);

// The defaults of the switches a caller may have set, the quality presets
// (search steps along an edge) and the pixel shader.
const char* const kFxaaBody = R"(
#ifndef FXAA_PC
#define FXAA_PC 0
#endif
#ifndef FXAA_PC_CONSOLE
#define FXAA_PC_CONSOLE 0
#endif
#ifndef FXAA_GLSL_120
#define FXAA_GLSL_120 0
#endif
#ifndef FXAA_GLSL_130
#define FXAA_GLSL_130 0
#endif
#ifndef FXAA_HLSL_3
#define FXAA_HLSL_3 0
#endif
#ifndef FXAA_HLSL_4
#define FXAA_HLSL_4 0
#endif
#ifndef FXAA_HLSL_5
#define FXAA_HLSL_5 0
#endif
#ifndef FXAA_GREEN_AS_LUMA
#define FXAA_GREEN_AS_LUMA 1
#endif
#ifndef FXAA_EARLY_EXIT
#define FXAA_EARLY_EXIT 1
#endif
#ifndef FXAA_DISCARD
#define FXAA_DISCARD 0
#endif
#ifndef FXAA_FAST_PIXEL_OFFSET
#define FXAA_FAST_PIXEL_OFFSET 0
#endif
#ifndef FXAA_GATHER4_ALPHA
#define FXAA_GATHER4_ALPHA 0
#endif
#ifndef FXAA_QUALITY_PRESET
#define FXAA_QUALITY_PRESET 12
#endif
#if (FXAA_QUALITY_PRESET == 10)
#define FXAA_QUALITY_PS 3
#define FXAA_STEPS 1.5, 3.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0
#elif (FXAA_QUALITY_PRESET == 11)
#define FXAA_QUALITY_PS 4
#define FXAA_STEPS 1.0, 1.5, 3.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0
#elif (FXAA_QUALITY_PRESET == 12)
#define FXAA_QUALITY_PS 5
#define FXAA_STEPS 1.0, 1.5, 2.0, 4.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0
#elif (FXAA_QUALITY_PRESET == 13)
#define FXAA_QUALITY_PS 6
#define FXAA_STEPS 1.0, 1.5, 2.0, 2.0, 4.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0
#elif (FXAA_QUALITY_PRESET == 14)
#define FXAA_QUALITY_PS 7
#define FXAA_STEPS 1.0, 1.5, 2.0, 2.0, 2.0, 4.0, 12.0, 12.0, 12.0, 12.0, 12.0, 12.0
#elif (FXAA_QUALITY_PRESET == 15)
#define FXAA_QUALITY_PS 8
#define FXAA_STEPS 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 12.0, 12.0, 12.0, 12.0, 12.0
#elif (FXAA_QUALITY_PRESET == 20)
#define FXAA_QUALITY_PS 3
#define FXAA_STEPS 1.5, 2.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0
#elif (FXAA_QUALITY_PRESET == 21)
#define FXAA_QUALITY_PS 4
#define FXAA_STEPS 1.0, 1.5, 2.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0
#elif (FXAA_QUALITY_PRESET == 22)
#define FXAA_QUALITY_PS 5
#define FXAA_STEPS 1.0, 1.5, 2.0, 2.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0
#elif (FXAA_QUALITY_PRESET == 23)
#define FXAA_QUALITY_PS 6
#define FXAA_STEPS 1.0, 1.5, 2.0, 2.0, 2.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0
#elif (FXAA_QUALITY_PRESET == 24)
#define FXAA_QUALITY_PS 7
#define FXAA_STEPS 1.0, 1.5, 2.0, 2.0, 2.0, 3.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0
#elif (FXAA_QUALITY_PRESET == 25)
#define FXAA_QUALITY_PS 8
#define FXAA_STEPS 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0, 8.0, 8.0, 8.0, 8.0
#elif (FXAA_QUALITY_PRESET == 26)
#define FXAA_QUALITY_PS 9
#define FXAA_STEPS 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0, 8.0, 8.0, 8.0
#elif (FXAA_QUALITY_PRESET == 27)
#define FXAA_QUALITY_PS 10
#define FXAA_STEPS 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0, 8.0, 8.0
#elif (FXAA_QUALITY_PRESET == 28)
#define FXAA_QUALITY_PS 11
#define FXAA_STEPS 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0, 8.0
#elif (FXAA_QUALITY_PRESET == 29)
#define FXAA_QUALITY_PS 12
#define FXAA_STEPS 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0
#elif (FXAA_QUALITY_PRESET == 39)
#define FXAA_QUALITY_PS 12
#define FXAA_STEPS 1.0, 1.0, 1.0, 1.0, 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0
#endif

float FxaaLuma(vec4 rgba)
{
#if (FXAA_GREEN_AS_LUMA == 1)
    return rgba.t;
#else
    return rgba.q;
#endif
}

vec4 FxaaTex(sampler2D tex, vec2 pos)
{
    return texture2DLodCompat(tex, pos, 0.0);
}

float FxaaLumaOff(sampler2D tex, vec2 pos, vec2 off, vec2 rcpFrame)
{
    return FxaaLuma(FxaaTex(tex, pos + off * rcpFrame));
}

vec4 FxaaPixelShader(vec2 pos, sampler2D tex, vec2 rcpFrame, float subpixQuality, float edgeThreshold,
                     float edgeThresholdMin)
{
    float steps[12] = float[12](FXAA_STEPS);
    vec2 posM = pos;
    vec4 rgbyM = FxaaTex(tex, posM);
    float lumaM = FxaaLuma(rgbyM);
    float lumaS = FxaaLumaOff(tex, posM, vec2(0.0, 1.0), rcpFrame);
    float lumaE = FxaaLumaOff(tex, posM, vec2(1.0, 0.0), rcpFrame);
    float lumaN = FxaaLumaOff(tex, posM, vec2(0.0, -1.0), rcpFrame);
    float lumaW = FxaaLumaOff(tex, posM, vec2(-1.0, 0.0), rcpFrame);
    float rangeMax = max(max(max(lumaN, lumaW), max(lumaE, lumaS)), lumaM);
    float rangeMin = min(min(min(lumaN, lumaW), min(lumaE, lumaS)), lumaM);
    float range = rangeMax - rangeMin;
    // Too little contrast here to be an edge worth smoothing.
    if (range < max(edgeThresholdMin, rangeMax * edgeThreshold))
        return rgbyM;
    float lumaNW = FxaaLumaOff(tex, posM, vec2(-1.0, -1.0), rcpFrame);
    float lumaSE = FxaaLumaOff(tex, posM, vec2(1.0, 1.0), rcpFrame);
    float lumaNE = FxaaLumaOff(tex, posM, vec2(1.0, -1.0), rcpFrame);
    float lumaSW = FxaaLumaOff(tex, posM, vec2(-1.0, 1.0), rcpFrame);

    float lumaNS = lumaN + lumaS;
    float lumaWE = lumaW + lumaE;
    float subpixRcpRange = 1.0 / range;
    float subpixNSWE = lumaNS + lumaWE;
    float edgeHorz1 = -2.0 * lumaM + lumaNS;
    float edgeVert1 = -2.0 * lumaM + lumaWE;
    float lumaNESE = lumaNE + lumaSE;
    float lumaNWNE = lumaNW + lumaNE;
    float edgeHorz2 = -2.0 * lumaE + lumaNESE;
    float edgeVert2 = -2.0 * lumaN + lumaNWNE;
    float lumaNWSW = lumaNW + lumaSW;
    float lumaSWSE = lumaSW + lumaSE;
    float edgeHorz4 = abs(edgeHorz1) * 2.0 + abs(edgeHorz2);
    float edgeVert4 = abs(edgeVert1) * 2.0 + abs(edgeVert2);
    float edgeHorz3 = -2.0 * lumaW + lumaNWSW;
    float edgeVert3 = -2.0 * lumaS + lumaSWSE;
    float edgeHorz = abs(edgeHorz3) + edgeHorz4;
    float edgeVert = abs(edgeVert3) + edgeVert4;
    float subpixNWSWNESE = lumaNWSW + lumaNESE;
    float lengthSign = rcpFrame.s;
    bool horzSpan = edgeHorz >= edgeVert;
    float subpixA = subpixNSWE * 2.0 + subpixNWSWNESE;
    if (!horzSpan) lumaN = lumaW;
    if (!horzSpan) lumaS = lumaE;
    if (horzSpan) lengthSign = rcpFrame.t;
    float subpixB = subpixA * (1.0 / 12.0) - lumaM;
    float gradientN = lumaN - lumaM;
    float gradientS = lumaS - lumaM;
    float lumaNN = lumaN + lumaM;
    float lumaSS = lumaS + lumaM;
    bool pairN = abs(gradientN) >= abs(gradientS);
    float gradient = max(abs(gradientN), abs(gradientS));
    if (pairN) lengthSign = -lengthSign;
    float subpixC = clamp(abs(subpixB) * subpixRcpRange, 0.0, 1.0);

    // Walk both ways along the edge, half a pixel across it, until the luma
    // there leaves the edge's average.
    vec2 posB = posM;
    vec2 offNP = vec2(horzSpan ? rcpFrame.s : 0.0, horzSpan ? 0.0 : rcpFrame.t);
    if (!horzSpan) posB.s += lengthSign * 0.5;
    if (horzSpan) posB.t += lengthSign * 0.5;
    vec2 posN = posB - offNP * steps[0];
    vec2 posP = posB + offNP * steps[0];
    float subpixD = -2.0 * subpixC + 3.0;
    float lumaEndN = FxaaLuma(FxaaTex(tex, posN));
    float subpixE = subpixC * subpixC;
    float lumaEndP = FxaaLuma(FxaaTex(tex, posP));
    if (!pairN) lumaNN = lumaSS;
    float gradientScaled = gradient * 0.25;
    float lumaMM = lumaM - lumaNN * 0.5;
    float subpixF = subpixD * subpixE;
    bool lumaMLTZero = lumaMM < 0.0;
    lumaEndN -= lumaNN * 0.5;
    lumaEndP -= lumaNN * 0.5;
    bool doneN = abs(lumaEndN) >= gradientScaled;
    bool doneP = abs(lumaEndP) >= gradientScaled;
    if (!doneN) posN -= offNP * steps[1];
    if (!doneP) posP += offNP * steps[1];
    for (int i = 2; i < FXAA_QUALITY_PS + 1; ++i)
    {
        if (doneN && doneP) break;
        if (!doneN) lumaEndN = FxaaLuma(FxaaTex(tex, posN)) - lumaNN * 0.5;
        if (!doneP) lumaEndP = FxaaLuma(FxaaTex(tex, posP)) - lumaNN * 0.5;
        doneN = abs(lumaEndN) >= gradientScaled;
        doneP = abs(lumaEndP) >= gradientScaled;
        if (i >= FXAA_QUALITY_PS) break;
        if (!doneN) posN -= offNP * steps[i];
        if (!doneP) posP += offNP * steps[i];
    }

    float dstN = horzSpan ? posM.s - posN.s : posM.t - posN.t;
    float dstP = horzSpan ? posP.s - posM.s : posP.t - posM.t;
    bool goodSpanN = (lumaEndN < 0.0) != lumaMLTZero;
    bool goodSpanP = (lumaEndP < 0.0) != lumaMLTZero;
    float spanLength = dstP + dstN;
    bool directionN = dstN < dstP;
    float dst = min(dstN, dstP);
    bool goodSpan = directionN ? goodSpanN : goodSpanP;
    float subpixG = subpixF * subpixF;
    float pixelOffset = -dst / spanLength + 0.5;
    float subpixH = subpixG * subpixQuality;
    float pixelOffsetSubpix = max(goodSpan ? pixelOffset : 0.0, subpixH);
    if (!horzSpan) posM.s += pixelOffsetSubpix * lengthSign;
    if (horzSpan) posM.t += pixelOffsetSubpix * lengthSign;
    return vec4(FxaaTex(tex, posM).rgb, lumaM);
}

uniform sampler2D sSourceTex;
uniform vec4 uFxaaQualityRcpFrame;
uniform float uFxaaQualitySubpix;
uniform float uFxaaQualityEdgeThreshold;
uniform float uFxaaQualityEdgeThresholdMin;

in vec2 vTexCoord;

void main()
{
    gl_FragColor = FxaaPixelShader(vTexCoord, sSourceTex, uFxaaQualityRcpFrame.st, uFxaaQualitySubpix,
                                   uFxaaQualityEdgeThreshold, uFxaaQualityEdgeThresholdMin);
}
)";

}  // namespace

// Reads the device's version and features at the time of the call, so the text suits the device
// current then. The pieces are order-dependent: the defines have to stand before kFxaaBody, whose
// #ifndef defaults fill only the switches left unset.
String FxaaFragmentSource(int32_t quality) {
    const GlDevice* device = GlDevice::Get();
    const bool lod = device != nullptr && device->hasShaderTextureLod;
    // Without a device the text is written as for GLSL 1.10 with no explicit-level texture reads,
    // which leads to the last of the three branches below.
    const int major = device != nullptr ? device->glslMajor : 1;
    const int minor = device != nullptr ? device->glslMinor : 10;
    // Folds the version into one number as a #version line does: 1 and 30 give 130, 4 and 50 give
    // 450.
    const int version = major * 100 + minor;
    FragmentShaderSourceStream s;
    s << "#define FXAA_PC 1\n\n";
    // One of the three switches ends up as 1 and the other two as 0. The version alone does not
    // decide: a device at 130 or above without hasShaderTextureLod also takes the last branch.
    if (lod && version >= 130)
        s << "#define FXAA_GLSL_130 1\n#define FXAA_GLSL_120 0\n#define FXAA_WebGL 0\n";
    else if (lod && version == 120)
        s << "#define FXAA_GLSL_130 0\n#define FXAA_GLSL_120 1\n#define FXAA_WebGL 0\n";
    else
        s << "#define FXAA_GLSL_130 0\n#define FXAA_GLSL_120 0\n#define FXAA_WebGL 1\n";
    // Written ahead of the gpu_shader5 block below, whose #ifndef then leaves this 0 in place. The
    // other way round, the block could set 1 on a device that reports no texture gather.
    if (device == nullptr || !device->hasTextureGather) s << "#define FXAA_GATHER4_ALPHA 0\n";
    // Any level other than 0, 1 or 2, negatives included, picks preset 39. The four presets allow
    // 3, 8, 8 and 12 luma reads on each side of the pixel. Preset 10 reaches at most 1.5 + 3 + 12
    // = 16.5 pixels each way; preset 39 reaches at most 26.5, with much finer steps near the
    // pixel.
    const int preset = quality == 0 ? 10 : quality == 1 ? 15 : quality == 2 ? 25 : 39;
    s << "#define FXAA_QUALITY_PRESET " << preset << "\n";
    // The extension tests run in the GLSL preprocessor, not here. This side only limits the block
    // to GLSL 4 and above.
    if (major > 3)
        s << "#if defined(GL_EXT_gpu_shader4) || defined(GL_NV_gpu_shader5) || defined(GL_ARB_gpu_shader5)\n"
             "#define FXAA_FAST_PIXEL_OFFSET 1\n#endif\n"
             "#if defined(GL_ARB_gpu_shader5) || defined(GL_NV_gpu_shader5)\n"
             "#ifndef FXAA_GATHER4_ALPHA\n#define FXAA_GATHER4_ALPHA 1\n#endif\n#endif\n";
    // Has to come last. Placed before the preset define, the body would settle on its default
    // preset 12, and the later define would then clash with it.
    s << kFxaaBody;
    return s.Text();
}

// Reports true even when no program was built. Whether the pass can draw is IsEnabled's answer,
// which tests the program as well as the flag.
bool FxaaEffect::Init() {
    // quality starts at -1, so the first call gets past Configure's early return and asks for
    // level 1, preset 15.
    Configure(1);
    return true;
}

// The level is stored as given, not clamped. Levels 3 and 7 both give preset 39 but count as
// different, so going from one to the other builds the same text again.
void FxaaEffect::Configure(int32_t level) {
    if (level == quality) return;
    // The old program goes first. When the device test below fails, the effect is then left
    // without a program instead of with the former level's, and Render returns at once.
    ReleaseProgram(program);
    const GlDevice* device = GlDevice::Get();
    if (device != nullptr && device->shaderLevel > 2) {
        const String text = FxaaFragmentSource(level);
        program = BuildPostProgram(text.CStr());
    }
    // Recorded even if nothing was built, so asking again for the same level does not retry.
    quality = level;
}

// The depth texture and the chain take no part in this pass, so both parameters are unnamed.
void FxaaEffect::Render(GlContext& context, RenderTarget* destination, Texture* input, Texture*,
                        const Viewport& viewport, PostProcessChain&) {
    // Leaves before the input's sampler or the destination is touched, so this path has nothing to
    // undo.
    if (!program || input == nullptr || quad == nullptr) return;
    // The edge search reads between texels: the input is filtered for the pass.
    const SamplerState own = input->sampler;
    // The search reads half a pixel across the edge, where a bilinear read returns the mean of
    // both sides; a point read would return one side only. The final read, shifted by a fraction
    // of a pixel, gets its blend from the same filter. Clamping keeps reads past the border on the
    // edge texels. The sampler has to be copied before this call replaces it.
    UseSamplerPreset(input, kSamplerBilinearClamp);
    ShaderProgram* bound = BeginPostPass(context, destination, viewport, program.Get(), *quad);
    if (bound != nullptr) {
        // Taken from the viewport, not from the input, so the shader's offsets are whole texels
        // only when both have the same size. For 1920 by 1080 the steps are about 0.00052 and
        // 0.00093.
        bound->SetUniform4f(kRcpFrame, 1.0f / static_cast<float>(viewport.width),
                            1.0f / static_cast<float>(viewport.height), 0.0f, 0.0f);
        // A lone pixel of luma 1 among neighbours of 0 gets the full sub-pixel term of 1, so its
        // read moves 0.75 of a pixel towards a neighbour. The edge blend alone moves it by at most
        // 0.5, and the shader takes the larger of the two.
        bound->SetUniform1f(kSubpix, 0.75f);
        bound->SetUniform1f(kEdgeThreshold, 0.166f);
        // The floor decides wherever the brightest nearby luma is under about 0.5, which is 0.0833
        // / 0.166. At 0.3 the relative limit would be about 0.05, so 0.0833 applies; at 1.0 the
        // limit is 0.166.
        bound->SetUniform1f(kEdgeThresholdMin, 0.0833f);
        BindPostTexture(context, *bound, 1, kSourceTex, input);
        DrawFullscreenQuad(*quad, context);
    }
    // Stands outside the null test so that it also runs when BeginPostPass gave no program.
    // Otherwise the input would keep the bilinear clamp state for whoever samples it next.
    input->SetSampler(own);
}

}  // namespace kel
