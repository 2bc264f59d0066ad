// The scene's default irradiance: three sets of nine second-order spherical
// harmonic coefficients packed into the seven vec4 the scene programs read
// as "uIrradianceSHCoefs" (112 bytes). Pure data; any thread.
#pragma once

namespace kel {

// Coefficients in the order Y00, Y1-1, Y10, Y11, Y2-2, Y2-1, Y20, Y21, Y22.
// Out: the linear and constant terms of red, green and blue, their
// quadratic terms, then the x^2 - y^2 terms of the three and 1.0.
void PackIrradianceSH(const float red[9], const float green[9], const float blue[9], float out[7][4]);

// The built-in coefficient sets, packed; every one of the 28 floats written.
void BuiltInIrradiance(float out[7][4]);

}  // namespace kel
