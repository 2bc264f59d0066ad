// The settings record's defaults, ramps and the colour-remap transition.
#include "shader/post/post_effect_settings.h"

#include <algorithm>
#include <vector>

namespace kel {

// Works out the time-dependent settings for one frame. Evaluate reads each HDR ramp at the given
// time, then either takes the finished colour-remap transition as it is or has
// BlendRemapTransition mix its two ends into the three slots in force. The ramps and both ends of
// the transition stay unchanged, so the record can be evaluated again at any later time.
float SettingsRamp::At(uint64_t nowMs) const {
    // Tested before the start, so a constant ramp, whose times are both 0, gives its end value.
    // Past both tests the end is later than the start, and the division below cannot be by zero.
    // From 1.0 at 1000 to 2.0 at 3000, time 1500 gives f = 0.25 and the value 1.25.
    if (nowMs >= endTime) return endValue;
    if (nowMs < startTime) return startValue;
    const double f = static_cast<double>(nowMs - startTime) / static_cast<double>(endTime - startTime);
    return startValue + static_cast<float>(f) * (endValue - startValue);
}

PostEffectSettings PostEffectSettings::Defaults(bool eyeAdaptation, bool floatTargets, bool volumeTextures) {
    PostEffectSettings s;
    s.hdr.volumeTables = volumeTextures ? 1 : 0;
    // Bloom needs both the eye adaptation and float targets, tone mapping just the adaptation.
    s.hdr.bloom = eyeAdaptation && floatTargets ? 1 : 0;
    s.hdr.toneMapping = eyeAdaptation ? 1 : 0;
    return s;
}

void PostEffectSettings::SetBloomParameters(const int32_t (&fields)[5]) {
    hdr.kawaseStrength = fields[0];
    hdr.dualFilteringLevels = fields[1];
    hdr.reserved[1] = fields[2];
    hdr.bloomSourceLevel = fields[3];
    hdr.toneMapOperator = fields[4];
}

// A gap still counts: ids 5, -1, 7 give 3. Three empty slots give 1.
int32_t RemapCount(const RemapSlot (&slots)[3]) {
    if (slots[2].id >= 0) return 3;
    if (slots[1].id >= 0) return 2;
    return 1;
}

void BlendRemapTransition(const HdrSettings& hdr, float f, RemapSlot (&out)[3]) {
    // Tested before `fromEmpty`, so when both ends are flagged empty the old slots fade out.
    if (hdr.toEmpty) {
        for (int i = 0; i < 3; ++i)
            out[i] = {hdr.transitionFrom[i].id, hdr.transitionFrom[i].weight * (1.0f - f)};
        return;
    }
    if (hdr.fromEmpty) {
        for (int i = 0; i < 3; ++i) out[i] = {hdr.transitionTo[i].id, hdr.transitionTo[i].weight * f};
        return;
    }
    std::vector<RemapSlot> merged;
    for (const RemapSlot& s : hdr.transitionFrom)
        if (s.id >= 0) merged.push_back({s.id, s.weight * (1.0f - f)});
    for (const RemapSlot& s : hdr.transitionTo) {
        if (s.id < 0) continue;
        bool added = false;
        // The old slots, three at most, sit at the front, so looking at three entries covers them.
        // An id on both sides gets one slot: weight 1.0 before and 0.5 after, at f = 0.5, gives
        // 0.5 + 0.25 = 0.75.
        for (size_t i = 0; i < merged.size() && i < 3; ++i)
            if (merged[i].id == s.id) {
                merged[i].weight += s.weight * f;
                added = true;
                break;
            }
        if (!added) merged.push_back({s.id, s.weight * f});
    }
    if (merged.size() > 3) {
        float total = 0.0f;
        for (const RemapSlot& s : merged) total += s.weight;
        // Heaviest first; on equal weights the stable sort keeps old slots ahead of new ones.
        // Weights 0.4, 0.3, 0.2 and 0.1 lose the last and are scaled by 1.0 / 0.9, to about 0.44,
        // 0.33 and 0.22.
        std::stable_sort(merged.begin(), merged.end(),
                         [](const RemapSlot& a, const RemapSlot& b) { return a.weight > b.weight; });
        merged.resize(3);
        float kept = 0.0f;
        for (const RemapSlot& s : merged) kept += s.weight;
        // The three kept carry the whole weight between them.
        if (kept > 0.0f)
            for (RemapSlot& s : merged) s.weight *= total / kept;
    }
    // Slots beyond the merged ones are reset to id -1 and weight 0, so nothing of an earlier blend
    // stays in them.
    for (int i = 0; i < 3; ++i)
        out[i] = i < static_cast<int>(merged.size()) ? merged[size_t(i)] : RemapSlot{};
}

void PostEffectSettings::Evaluate(uint64_t nowMs) {
    hdr.brightnessThreshold = hdr.brightnessThresholdRamp.At(nowMs);
    hdr.reservedRamped = hdr.reservedRampedRamp.At(nowMs);
    hdr.bloomScale = hdr.bloomScaleRamp.At(nowMs);
    if (nowMs > hdr.transitionEnd) {
        for (int i = 0; i < 3; ++i) hdr.remaps[i] = hdr.transitionTo[i];
        return;
    }
    // Should the start lie after the end, this unsigned difference wraps, but the time is then
    // before the start and f is 0 without using it.
    const uint64_t span = hdr.transitionEnd - hdr.transitionStart;
    const float f = span == 0 || nowMs < hdr.transitionStart
                        ? 0.0f
                        : static_cast<float>(static_cast<double>(nowMs - hdr.transitionStart) / double(span));
    // `hdr.remaps` can be the output although `hdr` is also the input, because the blend reads
    // only the two transition arrays and the empty flags.
    BlendRemapTransition(hdr, f, hdr.remaps);
}

}  // namespace kel
