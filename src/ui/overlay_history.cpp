// The overlay history's trimming, statistics and bars.
#include "ui/overlay_history.h"

#include <algorithm>

#include "core/math/colour_palette.h"
#include "render/canvas/canvas_2d.h"

namespace kel {

// The ring gets its full size here, so the modulo by ring_.size() has a non-zero divisor from the
// start. Graphs up to 128 pixels wide draw without growing columns_.
OverlayHistory::OverlayHistory() : ring_(kRoom) {
    columns_.reserve(128);
}

// Moves the head and leaves the old samples in their slots to be overwritten. The clamp keeps
// count_, which is unsigned, from wrapping below zero.
void OverlayHistory::DropOldest(size_t n) {
    n = std::min(n, count_);
    head_ = (head_ + n) % ring_.size();
    count_ -= n;
}

void OverlayHistory::AddSample(uint64_t time, int32_t value) {
    if (count_ > 0 && At(count_ - 1).value == value) return;
    if (count_ == ring_.size()) {
        // Past the room the ring doubles, keeping its order.
        std::vector<Sample> bigger(ring_.size() * 2);
        // At still reads through the old head and old size, so the copy must finish before the
        // swap and the head reset.
        for (size_t i = 0; i < count_; ++i) bigger[i] = At(i);
        ring_.swap(bigger);
        head_ = 0;
    }
    ring_[(head_ + count_) % ring_.size()] = Sample{time, value};
    ++count_;
    // The scale grows with the highest value and does not shrink when that sample is trimmed, so
    // the bars keep their proportions until Clear.
    scale = std::max(scale, value);
    firstTime = At(0).time;
    // 1.1 windows in milliseconds: 10 seconds give 11,000. At time 50,000 the cutoff is 39,000; of
    // samples at 30,000, 35,000 and 40,000 the first goes and 35,000 stays, as its value still
    // held at the cutoff. The test of time against limit keeps the unsigned subtraction from
    // wrapping.
    const uint64_t limit = uint64_t(windowSeconds) * 1100;
    if (time < limit || firstTime >= time - limit) return;
    size_t k = 0;
    while (k < count_ - 1 && At(k).time < time - limit) ++k;
    // Exactly one sample older than the limit stays.
    if (k > 1) DropOldest(k - 1);
    firstTime = At(0).time;
}

void OverlayHistory::Clear() {
    head_ = 0;
    count_ = 0;
    scale = 0;
}

// Walks from the newest sample to the oldest. A sample's value held until the next newer one, so
// its bar fills the columns between the two.
void OverlayHistory::Draw(Canvas2D& canvas, int32_t x, int32_t y, int32_t n, int32_t c, uint64_t now,
                          int32_t seconds, int32_t alpha) {
    windowSeconds = seconds;
    const uint32_t a = uint32_t(std::clamp(alpha, 0, 255));
    canvas.FillRect(x, y, n, c, a);
    if (n <= 0 || c <= 0) return;
    const double windowMs = double(seconds) * 1000.0;
    columns_.assign(size_t(n), 0);
    int32_t prev = n;
    int64_t sum = 0, samples = 0;
    int32_t low = 0, high = 0;
    const int32_t divisor = scale > 0 ? scale : 1;
    for (size_t i = count_; i-- > 0;) {
        const Sample s = At(i);
        const double age = now > s.time ? double(now - s.time) : 0.0;
        // Age becomes a column: with n 100 and a 10 second window, a sample 2,500 ms old lands at
        // 75. Age 0 gives n itself, hence the clamp to n - 1.
        const double f = double(n) - age * double(n) / windowMs;
        int32_t column = static_cast<int32_t>(std::max(f, 0.0));
        if (column >= n) column = n - 1;
        // The product is taken in 64 bits so that a large value times the height does not
        // overflow.
        int32_t bar = static_cast<int32_t>(int64_t(s.value) * c / divisor);
        if (s.value > 0 && bar == 0) bar = 1;
        if (column < prev) {
            for (int32_t k = column + 1; k < prev; ++k) columns_[size_t(k)] = bar;
            columns_[size_t(column)] = std::max(columns_[size_t(column)], bar);
            // Two samples meet in this column, and the taller bar wins so that a short spike stays
            // visible.
            if (prev < n) columns_[size_t(prev)] = std::max(columns_[size_t(prev)], bar);
        } else if (column == prev) {
            columns_[size_t(column)] = std::max(columns_[size_t(column)], bar);
        }
        if (samples == 0) low = high = s.value;
        low = std::min(low, s.value);
        high = std::max(high, s.value);
        sum += s.value;
        ++samples;
        if (f < 0.0) {
            // This sample began before the left edge and supplies the value there, so it stays;
            // the i samples older than it can no longer show.
            DropOldest(i);
            break;
        }
        prev = column;
    }
    if (samples > 0) {
        mean = static_cast<int32_t>(sum / samples);
        minimum = low;
        peak = high;
    }
    int32_t from = 0;
    // Neighbouring columns of equal height are merged into one rectangle, which saves fills on
    // flat stretches.
    while (from < n) {
        const int32_t h = columns_[size_t(from)];
        int32_t to = from + 1;
        while (to < n && columns_[size_t(to)] == h) ++to;
        if (h > 0) {
            uint8_t rgba[4];
            if (invertRamp)
                ColourRamp::GreenToRed(rgba, h, 0, c);
            else
                ColourRamp::GreenToRed(rgba, h, c, 0);
            const uint32_t colour = uint32_t(rgba[3]) << 24 | uint32_t(rgba[2]) << 16 | uint32_t(rgba[1]) << 8 | a;
            const int32_t shown = std::min(h, c);
            canvas.FillRect(x + from, y + c - shown, to - from, shown, colour);
        }
        from = to;
    }
}

}  // namespace kel
