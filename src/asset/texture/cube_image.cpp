// Spherical-harmonic projection of cube images; see cube_image.h. Each texel
// is weighted by the solid angle it covers on the unit sphere.
#include "asset/texture/cube_image.h"

#include <cmath>

#include "gl/textures/texture_format.h"

namespace kel {

// Sums every texel of the six faces, weighted by solid angle, into nine coefficients for each of
// the three colour channels. The checks come before the outputs are cleared, so a rejected image
// leaves them as they were. Each texel gives a direction, a weight and a colour; their products
// add up in the output arrays, and a last pass scales the sums to the whole sphere. Texel spacing
// and texel bytes come from face 0 alone, so the other five must match it.
int32_t CubeImage::ProjectToSH9(const CubeImage& image, float red[9], float green[9], float blue[9]) {
    if (image.faces.size() != 6) return 1;
    const CubeFaceImage& first = image.faces[0];
    if (first.width != first.height) return 1;
    if (first.format != 7 && first.format != 8 && first.format != 16) return 1;
    const uint32_t format = static_cast<uint32_t>(first.format);
    const uint32_t bytesPerTexel =
        format >= 1 && format <= 32 ? TextureFormat::GlFormatOf(format).bitsPerPixel / 8 : 0;
    float* out[3] = {red, green, blue};
    for (float* channel : out)
        for (int i = 0; i < 9; ++i) channel[i] = 0.0f;
    float total = 0.0f;
    const float size = static_cast<float>(first.width);
    const float c = 1.0f / size;
    // Spaces texel centres evenly from c - 1 to 1 - c: for width 4, c is 0.25 and the step 0.5,
    // giving -0.75, -0.25, 0.25, 0.75. A width of 1 would divide by zero, so its step is 0.
    const float step = first.width >= 2 ? 2.0f * (1.0f - c) / (size - 1.0f) : 0.0f;
    for (int f = 0; f < 6; ++f) {
        const CubeFaceImage& face = image.faces[static_cast<size_t>(f)];
        for (uint32_t j = 0; j < face.height; ++j) {
            const float t = c - 1.0f + step * static_cast<float>(j);
            const float v = static_cast<float>(2 * j + 1) * c - 1.0f;
            for (uint32_t k = 0; k < face.width; ++k) {
                const float s = c - 1.0f + step * static_cast<float>(k);
                const float u = static_cast<float>(2 * k + 1) * c - 1.0f;
                const uint8_t* texel = face.data +
                                       static_cast<size_t>(j) * static_cast<size_t>(face.rowStride) +
                                       static_cast<size_t>(k) * bytesPerTexel;
                float d[3];
                // Faces 0 to 3 look along +x, -x, +y and -y, face 4 along -z and face 5 along +z.
                switch (f) {
                    case 0:
                        d[0] = 1, d[1] = -v, d[2] = -u;
                        break;
                    case 1:
                        d[0] = -1, d[1] = -v, d[2] = u;
                        break;
                    case 2:
                        d[0] = u, d[1] = 1, d[2] = v;
                        break;
                    case 3:
                        d[0] = u, d[1] = -1, d[2] = -v;
                        break;
                    case 4:
                        d[0] = -u, d[1] = -v, d[2] = -1;
                        break;
                    default:
                        d[0] = u, d[1] = -v, d[2] = 1;
                        break;
                }
                const float inverse = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                const float x = d[0] * inverse, y = d[1] * inverse, z = d[2] * inverse;
                const float q = s * s + t * t + 1.0f;
                // Falls with distance from the face's centre: 4 at the centre, where q is 1, and
                // about 0.77 towards a corner, where q nears 3.
                const float weight = 4.0f / (q * std::sqrt(q));
                // Whoever evaluates the coefficients must use this same order and these signs.
                const float basis[9] = {0.2820948f,
                                        -0.48860252f * y,
                                        0.48860252f * z,
                                        -0.48860252f * x,
                                        1.0925485f * x * y,
                                        -1.0925485f * y * z,
                                        0.9461747f * z * z - 0.31539157f,
                                        -1.0925485f * x * z,
                                        0.54627424f * (x * x - y * y)};
                for (int ch = 0; ch < 3; ++ch) {
                    const float value = static_cast<float>(texel[ch]) / 256.0f * weight;
                    for (int i = 0; i < 9; ++i) out[ch][i] += value * basis[i];
                }
                total += weight;
            }
        }
    }
    // Makes the weights add up to 4 pi, so their common factor cancels out. With every byte 255,
    // coefficient 0 becomes 255/256 * 0.2820948 * 12.566371, about 3.53.
    const float scale = 12.566371f / total;
    for (float* channel : out)
        for (int i = 0; i < 9; ++i) channel[i] *= scale;
    return 0;
}

}  // namespace kel
