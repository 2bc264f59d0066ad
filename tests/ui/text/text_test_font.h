// The tiny bitmap font of the text tests, written by the game-data builder's
// font encoder and read back by the client's decoder, and its glyph sheet: a
// 2048 x 8 image with glyph g's cell at x = 8g whose pixel (i, j) is lit when
// (i + j + g) % 3 is not 0, so every drawn pixel can be predicted.
#pragma once

#include <json/json.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/text/byte_buffer.h"
#include "defs/registry/records/font_metrics.h"
#include "gamedata/record_encoders.h"
#include "render/canvas/canvas_gl_fixture.h"
#include "ui/text/font.h"

namespace kel::test {

constexpr int kSheetWidth = 2048;
constexpr int kSheetHeight = 8;
// Ascent (the decoded baseline), glyph box above and below it.
constexpr int kAscent = 10;
constexpr int kMaxAscent = 9;
constexpr int kMaxDescent = 3;
constexpr int kGlyphTop = 2;
constexpr int kGlyphHeight = 8;

inline bool GlyphLit(int g, int i, int j) { return (i + j + g) % 3 != 0; }

// The readable source: advances 6 (space 4, 'i' 2), heights 8 (space 0).
inline Json::Value TestFontSource(int baseline = kAscent, int widthOfM = 6) {
    Json::Value font;
    font["widths"]["all"] = 6;
    font["widths"]["32"] = 4;
    font["widths"]["105"] = 2;
    font["widths"]["77"] = widthOfM;
    font["heights"]["all"] = kGlyphHeight;
    font["heights"]["32"] = 0;
    font["tops"] = kGlyphTop;
    font["x"]["all"] = 0;
    font["x"]["step"] = 8;
    font["y"] = 0;
    font["baseline"] = baseline;
    for (int v : {1, 2, kMaxAscent, kMaxDescent}) font["metrics"].append(v);
    font["scale"] = 1;
    return font;
}

inline std::unique_ptr<FontMetrics> DecodeTestFont(const gamedata::Bytes& bytes, int32_t id = 7) {
    ByteBuffer file(bytes.size());
    std::memcpy(file.Data(), bytes.data(), bytes.size());
    auto metrics = std::make_unique<FontMetrics>();
    metrics->Decode(file, id);
    return metrics;
}

// The atlas as the tests need it: one sheet per image, on a page of its own.
class TestSheetSource final : public GlyphSheetSource {
public:
    GlyphSheetEntry* Acquire(int32_t imageId, uint32_t) override {
        ++requests;
        lastImage = imageId;
        return &entry;
    }
    void MakeReady(const Texture* page) {
        entry.pageTexture = page;
        entry.sheetWidth = kSheetWidth;
        entry.sheetHeight = kSheetHeight;
        entry.becameReady = true;
    }
    GlyphSheetEntry entry;
    int requests = 0;
    int32_t lastImage = -1;
};

class TextGlFixture : public CanvasGlFixture {
protected:
    void SetUp() override {
        CanvasGlFixture::SetUp();
        metrics_ = DecodeTestFont(gamedata::EncodeFontMetrics(TestFontSource()));
        font_ = std::make_unique<Font>(sheets_, *metrics_);
        std::vector<uint32_t> sheet(size_t(kSheetWidth) * kSheetHeight, 0);
        for (int y = 0; y < kSheetHeight; ++y)
            for (int x = 0; x < kSheetWidth; ++x)
                if (GlyphLit(x / 8, x % 8, y)) sheet[size_t(y) * kSheetWidth + size_t(x)] = 0xFFFFFFFFu;
        sheets_.MakeReady(MakeTexture(kSheetWidth, kSheetHeight, sheet));
    }

    // What a glyph drawn with its top-left at (x, top) puts at pixel (px, py).
    static bool GlyphCovers(int g, int x, int top, int px, int py, int advance = 6) {
        const int i = px - x, j = py - top - kGlyphTop;
        return i >= 0 && i < advance && j >= 0 && j < kGlyphHeight && GlyphLit(g, i, j);
    }

    TestSheetSource sheets_;
    std::unique_ptr<FontMetrics> metrics_;
    std::unique_ptr<Font> font_;
};

}  // namespace kel::test
