// The texture builder's manifest images against texels typed by hand: an
// image with its alpha taken from a grey image, magnified texel by texel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "gamedata/record_encoders.h"
#include "gamedata/texture_encoders.h"

namespace kel::gamedata {
namespace {

namespace fs = std::filesystem;

// Writes a few tiny plain-text images into a scratch folder before a case and compares what
// ReadManifestImage makes of them with bytes typed by hand. The colour image holds 1 to 12 in
// reading order, so a swapped channel or a misplaced texel changes the result. One grey image has
// the size of the colour image, the other is a single texel.
class TextureManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two test processes running at once out of one another's folder.
        folder_ = fs::temp_directory_path() / ("texture_manifest_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        Write("a.ppm", "P3\n# two by two\n2 2\n255\n1 2 3 4 5 6\n7 8 9 10 11 12\n");
        Write("a.pgm", "P2\n2 2\n255\n100 101\n102 103\n");
        Write("small.pgm", "P2\n1 1\n255\n9\n");
    }
    void TearDown() override { fs::remove_all(folder_); }
    void Write(const std::string& name, const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed before a case reads it.
        std::ofstream(folder_ / name) << text;
    }
    fs::path folder_;
};

TEST_F(TextureManifestTest, AlphaFromTheGreyImageThenEachTexelRepeated) {
    const RgbaImage image = ReadManifestImage(folder_.string(), "a.ppm", "a.pgm", 2);
    ASSERT_EQ(image.width, 4u);
    ASSERT_EQ(image.height, 4u);
    // At scale 2 the texel (1, 2, 3) with grey 100 fills a 2 x 2 block, so it stands twice in each
    // of the first two rows.
    const std::vector<uint8_t> expected{
        1, 2,  3,  100, 1, 2,  3,  100, 4,  5,  6,  101, 4,  5,  6,  101,  //
        1, 2,  3,  100, 1, 2,  3,  100, 4,  5,  6,  101, 4,  5,  6,  101,  //
        7, 8,  9,  102, 7, 8,  9,  102, 10, 11, 12, 103, 10, 11, 12, 103,  //
        7, 8,  9,  102, 7, 8,  9,  102, 10, 11, 12, 103, 10, 11, 12, 103};
    EXPECT_EQ(image.texels, expected);
}

TEST_F(TextureManifestTest, WithoutOptionsTheImageIsAsRead) {
    const RgbaImage image = ReadManifestImage(folder_.string(), "a.ppm", "", 1);
    // With an empty alpha name the texels come out opaque, at 255.
    const std::vector<uint8_t> expected{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    EXPECT_EQ(image.texels, expected);
}

TEST_F(TextureManifestTest, AMismatchedAlphaOrAScaleOutOfRangeIsRefused) {
    EXPECT_THROW(ReadManifestImage(folder_.string(), "a.ppm", "small.pgm", 1), SourceError);
    EXPECT_THROW(ReadManifestImage(folder_.string(), "a.ppm", "", 0), SourceError);
    EXPECT_THROW(ReadManifestImage(folder_.string(), "a.ppm", "", 17), SourceError);
}

}  // namespace
}  // namespace kel::gamedata
