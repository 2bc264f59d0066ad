// The renderer's switched-on features, by feature number (0..127).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kel {

// Keeps one bit for each feature in two 64-bit words, all off at the start. Numbers out of range
// are ignored when set or cleared and read as off.
class RenderFeatureSet {
public:
    static constexpr int32_t kFeatures = 128;

    void Enable(int32_t feature) {
        if (feature >= 0 && feature < kFeatures) words_[Word(feature)] |= Bit(feature);
    }
    void Disable(int32_t feature) {
        if (feature >= 0 && feature < kFeatures) words_[Word(feature)] &= ~Bit(feature);
    }
    bool IsEnabled(int32_t feature) const {
        return feature >= 0 && feature < kFeatures && (words_[Word(feature)] & Bit(feature)) != 0;
    }

private:
    // Word and Bit check nothing, so callers test the range first. Feature 70 is word 1, bit 6;
    // 128 would index past the array.
    static size_t Word(int32_t feature) { return static_cast<size_t>(feature / 64); }
    static uint64_t Bit(int32_t feature) { return uint64_t{1} << (feature % 64); }
    std::array<uint64_t, kFeatures / 64> words_{};
};

}  // namespace kel
