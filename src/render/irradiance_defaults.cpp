// The irradiance packing and the built-in coefficient sets.
#include "render/irradiance_defaults.h"

namespace kel {

namespace {

constexpr float kRed[9] = {1.330239f,    -0.4451939f, 0.0193812f,  0.09358648f, -0.03214186f,
                           -0.01431302f, 0.09865848f, 0.03754163f, 0.2792837f};
constexpr float kGreen[9] = {1.965308f,   -0.6943697f, 0.007591078f, 0.1444505f, -0.0506238f,
                             0.01407675f, 0.1954696f,  0.02476755f,  0.520908f};
constexpr float kBlue[9] = {2.565792f,   -1.170273f, 0.05226658f,  0.06021209f, 0.06884041f,
                            0.04985521f, 0.2444134f, -0.01394136f, 0.5907138f};

}  // namespace

void PackIrradianceSH(const float red[9], const float green[9], const float blue[9], float out[7][4]) {
    const float* channels[3] = {red, green, blue};
    for (int k = 0; k < 3; ++k) {
        const float* c = channels[k];
        // Coefficients 3, 1, 2 put the linear terms in x, y, z order. Terms of odd order (1, 3, 5,
        // 7) take a minus sign, the others a plus.
        out[k][0] = -0.3257139f * c[3];
        out[k][1] = -0.3257139f * c[1];
        out[k][2] = 0.3257139f * c[2];
        // Y20 goes as 3z^2 - 1: its -1 part is folded into the constant here, its z^2 part goes
        // into the quadratic row at three times the weight. Built-in red gives 0.3752 - 0.0078 =
        // 0.3674.
        out[k][3] = 0.2820765f * c[0] - 0.07884278f * c[6];
        out[3 + k][0] = 0.27311942f * c[4];
        out[3 + k][1] = -0.27311942f * c[5];
        out[3 + k][2] = 0.23652834f * c[6];
        out[3 + k][3] = -0.27311942f * c[7];
        // One row serves all three colours, so k picks the column here, not the row.
        out[6][k] = 0.13655971f * c[8];
    }
    out[6][3] = 1.0f;
}

void BuiltInIrradiance(float out[7][4]) {
    PackIrradianceSH(kRed, kGreen, kBlue, out);
}

}  // namespace kel
