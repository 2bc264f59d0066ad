// Container packing with the reference libraries (libbz2, zlib, liblzma).
#include "kx9/container_writer.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

namespace kel::kx9peer {

namespace {

// Packs bytes with bzip2, gzip or LZMA and puts the container header in front, or wraps a zlib
// stream as a ZLB blob. EncodeContainer picks the packer by type, and each packer returns a buffer
// trimmed to the size really produced. The packers throw on failure, so no partial output reaches
// the header code.
Bytes PackBzip2(const Bytes& data) {
    // bzip2's documented worst case: 1% plus 600 bytes.
    unsigned int cap = static_cast<unsigned int>(data.size() + data.size() / 100 + 601);
    Bytes out(cap);
    // libbz2 refuses a null source even for zero bytes.
    static char none = 0;
    char* source = data.empty() ? &none : const_cast<char*>(reinterpret_cast<const char*>(data.data()));
    // cap goes in as the room available and comes back as the bytes written, which is why the
    // resize below uses it. For 1000 input bytes it starts at 1611.
    int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &cap, source,
                                      static_cast<unsigned int>(data.size()), 9, 0, 0);
    if (rc != BZ_OK) KEL_THROW("bzip2: packing %zu bytes failed (%d)", data.size(), rc);
    out.resize(cap);
    return out;
}

// One gzip member without a file name, so its header is exactly 10 bytes.
Bytes PackGzip(const Bytes& data) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        KEL_THROW("zlib: deflateInit2 for a gzip member failed");
    // The bound depends on the stream's settings, so it is taken after deflateInit2. It leaves
    // room for a single deflate call to finish.
    Bytes out(deflateBound(&zs, data.size()) + 32);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    size_t produced = zs.total_out;
    deflateEnd(&zs);
    // The result is checked after deflateEnd, so a failed pack also releases the stream.
    if (rc != Z_STREAM_END) KEL_THROW("zlib: gzip packing of %zu bytes failed (%d)", data.size(), rc);
    out.resize(produced);
    return out;
}

// The .lzma form is 5 property bytes, an 8-byte size and the data; the
// container keeps the properties and the data and drops the size.
Bytes PackLzma(const Bytes& data) {
    lzma_options_lzma opts;
    // This call returns true when the preset is not supported.
    if (lzma_lzma_preset(&opts, 6)) KEL_THROW("liblzma: preset 6 unavailable");
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&strm, &opts) != LZMA_OK) KEL_THROW("liblzma: the LZMA1 encoder did not start");
    Bytes out(data.size() + data.size() / 2 + 4096);
    strm.next_in = data.data();
    strm.avail_in = data.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    lzma_ret rc;
    do {
        rc = lzma_code(&strm, LZMA_FINISH);
        if (rc == LZMA_OK && strm.avail_out == 0) {
            size_t done = out.size();
            out.resize(out.size() * 2);
            // Growing the vector may move its storage, so next_out is worked out again from data()
            // plus the bytes already written.
            strm.next_out = out.data() + done;
            strm.avail_out = out.size() - done;
        }
    } while (rc == LZMA_OK);
    size_t produced = strm.total_out;
    lzma_end(&strm);
    // The 13 bytes are the 5 property bytes plus the 8-byte size; a shorter result would make the
    // erase below run past the end.
    if (rc != LZMA_STREAM_END || produced < 13)
        KEL_THROW("liblzma: LZMA1 packing of %zu bytes failed (%d)", data.size(), static_cast<int>(rc));
    out.resize(produced);
    out.erase(out.begin() + 5, out.begin() + 13);
    return out;
}

}  // namespace

Bytes EncodeContainer(ContainerType type, const Bytes& data) {
    // This limit also makes the cast of the unpacked length to 32 bits lossless.
    if (data.size() > 0x7fffffffu) KEL_THROW("container: %zu bytes do not fit a signed length", data.size());
    Bytes packed;
    switch (type) {
        case ContainerType::Stored:
            break;
        case ContainerType::Bzip2:
            packed = PackBzip2(data);
            break;
        case ContainerType::Gzip:
            packed = PackGzip(data);
            break;
        case ContainerType::Lzma:
            packed = PackLzma(data);
            break;
    }
    const Bytes& body = type == ContainerType::Stored ? data : packed;
    Bytes out;
    out.reserve(body.size() + 9);
    PutU8(out, static_cast<uint8_t>(type));
    // The length covers the body alone, not the header. 100 stored bytes make a 105-byte
    // container, while packed types have a 9-byte header because the unpacked length follows.
    PutU32(out, static_cast<uint32_t>(body.size()));
    if (type != ContainerType::Stored) PutU32(out, static_cast<uint32_t>(data.size()));
    PutBytes(out, body);
    return out;
}

Bytes EncodeZlbBlob(const Bytes& data) {
    uLongf cap = compressBound(data.size());
    Bytes out(8 + cap);
    // The stream is written straight after the 8 header bytes, and cap changes from the bound to
    // the real length, which sets the final size.
    if (compress(out.data() + 8, &cap, data.data(), data.size()) != Z_OK)
        KEL_THROW("zlib: compress of %zu bytes failed", data.size());
    out.resize(8 + cap);
    out[0] = 'Z';
    out[1] = 'L';
    out[2] = 'B';
    out[3] = 1;
    SetU32(out, 4, static_cast<uint32_t>(data.size()));
    return out;
}

}  // namespace kel::kx9peer
