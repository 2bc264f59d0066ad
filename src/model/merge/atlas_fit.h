// Whether the materials of two parts fit one texture atlas page together:
// a quick estimate from the texture sizes alone, and a trial placement in the
// page when the estimate cannot vouch for the fit. The pages tried here are
// the calling thread's own layout-only pages (`TextureAtlas::ForThread`).
#pragma once

#include <cstdint>

#include "asset/texture/texture_atlas.h"
#include "core/containers/vector.h"

namespace kel {

// The two atlas keys a model chooses between.
constexpr int32_t kCompressedAtlasKey = 0;
constexpr int32_t kUncompressedAtlasKey = 1;

// The entries of `first` then `second` (duplicates counted twice). True
// without touching the page when the estimate says they fit; otherwise the
// answer of a trial placement, which enters them into the page, or empties
// the page when they do not fit.
bool MaterialsFitPage(TextureAtlas& page, const Vector<MaterialRequest>& first,
                      const Vector<MaterialRequest>& second);

// The estimate alone: true when the textures of the entries surely fit.
bool EstimateMaterialsFit(const TextureAtlas& page, const Vector<MaterialRequest>& first,
                          const Vector<MaterialRequest>& second);

// Places every entry's material in the page; on failure the page is emptied
// (cells, texture and material maps, slots) so that later trials start from
// a clean page rather than from one left full.
bool TryPlaceMaterials(TextureAtlas& page, const std::vector<MaterialRequest>& entries);

// Whether the device compresses atlas textures at all (S3TC or ETC2).
bool DeviceCompressesAtlasTextures();

}  // namespace kel
