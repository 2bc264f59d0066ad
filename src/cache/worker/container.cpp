// Container unpacking over libdeflate (the raw deflate of gzip members, whose
// unpacked length the header gives), zlib (ZLB blobs), libbz2 and liblzma's
// raw LZMA1 decoder. A declared length must fit what the packed bytes could
// give before any room is taken; a result that does not fill it exactly is refused.
#include "cache/worker/container.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "core/memory/block_pool.h"
#include "core/diag/kel_exception.h"

namespace kel {
namespace {

constexpr uint32_t kTypeStored = 0;
constexpr uint32_t kTypeBzip2 = 1;
constexpr uint32_t kTypeGzip = 2;
constexpr uint32_t kTypeLzma = 3;
constexpr uint32_t kGzipMemberHeader = 10;
constexpr uint32_t kGzipMemberTrailer = 8;
constexpr uint32_t kLzmaProperties = 5;
constexpr uint32_t kLzmaMinDictionary = 4096;

// The most one packed byte can unpack to, so that a header cannot make us
// take more than its body could fill. Deflate's longest match (258 bytes) costs
// at least two bits; LZMA's cheapest repeat takes about 0.3 bits for 273 bytes,
// which 16,384 leaves room for.
constexpr uint64_t kDeflateRatio = 1032;
constexpr uint64_t kLzmaRatio = 16384;
// bzip2: each block, at least its 10-byte magic and CRC, holds at most
// level x 100,000 bytes of runs, each 5 bytes standing for up to 255.
constexpr uint32_t kBzip2StreamHeader = 4;
constexpr uint32_t kBzip2BlockMinimum = 10;
constexpr uint64_t kBzip2BlockUnpacked = 900000ull * 255 / 5;

// A length field read as signed must not be negative.
void CheckLength(uint32_t value, const char* what, uint32_t type) {
    if (value & 0x80000000u)
        KEL_THROW("container of type %u: %s %d is negative", type, what, static_cast<int32_t>(value));
}

// One decompressor per thread: the worker, the pool threads that check
// groups and the disk cache's thread each unpack with their own.
libdeflate_decompressor* ThreadDecompressor() {
    struct Free {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> decompressor(libdeflate_alloc_decompressor());
    return decompressor.get();
}

// The declared unpacked length against what the packed bytes could give,
// before the output is allocated.
void CheckUnpackedFits(uint32_t type, const uint8_t* packed, uint32_t length, uint32_t unpacked) {
    uint64_t most = 0;
    switch (type) {
        case kTypeGzip: {
            if (length < kGzipMemberHeader + kGzipMemberTrailer)
                KEL_THROW("gzip container: %u packed bytes cannot hold a member header and trailer", length);
            // The member's trailer (CRC, size) is not read: the container's
            // checks come from the index, and the deflate data alone decides.
            most = kDeflateRatio * (length - kGzipMemberHeader - kGzipMemberTrailer);
            break;
        }
        case kTypeBzip2: {
            if (length < kBzip2StreamHeader || packed[0] != 'B' || packed[1] != 'Z' || packed[2] != 'h' ||
                packed[3] < '1' || packed[3] > '9')
                KEL_THROW("bzip2 container: %u packed bytes do not open with BZh and a level", length);
            const uint64_t blocks = (length - kBzip2StreamHeader) / kBzip2BlockMinimum;
            most = blocks * kBzip2BlockUnpacked / 9 * (packed[3] - '0');
            break;
        }
        default:
            if (length < kLzmaProperties)
                KEL_THROW("LZMA container: %u packed bytes cannot hold the 5 property bytes", length);
            most = kLzmaRatio * length;
            break;
    }
    if (unpacked > most)
        KEL_THROW("container of type %u: %u packed bytes cannot unpack to the %u declared", type, length,
                  unpacked);
}

// The declared unpacked length is only a claim until the bytes come: output
// room starts at what the packed bytes plausibly give and doubles, up to the
// declared length, as the decoder fills it.
constexpr uint64_t kFirstRoomMinimum = 65536;
constexpr uint64_t kFirstRoomPerPackedByte = 8;

uint64_t FirstRoom(uint32_t length, uint32_t unpacked) {
    return std::min<uint64_t>(unpacked, std::max(kFirstRoomMinimum, kFirstRoomPerPackedByte * length));
}

// Doubles out's room (at most to `unpacked`), keeping the `filled` bytes.
uint64_t GrowRoom(ByteBuffer& out, uint64_t filled, uint32_t unpacked) {
    const uint64_t room = std::min<uint64_t>(unpacked, out.Length() * 2);
    ByteBuffer grown;
    grown.Resize(room);
    if (filled != 0) std::memcpy(grown.Data(), out.Data(), filled);
    out = std::move(grown);
    return room;
}

void UnpackGzip(ByteBuffer& out, const uint8_t* packed, uint32_t length, uint32_t unpacked) {
    if (length < kGzipMemberHeader + kGzipMemberTrailer)
        KEL_THROW("gzip container: %u packed bytes cannot hold a member header and trailer", length);
    if (packed[0] != 0x1F || packed[1] != 0x8B)
        KEL_THROW("gzip container: magic %02X %02X is not 1F 8B", packed[0], packed[1]);
    // The declared length was bounded by the packed length before this point,
    // so libdeflate can take the whole room at once.
    if (out.Length() < unpacked) out.Resize(unpacked);
    libdeflate_decompressor* decompressor = ThreadDecompressor();
    if (decompressor == nullptr) KEL_THROW("gzip container: inflate set-up failed");
    // The member header is skipped whole and its trailer (CRC, size) ignored:
    // the container's own checks come from the index.
    const size_t deflateBytes = length - kGzipMemberHeader - kGzipMemberTrailer;
    size_t consumed = 0;
    size_t produced = 0;
    uint8_t spare = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(decompressor, packed + kGzipMemberHeader, deflateBytes,
                                         unpacked != 0 ? out.Data() : &spare, unpacked, &consumed, &produced);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
        KEL_THROW("gzip container: the deflate data unpacks to more than the %u bytes declared", unpacked);
    if (result != LIBDEFLATE_SUCCESS)
        KEL_THROW("gzip container: inflate failed with %d after %zu of %u bytes", static_cast<int>(result),
                  produced, unpacked);
    if (consumed != deflateBytes)
        KEL_THROW("gzip container: %zu deflate bytes left over after the stream end", deflateBytes - consumed);
    if (produced != unpacked)
        KEL_THROW("gzip container: unpacked %zu bytes, the header declares %u", produced, unpacked);
}

// libbz2 takes its state and its block table (3.6 MB at level 9) afresh for
// every stream. Each thread keeps the blocks it was given between decodes, so a
// run of small containers does not pay for a new table each time; they go back
// to the heap when the thread ends.
class Bzip2Arena {
public:
    Bzip2Arena() = default;
    Bzip2Arena(const Bzip2Arena&) = delete;
    Bzip2Arena& operator=(const Bzip2Arena&) = delete;
    ~Bzip2Arena() {
        for (Block& block : blocks_) std::free(block.address);
    }

    void* Take(size_t size) {
        // The smallest idle block that fits; else a new one in an empty slot or
        // in place of the smallest idle block that does not fit.
        Block* fit = nullptr;
        Block* spare = nullptr;
        for (Block& block : blocks_) {
            if (block.inUse) continue;
            if (block.address != nullptr && block.size >= size) {
                if (fit == nullptr || block.size < fit->size) fit = &block;
            } else if (spare == nullptr || block.size < spare->size) {
                spare = &block;
            }
        }
        if (fit != nullptr) {
            fit->inUse = true;
            return fit->address;
        }
        void* address = std::malloc(size == 0 ? 1 : size);
        if (address == nullptr) return nullptr;
        ++stats_.heapBlocksTaken;
        if (spare == nullptr) return address;  // every slot busy: this one is not kept
        std::free(spare->address);
        *spare = Block{address, size, true};
        return address;
    }

    void Give(void* address) {
        for (Block& block : blocks_) {
            if (block.address == address) {
                block.inUse = false;
                return;
            }
        }
        std::free(address);
    }

    Bzip2ArenaStats Stats() const {
        Bzip2ArenaStats stats = stats_;
        stats.bytesKept = 0;
        for (const Block& block : blocks_) stats.bytesKept += block.address != nullptr ? block.size : 0;
        return stats;
    }

    static void* Alloc(void* arena, int count, int size) {
        if (count < 0 || size < 0) return nullptr;
        return static_cast<Bzip2Arena*>(arena)->Take(static_cast<size_t>(count) * static_cast<size_t>(size));
    }
    static void Free(void* arena, void* address) {
        if (address != nullptr) static_cast<Bzip2Arena*>(arena)->Give(address);
    }

private:
    struct Block {
        void* address = nullptr;
        size_t size = 0;
        bool inUse = false;
    };
    // A decoder takes two blocks (state and table); four leave room for a
    // table of another level without dropping the one in use most.
    Block blocks_[4];
    Bzip2ArenaStats stats_;
};

thread_local Bzip2Arena tBzip2Arena;

void UnpackBzip2(ByteBuffer& out, const uint8_t* packed, uint32_t length, uint32_t unpacked) {
    bz_stream stream{};
    stream.bzalloc = Bzip2Arena::Alloc;
    stream.bzfree = Bzip2Arena::Free;
    stream.opaque = &tBzip2Arena;
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        KEL_THROW("bzip2 container: decompressor set-up failed");
    stream.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(packed));
    stream.avail_in = length;
    stream.next_out = reinterpret_cast<char*>(out.Data());
    stream.avail_out = static_cast<unsigned>(out.Length());
    int result;
    // The library may need several calls; stop when one makes no progress.
    for (;;) {
        if (stream.avail_out == 0 && out.Length() < unpacked) {
            const uint64_t filled = out.Length();
            const uint64_t room = GrowRoom(out, filled, unpacked);
            stream.next_out = reinterpret_cast<char*>(out.Data() + filled);
            stream.avail_out = static_cast<unsigned>(room - filled);
        }
        const unsigned inBefore = stream.avail_in;
        const unsigned outBefore = stream.avail_out;
        result = BZ2_bzDecompress(&stream);
        if (result != BZ_OK) break;
        if (stream.avail_in == inBefore && stream.avail_out == outBefore) break;
    }
    const uint64_t produced = (static_cast<uint64_t>(stream.total_out_hi32) << 32) | stream.total_out_lo32;
    BZ2_bzDecompressEnd(&stream);
    if (result != BZ_STREAM_END)
        KEL_THROW("bzip2 container: no complete stream (result %d after %llu of %u bytes)", result,
                  static_cast<unsigned long long>(produced), unpacked);
    if (produced != unpacked)
        KEL_THROW("bzip2 container: unpacked %llu bytes, the header declares %u",
                  static_cast<unsigned long long>(produced), unpacked);
}

void* LzmaAllocShim(void* opaque, size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    return LzmaPoolAlloc(opaque, count * size);
}

void UnpackLzma(ByteBuffer& out, const uint8_t* properties, uint32_t length, uint32_t unpacked) {
    if (length < kLzmaProperties)
        KEL_THROW("LZMA container: %u packed bytes cannot hold the 5 property bytes", length);
    const uint8_t combined = properties[0];
    if (combined >= 225) KEL_THROW("LZMA container: property byte %u is not below 225", combined);
    lzma_options_lzma options{};
    options.lc = combined % 9;
    options.lp = (combined / 9) % 5;
    options.pb = combined / 45;
    uint32_t dictionary = static_cast<uint32_t>(properties[1]) | static_cast<uint32_t>(properties[2]) << 8 |
                          static_cast<uint32_t>(properties[3]) << 16 |
                          static_cast<uint32_t>(properties[4]) << 24;
    // No match reaches further back than the output is long, so a dictionary
    // larger than the output is never needed: a header cannot make us take more.
    if (dictionary > unpacked) dictionary = unpacked;
    if (dictionary < kLzmaMinDictionary) dictionary = kLzmaMinDictionary;
    options.dict_size = dictionary;
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = unpacked;
    options.ext_size_high = 0;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const lzma_allocator allocator{LzmaAllocShim, LzmaPoolFree, nullptr};
    lzma_stream stream = LZMA_STREAM_INIT;
    stream.allocator = &allocator;
    lzma_ret result = lzma_raw_decoder(&stream, filters);
    if (result != LZMA_OK)
        KEL_THROW("LZMA container: decoder set-up failed (%d) for lc %u lp %u pb %u",
                  static_cast<int>(result), options.lc, options.lp, options.pb);
    stream.next_in = properties + kLzmaProperties;
    stream.avail_in = length - kLzmaProperties;
    stream.next_out = out.Data();
    stream.avail_out = out.Length();
    for (;;) {
        if (stream.avail_out == 0 && out.Length() < unpacked) {
            const uint64_t filled = out.Length();
            const uint64_t room = GrowRoom(out, filled, unpacked);
            stream.next_out = out.Data() + filled;
            stream.avail_out = room - filled;
        }
        const size_t inBefore = stream.avail_in;
        const size_t outBefore = stream.avail_out;
        result = lzma_code(&stream, LZMA_RUN);
        if (result != LZMA_OK) break;
        if ((stream.avail_out == 0 && out.Length() >= unpacked) ||
            (stream.avail_in == inBefore && stream.avail_out == outBefore))
            break;
    }
    const uint64_t produced = stream.total_out;
    lzma_end(&stream);
    if (result != LZMA_OK && result != LZMA_STREAM_END)
        KEL_THROW("LZMA container: decoder error %d after %llu of %u bytes", static_cast<int>(result),
                  static_cast<unsigned long long>(produced), unpacked);
    if (produced != unpacked)
        KEL_THROW("LZMA container: unpacked %llu bytes, the header declares %u",
                  static_cast<unsigned long long>(produced), unpacked);
}

void UnpackContainerBody(ByteBuffer& out, ByteBuffer& container) {
    container.SetPosition(0);
    if (container.Length() < 5)
        KEL_THROW("container: %llu bytes cannot hold a header",
                  static_cast<unsigned long long>(container.Length()));
    const uint32_t type = container.ReadU8();
    const uint32_t length = container.ReadU32();
    if (type > kTypeLzma) KEL_THROW("container: type %u is unknown (0 to 3)", type);
    CheckLength(length, "packed length", type);
    if (type == kTypeStored) {
        if (container.Remaining() < length)
            KEL_THROW("stored container: %u bytes declared, %llu present", length,
                      static_cast<unsigned long long>(container.Remaining()));
        out.Resize(length);
        out.SetPosition(0);
        if (length != 0) std::memcpy(out.Data(), container.Data() + 5, length);
        return;
    }
    if (container.Remaining() < 4)
        KEL_THROW("container of type %u: header ends before the unpacked length", type);
    const uint32_t unpacked = container.ReadU32();
    CheckLength(unpacked, "unpacked length", type);
    if (unpacked > kMaxUnpackedLength)
        KEL_THROW("container of type %u: unpacked length %u is above the limit %u", type, unpacked,
                  kMaxUnpackedLength);
    if (container.Remaining() < length)
        KEL_THROW("container of type %u: %u packed bytes declared, %llu present", type, length,
                  static_cast<unsigned long long>(container.Remaining()));
    CheckUnpackedFits(type, container.Data() + 9, length, unpacked);
    out.Resize(FirstRoom(length, unpacked));
    out.SetPosition(0);
    const uint8_t* packed = container.Data() + 9;
    switch (type) {
        case kTypeGzip:
            UnpackGzip(out, packed, length, unpacked);
            break;
        case kTypeBzip2:
            UnpackBzip2(out, packed, length, unpacked);
            break;
        default:
            UnpackLzma(out, packed, length, unpacked);
            break;
    }
}

void Fail(ByteBuffer& out, int32_t& failed, String* reason, const KelException& error) {
    out.Resize(0);
    out.SetPosition(0);
    failed = 1;
    if (reason != nullptr) reason->AssignCString(error.Message());
}

}  // namespace

Bzip2ArenaStats CurrentThreadBzip2Arena() {
    return tBzip2Arena.Stats();
}

void* LzmaPoolAlloc(void*, size_t n) {
    return PoolAlloc(n).address;
}

void LzmaPoolFree(void*, void* p) {
    PoolFree(p);
}

void UnpackContainer(ByteBuffer& out, ByteBuffer& container) {
    try {
        UnpackContainerBody(out, container);
    } catch (...) {
        out.Resize(0);
        out.SetPosition(0);
        throw;
    }
}

void DecodeContainer(ByteBuffer& out, ByteBuffer& container, int32_t& failed, String* reason) {
    failed = 0;
    try {
        UnpackContainerBody(out, container);
    } catch (const KelException& error) {
        Fail(out, failed, reason, error);
    }
}

void DecodeLzmaContainer(ByteBuffer& out, ByteBuffer& container, uint64_t propertiesAt, uint32_t packedLength,
                         uint32_t unpackedLength, int32_t& failed, String* reason) {
    failed = 0;
    try {
        if (propertiesAt > container.Length() || container.Length() - propertiesAt < packedLength)
            KEL_THROW("LZMA container: %u packed bytes at %llu pass the end of %llu", packedLength,
                      static_cast<unsigned long long>(propertiesAt),
                      static_cast<unsigned long long>(container.Length()));
        if (unpackedLength > kMaxUnpackedLength)
            KEL_THROW("LZMA container: unpacked length %u is above the limit", unpackedLength);
        out.Resize(FirstRoom(packedLength, unpackedLength));
        out.SetPosition(0);
        UnpackLzma(out, container.Data() + propertiesAt, packedLength, unpackedLength);
    } catch (const KelException& error) {
        Fail(out, failed, reason, error);
    }
}

void EncodeZlbBlob(ByteBuffer& out, const void* data, size_t count) {
    assert(count <= kMaxUnpackedLength);
    uLongf bound = compressBound(static_cast<uLong>(count));
    ByteBuffer packed(8 + bound);
    const int result =
        compress(packed.Data() + 8, &bound, static_cast<const Bytef*>(data), static_cast<uLong>(count));
    if (result != Z_OK) KEL_THROW("ZLB blob: compress failed with %d for %zu bytes", result, count);
    out.Resize(8 + bound);
    out.SetPosition(0);
    out.WriteBytes("ZLB\x01", 4);
    out.WriteU32(static_cast<uint32_t>(count));
    out.WriteBytes(packed.Data() + 8, bound);
    out.SetPosition(0);
}

void DecodeZlbBlob(ByteBuffer& out, const void* blob, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(blob);
    out.Resize(0);
    out.SetPosition(0);
    if (count < 8 || std::memcmp(p, "ZLB\x01", 4) != 0)
        KEL_THROW("ZLB blob: no \"ZLB\" 01 header in %zu bytes", count);
    const uint32_t unpacked = static_cast<uint32_t>(p[4]) << 24 | static_cast<uint32_t>(p[5]) << 16 |
                              static_cast<uint32_t>(p[6]) << 8 | p[7];
    if (unpacked > kMaxUnpackedLength) KEL_THROW("ZLB blob: unpacked length %u is above the limit", unpacked);
    if (unpacked > kDeflateRatio * (count - 8))
        KEL_THROW("ZLB blob: %zu packed bytes cannot unpack to the %u declared", count - 8, unpacked);
    // uncompress refuses a stream that holds more than the room it is given.
    out.Resize(unpacked);
    uLongf produced = unpacked;
    uint8_t spare = 0;
    const int status =
        uncompress(unpacked != 0 ? out.Data() : &spare, &produced, p + 8, static_cast<uLong>(count - 8));
    if (status != Z_OK || produced != unpacked) {
        out.Resize(0);
        if (status != Z_OK)
            KEL_THROW("ZLB blob: zlib stream of %zu bytes is damaged or longer than %u (%d)", count - 8,
                      unpacked, status);
        KEL_THROW("ZLB blob: unpacked %lu bytes, the header declares %u", produced, unpacked);
    }
}

}  // namespace kel
