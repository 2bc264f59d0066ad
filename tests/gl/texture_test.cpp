// Textures on the real driver: every format uploaded and read back, the byte
// sizes of compressed levels, mip chains, level ranges, sampler redundancy
// and what destruction leaves in the state cache.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/textures/texture.h"
#include "gl/textures/texture_format.h"
#include "gl_checked_context.h"

namespace kel {
namespace {

using test::GlCheckedContext;

TEST(TextureFormat, ByteSizes) {
    const struct {
        int32_t w, h;
        uint32_t format;
        uint32_t bytes;
    } cases[] = {
        {2, 2, TextureFormat::DXT1, 8},    // one block
        {1, 1, TextureFormat::DXT5, 16},   // one block
        {6, 6, TextureFormat::DXT1, 32},   // 2 x 2 blocks, not 18 bytes
        {4, 4, TextureFormat::DXT5, 16},
        {5, 9, TextureFormat::ETC2_RGBA8, 96},
        {3, 5, TextureFormat::RGBA8, 60},
        {5, 5, TextureFormat::RGB565, 50},
        {4, 4, TextureFormat::RGBA32F, 256},
        {7, 3, TextureFormat::RGB8, 63},
        {8, 8, 0, 0},
        {8, 8, 33, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextureFormat::ByteSize(c.w, c.h, c.format), c.bytes)
            << c.w << "x" << c.h << " format " << c.format;
}

TEST(TextureFormat, CompressedAndDepthIds) {
    for (uint32_t f = 0; f < TextureFormat::kCount; ++f) {
        const bool compressed = f == 25 || f == 26 || f == 27 || f == 28 || f == 31 || f == 32;
        EXPECT_EQ(TextureFormat::IsCompressed(f), compressed) << f;
    }
    EXPECT_EQ(TextureFormat::DepthBits(TextureFormat::DEPTH32F), 32u);
    EXPECT_EQ(TextureFormat::DepthBits(TextureFormat::DEPTH32), 32u);
    EXPECT_EQ(TextureFormat::DepthBits(TextureFormat::DEPTH24_STENCIL8), 24u);
    EXPECT_EQ(TextureFormat::DepthBits(TextureFormat::DEPTH24), 24u);
    EXPECT_EQ(TextureFormat::DepthBits(TextureFormat::DEPTH16), 16u);
    EXPECT_EQ(TextureFormat::DepthBits(TextureFormat::R32F), 0u);
}

TEST(TextureFormat, ImageFlagsChooseTheFormat) {
    EXPECT_EQ(Texture::FormatFromImageFlags(0x21, false), TextureFormat::DXT1 + 0u);
    EXPECT_EQ(Texture::FormatFromImageFlags(0x88, false), TextureFormat::R8_IMAGE + 0u);
    EXPECT_EQ(Texture::FormatFromImageFlags(0x12, false), TextureFormat::DXT5 + 0u);
    EXPECT_EQ(Texture::FormatFromImageFlags(0, false), TextureFormat::NONE + 0u);
    EXPECT_EQ(Texture::FormatFromImageFlags(0x50, false), TextureFormat::RGB8 + 0u) << "no device: no sRGB";
    EXPECT_EQ(Texture::FormatFromImageFlags(2, true), TextureFormat::RGBA8 + 0u);
    EXPECT_EQ(Texture::FormatFromImageFlags(4, true), TextureFormat::ETC2_RGBA8 + 0u);
}

// Pixels that survive the format unchanged: floats and halves that are
// numbers, depth values within the stored precision.
std::vector<uint8_t> Pattern(uint32_t format, uint32_t pixels) {
    const TextureFormatRow row = TextureFormat::GlFormatOf(format);
    const uint32_t bytes = TextureFormat::ByteSize(static_cast<int32_t>(pixels), 1, format);
    std::vector<uint8_t> out(bytes);
    switch (row.pixelType) {
        case GL_FLOAT:
            for (uint32_t i = 0; i < bytes / 4; ++i) {
                float v = format == TextureFormat::DEPTH32F ? static_cast<float>(i % 16) / 16.0f
                                                            : static_cast<float>(i) * 0.25f - 3.0f;
                std::memcpy(&out[i * 4], &v, 4);
            }
            break;
        case GL_HALF_FLOAT:
            for (uint32_t i = 0; i < bytes / 2; ++i) {
                uint16_t v = static_cast<uint16_t>(0x3C00 + i * 7);
                std::memcpy(&out[i * 2], &v, 2);
            }
            break;
        case GL_UNSIGNED_INT_10F_11F_11F_REV:
            for (uint32_t i = 0; i < pixels; ++i) {
                uint32_t r = (15u << 6) | (i & 63u), g = (14u << 6) | ((i * 3) & 63u), b = (16u << 5) | (i & 31u);
                uint32_t v = r | (g << 11) | (b << 22);
                std::memcpy(&out[i * 4], &v, 4);
            }
            break;
        case GL_UNSIGNED_INT:
            for (uint32_t i = 0; i < bytes / 4; ++i) {
                // Depth keeps 24 bits; the low byte is left 0.
                uint32_t v = format == TextureFormat::R32UI ? i * 0x01020304u : (i * 0x0A0B0C00u) & 0xFFFFFF00u;
                std::memcpy(&out[i * 4], &v, 4);
            }
            break;
        case GL_UNSIGNED_INT_24_8:
            for (uint32_t i = 0; i < pixels; ++i) {
                uint32_t v = ((i * 0x030201u) << 8) | (i & 0xFF);
                std::memcpy(&out[i * 4], &v, 4);
            }
            break;
        default:
            for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i * 37 + 11);
            if (format == TextureFormat::RGBA4 || format == TextureFormat::RGB5_A1 ||
                format == TextureFormat::RGB565 || format == TextureFormat::BGRA8)
                break;
            break;
    }
    return out;
}

class TextureTest : public GlCheckedContext {};

TEST_F(TextureTest, EveryUncompressedFormatUploadsAndReadsBack) {
    constexpr uint32_t kSide = 4;
    for (uint32_t f = 1; f < TextureFormat::kCount; ++f) {
        if (TextureFormat::IsCompressed(f)) continue;
        SCOPED_TRACE("format " + std::to_string(f));
        Texture2D texture;
        TextureDesc desc;
        desc.width = desc.height = kSide;
        desc.format = f;
        ASSERT_TRUE(texture.CreateStorage(desc));
        ASSERT_NE(texture.Name(), 0u);
        EXPECT_EQ(texture.target, static_cast<uint32_t>(GL_TEXTURE_2D));
        EXPECT_EQ(texture.levelCount, 1u);
        const std::vector<uint8_t> in = Pattern(f, kSide * kSide);
        texture.UpdateSubImage(0, 0, 0, kSide, kSide, f, in.data());
        const TextureFormatRow row = TextureFormat::GlFormatOf(f);
        std::vector<uint8_t> out(in.size() + 16, 0xEE);
        glBindTexture(GL_TEXTURE_2D, texture.Name());
        glGetTexImage(GL_TEXTURE_2D, 0, row.pixelFormat, row.pixelType, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        if (f == TextureFormat::DEPTH32 || f == TextureFormat::DEPTH24) {
            // Depth goes through a conversion that may round the last stored bit.
            for (size_t i = 0; i < in.size(); i += 4) {
                uint32_t a, b;
                std::memcpy(&a, &in[i], 4);
                std::memcpy(&b, &out[i], 4);
                EXPECT_NEAR(static_cast<double>(a), static_cast<double>(b), 512.0) << "pixel " << i / 4;
            }
        } else {
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(in.size())), in);
        }
        EXPECT_EQ(out[in.size()], 0xEE) << "read back wrote past one image";
    }
}

// DXT blocks of distinct bytes; colour end points ordered so that DXT1 keeps
// its four-colour mode, and every level stays a legal block stream.
std::vector<uint8_t> BlockBytes(uint32_t bytes, uint8_t seed) {
    std::vector<uint8_t> out(bytes);
    for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(seed + i * 13);
    return out;
}

TEST_F(TextureTest, S3tcChainsUploadEveryLevelAndReadBack) {
    if (!device_->hasDxtCompression) GTEST_SKIP() << "no S3TC on this driver";
    // 24 x 24 gives levels 24, 12, 6, 3 and 1: the 6 x 6 level is four
    // blocks, the 3 x 3 and 1 x 1 levels one each.
    for (uint32_t f : {TextureFormat::DXT1, TextureFormat::SRGB_DXT1, TextureFormat::DXT5, TextureFormat::SRGB_DXT5}) {
        SCOPED_TRACE("format " + std::to_string(f));
        const uint32_t sides[5] = {24, 12, 6, 3, 1};
        std::vector<uint8_t> all;
        std::vector<std::vector<uint8_t>> levels;
        for (int i = 0; i < 5; ++i) {
            levels.push_back(BlockBytes(TextureFormat::ByteSize(static_cast<int32_t>(sides[i]), static_cast<int32_t>(sides[i]), f),
                                        static_cast<uint8_t>(i * 50)));
            all.insert(all.end(), levels.back().begin(), levels.back().end());
        }
        const uint32_t flags = (f == TextureFormat::DXT1 || f == TextureFormat::SRGB_DXT1 ? 1u : 2u) |
                               (f == TextureFormat::SRGB_DXT1 || f == TextureFormat::SRGB_DXT5 ? 0x80u : 0u);
        Texture2D texture;
        ASSERT_TRUE(texture.CreateFromImage(24, 24, all.data(), 5, static_cast<int32_t>(all.size()), true, true,
                                            false, flags));
        ASSERT_EQ(texture.desc.format, f);
        EXPECT_EQ(texture.levelCount, 5u);
        glBindTexture(GL_TEXTURE_2D, texture.Name());
        for (int i = 0; i < 5; ++i) {
            GLint size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
            EXPECT_EQ(static_cast<size_t>(size), levels[i].size()) << "level " << i;
            std::vector<uint8_t> out(levels[i].size());
            glGetCompressedTexImage(GL_TEXTURE_2D, i, out.data());
            EXPECT_EQ(out, levels[i]) << "level " << i;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

TEST_F(TextureTest, LevelCounts) {
    TextureDesc desc;
    desc.width = 256;
    desc.height = 128;
    desc.format = TextureFormat::RGBA8;
    desc.mipmaps = 1;
    EXPECT_EQ(Texture::ComputeLevelCount(desc), 9u);
    Texture2D chain;
    chain.CreateStorage(desc);
    glBindTexture(GL_TEXTURE_2D, chain.Name());
    GLint levels = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    if (device_->hasTextureStorage) {
        EXPECT_EQ(levels, 9);
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    TextureDesc ms = desc;
    ms.samples = 4;
    EXPECT_EQ(Texture::ComputeLevelCount(ms), 1u);
    Texture2D multisample;
    multisample.CreateStorage(ms);
    EXPECT_EQ(multisample.target, static_cast<uint32_t>(GL_TEXTURE_2D_MULTISAMPLE));
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, multisample.Name());
    GLint samples = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &samples);
    EXPECT_EQ(samples, 4);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);

    TextureDesc dxt = desc;
    dxt.format = TextureFormat::DXT5;
    EXPECT_EQ(Texture::ComputeLevelCount(dxt), 1u) << "a compressed chain is never derived";
}

GLint MaxLevelOf(const Texture& t) {
    GLint v = -1;
    glBindTexture(t.target, t.Name());
    glGetTexParameteriv(t.target, GL_TEXTURE_MAX_LEVEL, &v);
    glBindTexture(t.target, 0);
    return v;
}

TEST_F(TextureTest, StrongAnisotropyLeavesTheSmallestLevelsOut) {
    if (!device_->hasAnisotropicFiltering || device_->maxAnisotropy < 16.0f) GTEST_SKIP();
    TextureDesc desc;
    desc.width = desc.height = 512;  // 10 levels
    desc.format = TextureFormat::RGBA8;
    desc.mipmaps = 1;
    Texture2D texture;
    texture.CreateStorage(desc);
    ASSERT_EQ(texture.levelCount, 10u);
    const struct {
        float anisotropy;
        GLint maxLevel;
    } cases[] = {{16.0f, 7}, {8.0f, 8}, {4.0f, 9}, {2.0f, 9}, {1.5f, 9}, {1.0f, 9}};
    for (const auto& c : cases) {
        SamplerState s;
        s.maxAnisotropy = c.anisotropy;
        texture.SetSampler(s);
        EXPECT_EQ(MaxLevelOf(texture), c.maxLevel) << c.anisotropy << "x";
    }
    TextureDesc one = desc;
    one.mipmaps = 0;
    Texture2D single;
    single.CreateStorage(one);
    SamplerState s;
    s.maxAnisotropy = 16.0f;
    single.SetSampler(s);
    EXPECT_EQ(MaxLevelOf(single), 0);
}

TEST_F(TextureTest, SamplerIsSentOnlyWhenItChanged) {
    Texture2D texture;
    TextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = TextureFormat::RGBA8;
    texture.CreateStorage(desc);
    auto minFilter = [&] {
        GLint v = 0;
        glBindTexture(GL_TEXTURE_2D, texture.Name());
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
        glBindTexture(GL_TEXTURE_2D, 0);
        return v;
    };
    // Filter mode 7 on a single level: no mip filtering is asked for.
    EXPECT_EQ(minFilter(), GL_LINEAR);
    // Changed behind the cache's back: an equal state sends nothing...
    glBindTexture(GL_TEXTURE_2D, texture.Name());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    SamplerState same = texture.sampler;
    texture.SetSampler(same);
    EXPECT_EQ(minFilter(), GL_NEAREST);
    // ...and a change to a field never sent still sends the whole state.
    same.borderColour[0] = 1.0f;
    texture.SetSampler(same);
    EXPECT_EQ(minFilter(), GL_LINEAR);
}

TEST_F(TextureTest, WritingAboveTheLevelLimitLiftsItForTheWrite) {
    TextureDesc desc;
    desc.width = desc.height = 32;
    desc.format = TextureFormat::RGBA8;
    desc.mipmaps = 1;
    desc.levels = 6;
    desc.levelLimit = 2;
    Texture2D texture;
    texture.CreateStorage(desc);
    std::vector<uint8_t> texels(4 * 4 * 4, 0x5A);
    texture.UpdateSubImage(3, 0, 0, 4, 4, TextureFormat::RGBA8, texels.data());
    // Back to the limit of 2 levels, the last one dropped.
    EXPECT_EQ(MaxLevelOf(texture), 1);
    std::vector<uint8_t> out(texels.size());
    glBindTexture(GL_TEXTURE_2D, texture.Name());
    glGetTexImage(GL_TEXTURE_2D, 3, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(out, texels);
}

TEST_F(TextureTest, CubeFacesAnd3DAndArrayTextures) {
    const uint32_t side = 8, faceBytes = side * side * 4;
    std::vector<uint8_t> faces(6 * faceBytes);
    for (size_t i = 0; i < faces.size(); ++i) faces[i] = static_cast<uint8_t>(i / faceBytes * 40 + i % 7);
    SharedRef<TextureCube> cube = TextureCube::CreateFromImage(side, side, faces.data(), 1, false, 0);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->target, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP));
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube->Name());
    for (int face = 0; face < 6; ++face) {
        std::vector<uint8_t> out(faceBytes);
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        EXPECT_EQ(out, std::vector<uint8_t>(faces.begin() + face * faceBytes, faces.begin() + (face + 1) * faceBytes))
            << "face " << face;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

    std::vector<uint8_t> volume(4 * 4 * 4 * 4);
    for (size_t i = 0; i < volume.size(); ++i) volume[i] = static_cast<uint8_t>(i);
    TextureLevelList list;
    list.Add(volume.data());
    TextureDesc d3;
    d3.width = d3.height = d3.depth = 4;
    d3.format = TextureFormat::RGBA8;
    Texture3D texture3d;
    texture3d.Create(d3, &list);
    std::vector<uint8_t> out(volume.size());
    glBindTexture(GL_TEXTURE_3D, texture3d.Name());
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    EXPECT_EQ(out, volume);

    TextureDesc layers;
    layers.width = layers.height = 16;
    layers.depth = 3;
    layers.format = TextureFormat::RGBA16F;
    layers.mipmaps = 1;
    layers.levels = 3;
    Texture2DArray array;
    array.Create(layers);
    EXPECT_EQ(array.target, static_cast<uint32_t>(GL_TEXTURE_2D_ARRAY));
    EXPECT_EQ(array.levelCount, 3u);
    glBindTexture(GL_TEXTURE_2D_ARRAY, array.Name());
    GLint depth = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 2, GL_TEXTURE_DEPTH, &depth);
    EXPECT_EQ(depth, 3);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
}

TEST_F(TextureTest, DestroyClearsTheFirstOtherUnitThatHoldsIt) {
    Texture2D texture;
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = TextureFormat::RGBA8;
    texture.CreateStorage(desc);
    const uint32_t name = texture.Name();
    GlStateCache& cache = *context_->stateCache;
    cache.boundTextures[0] = name;
    cache.boundTextures[3] = name;
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    texture.Destroy();
    EXPECT_EQ(cache.boundTextures[3], 0u);
    EXPECT_EQ(cache.boundTextures[0], name) << "unit 0 keeps its (deleted) name";
    EXPECT_EQ(cache.activeTextureUnit, 3u);
    EXPECT_EQ(texture.Name(), 0u);
    EXPECT_EQ(texture.levelCount, 0u);
    EXPECT_FALSE(glIsTexture(name));
    // The cache now says unit 3 is active; so must GL.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE3);
    glActiveTexture(GL_TEXTURE0);
    cache.activeTextureUnit = 0;
    cache.boundTextures[0] = 0;
    // Created again, it keeps nothing of the old descriptor.
    texture.CreateStorage(desc);
    EXPECT_NE(texture.Name(), 0u);
}

TEST_F(TextureTest, SrgbFlagNeedsTheDeviceAndTheDestructorDeletesTheName) {
    if (!device_->hasSrgbTextures) GTEST_SKIP();
    EXPECT_EQ(Texture::FormatFromImageFlags(0xA0, false), TextureFormat::SRGB8_ALPHA8 + 0u);
    uint32_t name = 0;
    {
        Texture2D texture;
        std::vector<uint8_t> texels(8 * 8 * 4, 0x40);
        ASSERT_TRUE(texture.CreateFromImage(8, 8, texels.data(), 1, static_cast<int32_t>(texels.size()), false, false,
                                            true, 0xA0));
        EXPECT_EQ(texture.desc.format, TextureFormat::SRGB8_ALPHA8 + 0u);
        EXPECT_EQ(texture.sampler.wrapS, static_cast<uint32_t>(GL_REPEAT));
        EXPECT_EQ(texture.sampler.filterMode, 0u) << "point repeat without linear filtering";
        name = texture.Name();
        EXPECT_TRUE(glIsTexture(name));
    }
    EXPECT_FALSE(glIsTexture(name));
}

}  // namespace
}  // namespace kel
