// Six-face images read back from environment cube captures, and their
// projection onto second-order spherical harmonics (nine coefficients per
// colour channel), the ambient light of a map square. Any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

struct CubeFaceImage {
    const uint8_t* data = nullptr;  // rows one after the other
    int32_t rowStride = 0;          // bytes
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t format = 0;  // texture format id
};

struct CubeImage {
    std::vector<CubeFaceImage> faces;

    // Projects the image (six square faces of format 7, 8 or 16; the first
    // three bytes of a texel are red, green and blue) onto the nine basis
    // functions: 0 when done, 1 when the image does not qualify (the outputs
    // are then untouched).
    static int32_t ProjectToSH9(const CubeImage& image, float red[9], float green[9], float blue[9]);
};

}  // namespace kel
