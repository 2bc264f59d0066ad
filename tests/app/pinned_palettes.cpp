// The model and interface colours' palettes take their gamma from the C
// library's random numbers when they are first used, once a process. The
// suite's tests share one process, and whichever ran first would fix the
// colours of every later golden: both palettes are made here, from a fixed
// seed, before any test runs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/math/colour_palette.h"

namespace kel::test {
namespace {

constexpr unsigned kPaletteSeed = 20261231;

class PinnedPalettes : public ::testing::Environment {
public:
    void SetUp() override {
        std::srand(kPaletteSeed);
        ASSERT_NE(HslPaletteTable(), nullptr);
        if (HsvToRgb(0) == 0) BuildHsvPalette();
    }
};

[[maybe_unused]] ::testing::Environment* const kPinned =
    ::testing::AddGlobalTestEnvironment(new PinnedPalettes);

}  // namespace
}  // namespace kel::test
