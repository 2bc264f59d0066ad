// The built-in irradiance record: all 28 floats, worked out apart from the code.
#include <gtest/gtest.h>

#include "gfx/pipeline/irradiance_defaults.h"

namespace kel::test {
namespace {

// Calls BuiltInIrradiance once and holds its seven four-float vectors against a table of literals.
TEST(IrradianceDefaultsTest, BuiltInSetsPackIntoSevenVectors) {
    const float expected[7][4] = {
        {-0.0304824174f, 0.1450058414f, 0.0063127262f, 0.3674506524f},
        {-0.0470495357f, 0.2261658630f, 0.0024725196f, 0.5389558354f},
        {-0.0196119147f, 0.3811741829f, 0.0170239516f, 0.7044793952f},
        {-0.0087785662f, 0.0039091637f, 0.0233355265f, -0.0102533482f},
        {-0.0138263429f, -0.0038446338f, 0.0462341000f, -0.0067644989f},
        {0.0188016529f, -0.0136164260f, 0.0578106958f, 0.0038076562f},
        {0.0381389011f, 0.0711350454f, 0.0806677052f, 1.0f},
    };
    // Every float starts at -999, far from any expected value, so one that BuiltInIrradiance
    // leaves unwritten fails its comparison. The tolerance is absolute, so small and large entries
    // may be off by the same 2e-7.
    float out[7][4];
    for (auto& v : out)
        for (float& f : v) f = -999.0f;
    BuiltInIrradiance(out);
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[i][k], expected[i][k], 2e-7f) << "vec4 " << i << "." << k;
}

}  // namespace
}  // namespace kel::test
