// Material textures of a game-data set: ordinary image files (plain PPM) in,
// the raw (archive 54), DDS (archive 52) and KTX (archive 55) containers out,
// written from the published DDS and KTX 1.1 layouts. Block formats come
// from small encoders of our own: BC1, BC3 and ETC2 RGBA8 (ETC1 differential
// blocks with an EAC alpha block).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kx9/data_builder.h"

namespace kel::gamedata {

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> texels;  // RGBA, rows from the top
};

enum class BlockFormat { Bc1, Bc3, Etc2 };

// A plain (P3) PPM, or a P2 PGM taken as grey; alpha 255.
RgbaImage ReadPlainImage(const std::string& text);
// The box-filtered chain down to 1 x 1, the image first.
std::vector<RgbaImage> MipChain(const RgbaImage& image);

// One 4 x 4 block from 16 RGBA texels (row-major).
void EncodeBc1Block(const uint8_t* texels, uint8_t out[8]);
void EncodeBc3Block(const uint8_t* texels, uint8_t out[16]);
void EncodeEtc2Block(const uint8_t* texels, uint8_t out[16]);
// A whole level, padded out to whole blocks by repeating the edge texels.
kx9peer::Bytes EncodeBlocks(const RgbaImage& image, BlockFormat format);

// Containers of one texture; `faces` holds one chain (flat) or six (cube),
// each from the largest level.
kx9peer::Bytes RawContainer(const std::vector<std::vector<RgbaImage>>& faces);
kx9peer::Bytes DdsContainer(const std::vector<std::vector<RgbaImage>>& faces, BlockFormat format);
kx9peer::Bytes KtxContainer(const std::vector<std::vector<RgbaImage>>& faces);
// The bare DDS and KTX files inside them.
kx9peer::Bytes DdsFile(const std::vector<std::vector<RgbaImage>>& faces, BlockFormat format);
kx9peer::Bytes KtxFile(const std::vector<RgbaImage>& chain);

// One image of the manifest from `folder`: `name`, its alpha channel from
// the grey image `alphaName` when given (where a normal map keeps its x),
// then each texel repeated scale x scale (a small readable source for a
// texture as large as a material's smallest size, 64).
RgbaImage ReadManifestImage(const std::string& folder, const std::string& name, const std::string& alphaName,
                            uint32_t scale);

// Every texture of <dir>/textures/textures.json into archives 52, 54 and 55
// (group = texture id, file 0; archive 54 as the image set the update worker
// turns into the raw container). Nothing when the folder is absent.
void AddTextureGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives);

// Writes the fuzz seeds of the three containers of <dir>'s textures into
// <out>/raw_texture, <out>/dds_texture and <out>/ktx_texture.
void WriteTextureSeeds(const std::string& dir, const std::string& out);

}  // namespace kel::gamedata
