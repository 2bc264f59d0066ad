// The shadow and lighting snippets. Tap offsets print with six significant
// digits, the stream's default, so a text never depends on the locale.
#include "shader/shadow_lighting_snippets.h"

#include "shader/shader_source_stream.h"

#include <sstream>
#include <string>

namespace kel {

namespace {

String FromStd(const std::string& text) {
    return String::FromRange(text.data(), text.data() + text.size());
}

struct Offset {
    double x;
    double y;
};

// Emits one line that adds a tap to shadowTotal, where 1 means lit. In hardware the sampler does
// the comparison and may return a fraction. Otherwise step() gives 1 when the stored depth is at
// least texCoords.z, else 0. The line relies on the names that OpenDepthFilter declares.
void DepthTap(std::ostream& s, const ShaderSourceCaps& caps, double x, double y) {
    if (caps.HardwareShadows())
        s << "   shadowTotal += ShadowDepthMapOffsetTapPCF(shadowDepthMap, texCoords, vec2(" << x << ", " << y
          << "), texelSize, uvExtents);\n";
    else
        s << "   shadowTotal += step(texCoords.z, ShadowDepthMapOffsetTap(shadowDepthMap, texCoords, vec2("
          << x << ", " << y << "), texelSize, uvExtents));\n";
}

// Emits one line that lowers minTranslucency to the tapped value if that is smaller. Unlike a
// depth tap it passes no extents, so the tap itself is not clamped.
void TranslucencyTap(std::ostream& s, double x, double y) {
    s << "   minTranslucency = min(ShadowTranslucencyMapOffsetTap(shadowTranslucencyMap, vec2(texCoords.x, "
         "texCoords.y), vec2("
      << x << ", " << y << "), texelSize), minTranslucency);\n";
}

// Shrinks the extents by `texels` texels on each side and clamps the coordinates.
void Clamp(std::ostream& s, double texels) {
    // With extents from 0 to 0.5, a texel of 1/1024 and 2.5 texels, the coordinate is held between
    // about 0.00244 and 0.49756. A tap 1.5 texels away then still lands one texel inside.
    s << "   texCoords.st = clamp(texCoords.st, uvExtents.st + texelSize * " << texels
      << ", uvExtents.pq - texelSize * " << texels << ");\n";
}

// Leaves the function body open. The caller adds the taps, the return statement and the closing
// brace.
void OpenDepthFilter(std::ostream& s, const char* name) {
    s << "\nfloat " << name
      << "(SHADOW_SAMPLER shadowDepthMap, vec4 texCoords, vec2 texelSize, vec4 uvExtents)\n{\n"
         "   float shadowTotal = 0.0;\n";
}

// Left open like the depth filter. The total starts at 1.0, the neutral value for the min() in
// each tap.
void OpenTranslucencyFilter(std::ostream& s, const char* name) {
    s << "\nfloat " << name
      << "(sampler2D shadowTranslucencyMap, vec4 texCoords, vec2 texelSize, vec4 uvExtents)\n{\n"
         "   float minTranslucency = 1.0;\n";
}

const double kGrid4[4] = {-1.5, -0.5, 0.5, 1.5};

// Exact comparison works because the grid values are multiples of one half, which a double holds
// without rounding.
bool IsCorner(double x, double y) {
    return (x == -1.5 || x == 1.5) && (y == -1.5 || y == 1.5);
}

}  // namespace

// This text has to stand before the filtering library, whose functions take a SHADOW_SAMPLER
// parameter. Both need the same capabilities, or the sampler type and the taps would disagree.
String SunShadowDeclarations(const ShaderSourceCaps& caps) {
    std::ostringstream s;
    s << (caps.HardwareShadows() ? "\n#define SHADOW_SAMPLER sampler2DShadow\n"
                                 : "\n#define SHADOW_SAMPLER sampler2D\n");
    s << "UNIFORM_BUFFER_BEGIN(SunlightShadows)\n"
         "uniform highp vec4 uCascadeFrustumViewDepths;\n"
         "uniform vec4 uMappingParams;\n"
         "uniform highp vec4 uSunlightFadeAttenParams;\n"
         "uniform highp vec4 uSunlightProjTexMatScale[4];\n"
         "uniform highp vec4 uSunlightProjTexMatOffset[4];\n"
         "uniform highp mat4 uSunlightViewProjTexMatrix[4];\n"
         "uniform highp vec4 uCascadeWorldBoundingSpheres[4];\n"
         "uniform highp vec4 uCascadeMinAtlasExtents[4];\n"
         "uniform highp vec4 uCascadeMaxAtlasExtents[4];\n"
         "uniform vec4 uCascadeSplitSelectionFlags;\n"
         "uniform vec3 uSunlightShadowsDummy;\n"
         "uniform highp float uLowShadowQualityDepth;\n"
         "UNIFORM_BUFFER_END\n"
         "uniform SHADOW_SAMPLER uSunlightShadowMap;\n"
         "uniform sampler2D uSunlightShadowTranslucencyMap;\n"
         "uniform SAMPLER_2D_AUTO_MULTISAMPLE uSunlightShadowCascadeSelection;\n";
    return FromStd(s.str());
}

// The index is stored as 1 - i/4, so 1.0 unpacks to 0 and 0.25 to 3. The 0.0625 keeps int() from
// truncating a slightly low value: 0.25 held in eight bits is 64/255, which gives 2.996 and with
// the addition 3.059, hence 3. The literal 4 has to agree with the array sizes in
// SunShadowDeclarations.
String ShadowCascadeIndexHelpers() {
    return String::FromCString(
        "\nint UnpackShadowCascadeIndex(const float cascadeIndex)\n{\n"
        "   return int((1.0 - cascadeIndex) * float(4) + 0.0625);\n}\n"
        "#define GetConstantCascadeIndex(index) GetConstantIndex4(index)\n"
        "#define GetCascadeArrayElementByNonConst(index, vectorArray) "
        "GetVec4ArrayElementByNonConstHighP4(index, vectorArray)\n");
}

// The #ifndef is evaluated where this piece is inserted, so a source that wants the vertex-data
// form must define POINT_LIGHTING_VERTEX_DATA earlier in its text.
String PointLightUniforms() {
    return String::FromCString(
        "\nuniform float uPointLightData[256];\n"
        "uniform sampler2D uPointLightIndicesMap;\n"
        "#ifndef POINT_LIGHTING_VERTEX_DATA\n"
        "uniform float uPointLightIndicesLevel;\n"
        "uniform highp vec4 uPointLightIndicesClampLimits;\n"
        "#endif\n");
}

// Builds the text from the bottom up: single taps, offset taps, filters, cascade helpers, then the
// embedded file. GLSL needs each function declared before it is called, so this order has to stay.
String ShadowFilteringLibrary(const ShaderSourceCaps& caps) {
    std::ostringstream s;
    const bool pcf = caps.HardwareShadows();
    s << "\n#define MAX_ATLAS_CASCADES 4\n";
    if (caps.Legacy()) s << "\n#ifdef in\n#undef in\n#endif\n#ifdef out\n#undef out\n#endif\n";
    s << "#if defined(SHADER_TYPE_PIXEL)\n";
    // Single taps.
    s << "\nfloat ShadowDepthMapTap(sampler2D shadowDepthMap, vec2 texCoords)\n{\n";
    // Without depth textures the depth is spread over the four colour channels and has to be put
    // together again.
    if (caps.depthTextures)
        s << "   return texture2DLodCompat(shadowDepthMap, texCoords, 0.0).r;\n}\n";
    else
        s << "   return UnpackRGBAToFloat(texture2DLodCompat(shadowDepthMap, texCoords, 0.0));\n}\n";
    // The PCF variants are written just for hardware comparison, since they take a
    // sampler2DShadow. The p component of the coordinate carries the depth to compare with.
    if (pcf)
        s << "\nfloat ShadowDepthMapTapPCF(sampler2DShadow shadowDepthMap, vec4 texCoords)\n{\n"
             "   return shadow2DLodCompat(shadowDepthMap, texCoords.stp, 0.0);\n}\n";
    s << "\nfloat ShadowDepthMapOffsetTap(sampler2D shadowDepthMap, vec4 texCoords, vec2 offset, vec2 "
         "texelSize)\n{\n"
         "   return ShadowDepthMapTap(shadowDepthMap, texCoords.st + offset * texelSize);\n}\n";
    if (pcf)
        s << "\nfloat ShadowDepthMapOffsetTapPCF(sampler2DShadow shadowDepthMap, vec4 texCoords, vec2 "
             "offset, vec2 "
             "texelSize)\n{\n"
             "   return ShadowDepthMapTapPCF(shadowDepthMap, vec4(texCoords.st + offset * texelSize, "
             "texCoords.pq));\n}\n";
    // An overload of the function above, told apart by the uvExtents parameter. Staying half a
    // texel inside the extents keeps linear filtering from mixing in texels of a neighbouring
    // atlas region.
    s << "\nfloat ShadowDepthMapOffsetTap(sampler2D shadowDepthMap, vec4 texCoords, vec2 offset, vec2 "
         "texelSize, vec4 "
         "uvExtents)\n{\n"
         "   vec2 uv = clamp(texCoords.st + offset * texelSize, uvExtents.st + texelSize * 0.5, uvExtents.pq "
         "- "
         "texelSize * 0.5);\n"
         "   return ShadowDepthMapTap(shadowDepthMap, uv);\n}\n";
    if (pcf)
        s << "\nfloat ShadowDepthMapOffsetTapPCF(sampler2DShadow shadowDepthMap, vec4 texCoords, vec2 "
             "offset, vec2 "
             "texelSize, vec4 uvExtents)\n{\n"
             "   vec2 uv = clamp(texCoords.st + offset * texelSize, uvExtents.st + texelSize * 0.5, "
             "uvExtents.pq - "
             "texelSize * 0.5);\n"
             "   return ShadowDepthMapTapPCF(shadowDepthMap, vec4(uv, texCoords.pq));\n}\n";
    s << "\nfloat ShadowTranslucencyMapOffsetTap(sampler2D shadowTranslucencyMap, vec2 texCoords, vec2 "
         "offset, vec2 "
         "texelSize)\n{\n"
         "   return texture2DLodCompat(shadowTranslucencyMap, texCoords + offset * texelSize, 0.0).r;\n}\n";
    // 1x1.
    s << "\nfloat ShadowDepthMapFilter1x1(SHADOW_SAMPLER shadowDepthMap, vec4 texCoords)\n{\n";
    if (pcf)
        s << "   return ShadowDepthMapTapPCF(shadowDepthMap, texCoords);\n}\n";
    else
        s << "   return step(texCoords.z, ShadowDepthMapTap(shadowDepthMap, texCoords.st));\n}\n";
    // 2x2 box.
    OpenDepthFilter(s, "ShadowDepthMapFilter2x2Box");
    // Four taps of weight 0.25, so three lit taps give 0.75.
    for (Offset o : {Offset{-1, -1}, Offset{-1, 0}, Offset{0, -1}, Offset{0, 0}}) DepthTap(s, caps, o.x, o.y);
    s << "   return shadowTotal * 0.25;\n}\n";
    // 4x4 approximate: corners first, the rest only in the penumbra.
    OpenDepthFilter(s, "ShadowDepthMapFilter4x4BoxApprox");
    // The shift comes before the clamp, so the clamped range applies to the shifted coordinate.
    if (caps.maxProgramTexelOffset > 1) s << "   texCoords.st += texelSize * 0.5;\n";
    Clamp(s, 2.5);
    for (Offset o : {Offset{-1.5, -1.5}, Offset{-1.5, 1.5}, Offset{1.5, -1.5}, Offset{1.5, 1.5}})
        DepthTap(s, caps, o.x, o.y);
    // Four corners that agree end the work early. In software the total is a whole number, so 4 is
    // the one value that passes the upper test; fractional hardware results pass from 3.9, which
    // returns 0.975.
    s << "   if (shadowTotal == 0.0 || shadowTotal >= 3.9)\n      return shadowTotal * 0.25;\n";
    // Adds the other 12 taps to the four corners already counted, which makes 16 and explains the
    // weight of 0.0625. Without the corner test the corners would count twice.
    for (double y : kGrid4)
        for (double x : kGrid4)
            if (!IsCorner(x, y)) DepthTap(s, caps, x, y);
    s << "   return shadowTotal * 0.0625;\n}\n";
    // 4x4 box.
    OpenDepthFilter(s, "ShadowDepthMapFilter4x4Box");
    Clamp(s, 5.0);
    // Offsets from -2 to 1 on both axes give 16 taps, all of them taken without an early return.
    for (int y = -2; y <= 1; ++y)
        for (int x = -2; x <= 1; ++x) DepthTap(s, caps, x, y);
    s << "   return shadowTotal * 0.0625;\n}\n";
    // 8x8 box.
    OpenDepthFilter(s, "ShadowDepthMapFilter8x8Box");
    Clamp(s, 5.0);
    for (int y = -4; y <= 3; ++y)
        for (int x = -4; x <= 3; ++x) DepthTap(s, caps, x, y);
    // Of 64 taps, up to 2 lit ones count as full shadow and 58 or more as full light. In between
    // the curve is smooth: 30 lit taps give 0.5.
    s << "   return smoothstep(2.0, 58.0, shadowTotal);\n}\n";
    // Disk.
    OpenDepthFilter(s, "ShadowDepthMapDiskFilter");
    const Offset disk[8] = {{0, 0},
                            {0.527837, -0.085868},
                            {-0.040088, 0.536087},
                            {-0.670445, -0.179949},
                            {-0.419418, -0.616039},
                            {0.440453, -0.639399},
                            {-0.757088, 0.349334},
                            {0.574619, 0.685879}};
    // The offsets are doubled before printing, so the second tap appears as vec2(1.05567,
    // -0.171736). Eight taps make the weight 0.125.
    for (Offset o : disk) DepthTap(s, caps, o.x * 2.0, o.y * 2.0);
    s << "   return shadowTotal * 0.125;\n}\n";
    // Exponential.
    s << "\nfloat ShadowDepthMapFilterExp(SHADOW_SAMPLER shadowDepthMap, vec4 texCoords)\n{\n"
         "   return exp(100.0 * (ShadowDepthMapFilter1x1(shadowDepthMap, texCoords) - texCoords.z));\n}\n";
    // Translucency.
    OpenTranslucencyFilter(s, "ShadowTranslucencyMapFilter2x2Box");
    for (Offset o : {Offset{-1, -1}, Offset{-1, 0}, Offset{0, -1}, Offset{0, 0}})
        TranslucencyTap(s, o.x, o.y);
    s << "   return minTranslucency;\n}\n";
    OpenTranslucencyFilter(s, "ShadowTranslucencyMapFilter4x4BoxApprox");
    // The taps have no clamp of their own, so this line is what keeps the whole grid inside the
    // extents.
    Clamp(s, 2.5);
    for (Offset o : {Offset{-1.5, -1.5}, Offset{-1.5, 1.5}, Offset{1.5, -1.5}, Offset{1.5, 1.5}})
        TranslucencyTap(s, o.x, o.y);
    // Once a corner has lowered the value, the result is the minimum of the four corners. The 12
    // inner taps run just when all corners read 1.0.
    s << "   if (minTranslucency < 1.0)\n      return minTranslucency;\n";
    for (double y : kGrid4)
        for (double x : kGrid4)
            if (!IsCorner(x, y)) TranslucencyTap(s, x, y);
    s << "   return minTranslucency;\n}\n";
    OpenTranslucencyFilter(s, "ShadowTranslucencyMapFilter4x4Box");
    Clamp(s, 5.0);
    for (int y = -2; y <= 1; ++y)
        for (int x = -2; x <= 1; ++x) TranslucencyTap(s, x, y);
    s << "   return minTranslucency;\n}\n";
    // Closes the SHADER_TYPE_PIXEL section. The cascade helpers and the embedded file that follow
    // are outside it and reach the other stages too.
    s << "#endif\n";
    s << ShadowCascadeIndexHelpers();
    // Throws if the table lacks the path, in which case no partial library is returned.
    WriteShaderFile(s, "Shared/DirLightShadowMapping.inc");
    // What the library took away comes back for the text after it.
    if (caps.Legacy()) s << "\n#define in varying\n#define out varying\n";
    return FromStd(s.str());
}

}  // namespace kel
