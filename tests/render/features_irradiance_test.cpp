// The built-in irradiance record: all 28 floats, worked out apart from the code.
#include <gtest/gtest.h>

#include "render/irradiance_defaults.h"
#include "render/lighting_params.h"

namespace kel::test {
namespace {

// Checks the seven packed irradiance vectors three ways: the built-in record against literal
// floats, a lighting record's defaults against that same record, and the packer alone on an input
// with one non-zero term.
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
    float out[7][4];
    // A lane that BuiltInIrradiance left unwritten would keep -999 and fail, where a lucky zero
    // could pass for one of the small values.
    for (auto& v : out)
        for (float& f : v) f = -999.0f;
    BuiltInIrradiance(out);
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[i][k], expected[i][k], 2e-7f) << "vec4 " << i << "." << k;
}

// A new lighting record starts from the same sky light, whatever it held.
TEST(IrradianceDefaultsTest, ANewLightingRecordHoldsTheBuiltInSets) {
    float expected[7][4];
    BuiltInIrradiance(expected);
    LightingParams params;
    for (LightingVec4& v : params.coefficients)
        for (float& f : v.v) f = 5.0f;
    LightingParams::InitDefaults(params);
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(params.coefficients[i].v[k], expected[i][k]) << i << "." << k;
    // The loop above compares code with code; this literal ties the result to a value from outside
    // it.
    EXPECT_NEAR(params.coefficients[0].v[3], 0.3674506524f, 2e-7f) << "red's constant term";
}

TEST(IrradianceDefaultsTest, OnlyTheConstantTermGivesOnlyTheConstantLanes) {
    const float c[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    float out[7][4];
    // One array serves as all three channels, so vectors 0 to 2 must agree, with the term in lane
    // 3 and nothing leaking into vectors 3 to 5.
    PackIrradianceSH(c, c, c, out);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i][0], 0.0f);
        EXPECT_EQ(out[i][1], 0.0f);
        EXPECT_EQ(out[i][2], 0.0f);
        EXPECT_FLOAT_EQ(out[i][3], 0.2820765f);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[3 + i][k], 0.0f);
    }
    EXPECT_EQ(out[6][0], 0.0f);
    EXPECT_EQ(out[6][3], 1.0f);
}

}  // namespace
}  // namespace kel::test
