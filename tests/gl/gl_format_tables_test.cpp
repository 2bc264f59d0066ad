// The GL format tables: spot checks of each table and the rules the tables
// follow by construction.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include "gl/device/gl_format_tables.h"

namespace kel {
namespace {

// A row gives the four fields expected at one table index, plus the result expected from
// TextureStorageFormat for the same id. In these rows that result is storageFormat when it is
// non-zero and internalFormat otherwise: id 14 gives GL_DEPTH24_STENCIL8 from storageFormat, while
// id 13 has 0 there and gives GL_R32UI from internalFormat. Id 0 is the empty entry, so both are
// 0.
TEST(GlFormatTablesTest, TextureFormats) {
    const struct {
        int id;
        TextureFormatEntry want;
        uint32_t storage;
    } cases[] = {
        {0, {0, 0, 0, 0}, 0},
        {1, {GL_RGBA32F, GL_RGBA, GL_FLOAT, 0}, GL_RGBA32F},
        {6, {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 0}, GL_R11F_G11F_B10F},
        {7, {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8}, GL_RGBA8},
        {13, {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 0}, GL_R32UI},
        {14,
         {GL_DEPTH_STENCIL, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8},
         GL_DEPTH24_STENCIL8},
        {16, {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, GL_RGB8}, GL_RGB8},
        {22,
         {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT16},
         GL_DEPTH_COMPONENT16},
        {23, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 0}, GL_R8},
        {24, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 0}, GL_R8},
        {25,
         {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE, 0},
         GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
        {29, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGB5_A1}, GL_RGB5_A1},
        {30, {GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_RGBA8}, GL_RGBA8},
        {32,
         {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, GL_RGBA, GL_UNSIGNED_BYTE, 0},
         GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC},
    };
    for (const auto& c : cases) {
        // The id is used directly as the array index, so inserting or reordering table entries
        // shifts the formats and fails these rows.
        const TextureFormatEntry& got = TextureFormatTable[c.id];
        EXPECT_EQ(got.internalFormat, c.want.internalFormat) << "format " << c.id;
        EXPECT_EQ(got.pixelFormat, c.want.pixelFormat) << "format " << c.id;
        EXPECT_EQ(got.pixelType, c.want.pixelType) << "format " << c.id;
        EXPECT_EQ(got.storageFormat, c.want.storageFormat) << "format " << c.id;
        EXPECT_EQ(TextureStorageFormat(c.id), c.storage) << "format " << c.id;
    }
}

TEST(GlFormatTablesTest, SamplerFiltersFollowTheirBits) {
    // The row is the filter within a mip level, taken from bit 2 of the id; the column is the
    // filter between levels, taken from bit 0. Id 5 (binary 101) picks row 1, column 1,
    // GL_LINEAR_MIPMAP_LINEAR, and its clear bit 1 leaves magnification at GL_NEAREST.
    const uint32_t minFilters[2][2] = {{GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR},
                                       {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR}};
    // Ids 0 to 7 cover every combination of the three bits. Ids 9 to 16 must repeat the same
    // filters with depth comparison on, hence the offset of 9 below.
    for (int id = 0; id < 8; ++id) {
        const uint32_t wantMin = minFilters[(id >> 2) & 1][id & 1];
        const uint32_t wantMag = (id & 2) != 0 ? GL_LINEAR : GL_NEAREST;
        EXPECT_EQ(SamplerFilterTable[id].minFilter, wantMin) << "filter " << id;
        EXPECT_EQ(SamplerFilterTable[id].magFilter, wantMag) << "filter " << id;
        EXPECT_EQ(SamplerFilterTable[id].compareMode, 0u) << "filter " << id;
        EXPECT_EQ(SamplerFilterTable[id + 9].minFilter, wantMin) << "filter " << id + 9;
        EXPECT_EQ(SamplerFilterTable[id + 9].magFilter, wantMag) << "filter " << id + 9;
        EXPECT_EQ(SamplerFilterTable[id + 9].compareMode, static_cast<uint32_t>(GL_COMPARE_REF_TO_TEXTURE))
            << "filter " << id + 9;
    }
    // Id 8 sits between the two runs and breaks the bit rule: its minification filter uses no
    // mipmaps, and its low three bits alone would have given nearest filtering.
    EXPECT_EQ(SamplerFilterTable[8].minFilter, static_cast<uint32_t>(GL_LINEAR));
    EXPECT_EQ(SamplerFilterTable[8].magFilter, static_cast<uint32_t>(GL_LINEAR));
    EXPECT_EQ(SamplerFilterTable[kSamplerFilterDefault].minFilter,
              static_cast<uint32_t>(GL_LINEAR_MIPMAP_LINEAR));

    // The expected output keeps the filter used within a level and drops the choice between
    // levels. The two filters that use no mipmaps must come back unchanged.
    const struct {
        uint32_t in, out;
    } single[] = {{GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
                  {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
                  {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
                  {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
                  {GL_LINEAR, GL_LINEAR},
                  {GL_NEAREST, GL_NEAREST}};
    for (const auto& c : single) EXPECT_EQ(MinFilterWithoutMipmaps(c.in), c.out) << std::hex << c.in;
}

// In these rows byteSize is the component size times componentCount times columns: id 28 is 4 * 3
// * 3 = 36. Integer components usually feed float attributes, so ids 4 and 30 differ only in
// attributeType.
TEST(GlFormatTablesTest, VertexFormats) {
    const struct {
        int id;
        VertexFormatEntry want;
    } cases[] = {
        {0, {GL_FLOAT, 1, GL_FLOAT, 1, 4}},
        {3, {GL_FLOAT, 4, GL_FLOAT_VEC4, 1, 16}},
        {4, {GL_UNSIGNED_INT, 1, GL_FLOAT, 1, 4}},
        {5, {GL_BYTE, 1, GL_FLOAT, 1, 1}},
        {8, {GL_BYTE, 4, GL_FLOAT_VEC4, 1, 4}},
        {11, {GL_UNSIGNED_BYTE, 3, GL_FLOAT_VEC3, 1, 3}},
        {14, {GL_SHORT, 2, GL_FLOAT_VEC2, 1, 4}},
        {20, {GL_UNSIGNED_SHORT, 4, GL_FLOAT_VEC4, 1, 8}},
        {21, {GL_UNSIGNED_BYTE, 4, GL_FLOAT_VEC4, 1, 4}},
        {26, {GL_HALF_FLOAT, 2, GL_FLOAT_VEC2, 1, 4}},
        {28, {GL_FLOAT, 3, GL_FLOAT_MAT3, 3, 36}},
        {29, {GL_FLOAT, 4, GL_FLOAT_MAT4, 4, 64}},
        {30, {GL_UNSIGNED_INT, 1, GL_UNSIGNED_INT, 1, 4}},
        {33, {GL_UNSIGNED_INT, 4, GL_UNSIGNED_INT_VEC4, 1, 16}},
    };
    for (const auto& c : cases) {
        const VertexFormatEntry& got = VertexFormatTable[c.id];
        EXPECT_EQ(got.componentType, c.want.componentType) << "vertex format " << c.id;
        EXPECT_EQ(got.componentCount, c.want.componentCount) << "vertex format " << c.id;
        EXPECT_EQ(got.attributeType, c.want.attributeType) << "vertex format " << c.id;
        // A matrix attribute takes one attribute location per column, so ids 28 and 29 expect 3
        // and 4 where the others expect 1.
        EXPECT_EQ(got.columns, c.want.columns) << "vertex format " << c.id;
        EXPECT_EQ(got.byteSize, c.want.byteSize) << "vertex format " << c.id;
    }
}

TEST(GlFormatTablesTest, FillPatternsMatchTheirFamilyTexelSize) {
    const uint8_t familySize[kFillPatternFamilies] = {8, 16, 16, 1, 3, 4};
    // Kinds from used[f] upwards are unused and must have size 0. Family 3 expects size 1 for
    // kinds 0 to 2 and 0 after that. A family added without extending both arrays would get zeros
    // here and be expected to be empty.
    const int used[kFillPatternFamilies] = {2, 5, 5, 3, 2, 5};
    for (int f = 0; f < kFillPatternFamilies; ++f)
        for (int k = 0; k < kFillContentKinds; ++k)
            EXPECT_EQ(TextureFillPatterns[f][k].size, k < used[f] ? familySize[f] : 0)
                << "family " << f << " kind " << k;
    const TextureFillPattern& halfGreen = TextureFillPatterns[5][2];
    EXPECT_EQ(halfGreen.bytes[0], 0x00);
    EXPECT_EQ(halfGreen.bytes[1], 0x80);
    EXPECT_EQ(halfGreen.bytes[2], 0xff);
    EXPECT_EQ(halfGreen.bytes[3], 0x80);
    // All 16 bytes are compared, matching the size expected of family 2, because the size check
    // above says nothing about content.
    const uint8_t etc2Kind3[16] = {0xff, 0x10, 0x92, 0x49, 0x24, 0x92, 0x49, 0x24,
                                   0x00, 0x00, 0x00, 0x02, 0xff, 0xff, 0x00, 0x00};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(TextureFillPatterns[2][3].bytes[i], etc2Kind3[i]) << "byte " << i;
}

}  // namespace
}  // namespace kel
