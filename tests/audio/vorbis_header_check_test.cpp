// The Vorbis header gate: headers written here bit by bit from a small
// description, each damage named by what it breaks, and the decoder itself
// opening what the gate lets through.
#include "audio/vorbis_header_check.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/vorbis_worker.h"
#include "audio_test_support.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"

namespace kel {
namespace {

// Packs fields the way Vorbis reads them, lowest bit first and across byte edges with no padding.
// Put(0x564342, 24) on a byte edge yields 0x42, 0x43, 0x56, the codebook sync "BCV".
class BitWriter {
public:
    // Keeps only the low `bits` bits of `value`, so a count passed in must fit its field. At most
    // 64 bits can be written in one call.
    void Put(uint64_t value, int bits) {
        for (int i = 0; i < bits; ++i, ++bit_) {
            if ((bit_ & 7) == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= static_cast<uint8_t>(1u << (bit_ & 7));
        }
    }
    std::vector<uint8_t> bytes;

private:
    // Bits written so far. At each multiple of 8 Put appends a zero byte, so the unused high bits
    // of the last byte stay 0.
    size_t bit_ = 0;
};

// A mono stream's headers with one of everything; every field can be set.
struct Headers {
    uint8_t channels = 1;
    uint32_t rate = 22050;
    // Two exponents of two: the low nibble is the short block, the high nibble the long one, so
    // 0x86 is 64 and 256 samples.
    uint8_t blockSizes = 0x86;
    // Matches the four vendor bytes that Stream writes whatever this says. A larger value makes
    // the claim overrun the packet.
    uint32_t vendorLength = 4;
    uint32_t commentCount = 0;
    uint32_t bookSync = 0x564342;
    uint32_t dimensions = 1, entries = 2;
    bool ordered = false;
    // Code lengths for an unordered book, written in place of `entries` many, so the two must be
    // changed together. Two codes of length 1 fill the tree exactly.
    std::vector<int> lengths{1, 1};
    uint32_t lookupType = 1;
    uint32_t timeValue = 0;
    // The subclass book is stored plus one, 0 meaning none: 1 names book 0, the only one there is,
    // and 2 is already past the table.
    uint32_t floorCount = 1, floorType = 1, subclassBook = 1, floorX = 64;
    uint32_t residueCount = 1, residueBegin = 0, residueEnd = 128, classBook = 0, residueBook = 0;
    uint32_t mappingCount = 1, mappingFloor = 0, mappingResidue = 0, submaps = 1;
    bool coupling = false;
    uint32_t modeMapping = 0;
    bool framing = true;
    // Bytes the setup packet loses at its end.
    size_t cut = 0;
};

// Writes the setup packet in the order Vorbis fixes: codebook, time transform, floors, residues,
// mappings, mode, framing bit. No field carries a tag or a length, so one field of the wrong width
// shifts everything after it and a case would fail for another reason than its own.
std::vector<uint8_t> Setup(const Headers& h) {
    BitWriter w;
    w.Put(5, 8);
    for (char c : std::string("vorbis")) w.Put(static_cast<uint8_t>(c), 8);
    w.Put(0, 8);  // one codebook
    w.Put(h.bookSync, 24);
    w.Put(h.dimensions, 16);
    w.Put(h.entries, 24);
    w.Put(h.ordered, 1);
    if (h.ordered) {
        w.Put(0, 5);  // length 1, then runs until the entries are used up
        // The run count's width is the number of bits needed for the entries still left. 24 bits
        // is therefore right only for counts from 2^23 to 2^24 - 1, such as the 0xFFFFFF the tests
        // use.
        w.Put(h.entries, 24);
    } else {
        // Not sparse, so each entry has a length and no presence bit goes before it.
        w.Put(0, 1);
        for (int len : h.lengths) w.Put(static_cast<uint64_t>(len - 1), 5);
    }
    w.Put(h.lookupType, 4);
    if (h.lookupType) {
        w.Put(0, 32);
        w.Put(0x60000000, 32);
        w.Put(0, 4);  // one bit per value
        w.Put(0, 1);
        // Type 1 stores the largest n with n^dimensions <= entries: all the entries at one
        // dimension, and 1 for two entries at 65535 dimensions. That shortcut does not hold for
        // every pair, for instance four entries in two dimensions need 2. Type 2 stores a value
        // for each dimension of each entry.
        const uint64_t values = h.lookupType == 1 ? (h.dimensions == 1 ? h.entries : 1)
                                                  : static_cast<uint64_t>(h.entries) * h.dimensions;
        // The cap keeps a huge claim small on disk: two entries of 65535 dimensions claim 131,070
        // values, but only 4096 bits follow.
        for (uint64_t i = 0; i < values && i < 4096; ++i) w.Put(i & 1, 1);
    }
    w.Put(0, 6);
    w.Put(h.timeValue, 16);
    // Counts are stored less one, here and for residues and mappings, so each must be 1 to 64. A
    // count of 0 would wrap to 63 in the field while the loop wrote nothing.
    w.Put(h.floorCount - 1, 6);
    for (uint32_t f = 0; f < h.floorCount; ++f) {
        w.Put(h.floorType, 16);
        w.Put(1, 5);  // one partition of class 0
        w.Put(0, 4);
        w.Put(0, 3);  // class 0: one dimension, no subclasses
        w.Put(0, 2);
        w.Put(h.subclassBook, 8);
        w.Put(1, 2);
        // Seven range bits give the floor the implied end points 0 and 128. floorX lies between
        // them, and setting it to 0 repeats the first.
        w.Put(7, 4);
        w.Put(h.floorX, 7);
    }
    w.Put(h.residueCount - 1, 6);
    for (uint32_t r = 0; r < h.residueCount; ++r) {
        w.Put(0, 16);
        w.Put(h.residueBegin, 24);
        w.Put(h.residueEnd, 24);
        // Partition size less one: 32 samples, so the default range 0 to 128 holds four
        // partitions.
        w.Put(31, 24);
        w.Put(0, 6);
        w.Put(h.classBook, 8);
        // The low three cascade bits, then a clear flag for no high ones. Only pass 0 has a book,
        // so exactly one book number follows.
        w.Put(1, 3);
        w.Put(0, 1);
        w.Put(h.residueBook, 8);
    }
    w.Put(h.mappingCount - 1, 6);
    for (uint32_t m = 0; m < h.mappingCount; ++m) {
        w.Put(0, 16);
        w.Put(h.submaps > 1, 1);
        if (h.submaps > 1) w.Put(h.submaps - 1, 4);
        w.Put(h.coupling, 1);
        if (h.coupling) w.Put(0, 8);  // one step; a mono stream's channel fields take no bits
        w.Put(0, 2);
        // The submap number of the one channel. The setup packet is laid out for mono whatever
        // h.channels says.
        if (h.submaps > 1) w.Put(0, 4);
        for (uint32_t s = 0; s < h.submaps; ++s) {
            w.Put(0, 8);
            w.Put(h.mappingFloor, 8);
            w.Put(h.mappingResidue, 8);
        }
    }
    w.Put(0, 6);
    w.Put(0, 1);
    w.Put(0, 16);
    w.Put(0, 16);
    w.Put(h.modeMapping, 8);
    w.Put(h.framing, 1);
    // Cutting happens before Page computes the lacing, so the page stays well formed and only the
    // packet inside it is short.
    w.bytes.resize(w.bytes.size() - std::min(h.cut, w.bytes.size()));
    return w.bytes;
}

void PutLittle(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds one Ogg page: 27 fixed bytes, the lacing table, then the packets. The table's length is a
// single byte, so the packets together may take at most 255 lacing values.
std::vector<uint8_t> Page(uint8_t flags, uint32_t sequence, const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<uint8_t> lacing, body;
    for (const auto& p : packets) {
        size_t n = p.size();
        for (; n >= 255; n -= 255) lacing.push_back(255);
        // The closing value is below 255 and is written even when it is 0, since that is what ends
        // a packet: 255 bytes lace as 255, 0 and 30 bytes as just 30.
        lacing.push_back(static_cast<uint8_t>(n));
        body.insert(body.end(), p.begin(), p.end());
    }
    std::vector<uint8_t> page{'O', 'g', 'g', 'S', 0, flags};
    for (int i = 0; i < 8; ++i) page.push_back(0);
    PutLittle(page, 7);  // serial
    PutLittle(page, sequence);
    PutLittle(page, 0);  // the checksum is not what the gate looks at
    page.push_back(static_cast<uint8_t>(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    page.insert(page.end(), body.begin(), body.end());
    return page;
}

// Puts the 30-byte identification packet alone on a page flagged as the stream's first, and the
// comment and setup packets together on the next. The first page is 27 + 1 + 30 = 58 bytes, an
// offset the page tests rely on.
std::vector<uint8_t> Stream(const Headers& h) {
    std::vector<uint8_t> id{1, 'v', 'o', 'r', 'b', 'i', 's'};
    PutLittle(id, 0);
    id.push_back(h.channels);
    PutLittle(id, h.rate);
    for (int i = 0; i < 3; ++i) PutLittle(id, 0);
    id.push_back(h.blockSizes);
    id.push_back(1);
    std::vector<uint8_t> comment{3, 'v', 'o', 'r', 'b', 'i', 's'};
    PutLittle(comment, h.vendorLength);
    for (char c : std::string("myr!")) comment.push_back(static_cast<uint8_t>(c));
    PutLittle(comment, h.commentCount);
    comment.push_back(1);
    std::vector<uint8_t> out = Page(2, 0, {id});
    const std::vector<uint8_t> rest = Page(0, 1, {comment, Setup(h)});
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Turns the gate's verdict into text: the exception's message, or an empty string when the headers
// pass. Any other exception type escapes and fails the test.
std::string Refusal(const std::vector<uint8_t>& bytes) {
    try {
        CheckVorbisHeaders(bytes.data(), bytes.size());
    } catch (const KelException& e) {
        return e.Message();
    }
    return "";
}

TEST(VorbisHeaderCheckTest, WhatItPassesTheDecoderOpens) {
    std::vector<std::vector<uint8_t>> streams{Stream(Headers{})};
    Headers fourEntries;
    // 1/2 + 1/4 + 1/8 + 1/8 = 1, so this deeper tree is full as well.
    fourEntries.lengths = {1, 2, 3, 3};
    fourEntries.entries = 4;
    streams.push_back(Stream(fourEntries));
    for (const auto& s : {audiotest::Tone(440, 0.3), audiotest::Tone(300, 0.3, 22050, 2)}) {
        const gamedata::OggPages pages = gamedata::EncodeVorbis(s);
        streams.push_back(gamedata::JoinPages(pages, 0, pages.pages.size()));
    }
    for (const auto& s : streams) {
        EXPECT_EQ(Refusal(s), "");
        int used = 0, error = 0;
        stb_vorbis* v = stb_vorbis_open_pushdata(s.data(), static_cast<int>(s.size()), &used, &error, nullptr);
        EXPECT_NE(v, nullptr) << "decoder error " << error;
        if (!v) continue;
        // The gate returns the length of the headers, which must equal what the decoder consumed,
        // or the two would disagree on where audio begins.
        EXPECT_EQ(static_cast<size_t>(used), CheckVorbisHeaders(s.data(), s.size()));
        stb_vorbis_close(v);
    }
}

TEST(VorbisHeaderCheckTest, EachDamagedHeaderIsRefusedByName) {
    struct Case {
        const char* what;
        Headers h;
        const char* named;
    };
    // Each case starts from fresh valid defaults, so the refusal can only come from the fields its
    // lambda changes.
    auto with = [](auto change) {
        Headers h;
        change(h);
        return h;
    };
    const Case cases[] = {
        {"no channels", with([](Headers& h) { h.channels = 0; }), "0 channels"},
        {"six channels", with([](Headers& h) { h.channels = 6; }), "6 channels"},
        {"rate 0", with([](Headers& h) { h.rate = 0; }), "sample rate 0"},
        {"short block past the long one", with([](Headers& h) { h.blockSizes = 0x78; }), "block sizes"},
        {"block of 2^5", with([](Headers& h) { h.blockSizes = 0x85; }), "block sizes"},
        {"vendor past the packet", with([](Headers& h) { h.vendorLength = 0xFFFFFFFF; }), "vendor"},
        {"comments past the packet", with([](Headers& h) { h.commentCount = 0x40000000; }), "comments cannot fit"},
        {"codebook sync", with([](Headers& h) { h.bookSync = 0x564343; }), "sync"},
        {"no dimensions", with([](Headers& h) { h.dimensions = 0; }), "0 dimensions"},
        {"overfull tree", with([](Headers& h) {
             // Three codes of length 1 need 3/2 of the tree. The entry count is raised along with
             // the lengths so that the packet still parses.
             h.entries = 3;
             h.lengths = {1, 1, 1};
         }),
         "overfill"},
        {"2^24 entries from a few bytes", with([](Headers& h) {
             // One run covers all 16,777,215 entries, and with no lookup table the packet stays
             // tiny, so its size alone cannot give the claim away.
             h.ordered = true;
             h.entries = 0xFFFFFF;
             h.lookupType = 0;
         }),
         "past the decoder's"},
        {"a lookup vector per entry of 65535 cells", with([](Headers& h) {
             h.dimensions = 0xFFFF;
             h.lookupType = 2;
         }),
         "lookup values"},
        {"a lookup table of 65535 dimensions", with([](Headers& h) { h.dimensions = 0xFFFF; }),
         "no whole lookup table"},
        {"lookup type 3", with([](Headers& h) { h.lookupType = 3; }), "lookup type"},
        {"time transform", with([](Headers& h) { h.timeValue = 1; }), "time transform"},
        {"floor type 0", with([](Headers& h) { h.floorType = 0; }), "type 0"},
        {"floor book past the table", with([](Headers& h) { h.subclassBook = 2; }), "floor subclass book"},
        {"floor x twice", with([](Headers& h) { h.floorX = 0; }), "x position twice"},
        {"residue ends before it begins", with([](Headers& h) { h.residueBegin = 200; }), "before it begins"},
        {"residue class book past the table", with([](Headers& h) { h.classBook = 1; }), "residue class book"},
        {"residue book past the table", with([](Headers& h) { h.residueBook = 9; }), "residue book"},
        {"mapping floor past the table", with([](Headers& h) { h.mappingFloor = 1; }), "mapping floor"},
        {"mapping residue past the table", with([](Headers& h) { h.mappingResidue = 3; }), "mapping residue"},
        {"sixteen submaps", with([](Headers& h) { h.submaps = 16; }), "16 submaps"},
        {"a channel coupled with itself", with([](Headers& h) { h.coupling = true; }), "with itself"},
        {"mode mapping past the table", with([](Headers& h) { h.modeMapping = 1; }), "mode mapping"},
        {"framing bit", with([](Headers& h) { h.framing = false; }), "framing bit"},
        {"setup cut short", with([](Headers& h) { h.cut = 6; }), "runs past the packet"},
    };
    // Headers that pass give an empty string, in which no name is found, so wrongly accepting a
    // case fails here too.
    for (const Case& c : cases) EXPECT_NE(Refusal(Stream(c.h)).find(c.named), std::string::npos) << c.what << ": "
                                                                                              << Refusal(Stream(c.h));
}

TEST(VorbisHeaderCheckTest, PagesAreReadAsTheDecoderReadsThem) {
    const std::vector<uint8_t> good = Stream(Headers{});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* named;
    };
    std::vector<uint8_t> notFirst = good;
    notFirst[5] = 0;
    std::vector<uint8_t> twoSegments = good;
    // Byte 26 is the first page's lacing count. With 2 there, the packet's first byte is read as a
    // second lacing value.
    twoSegments[26] = 2;
    std::vector<uint8_t> continued = good;
    continued[58 + 5] = 1;  // the second page claims to go on from the first
    std::vector<uint8_t> noPattern = good;
    // Offset 58 is the first byte of the second page's "OggS".
    noPattern[58] = 'X';
    const Case cases[] = {
        {"empty", {}, "stream ends"},
        {"first page not flagged", notFirst, "first page"},
        {"identification in two segments", twoSegments, "not one of 30"},
        {"comment on a continued page", continued, "continued flag is set"},
        {"no second page", noPattern, "no Ogg page"},
        {"second page cut short", std::vector<uint8_t>(good.begin(), good.end() - 3), "past the stream's end"},
        {"only the first page", std::vector<uint8_t>(good.begin(), good.begin() + 58), "stream ends"},
    };
    for (const Case& c : cases)
        EXPECT_NE(Refusal(c.bytes).find(c.named), std::string::npos) << c.what << ": " << Refusal(c.bytes);
}

// The worker is the decoder's only door: a damaged open never reaches it, is
// logged, and counts as consumed so its claimant walks on and frees the slot.
TEST(VorbisHeaderCheckTest, TheWorkerRefusesADamagedOpenAndCountsItConsumed) {
    Headers damaged;
    damaged.ordered = true;
    damaged.entries = 0xFFFFFF;
    const std::vector<uint8_t> bytes = Stream(damaged);
    SharedRef<VorbisWorker> worker = MakeShared<VorbisWorker>();
    std::vector<std::vector<uint8_t>> results;
    // Copies each result out, so the checks after the loop do not depend on the worker's buffer.
    worker->SetResultCallback([&](ByteBuffer& m) { results.emplace_back(m.Data(), m.Data() + m.Length()); });
    FILE* log = std::tmpfile();
    Logger::Instance().SetOutput(log);
    // The same bytes go first as an open and then as a continue, to show that data following a
    // refused open is also reported consumed, without a second log line.
    for (uint8_t command : {kVorbisOpen, kVorbisContinue}) {
        ByteBuffer m(bytes.size() + 1);
        m.Data()[0] = command;
        std::memcpy(m.Data() + 1, bytes.data(), bytes.size());
        worker->OnMessage(m);
        worker->DecodeStep();
    }
    // Detaches the logger before the first ASSERT, which would leave the test at once, and before
    // the file is read and closed.
    Logger::Instance().SetOutput(nullptr);
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
        // A result is a kind byte and a 32-bit count, high byte first. The count covers the
        // payload without the command byte in front of it.
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(r[0], kResultConsumed);
        EXPECT_EQ(static_cast<size_t>(r[1] << 24 | r[2] << 16 | r[3] << 8 | r[4]), bytes.size());
    }
    // Besides going back to the start, this is the repositioning C requires between writing and
    // reading one stream.
    std::rewind(log);
    char line[1024] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, log));
    EXPECT_NE(std::strstr(line, "setup header"), nullptr) << line;
    EXPECT_EQ(std::fgets(line, sizeof line, log), nullptr) << "one line: " << line;
    std::fclose(log);
}

}  // namespace
}  // namespace kel
