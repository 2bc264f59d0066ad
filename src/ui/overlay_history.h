// A debug overlay's short history of one figure, drawn as a bar graph left of
// its text: one bar a pixel column, the newest at the right edge, red to
// green by height. Samples live in a ring that grows only past 3,072.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

class Canvas2D;

// Main thread only.
class OverlayHistory {
public:
    struct Sample {
        uint64_t time = 0;
        int32_t value = 0;
    };
    static constexpr size_t kRoom = 3072;

    OverlayHistory();
    // A run of equal values keeps its first time; samples more than 1.1
    // windows behind the newest go, but one older than the window stays.
    void AddSample(uint64_t time, int32_t value);
    void Draw(Canvas2D& canvas, int32_t x, int32_t y, int32_t width, int32_t height, uint64_t now, int32_t seconds,
              int32_t alpha);
    void Clear();
    size_t Count() const { return count_; }
    const Sample& At(size_t i) const { return ring_[(head_ + i) % ring_.size()]; }  // oldest first

    uint64_t firstTime = 0;
    bool invertRamp = false;
    int32_t windowSeconds = 0;
    int32_t scale = 1;
    int32_t mean = 0;
    int32_t minimum = 0;
    int32_t peak = 0;

private:
    void DropOldest(size_t n);
    std::vector<Sample> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
    std::vector<int32_t> columns_;
};

}  // namespace kel
