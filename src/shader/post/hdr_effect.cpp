// The HDR effect's bloom, composite and colour tables.
#include "shader/post/hdr_effect.h"

#include <GL/glew.h>

#include <sstream>
#include <vector>

#include "core/memory/shared_block.h"
#include "gl/buffers/full_screen_quad.h"
#include "gl/device/gl_context.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture.h"
#include "shader/common_program_sources.h"
#include "shader/post/post_pass.h"
#include "shader/post/post_process_chain.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {

namespace {

// Draws the bloom and the final composite, and keeps the programs and the fallback colour table
// they need. Settings reach the shader by two ways: the switches pass through Key and choose a
// program, while the numbers are set as uniforms at each draw. Init and Configure fill the
// programs map and Render only looks it up, so a key has to pass through one of them first. The
// bloom targets are borrowed from the pool, whereas the identity table is the effect's own and
// survives ReleaseResources.
constexpr uint32_t kToneMapBloomFile = 94;

const UniformName kSceneHdrTex("sSceneHDRTex", kDataInteger);
const UniformName kAvgLumTex("sAvgLumTex", kDataInteger);
const UniformName kBloomTex("sBloomTex", kDataInteger);
// Entry i goes with texture slot 4 + i. The array's size is also the upper limit for a key's
// remapCount.
const UniformName kRemapTex[3] = {UniformName("sColourRemapTex1", kDataInteger),
                                  UniformName("sColourRemapTex2", kDataInteger),
                                  UniformName("sColourRemapTex3", kDataInteger)};
const UniformName kMinBlackLum("uMinBlackLum", kDataFloat);
const UniformName kMaxWhiteLum("uMaxWhiteLum", kDataFloat);
const UniformName kExposureKey("uExposureKey", kDataFloat);
const UniformName kMinAutoExposure("uMinAutoExposure", kDataFloat);
const UniformName kMaxAutoExposure("uMaxAutoExposure", kDataFloat);
const UniformName kBloomScale("uBloomScale", kDataFloat);
const UniformName kColourRemapWeightings("uColourRemapWeightings", kDataFloat4);

// Mixes one value into the seed so that order counts: bloom alone and tone mapping alone hash
// differently. The added constant makes a zero value change the seed too, so leading false
// switches still leave their mark.
void Combine(uint64_t& seed, uint64_t value) {
    seed ^= value + 0x9e3779b9ull + (seed << 6) + (seed >> 2);
}

}  // namespace

// The programs map is indexed by this number alone; operator== serves only Configure's comparison
// with the former key. A new switch has to be added here, in operator== and in Key together, or
// two different composites would share one program.
uint64_t HdrProgramKey::Hash() const {
    uint64_t seed = 0;
    Combine(seed, bloom);
    Combine(seed, toneMapping);
    Combine(seed, outputSrgb);
    Combine(seed, static_cast<uint64_t>(static_cast<int64_t>(toneMapOperator)));
    Combine(seed, colourCorrection);
    Combine(seed, static_cast<uint64_t>(static_cast<int64_t>(remapCount)));
    Combine(seed, volumeTables);
    return seed;
}

bool HdrProgramKey::operator==(const HdrProgramKey& o) const {
    return bloom == o.bloom && toneMapping == o.toneMapping && outputSrgb == o.outputSrgb &&
           toneMapOperator == o.toneMapOperator && colourCorrection == o.colourCorrection &&
           remapCount == o.remapCount && volumeTables == o.volumeTables;
}

// The defines have to precede the shader file's text, which is appended last, for its conditionals
// to see them. packingKind shapes the text but is not part of the key, so a program already in the
// map keeps the unpacking code it was built with.
String HdrCompositeSource(const HdrProgramKey& key, int32_t packingKind) {
    FragmentShaderSourceStream s;
    s << ToneMappingShaderSource(key.toneMapOperator) << LuminanceUnpackShaderSource(packingKind);
    if (key.toneMapping) s << "#define TONE_MAPPING_ENABLED\n";
    if (key.bloom) s << "#define BLOOM_ENABLED\n";
    if (key.outputSrgb) s << "#define OUTPUT_SRGB\n";
    if (key.colourCorrection) {
        s << "#define COLOUR_CORRECTION_ENABLED\n";
        if (key.volumeTables) s << "#define VOLUME_TEXTURES\n";
        // The defines build on each other: a count of 3 sets both COLOUR_REMAPS_2 and
        // COLOUR_REMAPS_3, a count of 2 only the first.
        if (key.remapCount != 1) {
            s << "#define COLOUR_REMAPS_2\n";
            if (key.remapCount == 3) s << "#define COLOUR_REMAPS_3\n";
        }
    }
    s << ShaderFileSource(kToneMapBloomFile);
    return s.Text();
}

HdrEffect::~HdrEffect() {
    ReleaseResources();
    // ReleaseResources leaves this table alone, so it is dropped here.
    identityTable.Reset();
}

HdrProgramKey HdrEffect::Key() const {
    HdrProgramKey k;
    k.bloom = settings.bloom != 0;
    k.toneMapping = settings.toneMapping != 0;
    k.outputSrgb = settings.outputSrgb != 0;
    k.toneMapOperator = settings.toneMapOperator;
    k.colourCorrection = settings.colourCorrection != 0;
    k.remapCount = RemapCount(settings.remaps);
    k.volumeTables = settings.volumeTables != 0;
    return k;
}

bool HdrEffect::Init() {
    const HdrProgramKey key = Key();
    const String text = HdrCompositeSource(key, packingKind);
    // The index operator adds an empty slot for a new key. A slot already filled is released and
    // built again, so unlike Configure, Init replaces the current key's program even when there is
    // one.
    SharedRef<ShaderProgram>& slot = programs[key.Hash()];
    ReleaseProgram(slot);
    slot = BuildPostProgram(text.CStr());
    BuildColourLut(settings.volumeTables != 0);
    return true;
}

void HdrEffect::Configure(const HdrSettings& next) {
    // Both old values have to be read before settings is overwritten, since Key works from
    // settings.
    const HdrProgramKey before = Key();
    const bool volumeBefore = identityIsVolume;
    settings = next;
    const HdrProgramKey key = Key();
    // Builds only for a key that is both new to the map and different from the former one; Init
    // builds the program of an unchanged key. The result is stored whatever it is, so a key whose
    // build failed is not tried again here.
    if (programs.find(key.Hash()) == programs.end() && !(key == before)) {
        const String text = HdrCompositeSource(key, packingKind);
        programs[key.Hash()] = BuildPostProgram(text.CStr());
    }
    // The table's shape has to follow the switch, because the composite is compiled with
    // VOLUME_TEXTURES or without. The second test retries a table whose creation failed earlier.
    if ((next.volumeTables != 0) != volumeBefore || !identityTable) BuildColourLut(next.volumeTables != 0);
}

// Each colour maps to itself, so a remap through this table changes nothing but rounding. The old
// table is dropped first, and identityTable stays empty if Create fails.
void HdrEffect::BuildColourLut(bool volume) {
    identityTable.Reset();
    std::vector<uint8_t> texels(16 * 16 * 16 * 4);
    for (uint32_t b = 0; b < 16; ++b)
        for (uint32_t g = 0; g < 16; ++g)
            for (uint32_t r = 0; r < 16; ++r) {
                // 3D: x red fastest, then green, then blue; the strip puts
                // blue's slices side by side along the rows.
                const size_t at = volume ? ((b * 16 + g) * 16 + r) * 4 : (g * 256 + b * 16 + r) * 4;
                // 17 spreads the 16 steps evenly over a byte: 0 gives 0 and 15 gives 255. For r 3,
                // g 2, b 1 the texel holds 51, 34, 17 and starts at byte 1164 in the 3D layout, or
                // 2124 in the strip.
                texels[at] = static_cast<uint8_t>(17 * r);
                texels[at + 1] = static_cast<uint8_t>(17 * g);
                texels[at + 2] = static_cast<uint8_t>(17 * b);
                texels[at + 3] = 255;
            }
    TextureLevelList levels;
    levels.Add(texels.data());
    TextureDesc desc;
    desc.format = TextureFormat::RGBA8;
    desc.levels = 1;
    if (volume) {
        SharedRef<Texture3D> t = MakeShared<Texture3D>();
        desc.width = desc.height = desc.depth = 16;
        if (t->Create(desc, &levels)) identityTable = t;
    } else {
        SharedRef<Texture2D> t = MakeShared<Texture2D>();
        desc.width = 256;
        desc.height = 16;
        if (t->Create(desc, &levels, static_cast<int32_t>(texels.size()))) identityTable = t;
    }
    // Set even if Create failed; Configure therefore also tests the table itself.
    identityIsVolume = volume;
}

void HdrEffect::ReleaseResources() {
    ReturnTarget(pool, brightTarget);
    ReturnTarget(pool, bloomTarget);
    for (auto& entry : programs) ReleaseProgram(entry.second);
    programs.clear();
    ReleaseProgram(brightPass.program);
    // Reset along with the program, so that brightPass does not go on naming a variant whose
    // program is gone.
    brightPass.currentVariant = -1;
}

uint32_t HdrEffect::RequiredInputs() const {
    uint32_t bits = 0;
    if (settings.bloom) bits |= kPostInputDownsample;
    if (settings.toneMapping) bits |= kPostInputEyeAdaptation;
    return bits;
}

void HdrEffect::Render(GlContext& context, RenderTarget* destination, Texture* input, Texture*,
                       const Viewport& viewport, PostProcessChain& chain) {
    if (input == nullptr || quad == nullptr) return;
    EyeAdaptation* eye = chain.eyeAdaptation.get();
    Texture* luminance = nullptr;
    // With adaptation switched off, the frame's own average takes the place of the slowly
    // following value, and exposure reacts at once.
    if (eye != nullptr) luminance = chain.adaptationOn ? eye->AdaptedLuminance() : eye->FrameLuminance();
    bool bloomRan = false;
    if (eye != nullptr && settings.bloom && pool != nullptr) {
        Texture* source = nullptr;
        // Level -1 blooms from the full input, 0 and 1 from the chain's downsampled targets. The
        // bloom targets take the source's size and format.
        if (settings.bloomSourceLevel == -1)
            source = input;
        else if (settings.bloomSourceLevel >= 0 && settings.bloomSourceLevel < 2)
            source = ColourOf(chain.downsample[settings.bloomSourceLevel].Get());
        if (source == nullptr) return;
        // bloomTarget is still held from the last frame that ran bloom. Both go back before new
        // ones are asked for, since the source's size or format may have changed.
        ReturnTarget(pool, brightTarget);
        ReturnTarget(pool, bloomTarget);
        AcquireColourTarget(*pool, brightTarget, "BloomBrightPassRT", source->desc.width, source->desc.height,
                            source->desc.format);
        AcquireColourTarget(*pool, bloomTarget, "BloomBrightPassBlurRT", source->desc.width,
                            source->desc.height, source->desc.format);
        if (brightTarget && bloomTarget && luminance != nullptr) {
            UseSamplerPreset(ColourOf(brightTarget.Get()), kSamplerPointClamp);
            UseSamplerPreset(ColourOf(bloomTarget.Get()), kSamplerPointClamp);
            brightPass.quad = quad;
            const SettingsRamp& r = chain.exposureRamps[kRampMaxAutoExposure];
            // The bright pass gets the whole ramp, start and end with their times, while the
            // composite below gets only the ramp's present value.
            brightPass.Draw(context, *brightTarget, *source, *luminance, settings.toneMapOperator,
                            settings.brightnessThreshold,
                            ExposureRamp{r.startTime, r.startValue, r.endTime, r.endValue}, packingKind);
            Texture* bright = ColourOf(brightTarget.Get());
            if (settings.blurMethod == 1)
                chain.kawaseBlur.Apply(context, *bloomTarget, *bright, settings.kawaseStrength, nullptr);
            else if (settings.blurMethod == 2)
                chain.dualFilteringBlur.Apply(context, *bloomTarget, *bright, settings.dualFilteringLevels);
            else
                chain.gaussianBlur.Apply(context, *bloomTarget, *bright, settings.gaussianIterations, 0,
                                         settings.gaussianSigma);
            bloomRan = true;
        } else {
            // Without both targets and a luminance texture the bloom is given up for this frame,
            // bloomRan stays false and the composite still follows.
            ReturnTarget(pool, brightTarget);
            ReturnTarget(pool, bloomTarget);
        }
    }

    const HdrProgramKey key = Key();
    auto found = programs.find(key.Hash());
    ShaderProgram* program = found != programs.end() ? found->second.Get() : nullptr;
    ShaderProgram* bound = BeginPostPass(context, destination, viewport, program, *quad);
    if (bound != nullptr) {
        bound->SetUniform1f(kMinBlackLum, chain.RampValue(kRampMinBlackLum));
        bound->SetUniform1f(kMaxWhiteLum, chain.RampValue(kRampMaxWhiteLum));
        bound->SetUniform1f(kExposureKey, chain.RampValue(kRampExposureKey));
        bound->SetUniform1f(kMinAutoExposure, chain.RampValue(kRampMinAutoExposure));
        bound->SetUniform1f(kMaxAutoExposure, chain.RampValue(kRampMaxAutoExposure));
        bound->SetUniform1f(kBloomScale, settings.bloomScale);
        BindPostTexture(context, *bound, 1, kSceneHdrTex, input);
        if (eye != nullptr) {
            if (settings.toneMapping) BindPostTexture(context, *bound, 2, kAvgLumTex, luminance);
            if (settings.bloom && bloomRan)
                BindPostTexture(context, *bound, 3, kBloomTex, ColourOf(bloomTarget.Get()));
        }
        if (settings.colourCorrection) {
            const int32_t count = key.remapCount;
            // The first weight is what the tables leave over from 1, so the four add up to 1.
            // Table weights of 0.25 and 0.5 give 0.25, 0.25, 0.5, 0.
            float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
            for (int32_t i = 0; i < count; ++i) {
                // A slot without a texture falls back to the identity table, so its weight still
                // counts but leaves the colour as it was.
                const Texture* table = forceIdentityTables || !settings.remapTextures[i]
                                           ? identityTable.Get()
                                           : settings.remapTextures[i].Get();
                BindPostTexture(context, *bound, 4 + i, kRemapTex[i], table);
                weights[i + 1] = settings.remaps[i].weight;
                weights[0] -= settings.remaps[i].weight;
            }
            bound->SetUniform4fv(kColourRemapWeightings, weights);
        }
        DrawFullscreenQuad(*quad, context);
    }
    // The bright pass was only the blur's source, so its contents are given up before it returns
    // to the pool. bloomTarget, which the composite has just read, stays held until the next bloom
    // or ReleaseResources.
    if (bloomRan && brightTarget) {
        brightTarget->Invalidate();
        ReturnTarget(pool, brightTarget);
    }
}

}  // namespace kel
