// The one record that carries every parameter of the post-processing chain
// and its effects, with the time ramps that move some of them and the
// colour-remap blend. The renderer keeps a stack of them; the top one is in
// force. Main thread only.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"

namespace kel {

class Texture;

// A value that moves linearly between two frame-clock times (milliseconds).
struct SettingsRamp {
    uint64_t startTime = 0;
    float startValue = 0.0f;
    uint64_t endTime = 0;
    float endValue = 0.0f;

    static SettingsRamp Constant(float value) { return SettingsRamp{0, value, 0, value}; }
    // The value at `nowMs`: the start value before the start, the end value
    // from the end on, a straight line between.
    float At(uint64_t nowMs) const;
};

// A colour-remap table by material id (-1: none) and its blend weight.
struct RemapSlot {
    int32_t id = -1;
    float weight = 0.0f;
};

// The exposure ramps of the chain, in this order.
enum ExposureRampIndex : int {
    kRampMinBlackLum = 0,
    kRampMaxWhiteLum = 1,
    kRampExposureKey = 2,
    kRampMinAutoExposure = 3,
    kRampMaxAutoExposure = 4,
    kRampExposureSpeed = 5,
    kExposureRampCount = 6,
};

struct HdrSettings {
    int32_t blurMethod = 1;  // 1 Kawase, 2 dual filtering, other Gaussian
    int32_t kawaseStrength = 3;
    int32_t dualFilteringLevels = 1;
    uint8_t outputSrgb = 1;
    uint8_t colourCorrection = 1;
    uint8_t volumeTables = 1;
    RemapSlot remaps[3];
    SharedRef<Texture> remapTextures[3];
    RemapSlot transitionFrom[3];
    uint64_t transitionStart = 0;
    RemapSlot transitionTo[3];
    uint64_t transitionEnd = 0;
    bool fromEmpty = true;
    bool toEmpty = true;
    float brightnessThreshold = 1.35f;
    SettingsRamp brightnessThresholdRamp = SettingsRamp::Constant(1.35f);
    float reservedRamped = 5.25f;
    SettingsRamp reservedRampedRamp = SettingsRamp::Constant(1.0f);
    float gaussianSigma = 5.0f;
    int32_t reserved[2] = {2, 0};
    uint8_t bloom = 1;
    int32_t reserved2 = 1;
    float bloomScale = 1.0f;
    SettingsRamp bloomScaleRamp = SettingsRamp::Constant(1.0f);
    int32_t bloomSourceLevel = 0;  // -1 the input, n level n of the downsample chain
    int32_t gaussianIterations = 0;
    uint8_t toneMapping = 1;
    int32_t toneMapOperator = 3;  // 0..4
};

struct DepthOfFieldSettings {
    uint8_t enabled = 0;
    float nearStart = 2500.0f;
    float nearRange = 1000.0f;
    float farStart = 9800.0f;
    float farRange = 9000.0f;
    float focalPoint = 5500.0f;
    float bokehLow = 0.25f;
    float bokehHigh = 0.6f;
    float nearBokehScale = 1.0f;
    float farBokehScale = 1.0f;
    int32_t nearSourceLevel = 1;
    int32_t farSourceLevel = 1;
    int32_t minDepthLevel = 0;
    int32_t focusLevel = 3;
    uint8_t bokeh = 0;
    uint8_t halfResolution = 1;
    uint8_t nearEnabled = 0;
    uint8_t farEnabled = 1;
    int32_t farIterations = 0;
    int32_t nearIterations = 3;
    int32_t focusIterations = 2;
};

struct PostEffectSettings {
    uint8_t valid = 1;
    SettingsRamp exposureRamps[kExposureRampCount] = {
        SettingsRamp::Constant(0.01f), SettingsRamp::Constant(1.5f), SettingsRamp::Constant(0.55f),
        SettingsRamp::Constant(0.0f),  SettingsRamp::Constant(3.0f), SettingsRamp::Constant(0.5f)};
    uint8_t adaptationOn = 1;
    HdrSettings hdr;
    uint8_t fxaaEnabled = 0;
    int32_t fxaaQuality = 1;
    uint8_t outlineEnabled = 0;
    int32_t outlineSteps = 0;
    int32_t outlinePassesPerStep = 1;
    uint32_t shadowColour = 0;  // ARGB; 0 no shadow
    uint8_t cubeEnabled = 0;
    DepthOfFieldSettings depthOfField;

    // The record the renderer pushes at start-up for a device that has (or
    // lacks) float targets, 3D textures and an eye adaptation.
    static PostEffectSettings Defaults(bool eyeAdaptation, bool floatTargets, bool volumeTextures);

    // The graphics settings' bloom parameters, in record order: the Kawase
    // strength, the dual-filtering levels, a reserved value, the bloom
    // source level and the tone-map operator.
    void SetBloomParameters(const int32_t (&fields)[5]);

    // The frame's evaluation at `nowMs`: the ramped HDR values and the remap
    // transition.
    void Evaluate(uint64_t nowMs);
};

// How many remap slots the composite blends: 3 when the third has an id,
// else 2 when the second has one, else 1.
int32_t RemapCount(const RemapSlot (&slots)[3]);

// The remap slots of a transition at fraction `f` of the way (Evaluate's merge).
void BlendRemapTransition(const HdrSettings& hdr, float f, RemapSlot (&out)[3]);

}  // namespace kel
