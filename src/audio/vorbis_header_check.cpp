// The Vorbis header walk. Pages and packets are cut as the decoder cuts them
// (page 1 holds the 30-byte identification packet alone; a packet that runs
// over a page goes on in a page flagged as continued), so the fields checked
// here are the fields the decoder will read, bit for bit. Anything the decoder
// would refuse is refused here first: its refusal paths are the ones that leak.
#include "audio/vorbis_header_check.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/diag/kel_exception.h"

namespace kel {

namespace {

constexpr uint8_t kContinuedPage = 1;
constexpr uint8_t kFirstPage = 2;
constexpr uint8_t kLastPage = 4;

uint32_t LittleU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Bits needed to hold n: 0 for 0, 1 for 1, 2 for 2 and 3, and so on.
int BitsFor(uint32_t n) {
    int bits = 0;
    while (n) {
        ++bits;
        n >>= 1;
    }
    return bits;
}

// The packets of the header pages, one after another.
class HeaderPackets {
public:
    HeaderPackets(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}

    // The identification packet: the one 30-byte segment of the first page.
    std::vector<uint8_t> First() {
        ReadPage("identification header", false);
        if ((flags_ & (kFirstPage | kLastPage)) != kFirstPage)
            KEL_THROW("vorbis: the first page at byte 0 has flags %u, not those of a stream's first page", flags_);
        if (segments_ != 1 || lacing_[0] != 30)
            KEL_THROW("vorbis: the first page holds %d segments of %u bytes, not one of 30", segments_, lacing_[0]);
        return Next("identification header");
    }

    // The next packet; a new one never starts on a continued page.
    std::vector<uint8_t> Next(const char* what) {
        std::vector<uint8_t> packet;
        bool continuing = false;
        for (;;) {
            if (next_ >= segments_) ReadPage(what, continuing);
            if (!continuing) packetAt_ = segmentAt_;
            const uint8_t n = lacing_[next_++];
            packet.insert(packet.end(), bytes_ + segmentAt_, bytes_ + segmentAt_ + n);
            segmentAt_ += n;
            if (n < 255) return packet;
            continuing = true;
        }
    }

    size_t PacketAt() const { return packetAt_; }
    // Where the decoder stops reading once it has the headers.
    size_t End() const { return segmentAt_; }

private:
    void ReadPage(const char* what, bool continued) {
        if (length_ - at_ < 27)
            KEL_THROW("vorbis: the %s needs a page at byte %zu, but the stream ends at byte %zu", what, at_, length_);
        const uint8_t* p = bytes_ + at_;
        if (std::memcmp(p, "OggS", 4) != 0 || p[4] != 0)
            KEL_THROW("vorbis: no Ogg page of version 0 starts at byte %zu (the %s)", at_, what);
        flags_ = p[5];
        if (((flags_ & kContinuedPage) != 0) != continued)
            KEL_THROW("vorbis: the %s %s on the page at byte %zu, whose continued flag is %s", what,
                      continued ? "goes on" : "starts", at_, continued ? "clear" : "set");
        segments_ = p[26];
        if (segments_ == 0) KEL_THROW("vorbis: the page at byte %zu has no segments (the %s)", at_, what);
        if (length_ - at_ - 27 < static_cast<size_t>(segments_))
            KEL_THROW("vorbis: the segment table of the page at byte %zu runs past the stream's %zu bytes", at_, length_);
        size_t body = 0;
        for (int i = 0; i < segments_; ++i) {
            lacing_[i] = p[27 + i];
            body += lacing_[i];
        }
        segmentAt_ = at_ + 27 + static_cast<size_t>(segments_);
        if (length_ - segmentAt_ < body)
            KEL_THROW("vorbis: the page at byte %zu holds %zu bytes, past the stream's end at byte %zu (the %s)", at_,
                      body, length_, what);
        at_ = segmentAt_ + body;
        next_ = 0;
    }

    const uint8_t* bytes_;
    size_t length_;
    size_t at_ = 0;
    uint8_t flags_ = 0;
    uint8_t lacing_[255] = {};
    int segments_ = 0;
    int next_ = 0;
    size_t segmentAt_ = 0;
    size_t packetAt_ = 0;
};

void CheckPacketStart(const std::vector<uint8_t>& packet, uint8_t type, const char* what, size_t at) {
    if (packet.size() < 7 || packet[0] != type || std::memcmp(packet.data() + 1, "vorbis", 6) != 0)
        KEL_THROW("vorbis: the packet at byte %zu is not a %s (type %u and \"vorbis\")", at, what, type);
}

struct StreamShape {
    uint32_t channels = 0;
    uint32_t longBlock = 0;
};

StreamShape CheckIdentification(const std::vector<uint8_t>& p, size_t at) {
    CheckPacketStart(p, 1, "identification header", at);
    const uint32_t version = LittleU32(&p[7]);
    if (version != 0) KEL_THROW("vorbis: identification header at byte %zu: version %u, not 0", at, version);
    StreamShape shape;
    shape.channels = p[11];
    if (shape.channels < 1 || shape.channels > kVorbisMaxChannels)
        KEL_THROW("vorbis: identification header at byte %zu: %u channels, not 1 to %u", at, shape.channels,
                  kVorbisMaxChannels);
    const uint32_t rate = LittleU32(&p[12]);
    if (rate < kVorbisMinRate || rate > kVorbisMaxRate)
        KEL_THROW("vorbis: identification header at byte %zu: sample rate %u, not %u to %u", at, rate, kVorbisMinRate,
                  kVorbisMaxRate);
    const int shortLog = p[28] & 15;
    const int longLog = p[28] >> 4;
    if (shortLog < 6 || longLog > 13 || shortLog > longLog)
        KEL_THROW("vorbis: identification header at byte %zu: block sizes 2^%d and 2^%d", at, shortLog, longLog);
    if ((p[29] & 1) == 0) KEL_THROW("vorbis: identification header at byte %zu: the framing bit is clear", at);
    shape.longBlock = 1u << longLog;
    return shape;
}

void CheckComment(const std::vector<uint8_t>& p, size_t at) {
    CheckPacketStart(p, 3, "comment header", at);
    size_t pos = 7;
    auto length = [&](const char* field) {
        if (p.size() - pos < 4)
            KEL_THROW("vorbis: comment header at byte %zu: the %s at packet byte %zu runs past its %zu bytes", at, field,
                      pos, p.size());
        const uint32_t n = LittleU32(&p[pos]);
        pos += 4;
        return n;
    };
    auto skip = [&](uint32_t n, const char* field) {
        if (p.size() - pos < n)
            KEL_THROW("vorbis: comment header at byte %zu: a %s of %u bytes at packet byte %zu runs past its %zu bytes",
                      at, field, n, pos, p.size());
        pos += n;
    };
    skip(length("vendor length"), "vendor");
    const uint32_t comments = length("comment count");
    if (comments > (p.size() - pos) / 4)
        KEL_THROW("vorbis: comment header at byte %zu: %u comments cannot fit its %zu bytes", at, comments, p.size());
    for (uint32_t i = 0; i < comments; ++i) skip(length("comment length"), "comment");
    if (pos >= p.size() || (p[pos] & 1) == 0)
        KEL_THROW("vorbis: comment header at byte %zu: no framing bit at packet byte %zu", at, pos);
}

// The setup header's bits, least significant first, and what the decoder
// will allocate for what they say.
class SetupReader {
public:
    SetupReader(const std::vector<uint8_t>& packet, size_t at) : p_(packet), at_(at) {}

    uint32_t Bits(int n, const char* field) {
        if (static_cast<uint64_t>(bit_) + static_cast<uint64_t>(n) > p_.size() * 8ull)
            Fail("the %s at bit %zu runs past the packet's %zu bytes", field, bit_, p_.size());
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit_) v |= static_cast<uint32_t>(p_[bit_ >> 3] >> (bit_ & 7) & 1) << i;
        return v;
    }
    // Reads a field and refuses it at `limit` or above.
    uint32_t Below(int n, uint32_t limit, const char* field) {
        const size_t where = bit_;
        const uint32_t v = Bits(n, field);
        if (v >= limit) Fail("the %s at bit %zu is %u, not below %u", field, where, v, limit);
        return v;
    }
    void Spend(uint64_t bytes, const char* what) {
        spent_ += ((bytes + 7) & ~7ull) + 16;
        if (bytes >= (1ull << 31) || spent_ > kVorbisSetupBudget)
            Fail("%s would take %llu bytes, past the decoder's %llu", what, static_cast<unsigned long long>(bytes),
                 static_cast<unsigned long long>(kVorbisSetupBudget));
    }
    size_t Bit() const { return bit_; }
    uint64_t BitsLeft() const { return p_.size() * 8ull - bit_; }

    [[noreturn]] __attribute__((format(printf, 2, 3))) void Fail(const char* fmt, ...) {
        char text[512];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        KEL_THROW("vorbis: setup header at byte %zu: %s", at_, text);
    }

private:
    const std::vector<uint8_t>& p_;
    size_t at_;
    size_t bit_ = 0;
    uint64_t spent_ = 0;
};

struct Book {
    uint32_t entries = 0;
    uint32_t dimensions = 0;
};

// Codeword lengths must leave a free leaf for every used entry, taken in
// entry order at the lowest free codeword: an overfull tree is refused.
bool CodewordsFit(const std::vector<uint8_t>& lengths) {
    uint32_t free[33] = {};
    bool first = true;
    for (uint8_t len : lengths) {
        if (len == 0) continue;
        if (first) {
            for (int i = 1; i <= len; ++i) free[i] = 1u << (32 - i);
            first = false;
            continue;
        }
        int z = len;
        while (z > 0 && !free[z]) --z;
        if (z == 0) return false;
        const uint32_t code = free[z];
        free[z] = 0;
        for (int y = len; y > z; --y) free[y] = code + (1u << (32 - y));
    }
    return true;
}

// The largest r with r^dimensions <= entries, or -1 when the decoder's own
// float reckoning of it would come out otherwise (it reads that many values).
int64_t LookupValues(uint32_t entries, uint32_t dimensions) {
    auto powerAtMost = [&](uint64_t r) {
        uint64_t v = 1;
        for (uint32_t i = 0; i < dimensions; ++i) {
            v *= r;
            if (v > entries) return false;
        }
        return true;
    };
    uint64_t lo = 1, hi = entries;
    while (lo < hi) {
        const uint64_t mid = (lo + hi + 1) / 2;
        if (powerAtMost(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    // The decoder turns (r+1)^dimensions into an int: a table whose next
    // power passes 2^31 would overflow that, so it is refused outright.
    uint64_t next = 1;
    for (uint32_t i = 0; i < dimensions && next < (1ull << 31); ++i) next *= lo + 1;
    if (next >= (1ull << 31)) return -1;
    // The decoder is C: its log, exp and pow work in double on float inputs.
    // Were it built with float functions the answer could differ, so both
    // reckonings must agree with the exact one.
    const int e = static_cast<int>(entries);
    const int d = static_cast<int>(dimensions);
    // An out-of-range conversion comes out as INT_MIN on this machine.
    auto toInt = [](double v) { return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int>(v) : INT32_MIN; };
    auto inDouble = [&] {
        const float q = static_cast<float>(std::log(static_cast<double>(static_cast<float>(e)))) / static_cast<float>(d);
        int r = toInt(std::floor(std::exp(static_cast<double>(q))));
        auto power = [&](int base) { return std::pow(static_cast<double>(static_cast<float>(base)), d); };
        if (toInt(std::floor(power(r + 1))) <= e) ++r;
        if (power(r + 1) <= e || toInt(std::floor(power(r))) > e) return -1;
        return r;
    };
    auto inFloat = [&] {
        const float q = std::log(static_cast<float>(e)) / static_cast<float>(d);
        int r = toInt(std::floor(std::exp(q)));
        auto power = [&](int base) { return std::pow(static_cast<float>(base), static_cast<float>(d)); };
        if (toInt(std::floor(power(r + 1))) <= e) ++r;
        if (power(r + 1) <= e || toInt(std::floor(power(r))) > e) return -1;
        return r;
    };
    const int64_t exact = static_cast<int64_t>(lo);
    return inDouble() == exact && inFloat() == exact ? exact : -1;
}

std::vector<Book> CheckCodebooks(SetupReader& r) {
    const uint32_t count = r.Bits(8, "codebook count") + 1;
    r.Spend(2200ull * count, "the codebook table");
    std::vector<Book> books(count);
    std::vector<uint8_t> lengths;
    for (Book& book : books) {
        const size_t start = r.Bit();
        if (r.Bits(24, "codebook sync") != 0x564342) r.Fail("no codebook sync pattern at bit %zu", start);
        book.dimensions = r.Bits(16, "codebook dimensions");
        book.entries = r.Bits(24, "codebook entries");
        if (book.dimensions == 0 || book.entries == 0)
            r.Fail("the codebook at bit %zu has %u dimensions and %u entries", start, book.dimensions, book.entries);
        // Lengths, codewords and the sorted tables with their scratch copies.
        r.Spend(21ull * book.entries + 16, "a codebook's code tables");
        lengths.assign(book.entries, 0);
        if (r.Bits(1, "codebook ordered flag")) {
            uint32_t entry = 0;
            uint32_t len = r.Bits(5, "codebook first length") + 1;
            while (entry < book.entries) {
                const uint32_t n = r.Bits(BitsFor(book.entries - entry), "codebook run");
                if (len >= 32) r.Fail("a codeword length of %u in the codebook at bit %zu", len, start);
                if (n > book.entries - entry) r.Fail("a run of %u lengths past the codebook at bit %zu", n, start);
                std::fill_n(lengths.begin() + entry, n, static_cast<uint8_t>(len));
                entry += n;
                ++len;
            }
        } else {
            const bool sparse = r.Bits(1, "codebook sparse flag") != 0;
            for (uint8_t& len : lengths) {
                if (sparse && !r.Bits(1, "codebook entry flag")) continue;
                len = static_cast<uint8_t>(r.Bits(5, "codeword length") + 1);
                if (len == 32) r.Fail("a codeword length of 32 in the codebook at bit %zu", start);
            }
        }
        if (!CodewordsFit(lengths)) r.Fail("the codeword lengths of the codebook at bit %zu overfill its tree", start);
        const uint32_t lookup = r.Below(4, 3, "codebook lookup type");
        if (lookup == 0) continue;
        r.Bits(32, "codebook minimum");
        r.Bits(32, "codebook delta");
        const int valueBits = static_cast<int>(r.Bits(4, "codebook value bits")) + 1;
        r.Bits(1, "codebook sequence flag");
        const uint64_t cells = static_cast<uint64_t>(book.entries) * book.dimensions;
        uint64_t values = cells;
        if (lookup == 1) {
            const int64_t v = LookupValues(book.entries, book.dimensions);
            if (v <= 0) r.Fail("the codebook at bit %zu has no whole lookup table", start);
            values = static_cast<uint64_t>(v);
            // The decoder walks the table by powers of its width.
            uint64_t step = 1;
            for (uint32_t k = 1; k < book.dimensions; ++k) {
                step *= values;
                if (step > 0xFFFFFFFFull) r.Fail("the lookup table of the codebook at bit %zu is too wide", start);
            }
        }
        if (values * static_cast<uint64_t>(valueBits) > r.BitsLeft())
            r.Fail("the %llu lookup values of the codebook at bit %zu run past the packet",
                   static_cast<unsigned long long>(values), start);
        r.Spend(2 * values, "a codebook's lookup values");
        r.Spend(4 * (lookup == 1 ? cells : values), "a codebook's vectors");
        for (uint64_t i = 0; i < values; ++i) r.Bits(valueBits, "codebook lookup value");
    }
    return books;
}

void CheckTimeAndFloors(SetupReader& r, uint32_t books, uint32_t& floors) {
    const uint32_t transforms = r.Bits(6, "time transform count") + 1;
    for (uint32_t i = 0; i < transforms; ++i) r.Below(16, 1, "time transform");
    floors = r.Bits(6, "floor count") + 1;
    r.Spend(1600ull * floors, "the floor table");
    for (uint32_t i = 0; i < floors; ++i) {
        const size_t start = r.Bit();
        const uint32_t type = r.Bits(16, "floor type");
        // Floor 0 is not decoded here: the decoder refuses it.
        if (type != 1) r.Fail("the floor at bit %zu is of type %u, not 1", start, type);
        const uint32_t partitions = r.Bits(5, "floor partitions");
        uint32_t classOf[32];
        int maxClass = -1;
        for (uint32_t j = 0; j < partitions; ++j) {
            classOf[j] = r.Bits(4, "floor partition class");
            maxClass = std::max(maxClass, static_cast<int>(classOf[j]));
        }
        uint32_t dims[16] = {};
        for (int c = 0; c <= maxClass; ++c) {
            dims[c] = r.Bits(3, "floor class dimensions") + 1;
            const uint32_t subclasses = r.Bits(2, "floor subclasses");
            if (subclasses) r.Below(8, books, "floor class master book");
            for (uint32_t k = 0; k < (1u << subclasses); ++k) r.Below(8, books + 1, "floor subclass book");
        }
        r.Bits(2, "floor multiplier");
        const int rangeBits = static_cast<int>(r.Bits(4, "floor range bits"));
        std::vector<uint32_t> xs{0, 1u << rangeBits};
        for (uint32_t j = 0; j < partitions; ++j)
            for (uint32_t k = 0; k < dims[classOf[j]]; ++k) xs.push_back(r.Bits(rangeBits, "floor x"));
        std::sort(xs.begin(), xs.end());
        if (std::adjacent_find(xs.begin(), xs.end()) != xs.end())
            r.Fail("the floor at bit %zu names one x position twice", start);
    }
}

void CheckResidues(SetupReader& r, const std::vector<Book>& books, uint32_t& residues) {
    const uint32_t bookCount = static_cast<uint32_t>(books.size());
    residues = r.Bits(6, "residue count") + 1;
    r.Spend(40ull * residues, "the residue table");
    for (uint32_t i = 0; i < residues; ++i) {
        const size_t start = r.Bit();
        r.Below(16, 3, "residue type");
        const uint32_t begin = r.Bits(24, "residue begin");
        const uint32_t end = r.Bits(24, "residue end");
        if (end < begin) r.Fail("the residue at bit %zu ends at %u before it begins at %u", start, end, begin);
        r.Bits(24, "residue partition size");
        const uint32_t classes = r.Bits(6, "residue classifications") + 1;
        const uint32_t classBook = r.Below(8, bookCount, "residue class book");
        std::vector<uint32_t> cascade(classes);
        for (uint32_t& c : cascade) {
            c = r.Bits(3, "residue cascade");
            if (r.Bits(1, "residue cascade flag")) c |= r.Bits(5, "residue cascade") << 3;
        }
        r.Spend(16ull * classes, "a residue's books");
        for (uint32_t c : cascade)
            for (int k = 0; k < 8; ++k)
                if (c & (1u << k)) r.Below(8, bookCount, "residue book");
        // One row of class numbers per entry of the class book.
        const Book& b = books[classBook];
        r.Spend(static_cast<uint64_t>(b.entries) * (8 + 16 + ((b.dimensions + 7ull) & ~7ull)),
                "a residue's class table");
    }
}

void CheckMappingsAndModes(SetupReader& r, const StreamShape& shape, uint32_t floors, uint32_t residues) {
    const uint32_t mappings = r.Bits(6, "mapping count") + 1;
    for (uint32_t i = 0; i < mappings; ++i) {
        const size_t start = r.Bit();
        r.Below(16, 1, "mapping type");
        uint32_t submaps = 1;
        if (r.Bits(1, "mapping submap flag")) submaps = r.Bits(4, "mapping submaps") + 1;
        // The decoder keeps room for 15 submaps.
        if (submaps > 15) r.Fail("the mapping at bit %zu has %u submaps, more than 15", start, submaps);
        if (r.Bits(1, "mapping coupling flag")) {
            const uint32_t steps = r.Bits(8, "mapping coupling steps") + 1;
            if (steps > shape.channels)
                r.Fail("the mapping at bit %zu couples %u times with %u channels", start, steps, shape.channels);
            const int bits = BitsFor(shape.channels - 1);
            for (uint32_t k = 0; k < steps; ++k) {
                const uint32_t magnitude = r.Below(bits, shape.channels, "coupling magnitude");
                const uint32_t angle = r.Below(bits, shape.channels, "coupling angle");
                if (magnitude == angle) r.Fail("the mapping at bit %zu couples channel %u with itself", start, angle);
            }
        }
        r.Below(2, 1, "mapping reserved field");
        if (submaps > 1)
            for (uint32_t c = 0; c < shape.channels; ++c) r.Below(4, submaps, "mapping channel submap");
        for (uint32_t s = 0; s < submaps; ++s) {
            r.Bits(8, "mapping time submap");
            r.Below(8, floors, "mapping floor");
            r.Below(8, residues, "mapping residue");
        }
    }
    const uint32_t modes = r.Bits(6, "mode count") + 1;
    for (uint32_t i = 0; i < modes; ++i) {
        r.Bits(1, "mode block flag");
        r.Below(16, 1, "mode window type");
        r.Below(16, 1, "mode transform type");
        r.Below(8, mappings, "mode mapping");
    }
    if (!r.Bits(1, "framing bit")) r.Fail("the framing bit at bit %zu is clear", r.Bit() - 1);
}

}  // namespace

size_t CheckVorbisHeaders(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr) length = 0;
    HeaderPackets packets(bytes, length);
    const StreamShape shape = CheckIdentification(packets.First(), 0);
    const std::vector<uint8_t> comment = packets.Next("comment header");
    CheckComment(comment, packets.PacketAt());
    const std::vector<uint8_t> setup = packets.Next("setup header");
    const size_t setupAt = packets.PacketAt();
    CheckPacketStart(setup, 5, "setup header", setupAt);
    // The seven bytes of type and name are past; the reader starts after them.
    const std::vector<uint8_t> body(setup.begin() + 7, setup.end());
    SetupReader r(body, setupAt);
    // What every stream's decoder holds besides its headers: per-channel
    // buffers and the two block sizes' tables.
    r.Spend(static_cast<uint64_t>(shape.channels) * shape.longBlock * 10 + 12ull * shape.longBlock, "the block buffers");
    const std::vector<Book> books = CheckCodebooks(r);
    uint32_t floors = 0;
    uint32_t residues = 0;
    CheckTimeAndFloors(r, static_cast<uint32_t>(books.size()), floors);
    CheckResidues(r, books, residues);
    CheckMappingsAndModes(r, shape, floors, residues);
    return packets.End();
}

}  // namespace kel
