// The 41 graphics settings, their bounds cut by the device and the renderer's
// handlers, their steps and their applies. Each handler is asked once, here at
// construction; nothing recomputes a bound afterwards.
#include "platform/graphics_settings.h"

#include <cassert>
#include <utility>

#include "platform/graphics_auto_setup.h"
#include "platform/settings_group.h"

namespace kel {

// The value goes up by one, and from the maximum it wraps to the minimum. With bounds 0 to 3, 2
// becomes 3 and 3 becomes 0. A setting cut to a single level, such as 0 to 0, keeps its value. The
// apply runs only when the value really changed and the class has one, so a stuck step doesn't
// rebuild anything.
int32_t GraphicsSetting::Next(GraphicsRenderer& renderer, GraphicsFeatureSet& featureSet) {
    const int32_t before = value;
    if (value == max) {
        if (min < max) value = min;
    } else {
        value = Clamp(value + 1);
    }
    if (value != before && HasApply()) Apply(renderer, featureSet);
    return value;
}

// Not the mirror of Next: from the minimum it wraps to the maximum, and from anywhere else it
// drops straight to the bottom. MaxForegroundFps (5 to 300) goes 70, 5, 300. With a negative
// minimum the bottom is 0, so VSync at 3 goes to 0 even when its minimum is -1.
int32_t GraphicsSetting::Previous(GraphicsRenderer& renderer, GraphicsFeatureSet& featureSet) {
    const int32_t before = value;
    if (value == min) {
        value = max;
    } else {
        // A jump to the bottom (or to 0), not one step down.
        const int32_t bottom = min > 0 ? min : 0;
        // The cap matters for a range that lies wholly below zero. DiskCacheSize runs from -3 to
        // -1, so the bottom of 0 lies above its maximum, and -2 moves to -1 instead of leaving the
        // range.
        value = bottom > max ? max : bottom;
    }
    if (value != before && HasApply()) Apply(renderer, featureSet);
    return value;
}

// Base case for settings without a rule: it neither stores nor applies, and answers the current
// value.
int32_t GraphicsSetting::RecommendLevel(const BenchmarkScores&, GraphicsRenderer&, GraphicsFeatureSet&) {
    return value;
}

// Shared end of the recommendation rules. The value is stored before the apply, because Apply
// reads it from the member. The answer is the level before clamping: a recommended 3 on a setting
// whose maximum is 0 stores 0 but returns 3, so a caller must read `value` to learn what is in
// force.
int32_t GraphicsSetting::StoreRecommendation(int32_t recommended, bool alwaysApply,
                                             GraphicsRenderer& renderer, GraphicsFeatureSet& featureSet) {
    // Rules know nothing of the device, so this clamp is what keeps a recommendation within the
    // bounds cut at construction.
    const int32_t clamped = Clamp(recommended);
    const bool changed = clamped != value;
    value = clamped;
    // `alwaysApply` is for a setting whose effect also depends on another setting, where an
    // unchanged value can still need pushing again.
    if ((changed || alwaysApply) && HasApply()) Apply(renderer, featureSet);
    return recommended;
}

namespace {

// A setting with a fixed default and nothing to push.
class PlainSetting : public GraphicsSetting {
public:
    PlainSetting(SettingsGroup* const* group, const char* key, int32_t def, int32_t min, int32_t max)
        : GraphicsSetting(group, key, min, max), default_(def) {}
    // Used by the group load when the group holds no value or a reset skips the stored one. It is
    // clamped there, so a default of 1 on a setting cut to a maximum of 0 loads as 0.
    int32_t Default() const override { return default_; }

private:
    int32_t default_;
};

// Defaults to what the device allows: DOF, Shadows, Texturing and Water.
class MaxDefaultSetting : public GraphicsSetting {
public:
    using GraphicsSetting::GraphicsSetting;
    // Reads the maximum at the time of the call, so a device that cuts the range lowers the
    // default with it, and the constructor needs no separate default.
    int32_t Default() const override { return max; }
};

// Marks a class whose Apply pushes the value out, so steps and changes call it.
template <class Base>
class Pushing : public Base {
public:
    using Base::Base;

protected:
    // Next, Previous and StoreRecommendation of the base ask this before they call Apply. The
    // group load doesn't ask; there each call says for itself whether to apply.
    bool HasApply() const override { return true; }
};

using ScoreRule = int32_t (*)(const BenchmarkScores&);

// The auto-setup stores the clamped level `Rule` gives for the scores.
template <class Base, ScoreRule Rule>
class Ruled : public Base {
public:
    using Base::Base;
    // The rule is a template argument, so each setting is tied to its rule at compile time.
    // Passing false means that a level equal to the current one isn't pushed again. `this->` is
    // needed because the base is a template parameter.
    int32_t RecommendLevel(const BenchmarkScores& s, GraphicsRenderer& r, GraphicsFeatureSet& f) override {
        return this->StoreRecommendation(Rule(s), false, r, f);
    }
};

// A setting whose only effect is to tell a listener (Brightness, DrawDistance).
class ListenedSetting : public Pushing<PlainSetting> {
public:
    using Pushing::Pushing;
    void Apply(GraphicsRenderer&, GraphicsFeatureSet&) override {
        if (listener) listener(value);
    }
    // May be empty; then an apply does nothing. Setting it doesn't report the current value: the
    // listener first hears of it at the next apply.
    GraphicsValueListener listener;
};

// A setting recommended without scores: the run stores a fixed level.
class FixedRecommendSetting : public PlainSetting {
public:
    FixedRecommendSetting(SettingsGroup* const* group, const char* key, int32_t def, int32_t min, int32_t max,
                          int32_t recommended)
        : PlainSetting(group, key, def, min, max), recommended_(recommended) {}
    // RunAutoSetup doesn't come through here for GroundBlending, VSync and the two frame rates. It
    // stores the same numbers (1, 0, 70 and 15) itself, so a changed recommendation has to be
    // changed in both places.
    int32_t RecommendLevel(const BenchmarkScores&, GraphicsRenderer& r, GraphicsFeatureSet& f) override {
        return StoreRecommendation(recommended_, false, r, f);
    }

private:
    int32_t recommended_;
};

class AnisotropicFilteringSetting final : public Ruled<Pushing<PlainSetting>, RecommendAnisotropicFiltering> {
public:
    using Ruled::Ruled;
    // Levels 1 to 4 give 2, 4, 8 and 16, and level 0 gives 1. The score rule goes no higher than
    // 3, so 16 is reached only by a step or a stored value. The atlases are rebuilt after the new
    // limit is set.
    void Apply(GraphicsRenderer& r, GraphicsFeatureSet&) override {
        static const float kAnisotropy[4] = {2, 4, 8, 16};
        r.SetMaxAnisotropy(value >= 1 && value <= 4 ? kAnisotropy[value - 1] : 1.0f);
        r.RebuildAtlases();
    }
};

class AntialiasingModeSetting final : public Ruled<Pushing<PlainSetting>, RecommendAntialiasingMode> {
public:
    using Ruled::Ruled;
    // Modes 0 and 1 need single-sample targets and create them here. Modes 2 and 3 set only the
    // post-processing part and leave the multisampled targets to
    // AntialiasingQualitySetting::Apply, which knows the sample count. The load and the auto-setup
    // both handle the quality after the mode for this reason.
    void Apply(GraphicsRenderer& r, GraphicsFeatureSet&) override {
        switch (value) {
            case 0:
                r.SetPostAntialiasing(false);
                r.CreateTargets(1);
                break;
            case 1:
                r.SetPostAntialiasing(true);
                r.CreateTargets(1);
                break;
            case 2:
                r.SetPostAntialiasing(false);
                break;
            case 3:
                r.SetPostAntialiasing(true);
                break;
            default:
                break;
        }
    }
};

class AntialiasingQualitySetting final : public Pushing<PlainSetting> {
public:
    AntialiasingQualitySetting(SettingsGroup* const* group, const GraphicsSetting* modeSetting, int sampleMax)
        : Pushing(group, "AntialiasingQuality", 1, 0, 3), modeSetting(modeSetting), sampleMax_(sampleMax) {}
    // What the quality means depends on the mode, read afresh at each apply: modes 1 and 3 pass it
    // on as the post-processing quality, modes 2 and 3 turn it into a sample count, and mode 0
    // ignores it.
    void Apply(GraphicsRenderer& r, GraphicsFeatureSet&) override {
        const int32_t mode = modeSetting->value;
        if (mode == 1 || mode == 3) r.SetPostAntialiasingQuality(value);
        if (mode == 2 || mode == 3) {
            // Values 0 and 1 both give 2 samples, 2 gives up to 4 and 3 up to 8, cut to the
            // device's limit. With a limit of 4, values 2 and 3 both ask for 4. The constructor
            // offers modes 2 and 3 only from a limit of 2 upwards, so the fixed 2 stays within it.
            int samples = 2;
            if (value == 2) samples = sampleMax_ < 4 ? sampleMax_ : 4;
            if (value == 3) samples = sampleMax_ < 8 ? sampleMax_ : 8;
            // If the multisampled targets can't be created, single-sample ones are asked for
            // instead.
            if (!r.CreateTargets(samples)) r.CreateTargets(1);
        }
    }
    // Applies even when the level stays the same. A score sum of 900 gives mode 2 and quality 2;
    // if the quality was 2 already, only this forced apply creates the 4-sample targets that mode
    // 2 left open.
    int32_t RecommendLevel(const BenchmarkScores& s, GraphicsRenderer& r, GraphicsFeatureSet& f) override {
        return StoreRecommendation(RecommendAntialiasingQuality(s), true, r, f);
    }
    // Not owned. It points to the AntialiasingMode setting of the same GraphicsSettings, which has
    // to be built first and live as long as this one.
    const GraphicsSetting* modeSetting;

private:
    int sampleMax_;
};

class BloomSetting final : public Ruled<Pushing<PlainSetting>, RecommendBloom> {
public:
    using Ruled::Ruled;
    // Row `value - 1` holds the parameters of levels 1 to 3. Level 0 only switches bloom off and
    // leaves the last parameters as they were.
    void Apply(GraphicsRenderer& r, GraphicsFeatureSet&) override {
        static const int kParameters[3][5] = {{3, 1, 0, 0, 2}, {4, 2, 1, 0, 3}, {5, 3, 2, -1, 3}};
        r.SetBloom(value != 0);
        if (value >= 1 && value <= 3) r.SetBloomParameters(kParameters[value - 1]);
    }
};

// Its own rule; the auto-setup run leaves DOF alone.
class DofSetting final : public Ruled<Pushing<MaxDefaultSetting>, RecommendDof> {
public:
    using Ruled::Ruled;
    void Apply(GraphicsRenderer& r, GraphicsFeatureSet&) override { r.SetDepthOfField(value == 1); }
};

using DrawDistanceSetting = Ruled<ListenedSetting, RecommendDrawDistance>;

class FlickeringEffectsSetting final : public Pushing<PlainSetting> {
public:
    using Pushing::Pushing;
    // Inverted: feature 36 is switched on while the setting is 0 and off while it is 1.
    void Apply(GraphicsRenderer&, GraphicsFeatureSet& f) override { f.Set(36, value == 0); }
};

class LightingQualitySetting final : public Ruled<Pushing<PlainSetting>, RecommendLightingQuality> {
public:
    using Ruled::Ruled;
    // Every feature is set explicitly at each level, so moving down undoes what a higher level
    // switched on. Level 1 adds the group of five, and level 2 adds feature 88; level 3 sets the
    // same features as level 2.
    void Apply(GraphicsRenderer&, GraphicsFeatureSet& f) override {
        f.Enable(47);  // DistanceFog at every level
        const bool middle = value >= 1;
        for (int feature : {22, 42, 43, 24, 51}) f.Set(feature, middle);
        f.Set(88, value >= 2);
    }
};

class ShadowsSetting final : public Ruled<Pushing<MaxDefaultSetting>, RecommendShadows> {
public:
    using Ruled::Ruled;
    // Feature 28 is also what ShadowQualitySetting::Apply checks first, so Shadows has to be
    // applied before ShadowQuality.
    void Apply(GraphicsRenderer&, GraphicsFeatureSet& f) override { f.Set(28, value != 0); }
};

class ShadowQualitySetting final : public Ruled<Pushing<PlainSetting>, RecommendShadowQuality> {
public:
    ShadowQualitySetting(SettingsGroup* const* group, bool hasDepthTextures)
        : Ruled(group, "ShadowQuality", 1, 0, 3), hasDepthTextures_(hasDepthTextures) {}
    // Does nothing while feature 28 is inactive. Features 30 to 33 stand for the four quality
    // levels: all are switched off first, then the one for the value is switched on, so no earlier
    // level stays on beside it. Value 2 enables feature 32, and feature 34 too if the device has
    // depth textures.
    void Apply(GraphicsRenderer&, GraphicsFeatureSet& f) override {
        if (!f.IsActive(28)) return;
        f.SetHandlerLevel(28, value);
        f.Set(34, value >= 2 && hasDepthTextures_);
        for (int feature = 30; feature <= 33; ++feature) f.Disable(feature);
        f.Enable(30 + value);
    }

private:
    bool hasDepthTextures_;
};

class AmbientOcclusionSetting final : public Ruled<Pushing<PlainSetting>, RecommendAmbientOcclusion> {
public:
    using Ruled::Ruled;
    void Apply(GraphicsRenderer& r, GraphicsFeatureSet& f) override {
        f.Set(89, value != 0);
        r.SetAmbientOcclusionLevel(value);
    }
    // Depends on whether the renderer has this target at the time of the call, not on the bounds,
    // so the answer can change while the program runs.
    bool IsAdjustable(GraphicsRenderer& r) const override { return r.HasTarget("GBufferNormalDepth"); }
};

class TexturingSetting final : public Pushing<MaxDefaultSetting> {
public:
    TexturingSetting(SettingsGroup* const* group, int32_t max, int videoMemoryTier)
        : Pushing(group, "Texturing", 0, max), videoMemoryTier_(videoMemoryTier) {}
    // Features 25 and 58 and the texture flag together encode the level: 0 has only 58, 1 has
    // both, and 2 has only 25 with the flag off. The atlases are rebuilt after these switches, and
    // the listener is told last, when the renderer has already been updated.
    void Apply(GraphicsRenderer& r, GraphicsFeatureSet& f) override {
        switch (value) {
            case 0:
                f.Disable(25);
                f.Enable(58);
                r.SetTextureFlag(true);
                break;
            case 1:
                f.Enable(25);
                f.Enable(58);
                r.SetTextureFlag(true);
                break;
            case 2:
                f.Enable(25);
                f.Disable(58);
                r.SetTextureFlag(false);
                break;
            default:
                break;
        }
        f.Disable(59);
        r.RebuildAtlases();
        if (listener) listener(value);
    }
    // RecommendTexturing takes a plain function pointer, so the lambda captures nothing and gets
    // the renderer through the context argument. It is called only for a score sum of at least 350
    // and a memory tier other than 0. With 2,000,000 kB free, 2000000 / 1024 = 1953 is not below
    // 1512, so the rule answers 2; the constructor's maximum of 1 then makes the stored value 1.
    int32_t RecommendLevel(const BenchmarkScores& s, GraphicsRenderer& r, GraphicsFeatureSet& f) override {
        auto freeKb = [](void* renderer) {
            return static_cast<GraphicsRenderer*>(renderer)->FreeVideoMemoryKb();
        };
        return StoreRecommendation(RecommendTexturing(s, videoMemoryTier_, freeKb, &r), false, r, f);
    }
    GraphicsValueListener listener;

private:
    int videoMemoryTier_;
};

using WaterSetting = Ruled<MaxDefaultSetting, RecommendWater>;

class ReflectionsSetting final : public Ruled<Pushing<PlainSetting>, RecommendReflections> {
public:
    using Ruled::Ruled;
    // The levels build on each other: 1 switches on features 82 and 87, 2 adds 86, and 3 adds 38.
    // Feature 80 is enabled at all four.
    void Apply(GraphicsRenderer& r, GraphicsFeatureSet& f) override {
        if (value < 0 || value > 3) return;
        // The renderer is asked about feature 87 at each apply. Without it the level stays as
        // chosen, and only this part is left off.
        const bool refraction = value >= 1 && r.CanEnableFeature(87);
        f.Set(86, value >= 2);
        f.Set(87, refraction);
        f.Set(38, value == 3);
        f.Enable(80);
        f.Set(82, value >= 1);
        // The handlers of 86 and 38 get level 1 when their feature is wanted and -1 when it isn't,
        // so a handler doesn't keep its level after a step down.
        f.SetHandlerLevel(86, value >= 2 ? 1 : -1);
        f.SetHandlerLevel(38, value == 3 ? 1 : -1);
    }
};

class VolumetricLightingSetting final : public Ruled<Pushing<PlainSetting>, RecommendVolumetricLighting> {
public:
    using Ruled::Ruled;
    void Apply(GraphicsRenderer&, GraphicsFeatureSet& f) override {
        f.Set(44, value != 0);
        // The sample count doubles with each level: 8, 16, 32 and 64 for 1 to 4. The guard also
        // keeps the shift amount from going negative at level 0.
        if (value >= 1 && value <= 4) f.SetHandlerSampleCount(44, 8 << (value - 1));
        // The handler's levels start at 0, one below the setting's. The level is passed only while
        // the feature is both enabled and active.
        if (f.IsEnabled(44) && f.IsActive(44)) f.SetHandlerLevel(44, value - 1);
    }
};

class WindowModeSetting final : public Pushing<PlainSetting> {
public:
    explicit WindowModeSetting(SettingsGroup* const* group) : Pushing(group, "WindowMode", 2, 1, 3) {}
    // Only leaving full screen is handled here, for values 1 and 2. Value 3 stores the wish and
    // changes nothing on the renderer.
    void Apply(GraphicsRenderer& r, GraphicsFeatureSet&) override {
        if ((value == 1 || value == 2) && r.IsMainWindowFullscreen()) r.LeaveFullscreen();
    }
    bool IsAdjustable(GraphicsRenderer&) const override { return true; }
    // The full-screen size travels with this setting but isn't part of its value: it has its own
    // keys in the group, and steps don't touch it.
    int32_t fullScreenWidth = 0;
    int32_t fullScreenHeight = 0;
};

class ResizableResolutionSetting final : public PlainSetting {
public:
    // With both bounds 0, any stored value loads as 0.
    explicit ResizableResolutionSetting(SettingsGroup* const* group)
        : PlainSetting(group, "ResizableResolution", 0, 0, 0) {}
    bool IsAdjustable(GraphicsRenderer&) const override { return false; }
};

// GameRenderScale and InterfaceScale: the same steps, compared unsigned,
// and the listener told of every change.
class ScaleSetting final : public Pushing<PlainSetting> {
public:
    using Pushing::Pushing;
    // Steps by one and wraps like the base version: GameRenderScale goes 100, 101, and from 200
    // back to 33. Apply is called without asking HasApply, since this class has one anyway.
    int32_t Next(GraphicsRenderer& r, GraphicsFeatureSet& f) override {
        const uint32_t v = static_cast<uint32_t>(value), lo = static_cast<uint32_t>(min),
                       hi = static_cast<uint32_t>(max);
        const int32_t before = value;
        if (v == hi) {
            if (lo < hi) value = min;
        } else {
            value = static_cast<int32_t>(ClampU(v + 1));
        }
        if (value != before) Apply(r, f);
        return value;
    }
    // Jumps to the minimum, or from the minimum to the maximum: 150, 33, 200 for GameRenderScale.
    int32_t Previous(GraphicsRenderer& r, GraphicsFeatureSet& f) override {
        const uint32_t v = static_cast<uint32_t>(value), lo = static_cast<uint32_t>(min),
                       hi = static_cast<uint32_t>(max);
        const int32_t before = value;
        value = v == lo ? max : static_cast<int32_t>(lo > hi ? hi : lo);
        if (value != before) Apply(r, f);
        return value;
    }
    void Apply(GraphicsRenderer&, GraphicsFeatureSet&) override {
        if (listener) listener(value);
    }
    GraphicsValueListener listener;

private:
    // Compared unsigned, a negative number counts as very large and ends at the maximum, not the
    // minimum. The group load repeats this rule for the two scales through `unsignedBounds`.
    uint32_t ClampU(uint32_t v) const {
        const uint32_t lo = static_cast<uint32_t>(min), hi = static_cast<uint32_t>(max);
        return v < lo ? lo : (v > hi ? hi : v);
    }
};

// The five volumes step by one and never wrap.
class VolumeSetting final : public PlainSetting {
public:
    VolumeSetting(SettingsGroup* const* group, const char* key) : PlainSetting(group, key, 127, 0, 255) {}
    // Stops at 255, and Previous stops at 0. Neither calls an apply, so whoever plays the sound
    // has to read the new value.
    int32_t Next(GraphicsRenderer&, GraphicsFeatureSet&) override {
        if (value <= 254) value = Clamp(value + 1);
        return value;
    }
    int32_t Previous(GraphicsRenderer&, GraphicsFeatureSet&) override {
        if (value > 0) value = Clamp(value - 1);
        return value;
    }
};

}  // namespace

// Works in a fixed order: build the settings with their final bounds, enter them in the owning
// table, open the group, then load. The renderer and the feature set are kept by reference in the
// load callback, so they must stay alive as long as that callback can run.
GraphicsSettings::GraphicsSettings(const GraphicsCapabilities& caps, GraphicsRenderer& renderer,
                                   GraphicsFeatureSet& featureSet, bool resetRequested,
                                   StorageOwner* storeProvider, std::function<bool(int32_t)> keyHeld)
    : keyHeld_(std::move(keyHeld)) {
    // The settings get the address of the member, not its value, because the group is opened only
    // after they are built. They see it through this pointer once it is set, and see null again
    // when the destructor clears it.
    SettingsGroup* const* g = &group;
    const bool shaderLevel3 = caps.shaderLevel >= 3;
    const int sampleMax = caps.SmallerSampleMax();

    autoSetup = new PlainSetting(g, "AutoSetup", 0, 0, 5);
    animDetail = new PlainSetting(g, "AnimDetail", 1, 0, 1);
    anisotropicFiltering = new AnisotropicFilteringSetting(g, "AnisotropicFiltering", 0, 0,
                                                           caps.hasAnisotropicFiltering ? 4 : 0);
    // Modes 2 and 3 need multisampling, and mode 1 needs only post-processing. A device at shader
    // level 3 whose sample limit is 1 therefore gets 0 to 1, and one below shader level 3 gets 0
    // alone.
    int aaMax = 3;
    if (!shaderLevel3)
        aaMax = 0;
    else if (sampleMax < 2 || !caps.hasMultisampleTextures)
        aaMax = 1;
    antialiasingMode = new AntialiasingModeSetting(g, "AntialiasingMode", 0, 0, aaMax);
    antialiasingQuality = new AntialiasingQualitySetting(g, antialiasingMode, sampleMax);
    // One renderable floating-point format of the three is enough. Without one, or at memory tier
    // 0, bloom is cut to 0 and its default of 1 loads as 0.
    const bool floatTarget = caps.canRenderR11G11B10F || caps.canRenderRgba16F || caps.canRenderRgba32F;
    bloom = new BloomSetting(g, "Bloom", 1, 0, floatTarget && caps.videoMemoryTier >= 1 ? 3 : 0);
    brightness = new ListenedSetting(g, "Brightness", 2, 0, 4);
    dof = new DofSetting(g, "DOF", 0, caps.videoMemoryTier < 1 ? 0 : 1);
    drawDistance = new DrawDistanceSetting(g, "DrawDistance", 1, 0, 3);
    flickeringEffects = new FlickeringEffectsSetting(g, "FlickeringEffects", 1, 0, 1);
    groundBlending = new FixedRecommendSetting(g, "GroundBlending", 1, 0, 1, 1);
    groundDecor = new PlainSetting(g, "GroundDecor", 1, 0, 1);
    heatHaze = new PlainSetting(g, "HeatHaze", 0, 0, 1);
    lightingQuality = new LightingQualitySetting(g, "LightingQuality", 1, 0, shaderLevel3 ? 3 : 0);
    shadows = new ShadowsSetting(g, "Shadows", 0, renderer.CanEnableFeature(28) ? 1 : 0);
    shadowQuality = new ShadowQualitySetting(g, caps.hasDepthTextures);
    // Level 2 needs all three device conditions, and a device that misses one still gets level 1.
    // The score rule answers only 0 or 2, so a high sum on such a device is clamped to 1.
    int aoMax = 0;
    if (renderer.CanEnableFeature(89))
        aoMax = caps.maxProgramTexelOffset > 3 && caps.vendorCode != kGpuVendorArm && caps.hasTextureBarrier
                    ? 2
                    : 1;
    ambientOcclusion = new AmbientOcclusionSetting(g, "AmbientOcclusion", 0, 0, aoMax);
    // Texturing's top level 2 is cut to 1 everywhere, and to 0 at shader level 2.
    texturing = new TexturingSetting(g, shaderLevel3 ? 1 : 0, caps.videoMemoryTier);
    textureQuality = new PlainSetting(g, "TextureQuality", 2, 0, 2);
    // The rule can answer up to 3, but the maximum here is 1, so any score sum above 400 ends at
    // 1.
    water = new WaterSetting(g, "Water", 0, 1);
    reflections = new ReflectionsSetting(g, "Reflections", 1, 0, renderer.CanEnableFeature(38) ? 3 : 2);
    // Without swap control only 0 remains. The value -1 needs the tear extension on top of swap
    // control.
    int vsyncMin = 0, vsyncMax = 0;
    if (caps.hasSwapControl) {
        vsyncMax = 3;
        if (caps.hasSwapControlTear) vsyncMin = -1;
    }
    vSync = new FixedRecommendSetting(g, "VSync", 0, vsyncMin, vsyncMax, 0);
    volumetricLighting =
        new VolumetricLightingSetting(g, "VolumetricLighting", 0, 0, renderer.CanEnableFeature(44) ? 4 : 0);
    windowMode = new WindowModeSetting(g);
    resizableResolution = new ResizableResolutionSetting(g);
    maxForegroundFps = new FixedRecommendSetting(g, "MaxForegroundFps", 70, 5, 300, 70);
    maxBackgroundFps = new FixedRecommendSetting(g, "MaxBackgroundFps", 15, 5, 300, 15);
    gameRenderScale = new ScaleSetting(g, "GameRenderScale", 100, 33, 200);
    interfaceScale = new ScaleSetting(g, "InterfaceScale", 100, 100, 400);
    cameraOcclusion = new PlainSetting(g, "CameraOcclusion", 0, 0, 1);
    consoleKeyPress = new PlainSetting(g, "ConsoleKeyPress", 0, 0, 1);
    consoleKeyJavaStyle = new PlainSetting(g, "ConsoleKeyJavaStyle", 0, 0, 1);
    customCursors = new PlainSetting(g, "CustomCursors", 1, 0, 1);
    diskCacheSize = new PlainSetting(g, "DiskCacheSize", -2, -3, -1);
    removeRoof = new PlainSetting(g, "RemoveRoof", 2, 0, 3);
    // Shares its key with removeRoof but is neither loaded nor saved by itself. It holds the value
    // in force, copied from removeRoof at load and at Save.
    removeRoofInForce = new PlainSetting(g, "RemoveRoof", 2, 0, 3);
    volumeMainEffects = new VolumeSetting(g, "VolumeMainEffects");
    volumeBackgroundEffects = new VolumeSetting(g, "VolumeBackgroundEffects");
    volumeSpeech = new VolumeSetting(g, "VolumeSpeech");
    volumeMainMusic = new VolumeSetting(g, "VolumeMainMusic");
    volumeLoginMusic = new VolumeSetting(g, "VolumeLoginMusic");

    // A new setting has to be entered here as well, or nothing owns it, and kSettingCount has to
    // grow with it. The order fixes the index in `settings_`; the load and Save have their own
    // lists and don't follow it.
    GraphicsSetting* const ordered[kSettingCount] = {autoSetup,
                                                     animDetail,
                                                     anisotropicFiltering,
                                                     antialiasingMode,
                                                     antialiasingQuality,
                                                     bloom,
                                                     brightness,
                                                     dof,
                                                     drawDistance,
                                                     flickeringEffects,
                                                     groundBlending,
                                                     groundDecor,
                                                     heatHaze,
                                                     lightingQuality,
                                                     shadows,
                                                     shadowQuality,
                                                     ambientOcclusion,
                                                     texturing,
                                                     textureQuality,
                                                     water,
                                                     reflections,
                                                     vSync,
                                                     volumetricLighting,
                                                     windowMode,
                                                     resizableResolution,
                                                     maxForegroundFps,
                                                     maxBackgroundFps,
                                                     gameRenderScale,
                                                     interfaceScale,
                                                     cameraOcclusion,
                                                     consoleKeyPress,
                                                     consoleKeyJavaStyle,
                                                     customCursors,
                                                     diskCacheSize,
                                                     removeRoof,
                                                     removeRoofInForce,
                                                     volumeMainEffects,
                                                     volumeBackgroundEffects,
                                                     volumeSpeech,
                                                     volumeMainMusic,
                                                     volumeLoginMusic};
    for (int i = 0; i < kSettingCount; ++i) {
        settings_[i] = ordered[i];
        owned_[i].reset(ordered[i]);
    }

    // Without a store provider no group is opened here. If the callback runs while the group is
    // still being opened, OnGroupLoaded returns at once because `constructed` is false, and the
    // check at the end of the constructor does the load instead.
    if (storeProvider != nullptr) {
        ownedGroup_ = std::make_unique<SettingsGroup>();
        group = ownedGroup_.get();
        GraphicsRenderer* r = &renderer;
        GraphicsFeatureSet* f = &featureSet;
        group->OpenWithCallback(*storeProvider, "Config",
                                [this, r, f](SettingsGroup&) { OnGroupLoaded(*r, *f); });
    }
    // Set before `constructed`, because OnGroupLoaded reads it to decide whether stored values
    // count.
    this->resetRequested = resetRequested;
    constructed = true;
    // A group without a store is filled at once, before the load could run.
    if (group != nullptr && group->Loaded()) OnGroupLoaded(renderer, featureSet);
}

// Save needs the group, so it runs first. The member is cleared before the group is destroyed, so
// the settings, which reach the group through that member, don't see a dead one. The listeners are
// dropped in the body, while the settings that hold them still exist.
GraphicsSettings::~GraphicsSettings() {
    Save();
    if (ownedGroup_) ownedGroup_->Clear();
    group = nullptr;
    ownedGroup_.reset();
    SetTexturingListener(nullptr);
    SetDrawDistanceListener(nullptr);
    SetBrightnessListener(nullptr);
}

namespace {

// What one setting loads as, in load order.
enum class LoadKind { kReset, kStored };

}  // namespace

// Fills every setting from the group and pushes those that have an effect. It returns early until
// the constructor has finished, since it uses all the setting pointers.
void GraphicsSettings::OnGroupLoaded(GraphicsRenderer& renderer, GraphicsFeatureSet& featureSet) {
    if (!constructed || group == nullptr) return;
    SettingsGroup& g = *group;
    // Either the request or key 115 held during the load is enough. An empty `keyHeld_` is
    // skipped, as calling it would throw.
    const bool reset = resetRequested || (keyHeld_ && keyHeld_(115));
    int32_t stored = 0;
    const bool hasVersion = g.GetInt("Version", stored);
    // A group without a version counts as version 1, so all the version rules apply to it. With a
    // stored version of 3, GroundDecor and GroundBlending are forced to 1 and ConsoleKeyJavaStyle
    // to 0, while Brightness, Reflections and ConsoleKeyPress keep their stored values.
    const int32_t v = hasVersion ? stored : 1;
    const bool old1 = !hasVersion || v <= 1;
    const bool old4 = !hasVersion || v <= 4;

    // The load value, then the version rule, then the bounds; an apply runs
    // right after, so a later setting's apply sees the ones before it.
    auto load = [&](GraphicsSetting* s, LoadKind kind, bool ruled, int32_t ruleValue, bool apply,
                    bool unsignedBounds = false) {
        int32_t value = s->Default();
        if (!(reset && kind == LoadKind::kReset)) {
            int32_t read = 0;
            // A key that isn't in the group leaves the default in place.
            if (g.GetInt(s->key, read)) value = read;
        }
        // A version rule beats both the stored value and the default, with or without a reset.
        if (ruled) value = ruleValue;
        // A stored -1 for GameRenderScale becomes 4294967295 here and loads as 200; a signed clamp
        // would give 33.
        if (unsignedBounds) {
            const uint32_t u = static_cast<uint32_t>(value), lo = static_cast<uint32_t>(s->min),
                           hi = static_cast<uint32_t>(s->max);
            value = static_cast<int32_t>(u < lo ? lo : (u > hi ? hi : u));
        } else {
            value = s->Clamp(value);
        }
        s->value = value;
        // Runs even if the value didn't change, because the renderer and the features must be
        // brought in line with the settings at least once.
        if (apply) s->Apply(renderer, featureSet);
    };
    const LoadKind R = LoadKind::kReset, S = LoadKind::kStored;
    load(animDetail, R, false, 0, false);
    load(anisotropicFiltering, R, false, 0, true);
    // Must come before the quality, whose apply reads the mode and creates the targets for modes 2
    // and 3.
    load(antialiasingMode, R, false, 0, true);
    load(antialiasingQuality, R, false, 0, true);
    load(autoSetup, R, false, 0, false);
    load(bloom, R, false, 0, true);
    load(brightness, R, old1, 2, true);
    load(dof, R, false, 0, true);
    load(drawDistance, R, false, 0, true);
    load(flickeringEffects, R, false, 0, true);
    load(groundBlending, R, v <= 5, 1, false);
    load(groundDecor, R, old4, 1, false);
    load(heatHaze, R, false, 0, false);
    load(lightingQuality, R, false, 0, true);
    // Must come before ShadowQuality, whose apply does nothing while feature 28 is inactive.
    load(shadows, R, false, 0, true);
    load(shadowQuality, R, false, 0, true);
    load(texturing, R, false, 0, true);
    load(textureQuality, R, false, 0, false);
    load(water, R, false, 0, false);
    load(windowMode, R, false, 0, true);
    int32_t size = 0;
    // The size has neither default nor bounds: a missing key leaves the member as it is, and a
    // reset doesn't discard a stored size.
    if (g.GetInt("FullScreenWidth", size)) FullScreenWidth() = size;
    if (g.GetInt("FullScreenHeight", size)) FullScreenHeight() = size;
    load(resizableResolution, R, false, 0, false);
    load(maxForegroundFps, R, false, 0, false);
    load(maxBackgroundFps, R, false, 0, false);
    // Loaded without an apply, so the scale listener isn't called here and its owner has to read
    // the first value itself.
    load(gameRenderScale, R, false, 0, false, true);
    load(interfaceScale, R, false, 0, false, true);
    load(ambientOcclusion, R, false, 0, true);
    load(reflections, R, old1, 1, true);
    load(volumetricLighting, R, false, 0, true);
    load(vSync, R, false, 0, false);
    load(cameraOcclusion, R, false, 0, false);
    // From here on the settings are kStored: console keys, cursors, cache size, roofs and volumes
    // survive a reset.
    load(consoleKeyPress, S, v <= 2, 0, false);
    load(consoleKeyJavaStyle, S, v <= 3, 0, false);
    load(customCursors, S, false, 0, false);
    load(diskCacheSize, S, false, 0, false);
    load(removeRoof, S, false, 0, false);
    removeRoofInForce->value = removeRoof->value;
    for (GraphicsSetting* s :
         {volumeMainEffects, volumeBackgroundEffects, volumeSpeech, volumeMainMusic, volumeLoginMusic})
        load(s, S, false, 0, false);
}

// Does nothing without a group, so it may be called at any time. Writing the current version along
// with the values stops the rules for older versions from overriding them at the next load.
void GraphicsSettings::Save() {
    if (group == nullptr) return;
    SettingsGroup& g = *group;
    // An unchanged value writes nothing, so saving everything costs little.
    auto put = [&g](const GraphicsSetting* s) { g.SetInt(s->key, s->value); };
    g.SetInt("Version", kFormatVersion);
    for (const GraphicsSetting* s : {animDetail,
                                     anisotropicFiltering,
                                     antialiasingMode,
                                     antialiasingQuality,
                                     autoSetup,
                                     bloom,
                                     brightness,
                                     dof,
                                     drawDistance,
                                     flickeringEffects,
                                     groundBlending,
                                     groundDecor,
                                     heatHaze,
                                     lightingQuality,
                                     shadows,
                                     shadowQuality,
                                     texturing,
                                     textureQuality,
                                     water,
                                     windowMode})
        put(s);
    g.SetInt("FullScreenWidth", FullScreenWidth());
    g.SetInt("FullScreenHeight", FullScreenHeight());
    for (const GraphicsSetting* s :
         {resizableResolution, maxForegroundFps, maxBackgroundFps, gameRenderScale, interfaceScale,
          ambientOcclusion, reflections, volumetricLighting, vSync, cameraOcclusion, consoleKeyPress,
          consoleKeyJavaStyle, customCursors, diskCacheSize})
        put(s);
    put(removeRoof);
    // This is where a changed RemoveRoof comes into force: after a step from 2 to 0, the value in
    // force stays 2 until this copy is made.
    removeRoofInForce->value = removeRoof->value;
    for (const GraphicsSetting* s :
         {volumeMainEffects, volumeBackgroundEffects, volumeSpeech, volumeMainMusic, volumeLoginMusic})
        put(s);
}

// The cast relies on the type the constructor creates for `brightness`; if that changes, this has
// to change too. The same holds for the other listener setters and the full-screen accessors.
// Passing null removes the listener.
void GraphicsSettings::SetBrightnessListener(GraphicsValueListener listener) {
    static_cast<ListenedSetting*>(brightness)->listener = std::move(listener);
}

void GraphicsSettings::SetDrawDistanceListener(GraphicsValueListener listener) {
    static_cast<ListenedSetting*>(drawDistance)->listener = std::move(listener);
}

void GraphicsSettings::SetTexturingListener(GraphicsValueListener listener) {
    static_cast<TexturingSetting*>(texturing)->listener = std::move(listener);
}

void GraphicsSettings::SetGameRenderScaleListener(GraphicsValueListener listener) {
    static_cast<ScaleSetting*>(gameRenderScale)->listener = std::move(listener);
}

// Returns a reference, so the load writes the size through it and Save reads it the same way. A
// caller that assigns through it changes what is saved next, but nothing is applied.
int32_t& GraphicsSettings::FullScreenWidth() {
    return static_cast<WindowModeSetting*>(windowMode)->fullScreenWidth;
}

int32_t& GraphicsSettings::FullScreenHeight() {
    return static_cast<WindowModeSetting*>(windowMode)->fullScreenHeight;
}

}  // namespace kel
