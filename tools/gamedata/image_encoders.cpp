// Sprite and PNG writers of the game-data builder.
#include "gamedata/image_encoders.h"

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace kel::gamedata {
namespace {

// Turns pictures into sprite and PNG bytes held in memory. A JSON picture first becomes RGBA
// pixels in PicturePixels; EncodeSpriteSource then builds palette or direct frames, and
// EncodePngSource picks a colour type and depth for EncodePng. The sprite writers append
// big-endian fields to one growing buffer, so the order of the statements is the file layout. Bad
// input throws SourceError, and no state is kept between calls. WriteImageSeeds is the one
// function here that writes to disk.
void PutU16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Writes one plane in the order the frame's flag byte announces, so indices and alpha of a frame
// must both pass through here. The input stays in row order: for a frame 2 wide and 3 high, a b c
// d e f goes out as a c e b d f when columnOrder is set.
void PutPlane(Bytes& out, const std::vector<uint8_t>& rowOrder, const PaletteSpriteFrame& f) {
    if (!f.columnOrder) {
        out.insert(out.end(), rowOrder.begin(), rowOrder.end());
        return;
    }
    for (uint32_t x = 0; x < f.width; ++x)
        for (uint32_t y = 0; y < f.height; ++y) out.push_back(rowOrder[y * f.width + x]);
}

// Eight digits fill exactly 32 bits, with red in the top byte and alpha in the lowest: "FF800040"
// gives 0xFF800040, so red is 255, green 128, blue 0 and alpha 64.
uint32_t ParseHex(const std::string& text) {
    if (text.size() != 8) throw SourceError("a colour is eight hex digits RRGGBBAA: " + text);
    return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

}  // namespace

// Lays the file out with pixel data first and sizes last, the frame count being the final two
// bytes. One 2x2 frame without alpha and with one colour takes 5 bytes of frame, 3 of palette, 5
// for canvas and colour count, 8 for the frame's place and size, and 2 for the count: 23 in all.
Bytes EncodePaletteSprite(uint16_t canvasWidth, uint16_t canvasHeight, const std::vector<uint32_t>& colours,
                          const std::vector<PaletteSpriteFrame>& frames) {
    // The count is stored in one byte, and a pixel index is also one byte with 0 kept for
    // transparency, which leaves 1 to 255 for stored colours.
    if (colours.size() > 255) throw SourceError("a sprite palette stores at most 255 colours");
    // The limit keeps the top bit of the closing count word clear; EncodeDirectSprite sets that
    // same bit.
    if (frames.size() > 0x7FFF) throw SourceError("a sprite holds at most 32767 frames");
    Bytes out;
    for (const PaletteSpriteFrame& f : frames) {
        // Widened before multiplying, since two uint16_t values are promoted to int and a product
        // such as 50000 x 50000 would overflow it.
        const size_t n = static_cast<size_t>(f.width) * f.height;
        if (f.indices.size() != n || (!f.alpha.empty() && f.alpha.size() != n))
            throw SourceError("a sprite frame's planes must hold width x height bytes");
        // Bit 0 announces column order and bit 1 an alpha plane, so a column-order frame with
        // alpha starts with 3. The bits must agree with what PutPlane writes next.
        out.push_back(static_cast<uint8_t>((f.columnOrder ? 1 : 0) | (f.alpha.empty() ? 0 : 2)));
        PutPlane(out, f.indices, f);
        if (!f.alpha.empty()) PutPlane(out, f.alpha, f);
    }
    // Three bytes per colour, red first. The colour at position 0 of the list is the one pixels
    // refer to as index 1.
    for (uint32_t c : colours) {
        out.push_back(static_cast<uint8_t>(c >> 16));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
    }
    PutU16(out, canvasWidth);
    PutU16(out, canvasHeight);
    out.push_back(static_cast<uint8_t>(colours.size()));
    // The frame table is stored by field, not by frame: first every left, then every top, width
    // and height. Merging these loops into one would change the layout.
    for (const PaletteSpriteFrame& f : frames) PutU16(out, f.left);
    for (const PaletteSpriteFrame& f : frames) PutU16(out, f.top);
    for (const PaletteSpriteFrame& f : frames) PutU16(out, f.width);
    for (const PaletteSpriteFrame& f : frames) PutU16(out, f.height);
    PutU16(out, static_cast<uint32_t>(frames.size()));
    return out;
}

// Unlike the palette form, the header comes first and holds one size for all frames. A frame is
// its RGB triples followed by a separate alpha plane, so a 2x1 frame with alphaFlag 1 takes 6
// colour bytes and then 2 alpha bytes. Other flag values are stored in the header but write no
// alpha.
Bytes EncodeDirectSprite(uint16_t width, uint16_t height, uint8_t alphaFlag,
                         const std::vector<std::vector<uint8_t>>& rgbaFrames, uint8_t version) {
    if (rgbaFrames.size() > 0x7FFF) throw SourceError("a sprite holds at most 32767 frames");
    Bytes out{version, alphaFlag};
    PutU16(out, width);
    PutU16(out, height);
    const size_t n = static_cast<size_t>(width) * height;
    for (const std::vector<uint8_t>& rgba : rgbaFrames) {
        if (rgba.size() != n * 4)
            throw SourceError("a direct-colour frame must hold width x height RGBA pixels");
        for (size_t i = 0; i < n; ++i) out.insert(out.end(), rgba.begin() + i * 4, rgba.begin() + i * 4 + 3);
        if (alphaFlag == 1)
            for (size_t i = 0; i < n; ++i) out.push_back(rgba[i * 4 + 3]);
    }
    // The top bit marks the direct form and the low 15 bits hold the count, so three frames end
    // the file with 0x8003. The frame limit above keeps the count out of the marker bit.
    PutU16(out, 0x8000 | static_cast<uint32_t>(rgbaFrames.size()));
    return out;
}

// Works in two passes over the pixels: the first collects the palette, when there is one, because
// its chunks must precede the image data; the second converts each pixel to packed samples. libpng
// then compresses the finished rows into `out`.
Bytes EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba, int colourType,
                int bitDepth, bool interlaced, int64_t trns) {
    if (rgba.size() != static_cast<size_t>(width) * height * 4) throw SourceError("png: pixel count");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    std::vector<std::vector<uint8_t>> rows(height);
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;
    // setjmp returns 0 when first reached. With no error handler given above, libpng reports a
    // failure by jumping back here with a nonzero value, which becomes a SourceError once the
    // structs are released.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw SourceError("png: libpng could not write the image");
    }
    // Sends libpng's output to `out` instead of a file; the callback gets the buffer back through
    // the io pointer and appends each piece.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    // The header has to be set before the palette and transparency, and all of them before
    // png_write_info, which writes these chunks out.
    png_set_IHDR(png, info, width, height, bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    const int channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                         : colourType == PNG_COLOR_TYPE_RGB        ? 3
                         : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
    // Maps a packed RGBA colour to its palette position. Alpha is part of the key, so the same RGB
    // with two alphas takes two entries.
    std::map<uint32_t, uint8_t> paletteIndex;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        for (size_t i = 0; i < rgba.size(); i += 4) {
            uint32_t c =
                static_cast<uint32_t>(rgba[i]) << 24 | rgba[i + 1] << 16 | rgba[i + 2] << 8 | rgba[i + 3];
            if (paletteIndex.count(c) != 0) continue;
            // Checked before adding, so a palette of depth 4 accepts 16 colours and the 17th
            // throws.
            if (paletteIndex.size() >= (1u << bitDepth))
                throw SourceError("png: too many colours for the palette");
            // The position is the palette size before the push, which keeps the map, the palette
            // and paletteAlpha in step.
            paletteIndex[c] = static_cast<uint8_t>(palette.size());
            palette.push_back(png_color{rgba[i], rgba[i + 1], rgba[i + 2]});
            paletteAlpha.push_back(rgba[i + 3]);
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        // The alpha list runs parallel to the palette. When every entry is 255 the chunk is left
        // out.
        if (std::any_of(paletteAlpha.begin(), paletteAlpha.end(), [](uint8_t a) { return a != 255; }))
            png_set_tRNS(png, info, paletteAlpha.data(), static_cast<int>(paletteAlpha.size()), nullptr);
    } else if (trns >= 0) {
        // Both readings of trns are filled in, and libpng uses the one that fits the colour type.
        // 0xFF8000 gives red 255, green 128 and blue 0 for an RGB image; a grey image takes the
        // low 16 bits as its level.
        png_color_16 colour{};
        colour.red = static_cast<png_uint_16>(trns >> 16 & 0xFF);
        colour.green = static_cast<png_uint_16>(trns >> 8 & 0xFF);
        colour.blue = static_cast<png_uint_16>(trns & 0xFF);
        colour.gray = static_cast<png_uint_16>(trns & 0xFFFF);
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    // Samples are packed at the PNG's depth; an 8-bit value v becomes v's top
    // bits below 8 and v * 257 at 16, the way an image tool scales them.
    const uint32_t rowBytes = (width * channels * bitDepth + 7) / 8;
    // Each row starts on a byte boundary, and rowBytes rounds up for it: 5 grey pixels of depth 4
    // are 20 bits and take 3 bytes, the last half byte staying 0.
    for (uint32_t y = 0; y < height; ++y) {
        // The zero fill matters below 8 bits, where samples are ORed into bytes they share.
        rows[y].assign(rowBytes, 0);
        uint32_t bit = 0;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            uint32_t samples[4];
            int count = 0;
            if (colourType == PNG_COLOR_TYPE_PALETTE) {
                // The first pass saw every pixel, so this lookup finds an existing entry and adds
                // none. The key must be packed exactly as it was there.
                samples[count++] =
                    paletteIndex[static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]];
            } else {
                // Grey types take only the red sample here, and the alpha sample follows in the
                // types that carry one.
                if (channels >= 3) {
                    samples[count++] = p[0], samples[count++] = p[1], samples[count++] = p[2];
                } else {
                    samples[count++] = p[0];
                }
                if (channels == 4 || channels == 2) samples[count++] = p[3];
            }
            for (int s = 0; s < count; ++s) {
                uint32_t v = samples[s];
                // Palette indices are positions, not intensities, so they are not scaled. For the
                // other types 200 becomes 12 at depth 4, and 128 becomes 0x8080 at depth 16.
                if (colourType != PNG_COLOR_TYPE_PALETTE) v = bitDepth == 16 ? v * 257 : v >> (8 - bitDepth);
                if (bitDepth == 16) {
                    rows[y][bit / 8] = static_cast<uint8_t>(v >> 8);
                    rows[y][bit / 8 + 1] = static_cast<uint8_t>(v);
                } else if (bitDepth == 8) {
                    rows[y][bit / 8] = static_cast<uint8_t>(v);
                } else {
                    // The leftmost pixel goes into the highest bits. At depth 2 the second sample
                    // has bit 2, so it is shifted by 8 - 2 - 2 = 4 and lands in bits 5 and 4.
                    rows[y][bit / 8] |= static_cast<uint8_t>(v << (8 - bitDepth - bit % 8));
                }
                bit += bitDepth;
            }
        }
    }
    std::vector<png_bytep> pointers(height);
    for (uint32_t y = 0; y < height; ++y) pointers[y] = rows[y].data();
    // Takes the whole image at once because Adam7 needs several passes over the rows;
    // png_write_image makes these passes itself, so the rows above are built the same way for both
    // interlace settings.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Skips the scaling of EncodePng, so sample values that are no multiple of 257 can be written too.
Bytes EncodePngRgba16(uint32_t width, uint32_t height, const std::vector<uint16_t>& samples) {
    if (samples.size() != static_cast<size_t>(width) * height * 4) throw SourceError("png: sample count");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    std::vector<uint8_t> bytes;
    // PNG stores 16-bit samples high byte first, whatever the byte order of the machine.
    for (uint16_t v : samples)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    std::vector<png_bytep> rows(height);
    // A row is width x 4 samples x 2 bytes. The pointers are taken only once `bytes` is complete,
    // since growing it could move its storage.
    for (uint32_t y = 0; y < height; ++y) rows[y] = bytes.data() + static_cast<size_t>(y) * width * 8;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw SourceError("png: libpng could not write the image");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Sets width and height for the caller and returns four bytes per pixel, row by row. A height of 0
// with an empty "rows" array and a "colours" object gives an empty result.
std::vector<uint8_t> PicturePixels(const Json::Value& picture, uint32_t& width, uint32_t& height) {
    width = picture["width"].asUInt();
    height = picture["height"].asUInt();
    const Json::Value& rows = picture["rows"];
    const Json::Value& colours = picture["colours"];
    if (!rows.isArray() || rows.size() != height || !colours.isObject())
        throw SourceError("a picture needs width, height, colours and one row of text per pixel row");
    std::vector<uint8_t> rgba;
    rgba.reserve(static_cast<size_t>(width) * height * 4);
    for (const Json::Value& row : rows) {
        const std::string text = row.asString();
        // The size counts bytes, and each byte is looked up as one pixel, so colour keys have to
        // be single-byte characters such as "." or "a".
        if (text.size() != width) throw SourceError("picture row of the wrong width: " + text);
        for (char c : text) {
            const std::string key(1, c);
            if (!colours.isMember(key)) throw SourceError("picture colour not given: " + key);
            const uint32_t v = ParseHex(colours[key].asString());
            rgba.push_back(static_cast<uint8_t>(v >> 24));
            rgba.push_back(static_cast<uint8_t>(v >> 16));
            rgba.push_back(static_cast<uint8_t>(v >> 8));
            rgba.push_back(static_cast<uint8_t>(v));
        }
    }
    return rgba;
}

// Reads the frames through PicturePixels and hands them to the writer of the chosen form. The
// palette is shared by all frames of the sprite, so a colour used in two frames has one index.
Bytes EncodeSpriteSource(const Json::Value& sprite) {
    const std::string form = sprite.get("form", "palette").asString();
    const Json::Value& frames = sprite["frames"];
    if (!frames.isArray()) throw SourceError("sprite: expected \"frames\": [...]");
    if (form == "direct") {
        std::vector<std::vector<uint8_t>> rgba;
        uint32_t w = 0, h = 0;
        for (const Json::Value& f : frames) {
            uint32_t fw, fh;
            rgba.push_back(PicturePixels(f, fw, fh));
            // The first frame sets the size; each later one must match it, as the direct header
            // has room for one size only.
            if (!rgba.empty() && rgba.size() > 1 && (fw != w || fh != h))
                throw SourceError("sprite: direct-colour frames share one size");
            w = fw, h = fh;
        }
        return EncodeDirectSprite(static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                                  static_cast<uint8_t>(sprite.get("alpha", 1).asUInt()), rgba);
    }
    if (form != "palette") throw SourceError("sprite: form is palette or direct");
    // The palette is every opaque-enough colour in order of first use; a pixel
    // of alpha 0 is index 0.
    std::vector<uint32_t> colours;
    // RGB without alpha to the stored index. Pixels that differ only in alpha share an entry, and
    // their alpha survives only in a frame with "alphaPlane".
    std::map<uint32_t, uint8_t> index;
    std::vector<PaletteSpriteFrame> out;
    uint32_t canvasW = 0, canvasH = 0;
    for (const Json::Value& f : frames) {
        PaletteSpriteFrame frame;
        uint32_t w, h;
        std::vector<uint8_t> rgba = PicturePixels(f, w, h);
        frame.width = static_cast<uint16_t>(w);
        frame.height = static_cast<uint16_t>(h);
        frame.left = static_cast<uint16_t>(f.get("left", 0).asUInt());
        frame.top = static_cast<uint16_t>(f.get("top", 0).asUInt());
        frame.columnOrder = f.get("columns", false).asBool();
        const bool plane = f.get("alphaPlane", false).asBool();
        for (size_t i = 0; i < rgba.size(); i += 4) {
            // A fully transparent pixel adds no colour to the palette, whatever its RGB is. It
            // still needs its alpha byte when there is a plane, or the two planes would differ in
            // length.
            if (rgba[i + 3] == 0) {
                frame.indices.push_back(0);
                if (plane) frame.alpha.push_back(0);
                continue;
            }
            const uint32_t rgb = static_cast<uint32_t>(rgba[i]) << 16 | rgba[i + 1] << 8 | rgba[i + 2];
            auto it = index.find(rgb);
            if (it == index.end()) {
                colours.push_back(rgb);
                // The size is read after the push, so the first colour gets index 1 and 0 stays
                // transparent. Past 255 colours the cast would wrap, but EncodePaletteSprite then
                // rejects the colour list.
                it = index.emplace(rgb, static_cast<uint8_t>(colours.size())).first;
            }
            frame.indices.push_back(it->second);
            if (plane) frame.alpha.push_back(rgba[i + 3]);
        }
        // Without "canvas" the canvas is the smallest one, from the origin, that holds every
        // frame: a frame at left 2 of width 10 and one at left 0 of width 8 give a width of 12.
        canvasW = std::max(canvasW, frame.left + w);
        canvasH = std::max(canvasH, frame.top + h);
        out.push_back(std::move(frame));
    }
    if (sprite.isMember("canvas")) {
        canvasW = sprite["canvas"][0].asUInt();
        canvasH = sprite["canvas"][1].asUInt();
    }
    return EncodePaletteSprite(static_cast<uint16_t>(canvasW), static_cast<uint16_t>(canvasH), colours, out);
}

// The type name is mapped to libpng's constant, with -1 for an unknown name since those constants
// are not negative. No transparent colour is passed on, so trns keeps its default.
Bytes EncodePngSource(const Json::Value& png) {
    uint32_t w, h;
    std::vector<uint8_t> rgba = PicturePixels(png, w, h);
    const std::string type = png.get("colourType", "rgba").asString();
    const int colourType = type == "rgba"        ? PNG_COLOR_TYPE_RGB_ALPHA
                           : type == "rgb"       ? PNG_COLOR_TYPE_RGB
                           : type == "grey"      ? PNG_COLOR_TYPE_GRAY
                           : type == "greyAlpha" ? PNG_COLOR_TYPE_GRAY_ALPHA
                           : type == "palette"   ? PNG_COLOR_TYPE_PALETTE
                                                 : -1;
    if (colourType < 0) throw SourceError("png: colourType is rgba, rgb, grey, greyAlpha or palette");
    return EncodePng(w, h, rgba, colourType, png.get("bitDepth", 8).asInt(),
                     png.get("interlaced", false).asBool());
}

}  // namespace kel::gamedata

namespace kel::gamedata {

void WriteImageSeeds(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out) {
    namespace fs = std::filesystem;
    const fs::path sprites = fs::path(out) / "sprite";
    const fs::path pngs = fs::path(out) / "png";
    fs::create_directories(sprites);
    fs::create_directories(pngs);
    // The one check after the write covers a failed open as well, because a stream that did not
    // open stays in a failed state.
    auto write = [](const fs::path& path, const Bytes& bytes) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) throw SourceError("cannot write " + path.string());
    };
    for (const kx9peer::SourceArchive& archive : archives) {
        if (archive.id != kSpriteArchive) continue;
        for (const kx9peer::SourceGroup& group : archive.groups) {
            // A group without a file 0 is passed over. Of the rest, groups 4 to 19 are left out,
            // as is a file above 4096 bytes.
            auto file = group.files.find(0);
            // Glyph sheets are large and alike, the filler groups all damaged
            // the same way: the small real sprites and one filler suffice.
            if (file != group.files.end() && file->second.size() <= 4096 && (group.id < 4 || group.id >= 20))
                write(sprites / std::to_string(group.id), file->second);
        }
    }
    // Every colour type at a few depths, from one small picture.
    std::vector<uint8_t> rgba;
    // The casts wrap on purpose of variety: pixel 7 has red 280 - 256 = 24 and green 192. Every
    // third pixel has alpha 0, which makes the palette form carry a transparency chunk, and the 24
    // colours fit its 256 entries.
    for (uint32_t i = 0; i < 6 * 4; ++i)
        rgba.insert(rgba.end(),
                    {static_cast<uint8_t>(i * 40), static_cast<uint8_t>(255 - i * 9),
                     static_cast<uint8_t>(i & 1 ? 255 : 0), static_cast<uint8_t>(i % 3 ? 255 : 0)});
    struct Form {
        const char* name;
        int type, depth;
        bool interlaced;
    };
    // Six pixels at depth 1 leave two bits of padding in a row, and two of the forms are
    // interlaced, so the packing and the pass order are both covered.
    const Form forms[] = {{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
                          {"rgb16", PNG_COLOR_TYPE_RGB, 16, false},
                          {"grey1", PNG_COLOR_TYPE_GRAY, 1, false},
                          {"grey4", PNG_COLOR_TYPE_GRAY, 4, true},
                          {"greyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
                          {"palette8", PNG_COLOR_TYPE_PALETTE, 8, true}};
    for (const Form& form : forms)
        write(pngs / (std::string(form.name) + ".png"),
              EncodePng(6, 4, rgba, form.type, form.depth, form.interlaced));
}

}  // namespace kel::gamedata
