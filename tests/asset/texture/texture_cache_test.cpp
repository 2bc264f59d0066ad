// The texture cache on a real GL context: every container and format read
// back from GL (exact for RGBA8, against the decoded blocks for the block
// formats), cube maps and volumes, requests that wait for their group, and
// the ageing and budgets of both caches, and the growth of their index.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "asset/texture/texture_cache.h"
#include "asset/texture/texture_containers.h"
#include "core/memory/shared_block.h"
#include "gl/gl_checked_context.h"
#include "gl/textures/pixel_buffer_pool.h"
#include "gamedata/image_encoders.h"
#include "texture_test_support.h"

namespace kel {
namespace {

using gamedata::BlockFormat;
using gamedata::RgbaImage;
using Bytes = std::vector<uint8_t>;

// `target` is the binding point and `face` the image read from it. They differ for cube maps,
// where the map is bound but one of its six faces is read; for flat and volume textures callers
// pass the same value twice. glGetTexImage is given no buffer size, so `bytes` must cover the
// whole level at four bytes a texel, all slices included for a volume.
std::vector<uint8_t> ReadBack(uint32_t target, uint32_t name, uint32_t face, int level, size_t bytes) {
    // The filler is not zero, so a read that GL refuses, which leaves the buffer untouched, can't
    // pass for black transparent texels.
    std::vector<uint8_t> out(bytes, 0xcd);
    glBindTexture(target, name);
    // With alignment 1 the rows follow each other without padding, whatever was set before. An
    // alignment of 8 would pad the 12-byte rows of a level three texels wide to 16 and shift each
    // row after the first.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(face, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(target, 0);
    return out;
}

// The first texel that differs by more than `tolerance` on any channel.
::testing::AssertionResult SameTexels(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                                      uint32_t width, int tolerance) {
    // The loop below indexes both arrays by the length of `expected`, so unequal sizes have to end
    // here.
    if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::abs(int(expected[i]) - int(actual[i])) > tolerance) {
            // Four bytes make a texel. With width 16, byte 70 is texel 17, reported as (1, 1)
            // channel 2. For volumes the row number runs on through the slices, so with 4 x 4
            // slices row 4 is the first row of slice 1.
            const size_t texel = i / 4;
            return ::testing::AssertionFailure() << "texel (" << texel % width << ", " << texel / width
                                                 << ") channel " << i % 4 << ": expected " << int(expected[i])
                                                 << ", got " << int(actual[i]);
        }
    return ::testing::AssertionSuccess();
}

// The cache is given pointers to `source_` and `environments_`, so both are declared before it and
// outlive it even when the members are destroyed in the default order. Tests fill the source
// through Put and reach the cache only through Cache().
class TextureCacheTest : public test::GlCheckedContext {
protected:
    void BeforeContextGoes() override {
        // GL objects can be deleted only while a context is current, so the cache and its textures
        // go here, ahead of the context. The shared pixel buffer pool follows once no cache is
        // left.
        cache_.reset();
        PixelBufferPool::Destroy();
    }
    TextureCache& Cache() {
        // Built at the first call, so a test that skips itself beforehand never makes a cache.
        // Later calls return the same one, which is what lets the tests look at entries left by
        // earlier requests.
        if (!cache_) cache_ = std::make_unique<TextureCache>(&source_, &environments_);
        return *cache_;
    }

    test::MemoryTextureSource source_;
    EnvironmentRecordSet environments_;
    std::unique_ptr<TextureCache> cache_;
};

TEST_F(TextureCacheTest, RawLevelsReadBackExactly) {
    // The chain runs 8, 4, 2, 1, so the loop below reads four levels of 256, 64, 16 and 4 bytes.
    // RGBA8 goes through no lossy coding, hence the tolerance of 0.
    const std::vector<RgbaImage> chain = gamedata::MipChain(test::PatternImage(8, 8, 3, true));
    source_.Put(kRawTextureArchive, 5, gamedata::RawContainer({chain}));
    const SharedRef<Texture> texture = Cache().Get(TextureKind::Plain, 5, TextureFlags::Rgba8, false, false);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->target, static_cast<uint32_t>(GL_TEXTURE_2D));
    for (size_t l = 0; l < chain.size(); ++l) {
        const auto got = ReadBack(GL_TEXTURE_2D, texture->Name(), GL_TEXTURE_2D, static_cast<int>(l),
                                  chain[l].texels.size());
        EXPECT_TRUE(SameTexels(chain[l].texels, got, chain[l].width, 0)) << "level " << l;
    }
}

// Every level of a block-format texture against its blocks as decoded here.
void ExpectBlockLevels(TextureCache& cache, test::MemoryTextureSource& source, int32_t id, uint32_t flags,
                       BlockFormat format, test::Blocks blocks) {
    // A 16 x 16 image gives five levels. The last two, 2 x 2 and 1 x 1, are smaller than a 4 x 4
    // block and still take a whole one, so the run also covers levels whose block reaches past
    // their edge.
    const std::vector<RgbaImage> chain = gamedata::MipChain(test::PatternImage(16, 16, id, true));
    // The format decides both archive and container: ETC2 is put as KTX and the BC formats as DDS.
    // `flags` must name the same format, because it is what the cache gets to choose its loader
    // by.
    if (format == BlockFormat::Etc2)
        source.Put(kKtxArchive, id, gamedata::KtxContainer({chain}));
    else
        source.Put(kDdsArchive, id, gamedata::DdsContainer({chain}, format));
    const SharedRef<Texture> texture = cache.Get(TextureKind::Plain, id, flags, false, false);
    ASSERT_TRUE(texture);
    for (size_t l = 0; l < chain.size(); ++l) {
        // Block coding loses detail, so the source image is no yardstick. The level is encoded
        // again, which must give the same blocks as in the container, and decoded by the test's
        // own decoder; GL's decoding is then compared with that.
        const Bytes encoded = gamedata::EncodeBlocks(chain[l], format);
        const Bytes expected = test::DecodeLevel(encoded.data(), chain[l].width, chain[l].height, blocks);
        const auto got = ReadBack(GL_TEXTURE_2D, texture->Name(), GL_TEXTURE_2D, static_cast<int>(l), expected.size());
        // Drivers round the interpolated palette entries their own way.
        EXPECT_TRUE(SameTexels(expected, got, chain[l].width, 2)) << "level " << l;
    }
}

TEST_F(TextureCacheTest, S3tcFormatsReadBackAsTheirDecodedBlocks) {
    if (!device_->hasDxtCompression) GTEST_SKIP() << "the driver lacks S3TC";
    {
        // The braces end this trace before the next one starts, so a BC3 failure is not reported
        // under the BC1 name as well.
        SCOPED_TRACE("BC1 from DDS");
        ExpectBlockLevels(Cache(), source_, 20, TextureFlags::Bc1, BlockFormat::Bc1, test::Blocks::Bc1);
    }
    SCOPED_TRACE("BC3 from DDS");
    ExpectBlockLevels(Cache(), source_, 21, TextureFlags::Bc3, BlockFormat::Bc3, test::Blocks::Bc3);
}

// The device prefers S3TC when it has both; this one is told it has none.
class TextureCacheEtc2Test : public TextureCacheTest {
protected:
    // Replaces the inherited SetUp without calling it, since the probe has to be overridden before
    // the device is opened. What the test needs from the setup is therefore repeated here: the
    // context, the restore state and the GL error log.
    void SetUp() override {
        // Static, because the context is handed its address, which must not dangle once SetUp has
        // returned.
        static GlCapabilityOverride withoutS3tc;
        withoutS3tc.dxtProbe = false;
        // Without the wrapper a fatal failure inside the helper would only leave the helper, and
        // the lines below would go on to use a context and a device that may not exist.
        ASSERT_NO_FATAL_FAILURE(test::OpenGlTestContext(window_, device_, context_, 64, 48, &withoutS3tc));
        context_->restoreState = 0;
        test::WatchGlErrors(&test::CollectGlError, nullptr, test::GlErrorLog());
        // A skip raised in SetUp keeps the test body from running, so the tests of this fixture
        // need no check of their own.
        if (!device_->hasEtc2Compression) GTEST_SKIP() << "the driver lacks ETC2";
    }
};

TEST_F(TextureCacheEtc2Test, KtxLevelsReadBackAsTheirDecodedBlocks) {
    ExpectBlockLevels(Cache(), source_, 22, TextureFlags::Etc2, BlockFormat::Etc2, test::Blocks::Etc2);
}

TEST_F(TextureCacheEtc2Test, KtxCubeMapsHoldEachFace) {
    std::vector<std::vector<RgbaImage>> faces;
    // Each face gets a different pattern argument, 60 to 65, so two faces stored in each other's
    // place would not compare equal.
    for (uint32_t f = 0; f < 6; ++f) faces.push_back({test::PatternImage(8, 8, 60 + f, true)});
    source_.Put(kKtxArchive, 23, gamedata::KtxContainer(faces));
    const SharedRef<Texture> texture = Cache().Get(TextureKind::Cube, 23, TextureFlags::Etc2, false, false);
    ASSERT_TRUE(texture);
    for (uint32_t f = 0; f < 6; ++f) {
        const Bytes encoded = gamedata::EncodeBlocks(faces[f][0], BlockFormat::Etc2);
        const Bytes expected = test::DecodeLevel(encoded.data(), 8, 8, test::Blocks::Etc2);
        // The six face targets are consecutive in GL, in the order +X, -X, +Y, -Y, +Z, -Z, so
        // adding `f` walks them in the order the faces have in the container.
        const auto got =
            ReadBack(GL_TEXTURE_CUBE_MAP, texture->Name(), GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, expected.size());
        EXPECT_TRUE(SameTexels(expected, got, 8, 2)) << "face " << f;
    }
}

TEST_F(TextureCacheTest, CubeMapsHoldEachFace) {
    std::vector<std::vector<RgbaImage>> faces;
    for (uint32_t f = 0; f < 6; ++f) faces.push_back({test::PatternImage(4, 4, 40 + f)});
    source_.Put(kRawTextureArchive, 7, gamedata::RawContainer(faces));
    const SharedRef<Texture> texture = Cache().Get(TextureKind::Cube, 7, TextureFlags::Rgba8, false, false);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->target, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP));
    for (uint32_t f = 0; f < 6; ++f) {
        // 64 bytes are one 4 x 4 face at four bytes a texel.
        const auto got = ReadBack(GL_TEXTURE_CUBE_MAP, texture->Name(), GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, 64);
        EXPECT_TRUE(SameTexels(faces[f][0].texels, got, 4, 0)) << "face " << f;
    }

    // The environment lookup: record 1 is not in use, so the default serves.
    EnvironmentRecord records[2];
    EnvironmentRecord::InitArray(records, 2);
    environments_.records.assign(records, records + 2);
    // Neither of the two records nor the default is in use yet, so there is nothing to fall back
    // on and the lookup must give an empty reference.
    EXPECT_FALSE(Cache().GetCubeMap(1, TextureFlags::Rgba8, false)) << "no record in use";
    environments_.defaultRecord.inUse = 1;
    environments_.defaultRecord.hasCubeMap = 1;
    // Points the default record at the raw cube map stored above, so the next request for record 1
    // succeeds through the fallback alone.
    environments_.defaultRecord.cubeMapId = 7;
    const SharedRef<TextureCube> cube = Cache().GetCubeMap(1, TextureFlags::Rgba8, false);
    ASSERT_TRUE(cube);
    // NEGATIVE_Z is POSITIVE_X + 5, so it must hold faces[5]. The last face is the one that would
    // be wrong if faces were lost or shifted on the way.
    const auto got = ReadBack(GL_TEXTURE_CUBE_MAP, cube->Name(), GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, 64);
    EXPECT_TRUE(SameTexels(faces[5][0].texels, got, 4, 0));
    // The record keeps its cube map id and stays in use; only `suppress` changes. The request also
    // passes -1, an index outside the two records.
    environments_.defaultRecord.suppress = 1;
    EXPECT_FALSE(Cache().GetCubeMap(-1, TextureFlags::Rgba8, false)) << "a suppressed record has no cube map";
}

TEST_F(TextureCacheTest, VolumesAreStripsOfSquareSlices) {
    if (!device_->hasTexture3D) GTEST_SKIP() << "no 3D textures";
    // A 16 x 4 strip: four 4 x 4 slices. The raw chain is counted square, so
    // the file holds 16 x 16 texels of which the first four rows are the strip.
    RgbaImage square = test::PatternImage(16, 16, 9);
    source_.Put(kRawTextureArchive, 8, gamedata::RawContainer({{square}}));
    // The stored container is taken back and its header edited. Byte 0 is the level count, 1 to 4
    // the width and 5 to 8 the height, both big-endian, so byte 8 is the low byte of the height
    // and turns 16 into 4. The length still fits, as the reader sizes the chain from the width.
    Bytes file = source_.files[{kRawTextureArchive, 8}];
    file[8] = 4;  // height 4
    source_.Put(kRawTextureArchive, 8, file);
    const SharedRef<Texture> texture = Cache().Get(TextureKind::Plain, 8, TextureFlags::Rgba8, false, true);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->target, static_cast<uint32_t>(GL_TEXTURE_3D));
    EXPECT_EQ(texture->desc.depth, 4u);
    Bytes expected;
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                // The slices lie side by side in the strip, so one strip row holds a row of each.
                // Slice 2, row 1, column 3 is texel 1 * 16 + 2 * 4 + 3 = 27, at byte 108. GL
                // returns the volume slice after slice, which is the order the loops build.
                const uint8_t* t = &square.texels[(y * 16 + z * 4 + x) * 4];
                expected.insert(expected.end(), t, t + 4);
            }
    const auto got = ReadBack(GL_TEXTURE_3D, texture->Name(), GL_TEXTURE_3D, 0, expected.size());
    EXPECT_TRUE(SameTexels(expected, got, 4, 0));
    // The volume flag is part of the key. Without it this call would return the 3D texture to a
    // caller that binds a 2D one.
    EXPECT_NE(Cache().Get(TextureKind::Plain, 8, TextureFlags::Rgba8, false, false).Get(), texture.Get())
        << "the flat texture of the same id is another entry";
}

TEST_F(TextureCacheTest, SpriteImagesBecomeFlatTexturesAndVolumes) {
    // A colour-correction table: a 16 x 4 strip of four 4 x 4 slices.
    const RgbaImage strip = test::PatternImage(16, 4, 12, true);
    source_.Put(kImageArchive, 9, gamedata::EncodeDirectSprite(16, 4, 1, {strip.texels}));
    const SharedRef<Texture> flat = Cache().Get(TextureKind::Image, 9, TextureFlags::Rgba8, false, false);
    ASSERT_TRUE(flat);
    // 16 x 4 texels of four bytes are 256 bytes. The volume below has the same size, since it
    // holds the same texels in another order.
    EXPECT_TRUE(SameTexels(strip.texels, ReadBack(GL_TEXTURE_2D, flat->Name(), GL_TEXTURE_2D, 0, 256), 16, 0));
    if (!device_->hasTexture3D) return;
    // The same image id is asked for again as a volume while the flat texture is still held, so
    // both forms have to exist side by side.
    const SharedRef<Texture> volume = Cache().Get(TextureKind::Image, 9, TextureFlags::Rgba8, false, true);
    ASSERT_TRUE(volume);
    Bytes expected;
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x) {
                const uint8_t* t = &strip.texels[(y * 16 + z * 4 + x) * 4];
                expected.insert(expected.end(), t, t + 4);
            }
    EXPECT_TRUE(SameTexels(expected, ReadBack(GL_TEXTURE_3D, volume->Name(), GL_TEXTURE_3D, 0, 256), 4, 0));
    // A damaged sprite fails and is not cached.
    source_.Put(kImageArchive, 10, {0, 1, 2});
    EXPECT_FALSE(Cache().Get(TextureKind::Image, 10, TextureFlags::Rgba8, false, false));
}

TEST_F(TextureCacheTest, DdsCubeMapsHoldEachFace) {
    if (!device_->hasDxtCompression) GTEST_SKIP() << "the driver lacks S3TC";
    std::vector<std::vector<RgbaImage>> faces;
    // Each face brings a full chain of 8, 4, 2 and 1. The loop below checks the first two levels,
    // enough to show that a face's second level is not mistaken for the next face's first.
    for (uint32_t f = 0; f < 6; ++f) faces.push_back(gamedata::MipChain(test::PatternImage(8, 8, 70 + f)));
    source_.Put(kDdsArchive, 24, gamedata::DdsContainer(faces, BlockFormat::Bc1));
    const SharedRef<Texture> texture = Cache().Get(TextureKind::Cube, 24, TextureFlags::Bc1, false, false);
    ASSERT_TRUE(texture);
    for (uint32_t f = 0; f < 6; ++f)
        for (int l = 0; l < 2; ++l) {
            const RgbaImage& level = faces[f][static_cast<size_t>(l)];
            const Bytes encoded = gamedata::EncodeBlocks(level, BlockFormat::Bc1);
            const Bytes expected = test::DecodeLevel(encoded.data(), level.width, level.height, test::Blocks::Bc1);
            const auto got = ReadBack(GL_TEXTURE_CUBE_MAP, texture->Name(), GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, l,
                                      expected.size());
            EXPECT_TRUE(SameTexels(expected, got, level.width, 2)) << "face " << f << " level " << l;
        }
}

TEST_F(TextureCacheTest, AGroupNotYetDownloadedCachesNothing) {
    source_.Put(kRawTextureArchive, 11, gamedata::RawContainer({{test::PatternImage(4, 4, 1)}}));
    source_.pending.insert({kRawTextureArchive, 11});
    EXPECT_FALSE(Cache().Get(TextureKind::Plain, 11, TextureFlags::Rgba8, false, false));
    EXPECT_FALSE(Cache().GetPixels(TextureKind::Plain, 11, TextureFlags::Rgba8));
    // Had the refusal been stored as an entry, the requests after the download would keep finding
    // it. Both caches must still be empty here so that the same calls succeed once `pending` is
    // cleared.
    EXPECT_EQ(Cache().TextureEntries().Size(), 0u);
    EXPECT_EQ(Cache().PixelCache().Size(), 0u);
    source_.pending.clear();
    EXPECT_TRUE(Cache().Get(TextureKind::Plain, 11, TextureFlags::Rgba8, false, false));
    EXPECT_TRUE(Cache().GetPixels(TextureKind::Plain, 11, TextureFlags::Rgba8));

    // A missing group fails and is asked again next time.
    const int asks = source_.asks;
    EXPECT_FALSE(Cache().Get(TextureKind::Plain, 12, TextureFlags::Rgba8, false, false));
    EXPECT_FALSE(Cache().Get(TextureKind::Plain, 12, TextureFlags::Rgba8, false, false));
    EXPECT_EQ(source_.asks, asks + 2);
}

TEST_F(TextureCacheTest, ImageRequestsOfDdsOrKtxFailWithoutAsking) {
    EXPECT_EQ(Cache().LoadDds(*MakeShared<TexturePixels>(), TextureKind::Image, 3, TextureFlags::Bc1),
              LoadStatus::kFailed);
    TexturePixels out;
    EXPECT_EQ(Cache().LoadKtx(out, TextureKind::Image, 3), LoadStatus::kFailed);
    // Nothing was put under id 3, and a missing group fails too, so the status alone could not
    // tell the two apart. The count of 0 shows that the kind is refused before the source is
    // asked.
    EXPECT_EQ(source_.asks, 0);
}

TEST_F(TextureCacheTest, DamagedFilesGiveNothingAndStayUncached) {
    Bytes file = gamedata::RawContainer({{test::PatternImage(4, 4, 1)}});
    // The 4 x 4 level needs 9 + 64 = 73 bytes and the file now has 72.
    file.resize(file.size() - 1);
    source_.Put(kRawTextureArchive, 13, file);
    EXPECT_FALSE(Cache().Get(TextureKind::Plain, 13, TextureFlags::Rgba8, false, false));
    EXPECT_FALSE(Cache().GetPixels(TextureKind::Plain, 13, TextureFlags::Rgba8));
    EXPECT_EQ(Cache().PixelCache().Size(), 0u);

    // Cube maps have no BC3 form on the device: BC3 faces would be read as
    // RGBA8, four times what they hold, so the request fails instead.
    std::vector<std::vector<RgbaImage>> faces(6, {test::PatternImage(4, 4, 2)});
    source_.Put(kDdsArchive, 14, gamedata::DdsContainer(faces, BlockFormat::Bc3));
    EXPECT_FALSE(Cache().Get(TextureKind::Cube, 14, TextureFlags::Bc3, false, false));
    // A raw file taller than wide holds a square chain: too short for its rows.
    Bytes tall = gamedata::RawContainer({{test::PatternImage(4, 4, 3)}});
    // The low byte of the height becomes 9. The chain is counted from the width, so 4 x 4 x 4 = 64
    // bytes still satisfy the reader, but a 4 x 9 texture would take 144. GetPixels may therefore
    // succeed while Get has to refuse.
    tall[8] = 9;
    source_.Put(kRawTextureArchive, 15, tall);
    EXPECT_TRUE(Cache().GetPixels(TextureKind::Plain, 15, TextureFlags::Rgba8)) << "the block itself is whole";
    EXPECT_FALSE(Cache().Get(TextureKind::Plain, 15, TextureFlags::Rgba8, false, false));
}

TEST_F(TextureCacheTest, AHeaderWithoutLevelsMakesNoTexture) {
    // Nine bytes: no levels, 16384 x 16384. The pixel block is empty as the
    // header says; a texture of those sides would be storage for nothing.
    const Bytes header = {0, 0, 0, 0x40, 0, 0, 0, 0x40, 0};
    source_.Put(kRawTextureArchive, 16, header);
    const SharedRef<TexturePixels>& pixels = Cache().GetPixels(TextureKind::Plain, 16, TextureFlags::Rgba8);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->levelCount, 0u);
    EXPECT_EQ(pixels->byteSize, 0u);
    EXPECT_TRUE(pixels->data.empty());
    // All four combinations are tried because flat, cube and volume textures get their storage in
    // different ways. At 16384 x 16384 a single RGBA8 level would take 1 GiB.
    for (TextureKind kind : {TextureKind::Plain, TextureKind::Cube})
        for (bool volume : {false, true})
            EXPECT_FALSE(Cache().Get(kind, 16, TextureFlags::Rgba8, false, volume))
                << "kind " << static_cast<int>(kind) << (volume ? ", volume" : "");
    EXPECT_EQ(Cache().TextureEntries().Size(), 0u);
}

TEST_F(TextureCacheTest, KeysTellKindsFlagsAndVolumesApart) {
    std::set<uint64_t> keys;
    for (TextureKind kind : {TextureKind::Plain, TextureKind::Cube, TextureKind::Image})
        for (uint32_t flags : {TextureFlags::Rgba8, TextureFlags::Rgba8 | TextureFlags::Srgb, TextureFlags::Bc1})
            for (bool volume : {false, true}) keys.insert(TextureCache::TextureKey(kind, 5, flags, volume));
    // Three kinds, three sets of flags and two volume states make 18 combinations; a set keeps
    // equal keys once, so any clash would lower the count.
    EXPECT_EQ(keys.size(), 18u);
    // The low 32 bits are the id and the flags start at bit 40, so 0x20 shows up as 0x2000 in the
    // upper word. The byte between them is 0x02 for this kind. In the next key the id -1 must stay
    // ffffffff without its sign spreading into the upper word.
    EXPECT_EQ(TextureCache::PixelKey(TextureKind::Cube, 5, 0x20), 0x0000200200000005ull);
    EXPECT_EQ(TextureCache::TextureKey(TextureKind::Plain, -1, 0x01, true), 0x00000103ffffffffull);
}

TEST_F(TextureCacheTest, BothCachesAgeOutWhatNobodyHolds) {
    for (int32_t id : {30, 31}) source_.Put(kRawTextureArchive, id, gamedata::RawContainer({{test::PatternImage(4, 4, 1)}}));
    TextureCache& cache = Cache();
    // The returned reference is dropped at once, so entry 30 is held by the cache alone. Entry 31
    // differs only in that `held` and `heldPixels` keep it in use.
    ASSERT_TRUE(cache.Get(TextureKind::Plain, 30, TextureFlags::Rgba8, false, false));
    ASSERT_TRUE(cache.GetPixels(TextureKind::Plain, 30, TextureFlags::Rgba8));
    SharedRef<Texture> held = cache.Get(TextureKind::Plain, 31, TextureFlags::Rgba8, false, false);
    SharedRef<TexturePixels> heldPixels = cache.GetPixels(TextureKind::Plain, 31, TextureFlags::Rgba8);
    for (int frame = 0; frame < 99; ++frame) cache.Age();
    EXPECT_EQ(cache.TextureEntries().Size(), 2u) << "99 frames are not yet too old";
    EXPECT_EQ(cache.PixelCache().Size(), 2u);
    // The hundredth call is the limit: 30 goes from both caches, while 31 is just as old and stays
    // because of its outside holders.
    cache.Age();
    EXPECT_EQ(cache.TextureEntries().Size(), 1u) << "unused for 100 frames and held by nobody else";
    EXPECT_EQ(cache.PixelCache().Size(), 1u);
    EXPECT_TRUE(cache.TextureEntries().Contains(TextureCache::TextureKey(TextureKind::Plain, 31, 0x20, false)));
    // A use stamps the entry: it stays another 100 frames.
    held.Reset();
    // Entry 31 has already aged 100 frames and only `held` kept it. If this Get did not stamp it
    // anew, the very next Age would drop it, and the check after 99 frames would find nothing.
    ASSERT_TRUE(cache.Get(TextureKind::Plain, 31, TextureFlags::Rgba8, false, false));
    for (int frame = 0; frame < 99; ++frame) cache.Age();
    EXPECT_EQ(cache.TextureEntries().Size(), 1u);
    cache.Age();
    EXPECT_EQ(cache.TextureEntries().Size(), 0u);
    EXPECT_EQ(heldPixels->width, 4u) << "a holder keeps its block after the entry";
}

TEST_F(TextureCacheTest, BudgetsEvictTheLeastRecentlyUsed) {
    // Four 1024 x 1024 blocks are 16 MiB: the fifth pushes the first out.
    RgbaImage big = test::PatternImage(1024, 1024, 1);
    for (int32_t id = 40; id < 45; ++id) source_.Put(kRawTextureArchive, id, gamedata::RawContainer({{big}}));
    TextureCache& cache = Cache();
    for (int32_t id = 40; id < 44; ++id) ASSERT_TRUE(cache.GetPixels(TextureKind::Plain, id, TextureFlags::Rgba8));
    // Each block is 1024 x 1024 x 4 bytes = 4 MiB, so four of them use up the budget to the byte.
    // A full budget evicts nothing yet.
    EXPECT_EQ(cache.PixelCache().Remaining(), 0);
    ASSERT_TRUE(cache.GetPixels(TextureKind::Plain, 40, TextureFlags::Rgba8));  // 40 is now the most recent
    ASSERT_TRUE(cache.GetPixels(TextureKind::Plain, 44, TextureFlags::Rgba8));
    EXPECT_EQ(cache.PixelCache().Size(), 4u);
    // After the touch the order from oldest to newest is 41, 42, 43, 40. Block 44 therefore pushes
    // out 41 and not 40, which would be the victim if entries left in the order they came.
    EXPECT_FALSE(cache.PixelCache().Contains(TextureCache::PixelKey(TextureKind::Plain, 41, 0x20)));
    EXPECT_TRUE(cache.PixelCache().Contains(TextureCache::PixelKey(TextureKind::Plain, 40, 0x20)));

    // 33 GL textures: one over the count of 32.
    for (int32_t id = 50; id < 83; ++id) {
        source_.Put(kRawTextureArchive, id, gamedata::RawContainer({{test::PatternImage(4, 4, 1)}}));
        ASSERT_TRUE(cache.Get(TextureKind::Plain, id, TextureFlags::Rgba8, false, false));
    }
    EXPECT_EQ(cache.TextureEntries().Size(), 32u);
    // Ids 50 to 82 were added in turn and none was used again, so the oldest, 50, makes room for
    // the last.
    EXPECT_FALSE(cache.TextureEntries().Contains(TextureCache::TextureKey(TextureKind::Plain, 50, 0x20, false)));
    cache.ReleaseGlResources();
    EXPECT_EQ(cache.TextureEntries().Size(), 0u);
    // The release empties the pixel cache along with the textures: the whole capacity is free
    // again, so the cost of each block was given back.
    EXPECT_EQ(cache.PixelCache().Remaining(), TextureCache::kPixelCapacity);
}

// The index starts in the cache's own 157 buckets; the 158th entry moves it
// to 337 on the heap, and every entry stays found across the move.
TEST(TextureCacheIndex, OutgrowsItsInlineBucketsAtThe158thEntryAndLosesNothing) {
    // A capacity of 0 sets no budget here: 158 entries of cost 1 all stay, so only the growth of
    // the index is at work.
    LruCache<int> cache(0);
    EXPECT_EQ(cache.IndexBuckets(), 157u);
    // Whether the first buckets lie inside the cache is a build constant, so the test compares
    // with that constant and holds for either setting. After the move the answer must be false in
    // both.
    EXPECT_EQ(cache.IndexBucketsInline(), kPooledMapInlineBuckets);
    // 157 entries fill the index to one per bucket, which must not make it grow yet. The factor
    // spreads the keys far apart, so they are not just the numbers 0 to 156.
    for (uint64_t key = 0; key < 157; ++key) cache.Insert(key * 1000003, MakeShared<int>(int(key)), 1);
    EXPECT_EQ(cache.IndexBuckets(), 157u);
    EXPECT_EQ(cache.IndexBucketsInline(), kPooledMapInlineBuckets);
    cache.Insert(157 * 1000003, MakeShared<int>(157), 1);
    EXPECT_EQ(cache.IndexBuckets(), 337u);
    EXPECT_FALSE(cache.IndexBucketsInline());
    // Looks up all 158 keys and compares the values too, so an entry linked under the wrong key by
    // the move would be noticed.
    for (uint64_t key = 0; key <= 157; ++key) {
        SharedRef<int>* v = cache.Find(key * 1000003);
        ASSERT_NE(v, nullptr) << key;
        EXPECT_EQ(**v, int(key));
    }
    cache.Erase(5 * 1000003);
    EXPECT_FALSE(cache.Contains(5 * 1000003));
    EXPECT_EQ(cache.Size(), 157u);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_FALSE(cache.Contains(6 * 1000003));
    // The cache has to remain usable after Clear, so a new entry goes in and is found in the
    // emptied index.
    cache.Insert(6, MakeShared<int>(6), 1);
    ASSERT_NE(cache.Find(6), nullptr);
}

}  // namespace
}  // namespace kel
