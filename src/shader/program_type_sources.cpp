// The vertex and fragment sources of the 23 program types and their table.
// Each source writes its declarations in a fixed order, switched by the key's
// bits, and ends with its main file; its two feature sets only limit the
// "Effect Defines" section.
#include <GL/glew.h>

#include <memory>

#include "shader/shader_source.h"
#include "shader/shader_source_stream.h"
#include "shader/shadow_lighting_snippets.h"

namespace kel {

namespace {

using Key = ShaderFeatureKey;
using Caps = ShaderSourceCaps;

// Tests the program key itself, not the feature sets passed to the constructors, so a bit can
// switch a declaration without being in either set. ModelShadowFragment, for one, branches on 61
// and 87 though neither is listed there.
bool B(const Key& key, int bit) {
    return key.Has(bit);
}

void File(std::ostream& s, const char* path) {
    WriteShaderFile(s, path);
}

// The three uniforms the atlas lookups need, written as one group. A source that calls this must
// not also declare uAtlasMeta by hand, because GLSL rejects a second declaration of the same name;
// the terrain vertex sources, which need uAtlasMeta alone, write that one line themselves instead.
void AtlasUniforms(std::ostream& s) {
    s << "uniform vec4 uAtlasMeta;\nuniform sampler2D uTextureAtlas;\nuniform sampler2D "
         "uTextureAtlasSettings;\n";
}

// Bit 49 picks the QX7 variant here just as it picks the QX7 main file in the model and terrain
// fragment sources. Both choices hang on the same bit, so a program never mixes one variant's
// settings with the other's main file.
void TextureSettings(std::ostream& s, const Key& key) {
    File(s, B(key, 49) ? "Shared/TextureSettingsQX7.inc" : "Shared/TextureSettings.inc");
}

// Declares the array and the index macros that EvaluateShLighting reads, so it has to be written
// first. Callers guard both calls with the same bit, 19 in the model and terrain sources and 35 in
// the environment reflection; guarding just one of them would leave the function without its
// coefficients.
void Irradiance(std::ostream& s) {
    // Seven vectors as the lighting records pack them: per channel the
    // linear terms with the constant in w, then its quadratic terms, then the
    // x^2 - y^2 term of all three channels.
    s << "\n#define IRRADIANCE_COEFFICIENT_TERMS 7\n"
         "#define IRRADIANCE_LINEAR_RED_COEF_INDEX 0\n"
         "#define IRRADIANCE_LINEAR_GREEN_COEF_INDEX 1\n"
         "#define IRRADIANCE_LINEAR_BLUE_COEF_INDEX 2\n"
         "#define IRRADIANCE_QUADRATIC_RED_COEF_INDEX 3\n"
         "#define IRRADIANCE_QUADRATIC_GREEN_COEF_INDEX 4\n"
         "#define IRRADIANCE_QUADRATIC_BLUE_COEF_INDEX 5\n"
         "#define IRRADIANCE_QUADRATIC_RGB_COEF_INDEX 6\n"
         "uniform mediump vec4 uIrradianceSHCoefs[IRRADIANCE_COEFFICIENT_TERMS];\n";
}

// Second-order spherical-harmonic irradiance for a unit normal, from the
// packed vectors.
void EvaluateShLighting(std::ostream& s) {
    // For n = (0, 0, 1) the linear vector is (0, 0, 1, 1) and the quadratic one is (0, 0, 1, 0),
    // so red becomes coefs[0].z + coefs[0].w + coefs[3].z, and the last term vanishes because x
    // and y are zero. The result is cut off at zero because a truncated harmonic series can dip
    // below it on the side facing away from a strong light. The normal must have unit length, as
    // its components enter both linearly and squared.
    s << "\nvec3 EvaluateSHLighting2ndOrder(vec3 n)\n{\n"
         "   vec4 linear = vec4(n, 1.0);\n"
         "   vec4 quadratic = vec4(n.x * n.y, n.y * n.z, n.z * n.z, n.z * n.x);\n"
         "   vec3 c;\n"
         "   c.r = dot(uIrradianceSHCoefs[IRRADIANCE_LINEAR_RED_COEF_INDEX], linear) +\n"
         "         dot(uIrradianceSHCoefs[IRRADIANCE_QUADRATIC_RED_COEF_INDEX], quadratic);\n"
         "   c.g = dot(uIrradianceSHCoefs[IRRADIANCE_LINEAR_GREEN_COEF_INDEX], linear) +\n"
         "         dot(uIrradianceSHCoefs[IRRADIANCE_QUADRATIC_GREEN_COEF_INDEX], quadratic);\n"
         "   c.b = dot(uIrradianceSHCoefs[IRRADIANCE_LINEAR_BLUE_COEF_INDEX], linear) +\n"
         "         dot(uIrradianceSHCoefs[IRRADIANCE_QUADRATIC_BLUE_COEF_INDEX], quadratic);\n"
         "   c += uIrradianceSHCoefs[IRRADIANCE_QUADRATIC_RGB_COEF_INDEX].rgb * (n.x * n.x - n.y * n.y);\n"
         "   return max(c, vec3(0.0));\n}\n";
}

// Doubles a colour without clamping: 0.5 becomes 1.0 and 0.8 becomes 1.6. The sources that use it
// write the function only when bit 54 is set, so a main file may call it only under that same bit.
void HdrScale(std::ostream& s) {
    s << "\nvec3 HDRScale(vec3 colour)\n{\n   return colour * 2.0;\n}\n";
}

// Declares uCausticsMap as an ordinary float sampler for surfaces that receive caustics.
// WaterFragment declares the same name as a usampler2D under bit 40, so calling this there as well
// would give one name two types and fail to compile.
void CausticsUniforms(std::ostream& s) {
    s << "uniform sampler2D uCausticsMap;\nuniform float uCausticsPlaneHeight;\n"
         "uniform mat4 uCausticsViewProjMatrix;\nuniform vec2 uCausticsOverWaterFade;\n";
}

// Depth written by the shadow passes when the device has no depth textures.
void PackedDepth(std::ostream& s) {
    s << "   gl_FragColor = PackFloatToRGBA(gl_FragCoord.z);\n";
}

// Must be written after the line that assigns gl_Position, since it rewrites the z component in
// place. The two shadow vertex sources with an inline main both call it last, just before the
// closing brace.
void ClampedShadowDepth(std::ostream& s, const Caps& caps) {
    // Stretches a 0 to 1 depth range to the -1 to 1 range of GL clip space: 0 becomes -1, 0.5
    // becomes 0 and 1 becomes 1. The offset is not scaled by w, so these numbers hold for w = 1,
    // as an orthographic light projection gives.
    s << "   gl_Position.z = (gl_Position.z - 0.5) * 2.0;\n";
    // Without depth clamping, a caster in front of the light's near plane would be clipped away
    // and its shadow would vanish. Raising z to at least -w flattens such a vertex onto the near
    // plane instead: with w = 1, a z of -1.5 becomes -1. The far side is left alone.
    if (!caps.depthClamp)
        s << "   const float shadowProjMatNearClip = -1.0;\n"
             "   gl_Position.z = max(gl_Position.z, shadowProjMatNearClip * gl_Position.w);\n";
}

// The scattering and fog of the vertex sources: the shared varyings when
// either is on.
void VertexScattering(std::ostream& s, const Key& key) {
    // Scattering needs both bits, while fog needs 47 alone, and the two share the varyings. The
    // order is uniforms, varyings, then functions, since GLSL needs a name declared before it is
    // used. The sunlight block is not written here: each caller writes it first when 27 and 42 are
    // both set.
    const bool scattering = B(key, 27) && B(key, 42);
    if (scattering) File(s, "Shared/LightScattering/VSUniforms.inc");
    // The test covers either feature, so the include is written once even when both are on. The
    // fragment helpers below repeat the same condition; if the two drifted apart, a fragment stage
    // could read a varying that no vertex stage writes, which fails at link time.
    if (scattering || B(key, 47)) File(s, "Shared/LightScattering/VSVaryings.inc");
    if (B(key, 47)) {
        File(s, "Shared/DistanceFog/Uniforms.inc");
        File(s, "Shared/DistanceFog/Functions.inc");
    }
    if (scattering) File(s, "Shared/LightScattering/VSFunctions.inc");
}

// Kept apart from the functions so that a caller can put its own uniforms and lookup sources
// between the two. The varyings still have to come first.
void FragmentScatteringVaryings(std::ostream& s, const Key& key) {
    if ((B(key, 27) && B(key, 42)) || B(key, 47)) File(s, "Shared/LightScattering/FSVaryings.inc");
}

// Uses the same condition as FragmentScatteringVaryings and must be written after it.
// ModelFragment does not use either helper, because its vertex stage passes no scattering
// varyings.
void FragmentScatteringFunctions(std::ostream& s, const Key& key) {
    if ((B(key, 27) && B(key, 42)) || B(key, 47)) File(s, "Shared/LightScattering/FSFunctions.inc");
}

// --- 0 Model -----------------------------------------------------------------

class ModelVertex final : public ShaderSource {
public:
    ModelVertex()
        : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kFeatureAware, {27, 65, 67},
                       {7, 13, 24, 25, 37, 46, 51, 53, 61, 63, 64, 68, 71, 72}) {}
    // Writes no scattering or fog varyings, unlike the other lit vertex sources, because
    // ModelFragment pulls in the scattering functions itself. Each optional out below has an in
    // with the same condition in ModelFragment, and a change to one side has to be made on the
    // other.
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        s << "attribute vec4 aVertexPosition_BoneLabel;\nattribute vec2 aTextureUV;\n"
             "attribute vec4 aVertexNormal_BatchFlags;\nattribute vec4 aVertexTangent;\n"
             "attribute vec4 aVertexColour;\nattribute vec4 aVertexColourUnwhitenedRGB_TilePositionLevel;\n"
             "attribute vec4 aMaterialSettingsSlotXY_TilePositionXZ;\n";
        s << "uniform mat4 uModelMatrix;\nuniform float uVertexScale;\n";
        WriteViewTransformsBlock(s);
        // The bone array holds three vec4 rows for each bone, so 168 entries make room for 56
        // bones, with indices 0 to 55. The label deltas come along because a boned mesh uses them
        // too; the next test excludes bit 61 so that the array is not declared twice when, say, 61
        // and 63 are both set.
        if (B(k, 61)) s << "uniform vec4 uBoneTransforms[168];\nuniform vec4 uLabelDeltas[32];\n";
        // Colour frames shift the face groups of a mesh without bones too.
        if (!B(k, 61) && (B(k, 63) || B(k, 64))) s << "uniform vec4 uLabelDeltas[32];\n";
        if (B(k, 37) || B(k, 28)) WriteSunlightBlock(s);
        if (B(k, 68)) s << "uniform vec4 uTint;\n";
        if (B(k, 72)) File(s, "Shared/ClipPlaneUniforms.inc");
        s << "uniform float uFade;\nout highp vec3 vWorldPosition;\nout vec3 vNormal;\n";
        if (B(k, 51)) s << "out vec4 vTangent;\n";
        // The tile position is passed on only when point lights (24) are on together with 46. The
        // fragment source repeats both tests, so either bit alone drops the varying from both
        // stages.
        if (B(k, 46) && B(k, 24)) s << "out vec3 vTilePosition;\n";
        if (B(k, 67)) s << "out mediump vec4 vVertexAlbedo;\n";
        if (B(k, 53)) s << "out vec4 vTextureUV;\n";
        // Declared flat because a slot picks an entry in the settings: a value blended between two
        // vertices would name some unrelated slot. The in declaration of the fragment stage
        // carries the same qualifier.
        s << "flat out vec3 vMaterialSettingsSlotXY_BatchFlags;\n";
        // The main file goes last, since it uses the uniforms and varyings written above and GLSL
        // has no forward references for them.
        File(s, "ModelGeometry.vs");
    }
};

class ModelFragment final : public ShaderSource {
public:
    ModelFragment()
        : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {27, 65},
                       {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21,
                        22, 23, 24, 25, 26, 28, 29, 30, 31, 32, 33, 34, 37, 38, 41, 42, 43, 44, 45, 46, 47,
                        49, 51, 52, 53, 54, 55, 56, 58, 59, 67, 68, 71, 72, 74, 75, 85, 87, 89, 94}) {}
    // The order matters throughout: defines, then uniforms, then varyings, then function
    // libraries, then the main file. Libraries read the uniforms above them, so moving one up can
    // break just those keys that switch it on, and an ordinary run may not show it.
    void WriteBody(std::ostream& s, const Key& k, const Caps& caps) const override {
        s << "uniform highp float uTextureAnimationTime;\n";
        WriteViewTransformsBlock(s);
        // The defines have to stand before the main file, whose preprocessor tests see only what
        // came earlier. Bit 71 suppresses both clips here; ModelNormalFragment sets them on 94
        // alone.
        if (B(k, 94) && !B(k, 71))
            s << "#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n#define STIPPLE_TRANSPARENCY_CLIP_FAR\n";
        // Either bit brings in the scattering uniforms and the BRDF, though 42 alone is what later
        // brings in VSFunctions.inc. That include therefore always finds its uniforms here;
        // narrowing this test to bit 27 would break keys that have 42 without it.
        if (B(k, 42) || B(k, 27)) {
            WriteSunlightBlock(s);
            File(s, "Shared/LightScattering/VSUniforms.inc");
            File(s, "lighting/brdf/BRDF.inc");
        }
        if (B(k, 24)) s << PointLightUniforms();
        // Two ways to get sun shadow under bit 28: with 26 the shader samples a finished screen
        // buffer, without it the shader filters the cascades itself. Only the second needs the
        // light's transforms, the shadow declarations here and the filtering library further down,
        // so the flag keeps those parts in step.
        const bool cascaded = B(k, 28) && !B(k, 26);
        if (B(k, 28)) {
            if (B(k, 26)) {
                s << "uniform sampler2D uShadowBuffer;\n";
            } else {
                WriteSunlightViewTransformBlock(s, true);
                s << SunShadowDeclarations(caps);
            }
        }
        s << "uniform float uAlphaTestThreshold;\n";
        if (B(k, 53)) AtlasUniforms(s);
        s << "uniform samplerCube uGlobalEnvironmentMap;\nuniform vec4 uGlobalEnvironmentMappingParams;\n";
        if (B(k, 19)) Irradiance(s);
        if (B(k, 89)) s << "uniform sampler2D uSSAOMap;\n";
        if (B(k, 87)) {
            File(s, "Shared/Refraction/Uniforms.inc");
            File(s, "Shared/Refraction/Refraction.inc");
        }
        if (B(k, 12)) s << "uniform vec4 uDebugInstanceColour;\n";
        if (B(k, 14)) s << "uniform vec4 uDebugTexelDensity;\n";
        if (B(k, 9)) s << "uniform float uDebugEmissiveScale;\nuniform float uDebugEmissiveMaskMultiplier;\n";
        if (B(k, 72)) File(s, "Shared/ClipPlaneUniforms.inc");
        if (B(k, 68)) s << "uniform vec4 uTint;\n";
        if (B(k, 38)) CausticsUniforms(s);
        if (B(k, 51)) s << "in vec4 vTangent;\n";
        if (B(k, 46) && B(k, 24)) s << "in vec3 vTilePosition;\n";
        if (B(k, 67)) s << "in mediump vec4 vVertexAlbedo;\n";
        if (B(k, 53)) s << "in vec4 vTextureUV;\n";
        s << "in highp vec3 vWorldPosition;\nin vec3 vNormal;\nflat in vec3 "
             "vMaterialSettingsSlotXY_BatchFlags;\n";
        // Written without a test because uGlobalEnvironmentMap is declared for every key of this
        // source. The capability is passed on so that the helper can differ between devices with
        // and without sRGB textures.
        s << CubeSrgbSource(caps.srgbTextures);
        if (B(k, 53)) s << TextureAtlasLookupSource(2);
        if (cascaded) s << ShadowFilteringLibrary(caps);
        // The vertex-stage scattering functions are included in the fragment stage on purpose:
        // ModelVertex hands over no scattering result, so the work is done per pixel. The branches
        // exclude each other so that FSFunctions.inc is not defined twice when 42 and 47 are both
        // set.
        if (B(k, 42)) {
            File(s, "Shared/LightScattering/VSFunctions.inc");
            File(s, "Shared/LightScattering/FSFunctions.inc");
        } else if (B(k, 47)) {
            File(s, "Shared/LightScattering/FSFunctions.inc");
        }
        if (B(k, 19)) EvaluateShLighting(s);
        if (B(k, 24)) s << PointLightIndicesSource();
        if (B(k, 54)) HdrScale(s);
        if (B(k, 53)) TextureSettings(s, k);
        File(s, B(k, 49) ? "ModelGeometryQX7.fs" : "ModelGeometry.fs");
    }
};

// --- 1 ModelNormal ---------------------------------------------------------

void ModelAttributes(std::ostream& s) {
    // The attributes of the normal and shadow passes. The names match those in ModelVertex, which
    // declares one more, aVertexColourUnwhitenedRGB_TilePositionLevel, and so keeps its own list.
    // Rename an attribute in both places.
    s << "attribute vec4 aVertexPosition_BoneLabel;\nattribute vec2 aTextureUV;\n"
         "attribute vec4 aVertexNormal_BatchFlags;\nattribute vec4 aVertexTangent;\n"
         "attribute vec4 aVertexColour;\nattribute vec4 aMaterialSettingsSlotXY_TilePositionXZ;\n";
}

class ModelNormalVertex final : public ShaderSource {
public:
    ModelNormalVertex()
        : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kFeatureAware, {65}, {51, 53, 56, 61, 67, 71}) {}
    // A reduced ModelVertex for the normal pass: bones still move the geometry, but the label
    // deltas, tint and sunlight are left out.
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        ModelAttributes(s);
        s << "uniform mat4 uModelMatrix;\nuniform float uVertexScale;\n";
        WriteViewTransformsBlock(s);
        if (B(k, 61)) s << "uniform vec4 uBoneTransforms[168];\n";
        s << "out highp vec3 vWorldPosition;\nout vec3 vNormal;\n";
        if (B(k, 51)) s << "out vec4 vTangent;\n";
        if (B(k, 56) && B(k, 67)) s << "out mediump vec4 vVertexAlbedo;\n";
        // Texture coordinates travel only when something in this pass can use them, the normal
        // mapping of 51 or the alpha test of 56. With 53 alone, the fragment stage still declares
        // the atlas uniforms but gets no vTextureUV; an unused uniform costs nothing, while the
        // varying would take up an interpolator.
        if (B(k, 53) && (B(k, 51) || B(k, 56))) s << "out vec4 vTextureUV;\n";
        s << "flat out vec3 vMaterialSettingsSlotXY_BatchFlags;\n";
        File(s, "ModelGeometryNormal.vs");
    }
};

class ModelNormalFragment final : public ShaderSource {
public:
    ModelNormalFragment()
        : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {65},
                       {25, 49, 51, 52, 53, 56, 58, 59, 67, 94}) {}
    // The optional in declarations mirror ModelNormalVertex test for test, including the paired
    // conditions on vVertexAlbedo and vTextureUV. The lookup source and the settings follow the
    // atlas uniforms they belong with.
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        s << "uniform highp float uTextureAnimationTime;\n";
        if (B(k, 94)) s << "#define STIPPLE_TRANSPARENCY_CLIP_NEAR\n#define STIPPLE_TRANSPARENCY_CLIP_FAR\n";
        WriteViewTransformsBlock(s);
        s << "uniform float uAlphaTestThreshold;\n";
        if (B(k, 53)) AtlasUniforms(s);
        s << "in highp vec3 vWorldPosition;\nin vec3 vNormal;\n";
        if (B(k, 51)) s << "in vec4 vTangent;\n";
        if (B(k, 56) && B(k, 67)) s << "in mediump vec4 vVertexAlbedo;\n";
        if (B(k, 53) && (B(k, 51) || B(k, 56))) s << "in vec4 vTextureUV;\n";
        s << "flat in vec3 vMaterialSettingsSlotXY_BatchFlags;\n";
        if (B(k, 53)) {
            s << TextureAtlasLookupSource(2);
            TextureSettings(s, k);
        }
        File(s, B(k, 49) ? "ModelGeometryNormalQX7.fs" : "ModelGeometryNormal.fs");
    }
};

// --- 2 ModelShadow ---------------------------------------------------------

class ModelShadowVertex final : public ShaderSource {
public:
    ModelShadowVertex()
        : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kPlainDefines, {}, {53, 56, 61, 65, 67}) {}
    // Builds its whole main here instead of reading a main file, so that each key yields a shader
    // with just the statements it needs. The declarations and the statements are switched by
    // separate tests on the same bits, which have to stay in step.
    void WriteBody(std::ostream& s, const Key& k, const Caps& caps) const override {
        ModelAttributes(s);
        s << "uniform mat4 uModelMatrix;\nuniform float uVertexScale;\n";
        WriteViewTransformsBlock(s);
        if (B(k, 61)) s << "uniform vec4 uBoneTransforms[168];\nuniform vec4 uLabelDeltas[32];\n";
        // Bones count as well as vertex colours because a boned mesh can have parts faded out
        // through its label deltas, and a hidden part must not cast a shadow. ModelShadowFragment
        // computes the same condition as vertexAlpha.
        const bool albedo = B(k, 67) || B(k, 61);
        if (albedo) s << "out mediump vec4 vVertexAlbedo;\n";
        if (B(k, 53)) s << "out vec4 vTextureUV;\nflat out vec2 vMaterialSettingsSlotXY;\n";
        // The define must come before the include below, or it has no effect on what that include
        // selects.
        s << "#define MODEL_GEOMETRY_SHADOW_VS\n";
        File(s, "Shared/ModelGeometryVertexUtils.inc");
        s << "void main()\n{\n   vec4 position = vec4(aVertexPosition_BoneLabel.xyz * uVertexScale, 1.0);\n";
        // Each bone takes three consecutive rows, so group 5 reads entries 15, 16 and 17. The dot
        // products are all evaluated before the assignment, so every row sees the unposed
        // position. A group above 55 would index past the 168 entries.
        if (B(k, 61))
            s << "   int bone = ModelVertexGroup() * 3;\n"
                 "   position = vec4(dot(uBoneTransforms[bone], position), dot(uBoneTransforms[bone + 1], "
                 "position), "
                 "dot(uBoneTransforms[bone + 2], position), 1.0);\n";
        // Without vertex colours the albedo starts as opaque white, so a positive delta changes
        // nothing after the clamp and a negative alpha delta fades the part. The mod keeps the
        // face group inside the 32 entries: group 33 reads entry 1.
        if (albedo) {
            s << (B(k, 67) ? "   vec4 albedo = aVertexColour;\n" : "   vec4 albedo = vec4(1.0);\n");
            if (B(k, 61))
                s << "   albedo = clamp(albedo + uLabelDeltas[int(mod(float(ModelFaceGroup()), 32.0))], 0.0, "
                     "1.0);\n";
            s << "   vVertexAlbedo = albedo;\n";
        }
        if (B(k, 53))
            s << "   vTextureUV = vec4(aTextureUV, 0.0, 0.0);\n"
                 "   vMaterialSettingsSlotXY = aMaterialSettingsSlotXY_TilePositionXZ.st;\n";
        // The brackets transform the vertex to world space first, which takes two matrix-vector
        // products instead of a full matrix-matrix product for each vertex.
        s << "   gl_Position = uViewProjMatrix * (uModelMatrix * position);\n";
        ClampedShadowDepth(s, caps);
        s << "}\n";
    }
};

class ModelShadowFragment final : public ShaderSource {
public:
    ModelShadowFragment()
        : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {}, {49, 53, 55, 56, 67}) {}
    void WriteBody(std::ostream& s, const Key& k, const Caps& caps) const override {
        const bool vertexAlpha = B(k, 67) || B(k, 61);
        // The test runs only when 56 or 87 asks for it and there is an alpha to test, from the
        // vertex or from the atlas. For an opaque caster the varyings are not declared at all; the
        // vertex stage may still write them, since GLSL allows an output that the next stage does
        // not read.
        const bool alphaTest = (B(k, 56) || B(k, 87)) && (vertexAlpha || B(k, 53));
        if (alphaTest) {
            s << "uniform float uAlphaTestThreshold;\n";
            if (vertexAlpha) s << "in mediump vec4 vVertexAlbedo;\n";
            if (B(k, 53)) {
                AtlasUniforms(s);
                s << "in vec4 vTextureUV;\nflat in vec2 vMaterialSettingsSlotXY;\n";
                s << TextureAtlasLookupSource(2);
                TextureSettings(s, k);
            }
        }
        s << "void main()\n{\n";
        // Multiplies the alpha sources together and compares the product with the threshold. A
        // vertex alpha of exactly zero is discarded on its own beforehand, so a part hidden by its
        // delta stays out of the shadow even with a negative threshold.
        if (alphaTest) {
            s << "   float alpha = 1.0;\n";
            if (vertexAlpha)
                s << "   if (vVertexAlbedo.a == 0.0)\n      discard;\n   alpha *= vVertexAlbedo.a;\n";
            // fract repeats the texture inside its own cell, uAtlasMeta.y shrinks it to the used
            // part of the cell, and uAtlasMeta.z converts cells to atlas coordinates. With y = 0.5
            // and z = 0.125, a coordinate of 1.25 in slot 2 gives 0.25 * 0.5 * 0.125 + 2 * 0.125 =
            // 0.265625.
            if (B(k, 53))
                s << "   alpha *= texture2D(uTextureAtlas, fract(vTextureUV.st) * uAtlasMeta.y * "
                     "uAtlasMeta.z + "
                     "vMaterialSettingsSlotXY * uAtlasMeta.z).a;\n";
            s << "   if (alpha <= uAlphaTestThreshold)\n      discard;\n";
        }
        // With depth textures the shadow map is the depth buffer, so the colour is a constant that
        // carries nothing. Otherwise the colour target has to carry the depth, packed into its
        // four channels.
        if (caps.depthTextures)
            s << "   gl_FragColor = vec4(0.0);\n";
        else
            PackedDepth(s);
        s << "}\n";
    }
};

// --- 3 ModelBillboard ------------------------------------------------------

class BillboardVertex final : public ShaderSource {
public:
    BillboardVertex()
        : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kFeatureAware, {65},
                       {18, 27, 42, 47, 61, 62, 63, 64, 71}) {}
    // The bone rows depend on 61, while 62 brings both the label deltas and the billboard label
    // transforms. Texture coordinates and the material slot are passed on for every key, because a
    // billboard is always drawn from the atlas.
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        s << "attribute vec4 aVertexPositionDepthOffset;\nattribute vec4 aVertexColour;\nattribute vec2 "
             "aBillboardSize;\n"
             "attribute vec4 aMaterialSettingsSlotXY_UV;\nattribute vec4 aBone_Label_BillboardLabel;\n";
        s << "uniform mat4 uModelMatrix;\n";
        WriteViewTransformsBlock(s);
        s << "uniform float uFade;\n";
        if (B(k, 61)) s << "uniform vec4 uBoneTransforms[168];\n";
        if (B(k, 62)) s << "uniform vec4 uLabelDeltas[32];\nuniform vec4 uBillboardLabelTransforms[20];\n";
        // Has to come before VertexScattering, which writes the scattering includes but leaves the
        // sunlight block to its caller. The test is the same pair of bits.
        if (B(k, 27) && B(k, 42)) WriteSunlightBlock(s);
        s << "out mediump vec4 vVertexAlbedo;\nout vec2 vTextureUV;\nflat out vec2 "
             "vMaterialSettingsSlotXY;\n";
        VertexScattering(s, k);
        File(s, "ModelBillboard.vs");
    }
};

class BillboardFragment final : public ShaderSource {
public:
    BillboardFragment()
        : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {}, {27, 42, 47, 49, 54, 59}) {}
    // The atlas is declared without a test on 53, unlike in the model sources, in line with the
    // varyings that BillboardVertex writes for every key.
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        s << "in mediump vec4 vVertexAlbedo;\nin vec2 vTextureUV;\nflat in vec2 vMaterialSettingsSlotXY;\n";
        AtlasUniforms(s);
        s << "uniform float uAlphaTestThreshold;\n";
        s << TextureAtlasLookupSource(2);
        FragmentScatteringVaryings(s, k);
        FragmentScatteringFunctions(s, k);
        if (B(k, 54)) HdrScale(s);
        File(s, B(k, 49) ? "ModelBillboardQX7.fs" : "ModelBillboard.fs");
    }
};

// --- 4 Terrain -------------------------------------------------------------

void TerrainAttributes(std::ostream& s) {
    // Shared by TerrainVertex and TerrainNormalVertex, so both passes declare the same vertex
    // layout. The normal pass leaves several of these unread, which GLSL permits.
    s << "attribute vec3 aVertexPosition;\nattribute vec4 aVertexNormal_FogProportion;\n"
         "attribute vec4 aMaterialSettingsSlotXY_MaterialSettingsSlotXY2;\nattribute vec2 "
         "aMaterialSettingsSlotXY3;\n"
         "attribute vec4 aTextureScale;\nattribute vec4 aVertexColour;\nattribute vec4 aTextureWeight;\n"
         "attribute vec4 aMaterialProperties;\n";
}

// The varyings the terrain stages share; `dir` is "out" or "in".
void TerrainVaryings(std::ostream& s, const Key& k, const char* dir) {
    // Both stages call this one function, so names, types and conditions cannot drift apart. With
    // `dir` as "in", the slot line comes out as "flat in vec3 vMaterialSettingsSlots1D;".
    s << dir << " highp vec4 vWorldPos_ViewSpaceDepth;\n" << dir << " mediump vec4 vVertexAlbedo;\n";
    if (B(k, 27) || B(k, 51) || B(k, 2)) s << dir << " vec3 vWorldNormal;\n";
    // Ambient light is handed down from the vertices only without normal mapping. With 51 set the
    // normal changes from pixel to pixel, so a value worked out per vertex would miss that detail;
    // the fragment source has the harmonic function under bit 19 for this case.
    if (B(k, 19) && !B(k, 51)) s << dir << " vec3 vAmbientColour;\n";
    // The slots are flat because they are indices, while the three weights and scales are
    // interpolated so that the textures blend across a triangle.
    if (B(k, 53))
        s << "flat " << dir << " vec3 vMaterialSettingsSlots1D;\n"
          << dir << " vec3 vTextureScale;\n"
          << dir << " vec3 vTextureWeight;\n";
    s << "flat " << dir << " vec4 vMaterialProperties;\n";
}

class TerrainVertex final : public ShaderSource {
public:
    TerrainVertex()
        : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kFeatureAware, {65, 67},
                       {2, 3, 4, 7, 19, 27, 28, 42, 47, 51, 53}) {}
    // The stage can evaluate both the scattering and the ambient harmonics per vertex. Each
    // function group is written after the uniforms it reads, and the main file comes last.
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        TerrainAttributes(s);
        s << "uniform mat4 uModelMatrix;\n";
        WriteViewTransformsBlock(s);
        // Bit 19 alone is enough to need these uniforms, so they are written here and not through
        // VertexScattering. Calling that helper below would include VSUniforms.inc a second time
        // whenever 27 and 42 are both set.
        if (B(k, 19) || (B(k, 27) && B(k, 42))) {
            WriteSunlightBlock(s);
            File(s, "Shared/LightScattering/VSUniforms.inc");
        }
        if (B(k, 19)) Irradiance(s);
        if (B(k, 53)) s << "uniform vec4 uAtlasMeta;\n";
        s << "uniform float uFade;\n";
        TerrainVaryings(s, k, "out");
        // The same sequence as VertexScattering without its uniforms, which were written above:
        // the earlier test holds for every key with scattering. A change to the order or
        // conditions in the helper has to be repeated here.
        const bool scattering = B(k, 27) && B(k, 42);
        if (scattering || B(k, 47)) File(s, "Shared/LightScattering/VSVaryings.inc");
        if (B(k, 47)) {
            File(s, "Shared/DistanceFog/Uniforms.inc");
            File(s, "Shared/DistanceFog/Functions.inc");
        }
        if (scattering) File(s, "Shared/LightScattering/VSFunctions.inc");
        if (B(k, 19)) EvaluateShLighting(s);
        File(s, "Terrain.vs");
    }
};

class TerrainFragment final : public ShaderSource {
public:
    TerrainFragment()
        : ShaderSource(
              GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {27, 67},
              {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 26, 28, 29,
               30, 31, 32, 33, 34, 38, 42, 44, 47, 49, 51, 52, 53, 54, 57, 58, 59, 72, 73, 74, 85, 89, 94}) {}
    // Follows the order of ModelFragment, but takes scattering and fog from the vertex stage
    // through the shared varyings, so the two fragment helpers apply here.
    void WriteBody(std::ostream& s, const Key& k, const Caps& caps) const override {
        WriteViewTransformsBlock(s);
        // Terrain defines just the far clip. The model sources define the near one too.
        if (B(k, 94)) s << "#define STIPPLE_TRANSPARENCY_CLIP_FAR\n";
        if (B(k, 27) || B(k, 19)) {
            WriteSunlightBlock(s);
            File(s, "Shared/LightScattering/VSUniforms.inc");
            File(s, "lighting/brdf/BRDF.inc");
        }
        if (B(k, 19)) Irradiance(s);
        // Chooses between the screen buffer and the cascades as in ModelFragment; the flag brings
        // in the filtering library further down, once the declarations it reads are in place.
        const bool cascaded = B(k, 28) && !B(k, 26);
        if (B(k, 28)) {
            if (B(k, 26)) {
                s << "uniform sampler2D uShadowBuffer;\n";
            } else {
                WriteSunlightViewTransformBlock(s, true);
                s << SunShadowDeclarations(caps);
            }
        }
        if (B(k, 24)) s << PointLightUniforms();
        if (B(k, 53)) {
            s << "uniform float uGridSize;\n";
            AtlasUniforms(s);
        }
        if (B(k, 89)) s << "uniform sampler2D uSSAOMap;\n";
        if (B(k, 72)) File(s, "Shared/ClipPlaneUniforms.inc");
        if (B(k, 14)) s << "uniform vec4 uDebugTexelDensity;\n";
        if (B(k, 38)) CausticsUniforms(s);
        TerrainVaryings(s, k, "in");
        FragmentScatteringVaryings(s, k);
        if (B(k, 53)) s << TextureAtlasLookupSource(1);
        if (cascaded) s << ShadowFilteringLibrary(caps);
        FragmentScatteringFunctions(s, k);
        if (B(k, 24)) s << PointLightIndicesSource();
        if (B(k, 54)) HdrScale(s);
        if (B(k, 19)) EvaluateShLighting(s);
        if (B(k, 53)) TextureSettings(s, k);
        File(s, B(k, 49) ? "TerrainQX7.fs" : "Terrain.fs");
    }
};

// --- 5 TerrainNormal -------------------------------------------------------

class TerrainNormalVertex final : public ShaderSource {
public:
    TerrainNormalVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kFeatureAware, {65}, {51, 53, 58}) {}
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        TerrainAttributes(s);
        s << "uniform mat4 uModelMatrix;\n";
        WriteViewTransformsBlock(s);
        // Material data is passed on only when normal mapping and textures are both on, since this
        // pass uses the textures for their normals alone. With either bit missing, the geometric
        // normal is enough. The lines are written by hand because TerrainVaryings would add colour
        // and depth outputs that this pass does not have.
        if (B(k, 51) && B(k, 53))
            s << "uniform vec4 uAtlasMeta;\nflat out vec3 vMaterialSettingsSlots1D;\nout vec3 "
                 "vTextureScale;\n"
                 "out vec3 vTextureWeight;\n";
        s << "out highp vec3 vWorldPosition;\nout vec3 vNormal;\n";
        File(s, "TerrainNormal.vs");
    }
};

class TerrainNormalFragment final : public ShaderSource {
public:
    TerrainNormalFragment()
        : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {65}, {49, 51, 52, 53, 58, 59, 94}) {}
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        WriteViewTransformsBlock(s);
        if (B(k, 94)) s << "#define STIPPLE_TRANSPARENCY_CLIP_FAR\n";
        // The same two-bit test as in the vertex stage. Everything tied to the atlas sits inside
        // it, so a key without normal mapping compiles with no samplers from this source.
        if (B(k, 51) && B(k, 53)) {
            s << "uniform float uGridSize;\n";
            AtlasUniforms(s);
            s << "flat in vec3 vMaterialSettingsSlots1D;\nin vec3 vTextureScale;\nin vec3 vTextureWeight;\n";
            s << TextureAtlasLookupSource(1);
        }
        s << "in highp vec3 vWorldPosition;\nin vec3 vNormal;\n";
        File(s, B(k, 49) ? "TerrainNormalQX7.fs" : "TerrainNormal.fs");
    }
};

// --- 6 VertexColour --------------------------------------------------------

class VertexColourVertex final : public ShaderSource {
public:
    VertexColourVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kPlain, {}, {65, 67}) {}
    // Ignores the key: the colour is passed on whether or not bit 67 is set, and the fragment
    // stage reads it just as unconditionally. The sets in the two constructors affect nothing but
    // the defines.
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        s << "attribute vec3 aVertexPosition;\nattribute vec4 aVertexColour;\nuniform mat4 uModelMatrix;\n";
        WriteViewTransformsBlock(s);
        s << "out mediump vec4 vVertexAlbedo;\n"
             "void main()\n{\n   vVertexAlbedo = aVertexColour;\n"
             "   gl_Position = uViewProjMatrix * uModelMatrix * vec4(aVertexPosition, 1.0);\n}\n";
    }
};

class VertexColourFragment final : public ShaderSource {
public:
    VertexColourFragment() : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kPlain, {}, {67}) {}
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        s << "in mediump vec4 vVertexAlbedo;\nvoid main()\n{\n   gl_FragColor = vVertexAlbedo;\n}\n";
    }
};

// --- 7 TerrainShadow -------------------------------------------------------

class TerrainShadowVertex final : public ShaderSource {
public:
    TerrainShadowVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kFeatureAware, {}, {65}) {}
    // Terrain has no cutouts, so position is the one attribute needed and no varyings are passed
    // on. The depth goes through the same remapping as the model casters, which keeps both kinds
    // comparable in one shadow map.
    void WriteBody(std::ostream& s, const Key&, const Caps& caps) const override {
        s << "attribute vec3 aVertexPosition;\nuniform mat4 uModelMatrix;\n";
        WriteViewTransformsBlock(s);
        s << "void main()\n{\n   gl_Position = uViewProjMatrix * (uModelMatrix * vec4(aVertexPosition, "
             "1.0));\n";
        ClampedShadowDepth(s, caps);
        s << "}\n";
    }
};

class TerrainShadowFragment final : public ShaderSource {
public:
    TerrainShadowFragment() : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {}, {}) {}
    // With depth textures the main stays empty: the rasteriser writes the depth and no colour is
    // needed. Without them the packed depth is the result.
    void WriteBody(std::ostream& s, const Key&, const Caps& caps) const override {
        s << "void main()\n{\n";
        if (!caps.depthTextures) PackedDepth(s);
        s << "}\n";
    }
};

// --- 8 Water ---------------------------------------------------------------

class WaterVertex final : public ShaderSource {
public:
    WaterVertex()
        : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kFeatureAware, {65, 79},
                       {7, 27, 28, 39, 40, 42, 47, 72, 73, 80, 82}) {}
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        s << "attribute vec4 aWaterPosition_Depth;\nattribute vec4 aWaterFlow;\nattribute vec4 "
             "aVertexColour;\n"
             "uniform mat4 uModelMatrix;\n";
        WriteViewTransformsBlock(s);
        // Needed here for scattering alone, so it takes both bits; WaterFragment writes the block
        // for every key.
        if (B(k, 27) && B(k, 42)) WriteSunlightBlock(s);
        s << "uniform mat3 uWaterRotMatrix;\nuniform mat3 uWaterUVRotationMatrix;\n"
             "uniform vec4 uWaterFlow_FlowSpeedInv_YTranslate;\nuniform vec4 uWaterColour;\n"
             "uniform vec4 uWaterWaveHeight_WaveLengthInv_GridRes_EdgeFadeSize;\n"
             "uniform vec3 uWaterDepthFadeAlphaInv_FadeWaveHeightInv_Offset;\nuniform vec4 uWaterFlowMeta;\n"
             "uniform vec4 uWaterTickFadeFoamScaleFoamDepth;\n";
        if (B(k, 72)) File(s, "Shared/ClipPlaneUniforms.inc");
        // Both caustics modes need the plane height, the pass that declares an image under 39 and
        // the one that samples under 40. One joint test avoids a double declaration when both are
        // set.
        if (B(k, 39) || B(k, 40)) s << "uniform float uCausticsPlaneHeight;\n";
        s << "out highp vec3 vPosition;\nout mediump vec4 vVertexAlbedo;\nout vec4 vVertexUV;\nout vec4 "
             "vColour;\n"
             "out vec4 vFlow_Depth;\nout vec4 vNormal_ViewSpaceDepth;\n";
        VertexScattering(s, k);
        File(s, "Water.vs");
    }
};

class WaterFragment final : public ShaderSource {
public:
    WaterFragment()
        : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {65},
                       {0,  1,  2,  6,  22, 27, 28, 30, 31, 32, 33, 34, 38, 39, 40,
                        42, 45, 47, 58, 59, 73, 74, 80, 81, 82, 83, 85, 86, 87}) {}
    void WriteBody(std::ostream& s, const Key& k, const Caps& caps) const override {
        WriteViewTransformsBlock(s);
        WriteSunlightBlock(s);
        if (B(k, 86)) s << "uniform sampler2D uReflectionMap;\n";
        if (B(k, 87)) File(s, "Shared/Refraction/Uniforms.inc");
        if (B(k, 72)) File(s, "Shared/ClipPlaneUniforms.inc");
        if (B(k, 45)) s << "uniform samplerCube uGlobalEnvironmentMap;\n";
        if (B(k, 80)) s << "uniform sampler2D uWaterTextureFlow1;\nuniform sampler2D uWaterTextureFlow2;\n";
        // The foam texture depends on 82 alone; the two branches make sure it is declared exactly
        // once, with or without the diffuse textures of 81.
        if (B(k, 81)) {
            s << "uniform sampler2D uWaterTextureDiffuse1;\nuniform sampler2D uWaterTextureDiffuse2;\n";
            if (B(k, 82)) s << "uniform sampler2D uWaterTextureFoam;\n";
        } else if (B(k, 82)) {
            s << "uniform sampler2D uWaterTextureFoam;\n";
        }
        // Image load and store needs an explicit format, and r32ui is one that the atomic image
        // functions accept, so overlapping fragments can add to one texel without losing counts.
        // The layout fixes image unit 0, so the caller has to bind the image there.
        if (B(k, 39))
            s << "layout(binding = 0, r32ui) restrict uniform highp uimage2D uCausticsIntegerMap;\n";
        // An integer texture has to be read through an unsigned sampler; a plain sampler2D on it
        // gives undefined results. It has a different name from the image above, so the two can be
        // declared together.
        if (B(k, 40)) s << "uniform highp usampler2D uCausticsMap;\n";
        if (B(k, 39) || B(k, 40))
            s << "uniform vec2 uCausticsMapSize;\nuniform vec2 uCausticsComputeResolution;\nuniform float "
                 "uCausticsScale;\n";
        if (B(k, 83)) s << "uniform vec3 uWaterExtinctionColour;\nuniform float uWaterExtinctionStrength;\n";
        s << "uniform vec4 uWaterNormalBRDFParams;\nuniform vec3 uWaterSpecularColour;\n";
        if (B(k, 28)) s << SunShadowDeclarations(caps);
        s << "uniform float uWaterFoamScale;\n";
        // Exactly one of the two strengths exists in a given program: Ref with reflection (86) or
        // refraction (87), Env with neither. Code that sets the uniform has to expect that the
        // other name is not found.
        s << ((B(k, 86) || B(k, 87)) ? "uniform float uWaterNormalMapStrengthRef;\n"
                                     : "uniform float uWaterNormalMapStrengthEnv;\n");
        if (B(k, 86) || B(k, 87) || B(k, 45))
            s << "uniform float uWaterReflectionMapContribution;\nuniform float uWaterReflectionStrength;\n";
        s << "uniform float uWaterDepthFoam;\nuniform vec4 uWaterDepthFoamRGBA;\n";
        if (B(k, 48))
            s << "uniform vec3 uDepthFogRGB;\nuniform float uDepthFogStartY;\nuniform float uDepthFogEndY;\n";
        s << "in highp vec3 vPosition;\nin mediump vec4 vVertexAlbedo;\nin vec4 vVertexUV;\nin vec4 "
             "vColour;\n"
             "in vec4 vFlow_Depth;\nin vec4 vNormal_ViewSpaceDepth;\n";
        FragmentScatteringVaryings(s, k);
        s << CubeSrgbSource(caps.srgbTextures);
        // The library follows both the shadow declarations written further up and the transform
        // block here, since its functions read them.
        if (B(k, 28)) {
            WriteSunlightViewTransformBlock(s, true);
            s << ShadowFilteringLibrary(caps);
        }
        FragmentScatteringFunctions(s, k);
        File(s, "Water.fs");
    }
};

// --- 9, 10 Particle, ParticleShadow ----------------------------------------

void ParticleAttributes(std::ostream& s) {
    // Shared by the visible and the shadow pass, so one particle buffer can feed both. No
    // uModelMatrix is declared with them, unlike in the mesh sources.
    s << "attribute vec3 aVertexPosition;\nattribute vec2 aParticleSize;\nattribute vec4 aVertexColour;\n"
         "attribute vec4 aMaterialSettingsSlotXY_Rotation;\nattribute vec2 aParticleUV;\n";
}

class ParticleVertex final : public ShaderSource {
public:
    ParticleVertex()
        : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kFeatureAware, {65}, {7, 27, 42, 47, 84}) {}
    // The colour and slot are flat, as they belong to the whole particle; only the position, the
    // texture coordinate and the optional depth vary across it.
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        ParticleAttributes(s);
        WriteViewTransformsBlock(s);
        if (B(k, 27)) WriteSunlightBlock(s);
        s << "out highp vec4 vWorldPosition;\nflat out mediump vec4 vVertexAlbedo;\n"
             "flat out vec2 vMaterialSettingsSlotXY;\nout vec2 vTextureUV;\n";
        // The view-space depth serves the soft-particle mode of bit 84, and ParticleFragment
        // declares its input under the same bit.
        if (B(k, 84)) s << "out float vViewSpaceDepth;\n";
        VertexScattering(s, k);
        File(s, "Particle.vs");
    }
};

class ParticleFragment final : public ShaderSource {
public:
    ParticleFragment()
        : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {},
                       {7, 27, 28, 30, 31, 32, 33, 42, 44, 47, 49, 54, 59, 65, 72, 74, 84, 85, 87}) {}
    void WriteBody(std::ostream& s, const Key& k, const Caps& caps) const override {
        s << "in highp vec4 vWorldPosition;\nflat in mediump vec4 vVertexAlbedo;\n"
             "flat in vec2 vMaterialSettingsSlotXY;\nin vec2 vTextureUV;\n";
        if (B(k, 84)) s << "in float vViewSpaceDepth;\n";
        FragmentScatteringVaryings(s, k);
        WriteViewTransformsBlock(s);
        AtlasUniforms(s);
        if (B(k, 28)) {
            WriteSunlightViewTransformBlock(s, false);
            s << SunShadowDeclarations(caps);
        }
        if (B(k, 72)) File(s, "Shared/ClipPlaneUniforms.inc");
        // Soft particles bring in their scale, and 87 is looked at only inside this branch:
        // without 84 the refraction uniforms are not declared even when 87 is set.
        if (B(k, 84)) {
            s << "uniform float uParticleInvSoftScale;\n";
            if (B(k, 87)) File(s, "Shared/Refraction/Uniforms.inc");
        }
        if (B(k, 27)) WriteSunlightBlock(s);
        s << TextureAtlasLookupSource(0);
        if (B(k, 54)) HdrScale(s);
        // Comes after the transform block and the shadow declarations, which were written under
        // the same bit further up.
        if (B(k, 28)) s << ShadowFilteringLibrary(caps);
        FragmentScatteringFunctions(s, k);
        File(s, B(k, 49) ? "ParticleQX7.fs" : "Particle.fs");
    }
};

class ParticleShadowVertex final : public ShaderSource {
public:
    ParticleShadowVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kFeatureAware, {}, {65}) {}
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        ParticleAttributes(s);
        WriteViewTransformsBlock(s);
        s << "flat out mediump vec4 vVertexAlbedo;\nout vec2 vTextureUV;\nflat out vec2 "
             "vMaterialSettingsSlotXY;\n";
        File(s, "ParticleShadow.vs");
    }
};

class ParticleShadowFragment final : public ShaderSource {
public:
    ParticleShadowFragment() : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {}, {49}) {}
    // With depth textures this pass records how much light gets through the particle; without them
    // it writes packed depth as the solid casters do.
    void WriteBody(std::ostream& s, const Key& k, const Caps& caps) const override {
        s << "flat in mediump vec4 vVertexAlbedo;\nin vec2 vTextureUV;\nflat in vec2 "
             "vMaterialSettingsSlotXY;\n";
        AtlasUniforms(s);
        TextureSettings(s, k);
        s << TextureAtlasLookupSource(0);
        s << "void main()\n{\n";
        // Two slot coordinates are flattened into one index, so (3, 2) gives 3 + 2 *
        // MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT. Index 0 stands for no texture and uses white,
        // leaving the vertex colour alone. Red receives 1 - alpha, so a particle of alpha 0.3
        // writes 0.7, and nearly transparent texels are discarded so that they leave the target
        // untouched.
        if (caps.depthTextures)
            s << "   float slot = vMaterialSettingsSlotXY.s + vMaterialSettingsSlotXY.t * "
                 "MATERIAL_SETTINGS_SLOTS_DIMENSION_COUNT;\n"
                 "   vec4 texel = (slot > 0.0 ? getTexel(vTextureUV, slot) : vec4(1.0)) * vVertexAlbedo;\n"
                 "   if (texel.a < 0.001)\n      discard;\n"
                 "   gl_FragColor = vec4(1.0 - texel.a, 0.0, 0.0, 1.0);\n";
        else
            PackedDepth(s);
        s << "}\n";
    }
};

// --- 11, 12 Gui, GuiColour -------------------------------------------------

class GuiVertex final : public ShaderSource {
public:
    GuiVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kFeatureAware, {66}, {50, 67}) {}
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        s << "attribute vec2 aVertexPosition2D;\nattribute vec4 aVertexColour;\nattribute vec2 aTextureUV;\n"
             "attribute vec2 aTextureUVAtlasMin;\nattribute vec2 aTextureUVAtlasExtents;\n"
             "uniform mat4 uProjectionMatrix;\n";
        // Flat means that the whole triangle takes the colour of its provoking vertex, so this
        // program cannot draw a gradient. GuiColourVertex passes its colour on smoothly and can.
        if (B(k, 67)) s << "flat out vec4 vColour;\n";
        // The atlas rectangle is the same for the whole quad and is therefore flat, while the
        // coordinate inside it is interpolated. GuiFragment declares both, and the texture, under
        // the same bit.
        if (B(k, 50)) s << "out vec2 vTextureUV2D;\nflat out vec4 vTextureUVAtlasMin_Extents;\n";
        File(s, "GUI.vs");
    }
};

class GuiFragment final : public ShaderSource {
public:
    GuiFragment() : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {}, {50, 60, 67}) {}
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        if (B(k, 67)) s << "flat in vec4 vColour;\n";
        if (B(k, 50))
            s << "in vec2 vTextureUV2D;\nflat in vec4 vTextureUVAtlasMin_Extents;\nuniform sampler2D "
                 "uDiffuseMap;\n";
        File(s, "GUI.fs");
    }
};

class GuiColourVertex final : public ShaderSource {
public:
    GuiColourVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kPlain, {66}, {67}) {}
    // Both the output and its assignment depend on 67, and the fragment stage has a matching pair
    // of complete mains. The vertex is placed at z = 1, so the projection matrix must keep that
    // depth inside its range.
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        s << "attribute vec2 aVertexPosition2D;\nattribute vec4 aVertexColour;\nuniform mat4 "
             "uProjectionMatrix;\n";
        if (B(k, 67)) s << "out vec4 vColour;\n";
        s << "void main()\n{\n";
        if (B(k, 67)) s << "   vColour = aVertexColour;\n";
        s << "   gl_Position = uProjectionMatrix * vec4(aVertexPosition2D, 1.0, 1.0);\n}\n";
    }
};

class GuiColourFragment final : public ShaderSource {
public:
    GuiColourFragment() : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kPlain, {}, {67}) {}
    // Without vertex colours the shape is drawn in opaque white.
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        if (B(k, 67))
            s << "in vec4 vColour;\nvoid main()\n{\n   gl_FragColor = vColour;\n}\n";
        else
            s << "void main()\n{\n   gl_FragColor = vec4(1.0);\n}\n";
    }
};

// --- 13 SkyBox -------------------------------------------------------------

class SkyBoxVertex final : public ShaderSource {
public:
    SkyBoxVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kPlain, {}, {}) {}
    // Setting z to w makes the depth after division exactly 1.0. Against a depth buffer cleared to
    // 1.0 the sky therefore passes a less-or-equal test but not a strict less test.
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        const bool scattering = B(k, 27) && B(k, 42);
        s << "attribute vec2 aVertexPosition2D;\nattribute vec3 aVertexNormal;\nattribute vec3 "
             "aScatteringViewDirection;\n"
             "uniform mat4 uProjectionMatrix;\nout vec3 vViewSpaceNormal;\n";
        if (scattering) s << "out vec4 vViewVectorAndLength;\n";
        s << "void main()\n{\n   vViewSpaceNormal = aVertexNormal;\n";
        // Splits the view vector into a unit direction and its length: (0, 3, 4) becomes (0, 0.6,
        // 0.8) with 5 in w. The lower bound on the divisor keeps a zero vector at zero instead of
        // dividing by zero.
        if (scattering)
            s << "   float viewLength = length(aScatteringViewDirection);\n"
                 "   vViewVectorAndLength = vec4(aScatteringViewDirection / max(viewLength, 1e-6), "
                 "viewLength);\n";
        // Placed on the far plane: the sky is behind everything drawn.
        s << "   vec4 position = uProjectionMatrix * vec4(aVertexPosition2D, 0.0, 1.0);\n"
             "   gl_Position = vec4(position.xy, position.w, position.w);\n}\n";
    }
};

class SkyBoxFragment final : public ShaderSource {
public:
    SkyBoxFragment()
        : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {}, {27, 42, 43, 47, 69}) {}
    void WriteBody(std::ostream& s, const Key& k, const Caps& caps) const override {
        const bool scattering = B(k, 27) && B(k, 42);
        s << "uniform samplerCube uSkyBoxMap1;\nuniform samplerCube uSkyBoxMap2;\nuniform int "
             "uSkyBoxUseFirst;\n"
             "uniform int uSkyBoxUseSecond;\nuniform float uSkyBoxInterpolant;\nuniform float uExposure;\n"
             "in vec3 vViewSpaceNormal;\n";
        // The scattering functions of the vertex stage are included here because the sky evaluates
        // them per pixel: its vertex stage passes on just the view vector. The same pair of bits
        // guards that varying on both sides.
        if (scattering) {
            s << "in vec4 vViewVectorAndLength;\n";
            WriteSunlightBlock(s);
            File(s, "Shared/LightScattering/VSUniforms.inc");
            File(s, "Shared/LightScattering/VSFunctions.inc");
        }
        if (B(k, 47)) {
            File(s, "Shared/DistanceFog/Uniforms.inc");
            File(s, "Shared/DistanceFog/Functions.inc");
        }
        s << CubeSrgbSource(caps.srgbTextures);
        File(s, "SkyBox.fs");
    }
};

// --- 14 TexturedQuad -------------------------------------------------------

class TexturedQuadVertex final : public ShaderSource {
public:
    TexturedQuadVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kPlain, {}, {}) {}
    // The plainest textured draw: the key changes nothing, and the coordinate is passed on as
    // given, without a vertical flip.
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        s << "attribute vec2 aVertexPosition2D;\nattribute vec2 aTextureUV;\nuniform mat4 "
             "uProjectionMatrix;\n"
             "out vec2 vTextureUV;\nvoid main()\n{\n   vTextureUV = aTextureUV;\n"
             "   gl_Position = uProjectionMatrix * vec4(aVertexPosition2D, 0.0, 1.0);\n}\n";
    }
};

class TexturedQuadFragment final : public ShaderSource {
public:
    TexturedQuadFragment() : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kPlain, {}, {}) {}
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        s << "uniform sampler2D uColorTexture;\nin vec2 vTextureUV;\n"
             "void main()\n{\n   gl_FragColor = texture2D(uColorTexture, vTextureUV);\n}\n";
    }
};

// --- 15-17 the ambient-occlusion programs ----------------------------------

class SsaoVertex final : public ShaderSource {
public:
    SsaoVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kPlain, {}, {}) {}
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override { File(s, "SSAO.vs"); }
};

class FileFragment final : public ShaderSource {
public:
    // One class serves the three ambient-occlusion programs, which differ only in their main file
    // and first feature set. The table spells out std::initializer_list<int> for the call because
    // make_unique cannot deduce a type from bare braces.
    FileFragment(const char* path, std::initializer_list<int> first)
        : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, first, {}), path_(path) {}
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override { File(s, path_); }

private:
    // Stored as a plain pointer and read each time a source is written, so the text must outlive
    // the object. The table passes string literals, which last as long as the program.
    const char* path_;
};

// --- 18 EnvironmentReflection ----------------------------------------------

class EnvironmentReflectionVertex final : public ShaderSource {
public:
    EnvironmentReflectionVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kFeatureAware, {65}, {61}) {}
    // Passes on the direction from the surface to the camera, the reverse of the view ray, and the
    // fragment stage turns it round again for reflect. The normal goes through the upper 3x3 of
    // the model matrix, which is right for rotation and uniform scale; normalising removes the
    // scale.
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        s << "attribute vec3 aVertexPosition;\nattribute vec3 aVertexNormal;\nuniform mat4 uModelMatrix;\n";
        WriteViewTransformsBlock(s);
        s << "out vec3 vInvViewDirection;\nout vec3 vNormal;\n"
             "void main()\n{\n   vec4 worldPosition = uModelMatrix * vec4(aVertexPosition, 1.0);\n"
             "   vInvViewDirection = -normalize(worldPosition.xyz - uCameraPosition);\n"
             "   vNormal = normalize(Mat4ToMat3(uModelMatrix) * aVertexNormal);\n"
             "   gl_Position = uViewProjMatrix * worldPosition;\n}\n";
    }
};

class EnvironmentReflectionFragment final : public ShaderSource {
public:
    EnvironmentReflectionFragment()
        : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {}, {35}) {}
    // Both vectors are normalised again because interpolation shortens them. A camera looking down
    // -z at a surface facing it has the incident ray (0, 0, -1) and the normal (0, 0, 1), so the
    // ray is reflected to (0, 0, 1). The x of the result is mirrored for the cube map lookup,
    // while the harmonics take the normal unmirrored.
    void WriteBody(std::ostream& s, const Key& k, const Caps&) const override {
        s << "uniform samplerCube uGlobalEnvironmentMap;\nin vec3 vInvViewDirection;\nin vec3 vNormal;\n";
        // The function definitions are written before main opens, as GLSL has no nested functions;
        // the call that uses them is added further down under the same bit.
        if (B(k, 35)) {
            Irradiance(s);
            EvaluateShLighting(s);
        }
        s << "void main()\n{\n   vec3 n = normalize(vNormal);\n"
             "   vec3 direction = reflect(-normalize(vInvViewDirection), n);\n   direction.x = "
             "-direction.x;\n"
             "   vec3 colour = textureCube(uGlobalEnvironmentMap, direction).rgb;\n";
        if (B(k, 35)) s << "   colour += EvaluateSHLighting2ndOrder(n);\n";
        s << "   gl_FragColor = vec4(colour, 1.0);\n}\n";
    }
};

// --- 19 CubeMapBlend -------------------------------------------------------

class CubeMapBlendVertex final : public ShaderSource {
public:
    CubeMapBlendVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kPlain, {}, {}) {}
    // Turns a quad corner into the cube direction of the face being drawn, in GL's face order +X,
    // -X, +Y, -Y, +Z, -Z. On face 0, the coordinate (1, 0.5) becomes uv = (1, 0) and direction (1,
    // 0, -1), the edge where a lookup on +X reaches s = 1, so texels land where they were read.
    // The direction stays unnormalised: a cube lookup does not need unit length, and on the flat
    // face linear interpolation is then exact.
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        s << "attribute vec3 aPos;\nattribute vec2 aTexCoord;\nuniform int uCubemapFace;\nout vec3 "
             "vTexCoord;\n"
             "void main()\n{\n   vec2 uv = aTexCoord * 2.0 - 1.0;\n   vec3 direction;\n"
             "   if (uCubemapFace == 0) direction = vec3(1.0, -uv.y, -uv.x);\n"
             "   else if (uCubemapFace == 1) direction = vec3(-1.0, -uv.y, uv.x);\n"
             "   else if (uCubemapFace == 2) direction = vec3(uv.x, 1.0, uv.y);\n"
             "   else if (uCubemapFace == 3) direction = vec3(uv.x, -1.0, -uv.y);\n"
             "   else if (uCubemapFace == 4) direction = vec3(uv.x, -uv.y, 1.0);\n"
             "   else direction = vec3(-uv.x, -uv.y, -1.0);\n"
             "   vTexCoord = direction;\n   gl_Position = vec4(aPos.xy, 0.0, 1.0);\n}\n";
    }
};

class CubeMapBlendFragment final : public ShaderSource {
public:
    CubeMapBlendFragment() : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kPlain, {}, {}) {}
    // A weight of 0 gives cube A, 1 gives cube B and 0.25 keeps three quarters of A. Alpha is set
    // to 1 whatever the inputs hold.
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        s << "uniform samplerCube sTextureCubeA;\nuniform samplerCube sTextureCubeB;\nuniform float "
             "uLerpValue;\n"
             "in vec3 vTexCoord;\nvoid main()\n{\n"
             "   gl_FragColor = vec4(mix(textureCube(sTextureCubeA, vTexCoord).rgb, "
             "textureCube(sTextureCubeB, vTexCoord).rgb, uLerpValue), 1.0);\n}\n";
    }
};

// --- 20 ShadowCascadeSelection ---------------------------------------------

class CascadeSelectionVertex final : public ShaderSource {
public:
    CascadeSelectionVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kPlain, {}, {}) {}
    // The index helpers are written ahead of the main file so that it can call them.
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        s << ShadowCascadeIndexHelpers();
        File(s, "ShadowCascadeSelection.vs");
    }
};

class CascadeSelectionFragment final : public ShaderSource {
public:
    CascadeSelectionFragment() : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kPlain, {}, {}) {}
    // The whole vector is zeroed before red is set, since assigning one component alone would
    // leave the others undefined. The flat input keeps the value constant over a triangle, which
    // needs a flat output of the same name in the vertex file.
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        s << "flat in float vColor;\nvoid main()\n{\n   gl_FragColor = vec4(0.0);\n   gl_FragColor.r = "
             "vColor;\n}\n";
    }
};

// --- 21 DeferredShadows ----------------------------------------------------

class DeferredShadowsVertex final : public ShaderSource {
public:
    DeferredShadowsVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kPlain, {}, {}) {}
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override { File(s, "DeferredShadows.vs"); }
};

class DeferredShadowsFragment final : public ShaderSource {
public:
    DeferredShadowsFragment()
        : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware,
                       {6, 28, 30, 31, 32, 33, 34, 65, 74, 85}, {27}) {}
    // Resolves the sun shadow in a pass of its own. The transform block, the declarations and the
    // library are written in that order because each may use what stands before it; without bit 28
    // just the view transforms, the optional sunlight block and the main file remain.
    void WriteBody(std::ostream& s, const Key& k, const Caps& caps) const override {
        WriteViewTransformsBlock(s);
        if (B(k, 27)) WriteSunlightBlock(s);
        if (B(k, 28)) {
            WriteSunlightViewTransformBlock(s, false);
            s << SunShadowDeclarations(caps) << ShadowFilteringLibrary(caps);
        }
        File(s, "DeferredShadows.fs");
    }
};

// --- 22 DepthDownsample ----------------------------------------------------

class DepthDownsampleVertex final : public ShaderSource {
public:
    DepthDownsampleVertex() : ShaderSource(GL_VERTEX_SHADER, ShaderWriter::kPlain, {}, {}) {}
    // Flips the texture vertically, so a coordinate of 0.25 reads at 0.75. The position is used as
    // clip space directly, so the quad must already span -1 to 1.
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        s << "attribute vec3 aVertexPosition;\nattribute vec2 aTextureUV;\nout vec2 vTextureUV;\n"
             "void main()\n{\n   vTextureUV = vec2(aTextureUV.x, 1.0 - aTextureUV.y);\n"
             "   gl_Position = vec4(aVertexPosition.xy, 0.0, 1.0);\n}\n";
    }
};

class DepthDownsampleFragment final : public ShaderSource {
public:
    DepthDownsampleFragment() : ShaderSource(GL_FRAGMENT_SHADER, ShaderWriter::kFeatureAware, {}, {74, 85}) {}
    // Packs two depths into one texel: the one at the coordinate goes into red and green, the one
    // half a uTexelSize.x to the right into blue and alpha. Sample 0 is read instead of an
    // average, which at an edge would give a depth where no surface lies. The clamp keeps a
    // cleared depth of 1.0 just below 1. uViewProjMatrix is declared by hand here, so the view
    // transforms block must not be added as well.
    void WriteBody(std::ostream& s, const Key&, const Caps&) const override {
        s << "uniform vec2 uTexelSize;\nuniform float uReproject;\nuniform mat4 uInvViewMatrix;\n"
             "uniform mat4 uInvProjectionMatrix;\nuniform mat4 uViewProjMatrix;\n"
             "uniform SAMPLER_2D_AUTO_MULTISAMPLE uDepthTexture;\nin vec2 vTextureUV;\n"
             "void main()\n{\n"
             "   float a = clamp(texture2DMultisample(uDepthTexture, vTextureUV, 0).r, 0.0, 0.999999);\n"
             "   float b = clamp(texture2DMultisample(uDepthTexture, vTextureUV + vec2(uTexelSize.x * 0.5, "
             "0.0), 0).r, "
             "0.0, 0.999999);\n"
             // The occlusion grid reads each pair back as R / 254 + G / (254 x 255):
             // the depth goes in scaled by 254 / 255.
             "   gl_FragColor = vec4(PackFloatToVec2(a * 0.99607843), PackFloatToVec2(b * 0.99607843));\n}\n";
    }
};

// Owns one vertex and one fragment source object for each program type and hands out plain
// pointers to them. The objects hold no state that changes with a key, as their WriteBody methods
// are const, so one pair serves every feature combination of its type.
struct Table {
    // Owns the objects, indexed by type and then by stage: 0 for vertex, 1 for fragment.
    std::unique_ptr<ShaderSource> sources[kShaderProgramTypeCount][2];
    // Non-owning views of the same objects, in the form that ShaderSourceTable returns. They stay
    // valid for as long as the table lives.
    ShaderSourcePair pairs[kShaderProgramTypeCount];

    // Every type below kShaderProgramTypeCount needs its own call to set. A new type without one
    // would still pass the range check of ShaderSourceTable but would have no sources behind it.
    Table() {
        auto set = [this](uint32_t type, std::unique_ptr<ShaderSource> vertex,
                          std::unique_ptr<ShaderSource> fragment) {
            // The raw pointers are taken before the moves, because a moved-from unique_ptr is
            // null. Moving the owner does not move the object, so the addresses recorded here stay
            // right.
            pairs[type] = {vertex.get(), fragment.get()};
            sources[type][0] = std::move(vertex);
            sources[type][1] = std::move(fragment);
        };
        set(kProgramModel, std::make_unique<ModelVertex>(), std::make_unique<ModelFragment>());
        set(kProgramModelNormal, std::make_unique<ModelNormalVertex>(),
            std::make_unique<ModelNormalFragment>());
        set(kProgramModelShadow, std::make_unique<ModelShadowVertex>(),
            std::make_unique<ModelShadowFragment>());
        set(kProgramModelBillboard, std::make_unique<BillboardVertex>(),
            std::make_unique<BillboardFragment>());
        set(kProgramTerrain, std::make_unique<TerrainVertex>(), std::make_unique<TerrainFragment>());
        set(kProgramTerrainNormal, std::make_unique<TerrainNormalVertex>(),
            std::make_unique<TerrainNormalFragment>());
        set(kProgramVertexColour, std::make_unique<VertexColourVertex>(),
            std::make_unique<VertexColourFragment>());
        set(kProgramTerrainShadow, std::make_unique<TerrainShadowVertex>(),
            std::make_unique<TerrainShadowFragment>());
        set(kProgramWater, std::make_unique<WaterVertex>(), std::make_unique<WaterFragment>());
        set(kProgramParticle, std::make_unique<ParticleVertex>(), std::make_unique<ParticleFragment>());
        set(kProgramParticleShadow, std::make_unique<ParticleShadowVertex>(),
            std::make_unique<ParticleShadowFragment>());
        set(kProgramGui, std::make_unique<GuiVertex>(), std::make_unique<GuiFragment>());
        set(kProgramGuiColour, std::make_unique<GuiColourVertex>(), std::make_unique<GuiColourFragment>());
        set(kProgramSkyBox, std::make_unique<SkyBoxVertex>(), std::make_unique<SkyBoxFragment>());
        set(kProgramTexturedQuad, std::make_unique<TexturedQuadVertex>(),
            std::make_unique<TexturedQuadFragment>());
        // One vertex object per ambient-occlusion type.
        set(kProgramSsaoBlur, std::make_unique<SsaoVertex>(),
            std::make_unique<FileFragment>("GeometryAwareBlur.fs", std::initializer_list<int>{74, 85, 93}));
        set(kProgramHbao, std::make_unique<SsaoVertex>(),
            std::make_unique<FileFragment>("HBAO.fs", std::initializer_list<int>{74, 85}));
        set(kProgramSsao, std::make_unique<SsaoVertex>(),
            std::make_unique<FileFragment>("SSAO.fs", std::initializer_list<int>{74, 85}));
        set(kProgramEnvironmentReflection, std::make_unique<EnvironmentReflectionVertex>(),
            std::make_unique<EnvironmentReflectionFragment>());
        set(kProgramCubeMapBlend, std::make_unique<CubeMapBlendVertex>(),
            std::make_unique<CubeMapBlendFragment>());
        set(kProgramShadowCascadeSelection, std::make_unique<CascadeSelectionVertex>(),
            std::make_unique<CascadeSelectionFragment>());
        set(kProgramDeferredShadows, std::make_unique<DeferredShadowsVertex>(),
            std::make_unique<DeferredShadowsFragment>());
        set(kProgramDepthDownsample, std::make_unique<DepthDownsampleVertex>(),
            std::make_unique<DepthDownsampleFragment>());
    }
};

// Built during static initialisation, before any program is asked for.
const Table kTable;

// Matched to the program types by position, unlike the table above, which is filled through the
// constants. A new type has to be inserted at the place of its number: too many names fail to
// compile, but too few leave null entries at the end.
const char* const kTypeNames[kShaderProgramTypeCount] = {"Model",
                                                         "ModelNormal",
                                                         "ModelShadow",
                                                         "ModelBillboard",
                                                         "Terrain",
                                                         "TerrainNormal",
                                                         "VertexColour",
                                                         "TerrainShadow",
                                                         "Water",
                                                         "Particle",
                                                         "ParticleShadow",
                                                         "Gui",
                                                         "GuiColour",
                                                         "SkyBox",
                                                         "TexturedQuad",
                                                         "SsaoBlur",
                                                         "Hbao",
                                                         "Ssao",
                                                         "EnvironmentReflection",
                                                         "CubeMapBlend",
                                                         "ShadowCascadeSelection",
                                                         "DeferredShadows",
                                                         "DepthDownsample"};

}  // namespace

// A type outside the range gets the pair of type 0, Model, so the reference is always bound to a
// real entry. Initialisation order between source files is not fixed, so this must not be called
// from another file's static initialiser, where the table may not be built yet.
const ShaderSourcePair& ShaderSourceTable(uint32_t type) {
    return kTable.pairs[type < kShaderProgramTypeCount ? type : 0];
}

// An unknown type is not reported as Model here, although ShaderSourceTable falls back to that
// pair, so a message built from the name does not pass a bad number off as a real program.
const char* ShaderProgramTypeName(uint32_t type) {
    return type < kShaderProgramTypeCount ? kTypeNames[type] : "";
}

}  // namespace kel
