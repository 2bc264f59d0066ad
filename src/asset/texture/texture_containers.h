// The three material texture containers of the cache archives: raw RGBA mip
// chains, DDS files and sets of KTX files. Every length and size field is
// checked against the bytes actually fetched before anything is read or
// allocated; a file that points past its end throws KelException.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asset/texture/texture_kind.h"
#include "asset/texture/texture_pixels.h"

namespace kel {

// Widest side a container may declare; far above any material texture, low
// enough that a hostile header cannot ask for gigabytes.
inline constexpr uint32_t kMaxTextureSide = 16384;
inline constexpr uint32_t kMaxTextureLevels = 16;

// Raw archive: level count, width and height (big-endian), then RGBA texels
// of a square chain; six chains for a cube.
void ParseRawTexture(const uint8_t* bytes, size_t size, TextureKind kind, TexturePixels& out);

// DDS archive: a skipped byte, the DDS file's length (big-endian) and the
// file. `flags` names the block format, so each level is checked as whole
// 4 x 4 blocks.
void ParseDdsTexture(const uint8_t* bytes, size_t size, TextureKind kind, uint32_t flags, TexturePixels& out);

// KTX archive: a file count (1 flat, 6 cube), then each file with its length
// (big-endian) ahead of it.
void ParseKtxTexture(const uint8_t* bytes, size_t size, TextureKind kind, TexturePixels& out);

// Bytes the device layer reads for `faces` chains of `format` (at least one
// level each); a block that holds fewer must not reach the upload.
uint64_t ChainBytes(const TexturePixels& pixels, uint32_t format, uint32_t faces);

// Why a flat texture of `format` cannot be made from these pixels, or null.
// Storage is sized by the header's sides, so a block without levels, or
// shorter than its chain, is refused before any storage is made.
const char* FlatUploadProblem(const TexturePixels& pixels, uint32_t format);

// Bytes of one w x h level of a block format (8 or 16 bytes a 4 x 4 block);
// 0 for an uncompressed one.
uint64_t BlockLevelBytes(uint32_t width, uint32_t height, uint32_t flags);

}  // namespace kel
