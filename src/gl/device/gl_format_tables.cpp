// Contents of the GL format tables and texture fill patterns.
#include "gl/device/gl_format_tables.h"

#include <GL/glew.h>

namespace kel {

// Constant lookup data that turns small integer ids into GL enumerants, plus two functions that
// adapt a looked-up value for immutable storage or for a texture without mip levels. A row's
// position is its id, so inserting, removing or swapping rows silently changes the meaning of
// every id after it; a missing row at the end would still compile and read as zeros. Format id 0
// is all zeros and names no GL format. In the fill patterns, size is the byte length of one block
// or texel, and a size of 0 marks a family and kind with no pattern.
const TextureFormatEntry TextureFormatTable[kTextureFormatCount] = {
    {0, 0, 0, 0},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 0},
    {GL_RGB32F, GL_RGB, GL_FLOAT, 0},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 0},
    {GL_RGB16F, GL_RGB, GL_HALF_FLOAT, 0},
    {GL_RG32F, GL_RG, GL_FLOAT, 0},
    {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 0},
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8},
    {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_SRGB8_ALPHA8},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT, 0},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, GL_DEPTH_COMPONENT32F},
    {GL_R32F, GL_RED, GL_FLOAT, 0},
    {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT32},
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 0},
    {GL_DEPTH_STENCIL, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8},
    {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT24},
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, GL_RGB8},
    {GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, GL_SRGB8},
    {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB565},
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, GL_RGBA4},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 0},
    {GL_R16F, GL_RED, GL_HALF_FLOAT, 0},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT16},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 0},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE, 0},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 0},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE, 0},
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, GL_RGB5_A1},
    {GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, GL_RGBA8},
    {GL_COMPRESSED_RGBA8_ETC2_EAC, GL_RGBA, GL_UNSIGNED_BYTE, 0},
    {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, GL_RGBA, GL_UNSIGNED_BYTE, 0},
};

// Ids 0-7: bit 0 filters between mip levels, bit 1 picks the magnification
// filter, bit 2 filters within a level. 8 is plain linear; 9-16 repeat 0-7
// with depth comparison.
const SamplerFilterEntry SamplerFilterTable[kSamplerFilterCount] = {
    {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, 0},
    {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, 0},
    {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, 0},
    {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, 0},
    {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, 0},
    {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, 0},
    {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, 0},
    {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, 0},
    {GL_LINEAR, GL_LINEAR, 0},
    {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
    {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
};

// byteSize is the component size times componentCount times columns: the 3x3 matrix row gives 4 *
// 3 * 3 = 36 and the 4x4 row 4 * 4 * 4 = 64. Rows 0 to 29 feed float attributes, so GL converts
// their integer components to float, while the last four rows feed unsigned integer attributes,
// which need glVertexAttribIPointer to arrive unconverted. Rows 21 to 25 hold the same values as
// rows 12, 14, 16, 18 and 20; whatever sets those ids apart, such as normalisation, cannot be read
// from this table.
const VertexFormatEntry VertexFormatTable[kVertexFormatCount] = {
    {GL_FLOAT, 1, GL_FLOAT, 1, 4},
    {GL_FLOAT, 2, GL_FLOAT_VEC2, 1, 8},
    {GL_FLOAT, 3, GL_FLOAT_VEC3, 1, 12},
    {GL_FLOAT, 4, GL_FLOAT_VEC4, 1, 16},
    {GL_UNSIGNED_INT, 1, GL_FLOAT, 1, 4},
    {GL_BYTE, 1, GL_FLOAT, 1, 1},
    {GL_BYTE, 2, GL_FLOAT_VEC2, 1, 2},
    {GL_BYTE, 3, GL_FLOAT_VEC3, 1, 3},
    {GL_BYTE, 4, GL_FLOAT_VEC4, 1, 4},
    {GL_UNSIGNED_BYTE, 1, GL_FLOAT, 1, 1},
    {GL_UNSIGNED_BYTE, 2, GL_FLOAT_VEC2, 1, 2},
    {GL_UNSIGNED_BYTE, 3, GL_FLOAT_VEC3, 1, 3},
    {GL_UNSIGNED_BYTE, 4, GL_FLOAT_VEC4, 1, 4},
    {GL_SHORT, 1, GL_FLOAT, 1, 2},
    {GL_SHORT, 2, GL_FLOAT_VEC2, 1, 4},
    {GL_SHORT, 3, GL_FLOAT_VEC3, 1, 6},
    {GL_SHORT, 4, GL_FLOAT_VEC4, 1, 8},
    {GL_UNSIGNED_SHORT, 1, GL_FLOAT, 1, 2},
    {GL_UNSIGNED_SHORT, 2, GL_FLOAT_VEC2, 1, 4},
    {GL_UNSIGNED_SHORT, 3, GL_FLOAT_VEC3, 1, 6},
    {GL_UNSIGNED_SHORT, 4, GL_FLOAT_VEC4, 1, 8},
    {GL_UNSIGNED_BYTE, 4, GL_FLOAT_VEC4, 1, 4},
    {GL_SHORT, 2, GL_FLOAT_VEC2, 1, 4},
    {GL_SHORT, 4, GL_FLOAT_VEC4, 1, 8},
    {GL_UNSIGNED_SHORT, 2, GL_FLOAT_VEC2, 1, 4},
    {GL_UNSIGNED_SHORT, 4, GL_FLOAT_VEC4, 1, 8},
    {GL_HALF_FLOAT, 2, GL_FLOAT_VEC2, 1, 4},
    {GL_HALF_FLOAT, 4, GL_FLOAT_VEC4, 1, 8},
    {GL_FLOAT, 3, GL_FLOAT_MAT3, 3, 36},
    {GL_FLOAT, 4, GL_FLOAT_MAT4, 4, 64},
    {GL_UNSIGNED_INT, 1, GL_UNSIGNED_INT, 1, 4},
    {GL_UNSIGNED_INT, 2, GL_UNSIGNED_INT_VEC2, 1, 8},
    {GL_UNSIGNED_INT, 3, GL_UNSIGNED_INT_VEC3, 1, 12},
    {GL_UNSIGNED_INT, 4, GL_UNSIGNED_INT_VEC4, 1, 16},
};

// [family][kind]: DXT1 blocks, DXT5 blocks, ETC2 RGBA blocks (EAC alpha, then
// colour), one-, three- and four-byte texels.
const TextureFillPattern TextureFillPatterns[kFillPatternFamilies][kFillContentKinds] = {
    {
        {8, {0x00, 0x00, 0xff, 0xff, 0x55, 0x55, 0x55, 0x55}},
        {8, {0x00, 0x00, 0xff, 0xff, 0x55, 0x55, 0x55, 0x55}},
        {0, {}},
        {0, {}},
        {0, {}},
    },
    {
        {16, {0xff, 0xff, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa}},
        {16, {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa}},
        {16, {0x80, 0x81, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0xe0, 0x03, 0xaa, 0xaa, 0xaa, 0xaa}},
        {16, {0, 0, 0, 0, 0, 0, 0, 0, 0xe0, 0x07, 0xe0, 0x07, 0xaa, 0xaa, 0xaa, 0xaa}},
        {16, {}},
    },
    {
        {16, {0xff, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0xf8, 0xf8, 0x02, 0, 0, 0, 0}},
        {16, {0, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0xf8, 0xf8, 0x02, 0, 0, 0, 0}},
        {16, {0x00, 0x10, 0, 0, 0, 0, 0, 0, 0x88, 0x88, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff}},
        {16,
         {0xff, 0x10, 0x92, 0x49, 0x24, 0x92, 0x49, 0x24, 0x00, 0x00, 0x00, 0x02, 0xff, 0xff, 0x00, 0x00}},
        {16, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x02, 0xff, 0xff, 0xff, 0xff}},
    },
    {
        {1, {0xff}},
        {1, {0xff}},
        {1, {0x00}},
        {0, {}},
        {0, {}},
    },
    {
        {3, {0xff, 0xff, 0xff}},
        {3, {0xff, 0xff, 0xff}},
        {0, {}},
        {0, {}},
        {0, {}},
    },
    {
        {4, {0xff, 0xff, 0xff, 0xff}},
        {4, {0xff, 0xff, 0xff, 0x00}},
        {4, {0x00, 0x80, 0xff, 0x80}},
        {4, {0x00, 0xff, 0x00, 0x00}},
        {4, {0x00, 0x00, 0x00, 0x00}},
    },
};

// Immutable storage calls reject unsized names such as GL_RGBA, which glTexImage2D accepts, so the
// two upload paths may need different enumerants for one id. Id 29 has GL_RGBA as its internal
// format and gives GL_RGB5_A1 here; id 1 has no separate storage format and gives GL_RGBA32F.
uint32_t TextureStorageFormat(int formatId) {
    // The id must lie in 0 to 32; it indexes the array directly.
    const TextureFormatEntry& entry = TextureFormatTable[formatId];
    // Zero means "same as internalFormat", which works because the rows that leave it 0, the
    // compressed ones included, already carry a sized name there. Id 0 has 0 in both columns and
    // so returns 0, which is not a usable format.
    return entry.storageFormat != 0 ? entry.storageFormat : entry.internalFormat;
}

// Keeps the filtering within a level and drops the part that picks or blends levels. With a mipmap
// filter, GL treats a texture whose expected levels are absent as incomplete and does not sample
// its image. The magnification filter and compare mode of a sampler row need no such change, since
// neither involves mip levels.
uint32_t MinFilterWithoutMipmaps(uint32_t minFilter) {
    switch (minFilter) {
        // The word before MIPMAP is the filter within a level and the word after it the one
        // between levels, so only the first decides the result. Sampler filter id 7,
        // GL_LINEAR_MIPMAP_LINEAR, becomes GL_LINEAR.
        case GL_LINEAR_MIPMAP_NEAREST:
        case GL_LINEAR_MIPMAP_LINEAR:
            return GL_LINEAR;
        case GL_NEAREST_MIPMAP_NEAREST:
        // LINEAR here applies only between levels, so sampler filter id 1 still becomes
        // GL_NEAREST.
        case GL_NEAREST_MIPMAP_LINEAR:
            return GL_NEAREST;
        // Filters without a mipmap part, such as GL_LINEAR of sampler filter id 8, pass through,
        // so applying the function twice changes nothing more.
        default:
            return minFilter;
    }
}

}  // namespace kel
