// The sound builder: sound files whose header is the bytes typed by hand,
// streams cut at page boundaries with the headers in segment 0, and the
// default data's five sounds in their archives.
#include "gamedata/sound_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gamedata/game_data_source.h"

namespace kel::gamedata {
namespace {

TEST(SoundEncoderTest, TheOrdinaryFileStartsWithItsHeader) {
    SoundSamples s;
    s.rate = 22050;
    s.channels = 2;
    AppendTone(s, 500, 0.1, 0.5);
    // 0.1 seconds at 22050 per second gives 2205 frames; a frame covers both channels, so the
    // count is not doubled.
    ASSERT_EQ(s.Frames(), 2205u);
    const OggPages pages = EncodeVorbis(s);
    const kx9peer::Bytes file = OrdinarySoundFile(s, pages);
    // Big-endian words follow the four letters: 0x089D is the 2205 frames, 0x5622 the rate of
    // 22050, then the 2 channels.
    const kx9peer::Bytes header = {'K', 'E', 'L', 'A', 0, 0, 0, 0, 0, 0, 0x08, 0x9D, 0, 0, 0x56, 0x22,
                                   0, 0, 0,   2,   0, 0, 0, 0};
    // Guards the reads below, which would run past the end of a shorter file.
    ASSERT_GT(file.size(), header.size() + 100);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
    EXPECT_EQ(0, std::memcmp(file.data() + 24, "OggS", 4)) << "the stream follows the header";
    // The last page's granule position is the frame count.
    const kx9peer::Bytes& last = pages.pages.back();
    uint64_t granule = 0;
    // An Ogg page stores this 64-bit number low byte first from offset 6, so the loop starts at
    // the highest byte. 2205 lies there as 9D 08 and six zeros.
    for (int i = 7; i >= 0; --i) granule = granule << 8 | last[6 + i];
    EXPECT_EQ(granule, 2205u);
    EXPECT_GE(pages.headerPages, 2u) << "the identification page alone, then comment and setup";
}

TEST(SoundEncoderTest, TheStreamedFormCutsAtPageBoundaries) {
    // Noise takes many pages where a pure tone would fit in a few.
    SoundSamples s;
    AppendNoise(s, 3.0, 0.4, 5);
    const OggPages pages = EncodeVorbis(s);
    const std::vector<kx9peer::Bytes> files = StreamedSoundFiles(5, pages, 2);
    // Ensures the loops below see at least two segments beyond the first.
    ASSERT_GE(files.size(), 3u);
    const uint32_t n = static_cast<uint32_t>(files.size());
    const kx9peer::Bytes& first = files[0];
    EXPECT_EQ(0, std::memcmp(first.data(), "KELA", 4));
    // Only the low byte of the count is compared, which is enough below 256 files.
    EXPECT_EQ(first[23], n);
    for (uint32_t i = 0; i < n; ++i) {
        // Each segment has an eight-byte entry after the 24-byte header, with its group number
        // big-endian in the second half; for segment 2 that is bytes 44 to 47.
        const uint32_t g = static_cast<uint32_t>(first[24 + i * 8 + 4]) << 24 | first[24 + i * 8 + 5] << 16 |
                           first[24 + i * 8 + 6] << 8 | first[24 + i * 8 + 7];
        EXPECT_EQ(g, SegmentGroup(5, i));
    }
    EXPECT_EQ(SegmentGroup(5, 0), 5u);
    EXPECT_EQ(SegmentGroup(5, 2), 10502u);
    // The stream starts after the table, so its offset grows with the number of segments: 48 for
    // three.
    EXPECT_EQ(0, std::memcmp(first.data() + 24 + 8 * n, "OggS", 4));
    // Counts stream bytes only, leaving out the header and table that just the first file has.
    size_t total = first.size() - 24 - 8 * n;
    for (uint32_t i = 1; i < n; ++i) {
        EXPECT_EQ(0, std::memcmp(files[i].data(), "OggS", 4)) << "segment " << i;
        total += files[i].size();
    }
    EXPECT_EQ(total, JoinPages(pages, 0, pages.pages.size()).size()) << "nothing lost or doubled";
}

TEST(SoundEncoderTest, TheDefaultDataHoldsItsSounds) {
    const std::vector<kx9peer::SourceArchive> archives = DefaultGameData();
    // An archive that is absent gives an empty list, so the searches below fail as ordinary
    // expectations.
    auto groupsOf = [&](uint32_t id) {
        std::vector<uint32_t> ids;
        for (const auto& a : archives)
            if (a.id == id)
                for (const auto& g : a.groups) ids.push_back(g.id);
        return ids;
    };
    const std::vector<uint32_t> ordinary = groupsOf(14);
    for (uint32_t id : {1u, 2u, 3u, 6u, 8u})
        EXPECT_NE(std::find(ordinary.begin(), ordinary.end(), id), ordinary.end()) << "sound " << id;
    const std::vector<uint32_t> streamed = groupsOf(40);
    // Sound 5 must be long enough to be cut, as its segment 1 is expected as a group of its own.
    for (uint32_t id : {4u, 5u, 6u, SegmentGroup(5, 1)})
        EXPECT_NE(std::find(streamed.begin(), streamed.end(), id), streamed.end()) << "stream group " << id;
}

}  // namespace
}  // namespace kel::gamedata
