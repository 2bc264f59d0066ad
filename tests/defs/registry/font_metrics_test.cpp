// Font metrics decoded from files laid out by hand at the offsets of the
// format's field table: plain, with kerning profiles, scaled, and damaged.
#include <gtest/gtest.h>

#include <vector>

#include "core/diag/kel_exception.h"
#include "defs/registry/records/font_metrics.h"

namespace kel {
namespace {

constexpr size_t kWidths = 2, kHeights = 258, kTops = 514, kHeader = 770, kX = 774, kY = 1286, kAfterRects = 1798;

ByteBuffer Buffer(const std::vector<uint8_t>& bytes) {
    ByteBuffer b(bytes.size());
    b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(0);
    return b;
}

// A plain file: glyph 'A' 7 wide, 9 high, top 2, rectangle at (0x0102, -2).
std::vector<uint8_t> PlainFile(uint8_t divisor) {
    std::vector<uint8_t> f(1804, 0);
    f[kWidths + 65] = 7;
    f[kHeights + 65] = 9;
    f[kTops + 65] = 2;
    f[kHeader] = 0x00, f[kHeader + 1] = 0x0C;
    f[kHeader + 2] = 0x01, f[kHeader + 3] = 0x00;
    f[kX + 2 * 65] = 0x01, f[kX + 2 * 65 + 1] = 0x02;
    f[kY + 2 * 65] = 0xFF, f[kY + 2 * 65 + 1] = 0xFE;
    f[1798] = 11;  // baseline
    f[1799] = 1, f[1800] = 2, f[1801] = 10, f[1802] = 3;
    f[1803] = divisor;
    return f;
}

// Kerning profiles for A (65), B (66) and the space (32): A and B two rows
// from the top, the space three rows from row 1; C (67) 3 wide with no rows.
std::vector<uint8_t> KernedFile(uint8_t divisor) {
    std::vector<uint8_t> f(1798, 0);
    f[1] = 1;  // kerning profiles follow
    f[kWidths + 65] = 5, f[kWidths + 66] = 6, f[kWidths + 67] = 3, f[kWidths + 32] = 4;
    f[kHeights + 65] = 2, f[kHeights + 66] = 2, f[kHeights + 32] = 3;
    f[kTops + 32] = 1;
    f[kX + 2 * 66 + 1] = 40;
    // Left profiles, glyph order: 32 (3 rows), 65 (2), 66 (2): left gaps A 1,2 and B 0,2.
    for (uint8_t b : {0, 0, 0, 1, 1, 0, 2}) f.push_back(b);
    // Right profiles: right gaps A 1,0 and B 3,3.
    for (uint8_t b : {0, 0, 0, 1, 0xFF, 3, 0}) f.push_back(b);
    for (uint8_t b : {0, 1, 11, 4}) f.push_back(b);
    f.push_back(divisor);
    return f;
}

TEST(FontMetricsTest, PlainFileGivesItsFields) {
    ByteBuffer file = Buffer(PlainFile(1));
    FontMetrics font;
    font.Decode(file, 7);
    EXPECT_EQ(file.Position(), FontMetrics::kPlainFileSize);
    EXPECT_EQ(font.id, 7);
    ASSERT_EQ(font.widths.count, 256);
    EXPECT_EQ(font.widths[65], 7);
    EXPECT_EQ(font.heights[65], 9);
    EXPECT_EQ(font.tops[65], 2);
    EXPECT_EQ(font.headerValue0, 12);
    EXPECT_EQ(font.headerValue1, 256);
    ASSERT_EQ(font.glyphs.count, 256);
    EXPECT_EQ(font.glyphs[65][0], 0x0102);
    EXPECT_EQ(font.glyphs[65][1], -2);  // the file's u16 0xFFFE, kept signed
    EXPECT_EQ(font.glyphs[65][2], 7);
    EXPECT_EQ(font.glyphs[65][3], 9);
    EXPECT_EQ(font.baseline, 11);
    EXPECT_EQ(font.metrics[0], 1);
    EXPECT_EQ(font.metrics[3], 3);
    EXPECT_EQ(font.kerning, nullptr);
}

TEST(FontMetricsTest, KerningComesFromTheSharedRowsOfBothProfiles) {
    std::vector<uint8_t> bytes = KernedFile(1);
    // 1,803 bytes plus both profiles: 2 x (3 + 2 + 2).
    ASSERT_EQ(bytes.size(), 1803u + 2 * 7);
    ByteBuffer file = Buffer(bytes);
    FontMetrics font;
    font.Decode(file, 1);
    EXPECT_EQ(file.Position(), bytes.size());
    ASSERT_NE(font.kerning, nullptr);
    const KerningTable& k = *font.kerning;
    EXPECT_EQ(k.Get(65, 66), -1);  // min(5, 1 + 0, 0 + 2)
    EXPECT_EQ(k.Get(66, 65), -4);  // min(5, 3 + 1, 3 + 2)
    EXPECT_EQ(k.Get(65, 65), -2);
    EXPECT_EQ(k.Get(65, 67), -3);  // no shared row: -min(widths)
    EXPECT_EQ(k.Get(65, 32), 0);
    EXPECT_EQ(k.Get(32, 65), 0);
    EXPECT_EQ(k.Get(0, 0), 0);
    EXPECT_EQ(font.baseline, 4);  // the space's top + height, not a file byte
    EXPECT_EQ(font.metrics[2], 11);
    EXPECT_EQ(font.glyphs[66][1], 0);
    EXPECT_EQ(font.glyphs[66][0], 40);
}

TEST(FontMetricsTest, ScaleDivisorDividesAllButTheRectangles) {
    ByteBuffer file = Buffer(KernedFile(2));
    FontMetrics font;
    font.Decode(file, 2);
    EXPECT_EQ(font.widths[65], 2);
    EXPECT_EQ(font.heights[32], 1);
    EXPECT_EQ(font.tops[32], 0);
    EXPECT_EQ(font.baseline, 2);
    EXPECT_EQ(font.metrics[2], 5);
    EXPECT_EQ(font.kerning->Get(65, 66), 0);  // -1 / 2 truncates toward zero
    EXPECT_EQ(font.kerning->Get(65, 67), -1);
    EXPECT_EQ(font.kerning->Get(66, 65), -2);
    EXPECT_EQ(font.glyphs[65][2], 5);  // rectangles keep the file's values
    EXPECT_EQ(font.glyphs[66][0], 40);
}

TEST(FontMetricsTest, OtherFormatKeepsTheEmptyFont) {
    ByteBuffer file = Buffer({1, 0, 5, 5});
    FontMetrics font;
    font.Decode(file, 9);
    EXPECT_EQ(font.id, 9);
    EXPECT_EQ(font.widths.count, 0);
    EXPECT_EQ(font.glyphs.count, 0);
    EXPECT_EQ(font.baseline, 0);
}

TEST(FontMetricsTest, DamagedFilesThrowAndLeaveTheFontEmpty) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> noDivisor = PlainFile(1);
    noDivisor.pop_back();
    std::vector<uint8_t> shortProfiles = KernedFile(1);
    shortProfiles.resize(1798 + 5);
    const Case cases[] = {
        {"scale divisor 0", PlainFile(0)},
        {"no scale divisor", noDivisor},
        {"profiles cut short", shortProfiles},
        {"only the header", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteBuffer file = Buffer(c.bytes);
        FontMetrics font;
        EXPECT_THROW(font.Decode(file, 3), KelException);
        EXPECT_EQ(font.widths.count, 0);
        EXPECT_EQ(font.kerning, nullptr);
        EXPECT_EQ(font.id, 3);
        ByteBuffer again = Buffer(c.bytes);
        SharedRef<FontMetrics> logged = DecodeFontMetricsFile(again, 3);
        ASSERT_TRUE(logged);
        EXPECT_EQ(logged->glyphs.count, 0);
    }
}

TEST(FontMetricsTest, DivisorZeroNamesTheFontAndOffset) {
    ByteBuffer file = Buffer(PlainFile(0));
    FontMetrics font;
    try {
        font.Decode(file, 5);
        FAIL() << "no exception";
    } catch (const KelException& e) {
        EXPECT_NE(std::string(e.Message()).find("font 5"), std::string::npos) << e.Message();
        EXPECT_NE(std::string(e.Message()).find("1803"), std::string::npos) << e.Message();
    }
}

TEST(FontMetricsTest, FontsPastThePoolComeFromTheHeapAndSlotsReturn) {
    ObjectPool& pool = FontMetricsPool::Instance();
    // 64 slots; none under MYR_POOL_PASSTHROUGH, where every font is a heap block.
    const int32_t slots = pool.Capacity();
    ASSERT_TRUE(slots == 64 || slots == 0) << slots;
    std::vector<SharedRef<FontMetrics>> fonts;
    for (int i = 0; i < 65; ++i) {
        fonts.push_back(AcquireFontMetrics());
        ASSERT_TRUE(fonts.back());
        fonts.back()->id = i;
    }
    EXPECT_EQ(pool.Count(), slots);
    for (int i = 0; i < 65; ++i) EXPECT_EQ(fonts[i]->id, i);
    fonts.pop_back();  // the heap one
    EXPECT_EQ(pool.Count(), slots);
    fonts.erase(fonts.begin());
    EXPECT_EQ(pool.Count(), slots == 0 ? 0 : slots - 1);
    fonts.push_back(AcquireFontMetrics());
    EXPECT_EQ(pool.Count(), slots);
    fonts.clear();
    EXPECT_EQ(pool.Count(), 0);
}

}  // namespace
}  // namespace kel
