// An integer area of the screen: x, y, width and height. Rect::Empty marks an
// area that is not set: code that keeps an optional area compares with it
// field by field and skips its containment test when all four are equal.
#pragma once

#include <cstdint>

namespace kel {

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    static const Rect Empty;

    constexpr bool operator==(const Rect&) const = default;
};

inline constexpr Rect Rect::Empty{0, 0, 0, 0};

}  // namespace kel
