// Writers of the game's pictures: sprite files in both of their forms and PNG
// files through libpng's own writer, from pictures described in the readable
// game-data source. They are written from the file layouts, apart from the
// client's decoders, so that a decoder test compares two independent readings.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/record_encoders.h"
#include "kx9/data_builder.h"

namespace kel::gamedata {

// One frame of a palette sprite: its place on the canvas, its indices in row
// order (the writer turns them to column order when asked) and an optional
// alpha plane, also in row order.
struct PaletteSpriteFrame {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> alpha;  // empty: no plane
    bool columnOrder = false;
};

// Stored colours are 0xRRGGBB; index 0 is the transparent entry and is not stored.
Bytes EncodePaletteSprite(uint16_t canvasWidth, uint16_t canvasHeight, const std::vector<uint32_t>& colours,
                          const std::vector<PaletteSpriteFrame>& frames);

// Frames of RGBA pixels, all width x height; alphaFlag is the header byte (1:
// the alpha planes are written).
Bytes EncodeDirectSprite(uint16_t width, uint16_t height, uint8_t alphaFlag,
                         const std::vector<std::vector<uint8_t>>& rgbaFrames, uint8_t version = 0);

// A PNG of `colourType` (PNG_COLOR_TYPE_*) and `bitDepth` from RGBA pixels;
// palette images carry a transparency chunk when any pixel is not opaque, and
// grey images take the red channel. `trns` adds a transparency chunk to an
// RGB or grey image naming that colour (0xRRGGBB, or the grey level).
Bytes EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, int colourType,
                int bitDepth, bool interlaced = false, int64_t trns = -1);

// A 16-bit RGBA PNG from raw 16-bit samples, four a pixel.
Bytes EncodePngRgba16(uint32_t width, uint32_t height, const std::vector<uint16_t>& samples);

// A picture of the source: {"width", "height", "colours": {"c": "RRGGBBAA"...},
// "rows": ["c..."]} gives its RGBA pixels.
std::vector<uint8_t> PicturePixels(const Json::Value& picture, uint32_t& width, uint32_t& height);

// {"form": "palette" | "direct", "frames": [picture + "left", "top",
// "columns", "alphaPlane"], "canvas": [w, h]} as a sprite file. Glyph
// sheets of fonts come from their bitmap sources (bitmap_fonts.h).
Bytes EncodeSpriteSource(const Json::Value& sprite);

// A picture plus "colourType" ("rgba", "rgb", "grey", "greyAlpha", "palette"),
// "bitDepth" and "interlaced" as a PNG file.
Bytes EncodePngSource(const Json::Value& png);

// The sprite archive of the game data.
inline constexpr uint32_t kSpriteArchive = 8;

// Fuzz seeds of the image decoders: <out>/sprite/<group> for the small sprite
// files of the sprite archive, <out>/png/*.png in several colour types.
void WriteImageSeeds(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out);

}  // namespace kel::gamedata
