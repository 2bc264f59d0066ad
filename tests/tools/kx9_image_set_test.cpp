// Image-set fixtures: the PNG writer read back by libpng, and image-set groups
// built from a folder of "<image>_<level>.png" files.
#include <gtest/gtest.h>
#include <png.h>

#include "kx9/data_builder.h"
#include "kx9/png_writer.h"
#include "peer_test_util.h"

namespace kel::kx9peer {
namespace {

using testing::SampleBytes;
using testing::TempDir;
using testing::WriteBytes;

// libpng's simplified reader: the PNG as RGBA rows.
bool DecodeWithLibpng(const Bytes& png, uint32_t& w, uint32_t& h, Bytes& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
    w = image.width;
    h = image.height;
    png_image_free(&image);
    return ok;
}

TEST(Kx9PngWriterTest, LibpngReadsThePixelsBack) {
    struct Case {
        uint32_t w, h;
    };
    for (Case c : {Case{1, 1}, Case{8, 4}, Case{3, 5}, Case{300, 2}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Bytes pixels = SampleBytes(size_t(c.w) * c.h * 4, c.w * 31 + c.h);
        Bytes png = EncodePngRgba(c.w, c.h, pixels);
        uint32_t w = 0, h = 0;
        Bytes back;
        ASSERT_TRUE(DecodeWithLibpng(png, w, h, back));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(back, pixels);
    }
    EXPECT_THROW(EncodePngRgba(2, 2, Bytes(15)), KelException);
}

TEST(Kx9PngWriterTest, ImageSetGroupsFromAFolder) {
    TempDir src;
    // Two images of three levels, level 0 of 8 by 4 pixels.
    std::vector<std::vector<Bytes>> pngs(2);
    for (uint32_t i = 0; i < 2; ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            Bytes png = EncodePngRgba(8 >> k, 4 >> k, SampleBytes(size_t(8 >> k) * (4 >> k) * 4, i * 10 + k));
            WriteBytes(src / ("6/2/" + std::to_string(i) + "_" + std::to_string(k) + ".png"), png);
            pngs[i].push_back(png);
        }
    std::vector<SourceArchive> archives = ReadSourceFolder(src.Path());
    ASSERT_EQ(archives.size(), 1u);
    ASSERT_EQ(archives[0].groups.size(), 1u);
    Bytes payload = GroupPayload(archives[0].groups[0], 1);

    WireReader r(payload, "image set");
    ASSERT_EQ(r.U8(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(r.U8(), 3u) << "levels of image " << i;
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t n = r.U32();
            ASSERT_EQ(n, pngs[i][k].size()) << "image " << i << " level " << k;
            const uint8_t* p = r.Take(n);
            EXPECT_TRUE(std::equal(p, p + n, pngs[i][k].begin())) << "image " << i << " level " << k;
        }
    }
    EXPECT_EQ(r.Left(), 0u);

    // A gap in the levels is refused with the folder named.
    std::filesystem::remove(src / "6/2/1_1.png");
    EXPECT_THROW(ReadSourceFolder(src.Path()), KelException);
}

}  // namespace
}  // namespace kel::kx9peer
