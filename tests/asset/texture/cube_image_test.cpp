// The spherical-harmonic projection of six-face images: which images qualify,
// a white cube, a 1 x 1 cube and a cube lit from one side only.
#include "asset/texture/cube_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kel {
namespace {

// Six faces of size x size texels of the format, every byte `value`.
struct Cube {
    // A height of 0 means square faces; a given height makes them size x height.
    Cube(uint32_t size, int32_t format, uint8_t value, int faceCount = 6, uint32_t height = 0) {
        const uint32_t bytes = format == 16 ? 3 : 4;
        if (height == 0) height = size;
        pixels.assign(static_cast<size_t>(faceCount), std::vector<uint8_t>(size * height * bytes, value));
        // Each face points into its own buffer in pixels, so pixels is filled before this loop and
        // must not be regrown after it; a copied Cube would still point at the first one's bytes.
        for (int f = 0; f < faceCount; ++f)
            image.faces.push_back(CubeFaceImage{pixels[static_cast<size_t>(f)].data(),
                                                static_cast<int32_t>(size * bytes), size, height, format});
    }
    std::vector<std::vector<uint8_t>> pixels;
    CubeImage image;
};

TEST(CubeImageTest, OnlySixSquareFacesOfTheThreeFormatsQualify) {
    struct Case {
        int faces;
        uint32_t height;
        int32_t format;
    };
    // Each case breaks one rule: five faces, seven faces, 4 x 8 texels, then two other formats.
    const Case cases[] = {{5, 0, 7}, {7, 0, 7}, {6, 8, 7}, {6, 0, 24}, {6, 0, 1}};
    for (const Case& c : cases) {
        Cube cube(4, c.format, 200, c.faces, c.height);
        float r[9], g[9], b[9];
        // Marks every output with 42. A refusal must return 1 and leave them alone, which the sum
        // 3 x 42 = 126 checks.
        for (int i = 0; i < 9; ++i) r[i] = g[i] = b[i] = 42.0f;
        EXPECT_EQ(CubeImage::ProjectToSH9(cube.image, r, g, b), 1) << c.faces << " " << c.format;
        for (int i = 0; i < 9; ++i) EXPECT_EQ(r[i] + g[i] + b[i], 126.0f);
    }
    for (int32_t format : {7, 8, 16}) {
        Cube cube(4, format, 200);
        float r[9], g[9], b[9];
        EXPECT_EQ(CubeImage::ProjectToSH9(cube.image, r, g, b), 0) << format;
    }
}

TEST(CubeImageTest, AWhiteCubeHasOnlyTheConstantTerm) {
    for (uint32_t size : {1u, 2u, 16u}) {
        Cube cube(size, 7, 255);
        float rgb[3][9];
        ASSERT_EQ(CubeImage::ProjectToSH9(cube.image, rgb[0], rgb[1], rgb[2]), 0);
        for (auto& channel : rgb) {
            // The constant term is the full solid angle 4 pi times Y0 times the texel value, with
            // 255 scaled by 1/256: 3.5449 x 0.9961 = 3.5311. It holds at each size, so the texel
            // weights must add up to the whole sphere.
            EXPECT_NEAR(channel[0], 12.566371f * 0.2820948f * 255.0f / 256.0f, 1e-4) << size;
            EXPECT_NEAR(channel[0], 3.5311f, 1e-3);
            for (int i = 1; i < 9; ++i) EXPECT_NEAR(channel[i], 0.0f, 1e-5) << size << " coefficient " << i;
        }
    }
}

TEST(CubeImageTest, LightFromPositiveXShowsInTheLinearXTerm) {
    Cube cube(8, 16, 0);
    // Filling in place keeps the buffer, so the face's pointer stays good.
    std::fill(cube.pixels[0].begin(), cube.pixels[0].end(), 255);  // face 0 looks along +x
    float r[9], g[9], b[9];
    ASSERT_EQ(CubeImage::ProjectToSH9(cube.image, r, g, b), 0);
    EXPECT_GT(r[0], 0.0f);
    EXPECT_LT(r[3], 0.0f) << "Y3 is -0.4886 x";
    EXPECT_NEAR(r[1], 0.0f, 1e-4);
    EXPECT_NEAR(r[2], 0.0f, 1e-4);
    EXPECT_GT(r[8], 0.0f) << "x^2 - y^2 is positive around +x";
    EXPECT_EQ(r[3], b[3]);
}

}  // namespace
}  // namespace kel
