// ByteBuffer and the ByteCursor over its bytes: big-endian numbers, compact
// integers and 8-bit strings byte for byte, the storage operations, and the
// bounds checks that let every decoder refuse truncated input without reading
// past the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/allocator_watch.h"
#include "core/bytes_hex.h"
#include "core/diag/kel_exception.h"
#include "core/memory/block_pool.h"
#include "core/text/byte_buffer.h"
#include "core/text/marked_string.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;

using test::Hex;

// Gives a table's bytes the same printed form as a buffer's, so a failed comparison shows two hex
// strings. An empty vector yields an empty string.
std::string Hex(const Bytes& b) {
    return Hex(b.data(), b.size());
}
// Accepts every string class the tests read into, through their common base. The cast to unsigned
// bytes matters: a plain char of 0x80 could be negative and would print with sign-extended digits.
// The terminator is not part of the output.
std::string Hex(const StringBase& s) {
    return Hex(reinterpret_cast<const uint8_t*>(s.Begin()), s.Length());
}

// A buffer holding exactly these bytes, so any read past them is a heap overrun.
ByteBuffer BufferOf(const Bytes& bytes) {
    ByteBuffer buffer(bytes.size());
    // An empty vector may hand out a null pointer, and memcpy must not be given one even for a
    // count of zero.
    if (!bytes.empty()) std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    return buffer;
}

// Floats are compared by bit pattern, so the check is exact: 1.0f becomes 0x3F800000. Going
// through an unsigned type keeps the result positive when the sign bit is set, as in 0xC0490FDB
// for -3.14159274f.
int64_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// The read of that name, over a buffer or over a cursor, which the record
// decoders keep as a local.
template <typename In>
int64_t ReadNamed(const std::string& name, In& in) {
    // Widening to int64_t lets one table hold every result: 0xDEADBEEF stays positive, while the
    // -1 that ReadBigSmart gives for none stays negative.
    if (name == "ReadU8") return in.ReadU8();
    if (name == "ReadU16") return in.ReadU16();
    if (name == "ReadU32") return in.ReadU32();
    // Values with the top bit set wrap to negative here, which is why the table states FF FF FF FF
    // FF FF FF FE as -2.
    if (name == "ReadU64") return static_cast<int64_t>(in.ReadU64());
    if (name == "ReadFloat") return FloatBits(in.ReadFloat());
    if (name == "ReadSmart") return in.ReadSmart();
    if (name == "ReadBigSmart") return in.ReadBigSmart();
    if (name == "ReadSignedSmart") return in.ReadSignedSmart();
    // This is not a KelException, so a misspelled name in a table cannot pass as the refusal that
    // the truncation test expects.
    throw std::logic_error("no reader " + name);
}

// Through a cursor at the buffer's position; the buffer learns the cursor's
// position after a read that did not throw.
int64_t ReadThroughCursor(const std::string& name, ByteBuffer& buffer) {
    ByteCursor in = buffer.Cursor();
    const int64_t value = ReadNamed(name, in);
    buffer.SetPosition(in.Position());
    return value;
}

// One successful read. The expected value is stated after widening to int64_t, and the consumed
// count equals the final position because each read starts at 0.
struct ReadCase {
    const char* reader;
    Bytes bytes;
    int64_t expected;
    uint64_t consumed;
};

// Each row is decoded twice from identical bytes, once by the buffer and once by a cursor, so the
// two sets of readers cannot drift apart in value or in bytes consumed.
TEST(BytesByteBuffer, ReadersDecodeBigEndianAndCompactForms) {
    // The top bit of the first byte selects the longer form of the compact integers. ReadSmart
    // turns 80 80 into 0x8080 - 0x8000 = 128. ReadBigSmart clears the top bit of four bytes, so 80
    // 00 7F FF gives 32767. ReadSignedSmart subtracts 64 from one byte, so 7F gives 63, and 0xC000
    // from two, so BF BF gives 0xBFBF - 0xC000 = -65.
    const ReadCase cases[] = {
        {"ReadU8", {0xFF}, 255, 1},
        {"ReadU16", {0x12, 0x34}, 0x1234, 2},
        {"ReadU16", {0xFF, 0xFE}, 0xFFFE, 2},
        {"ReadU32", {0x00, 0x00, 0x01, 0x00}, 256, 4},
        {"ReadU32", {0xDE, 0xAD, 0xBE, 0xEF}, 0xDEADBEEF, 4},
        {"ReadU64", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0102030405060708, 8},
        {"ReadU64", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, -2, 8},
        {"ReadFloat", {0x3F, 0x80, 0x00, 0x00}, FloatBits(1.0f), 4},
        {"ReadFloat", {0xC0, 0x49, 0x0F, 0xDB}, FloatBits(-3.14159274f), 4},
        // One byte up to 127, two bytes from there on.
        {"ReadSmart", {0x00}, 0, 1},
        {"ReadSmart", {0x7F}, 127, 1},
        {"ReadSmart", {0x80, 0x00}, 0, 2},
        {"ReadSmart", {0x80, 0x80}, 128, 2},
        {"ReadSmart", {0xFF, 0xFF}, 32767, 2},
        // Two bytes up to 32766 with 7F FF standing for none, four bytes beyond.
        {"ReadBigSmart", {0x00, 0x00}, 0, 2},
        {"ReadBigSmart", {0x00, 0x05}, 5, 2},
        {"ReadBigSmart", {0x7F, 0xFE}, 32766, 2},
        {"ReadBigSmart", {0x7F, 0xFF}, -1, 2},
        {"ReadBigSmart", {0x80, 0x00, 0x00, 0x05}, 5, 4},
        {"ReadBigSmart", {0x80, 0x00, 0x7F, 0xFF}, 32767, 4},
        {"ReadBigSmart", {0xFF, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFF, 4},
        // One byte -64..63, two bytes -16384..16383.
        {"ReadSignedSmart", {0x00}, -64, 1},
        {"ReadSignedSmart", {0x40}, 0, 1},
        {"ReadSignedSmart", {0x7F}, 63, 1},
        {"ReadSignedSmart", {0x80, 0x00}, -16384, 2},
        {"ReadSignedSmart", {0xBF, 0xBF}, -65, 2},
        {"ReadSignedSmart", {0xBF, 0xFF}, -1, 2},
        {"ReadSignedSmart", {0xC0, 0x40}, 64, 2},
        {"ReadSignedSmart", {0xFF, 0xFF}, 16383, 2},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.reader) + " of " + Hex(c.bytes));
        // A trailing byte must be left alone.
        Bytes bytes = c.bytes;
        // With this byte present, a reader that picks too wide a form shows up as a wrong value
        // and position instead of an exception: 7F must give 127 and stop at 1.
        bytes.push_back(0xEE);
        ByteBuffer buffer = BufferOf(bytes);
        EXPECT_EQ(ReadNamed(c.reader, buffer), c.expected);
        EXPECT_EQ(buffer.Position(), c.consumed);
        // The first buffer has already moved on by the consumed count, so the cursor pass needs
        // one that still stands at 0.
        ByteBuffer again = BufferOf(bytes);
        EXPECT_EQ(ReadThroughCursor(c.reader, again), c.expected) << "through a cursor";
        EXPECT_EQ(again.Position(), c.consumed) << "through a cursor";
    }
}

struct TruncatedCase {
    const char* reader;
    Bytes bytes;
    // Both the start of the read and the position expected afterwards, since a refused read moves
    // nothing. With five bytes and position 2, three remain, too few for a ReadU32.
    uint64_t position;
};

// A refused read must throw, name itself with the position and length, and leave the position
// alone. The buffers have no spare bytes, so a reader that touches memory before checking leaves
// the allocation.
TEST(BytesByteBuffer, TruncatedReadsThrowAndReadNothing) {
    // The compact readers need a second check once the first byte has chosen the width. A lone 80
    // passes the check for one byte, then ReadSmart asks for two. AA FF FF FF at position 1 leaves
    // three bytes, while the set top bit makes ReadBigSmart ask for four.
    const TruncatedCase cases[] = {
        {"ReadU8", {}, 0},
        {"ReadU8", {0x01, 0x02}, 2},
        {"ReadU16", {0x12}, 0},
        {"ReadU16", {0x00, 0x00, 0x12}, 2},
        {"ReadU32", {0x00, 0x00, 0x01}, 0},
        {"ReadU32", {0x00, 0x00, 0x00, 0x00, 0x01}, 2},
        {"ReadU64", {1, 2, 3, 4, 5, 6, 7}, 0},
        {"ReadFloat", {0x3F, 0x80, 0x00}, 0},
        {"ReadSmart", {}, 0},
        {"ReadSmart", {0x80}, 0},
        {"ReadBigSmart", {}, 0},
        {"ReadBigSmart", {0x00}, 0},
        {"ReadBigSmart", {0x80, 0x00, 0x00}, 0},
        {"ReadBigSmart", {0xAA, 0xFF, 0xFF, 0xFF}, 1},
        {"ReadSignedSmart", {}, 0},
        {"ReadSignedSmart", {0x80}, 0},
        // A position already past the end, as a skip over absent bytes leaves it.
        {"ReadU8", {0x01}, 5},
    };
    for (const TruncatedCase& c : cases) {
        SCOPED_TRACE(std::string(c.reader) + " of " + Hex(c.bytes) + " at " + std::to_string(c.position));
        ByteBuffer buffer = BufferOf(c.bytes);
        // Positions past the end are accepted here; the refusal comes at the read. For length 1
        // and position 5, the unsigned difference 1 - 5 wraps to a huge number, so a bounds check
        // cannot rest on that subtraction alone.
        buffer.SetPosition(c.position);
        // Through the buffer, then through a cursor at its position, which keeps
        // a position past the end as it is and names it.
        for (const bool throughCursor : {false, true}) {
            SCOPED_TRACE(throughCursor ? "through a cursor" : "through the buffer");
            try {
                if (throughCursor)
                    ReadThroughCursor(c.reader, buffer);
                else
                    ReadNamed(c.reader, buffer);
                // ADD_FAILURE does not leave the function, so the position check and the remaining
                // rows still run.
                ADD_FAILURE() << "read past the end did not throw";
            } catch (const KelException& e) {
                std::string message = e.Message();
                // The message has to carry the name of the reader that was called, so a failed
                // ReadFloat reports itself and not some other four-byte read.
                EXPECT_NE(message.find(c.reader), std::string::npos) << message;
                EXPECT_NE(message.find("position " + std::to_string(c.position)), std::string::npos)
                    << message;
                EXPECT_NE(message.find("length " + std::to_string(c.bytes.size())), std::string::npos)
                    << message;
            }
            // This also guards the second pass, which reuses the buffer and needs it to stand
            // where the first pass found it.
            EXPECT_EQ(buffer.Position(), c.position);
        }
    }
}

// Reads of several bytes check the whole size before the first byte is copied, so a failure leaves
// the position and the destination as they were.
TEST(BytesByteBuffer, ReadBytesAndVectorsAreCheckedWhole) {
    ByteBuffer buffer = BufferOf({1, 2, 3});
    // The value 9 does not occur in the source, so even a partial copy would be visible.
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_THROW(buffer.ReadBytes(out, 4), KelException);
    EXPECT_EQ(buffer.Position(), 0u);
    EXPECT_EQ(out[0], 9) << "a failed read copies nothing";
    // The refused read did not spoil the buffer: asking for the three bytes that exist succeeds
    // from the same position.
    buffer.ReadBytes(out, 3);
    EXPECT_EQ(Hex(out, 3), "01 02 03");
    // A count of zero needs no room and no destination, even with the position already at the end.
    buffer.ReadBytes(nullptr, 0);
    EXPECT_EQ(buffer.Position(), 3u);

    // A type local to a function can only be passed to a template, so ReadVector3 accepts this one
    // for its x, y and z members and is not tied to one vector class.
    struct Xyz {
        float x = 0, y = 0, z = 0;
    } v;
    // Twelve bytes hold three big-endian floats: 3F800000 is 1, 40000000 is 2 and C0400000 is -3.
    ByteBuffer floats = BufferOf({0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0xC0, 0x40, 0, 0});
    floats.ReadVector3(v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, -3.0f);
    // Eleven bytes hold two complete coordinates and three quarters of the last. Reading
    // coordinate by coordinate would stop at position 8 with x already changed; the required
    // result is position 0 and x still 0.
    ByteBuffer shortFloats = BufferOf({0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0xC0, 0x40, 0});
    Xyz untouched;
    EXPECT_THROW(shortFloats.ReadVector3(untouched), KelException);
    EXPECT_EQ(shortFloats.Position(), 0u);
    EXPECT_EQ(untouched.x, 0.0f) << "no coordinate is read when the third is missing";
}

// One write, given as a callable so that numbers and byte ranges share a table. The test for
// writes past the end leaves the expected bytes empty because it does not compare them.
struct WriteCase {
    const char* name;
    std::function<void(ByteBuffer&)> write;
    Bytes expected;
};

// Checks three things for each writer: the bytes in order, the position moved by exactly their
// count, and the next byte untouched.
TEST(BytesByteBuffer, WritersStoreBigEndian) {
    // The optional offset of WriteBytes stands before the count, not after it: source "xyz" with 1
    // and 2 skips one byte and writes two, giving "yz".
    const WriteCase cases[] = {
        {"WriteU8", [](ByteBuffer& b) { b.WriteU8(0xAB); }, {0xAB}},
        {"WriteU16", [](ByteBuffer& b) { b.WriteU16(0x1234); }, {0x12, 0x34}},
        {"WriteU32", [](ByteBuffer& b) { b.WriteU32(0x01020304); }, {0x01, 0x02, 0x03, 0x04}},
        {"WriteU64", [](ByteBuffer& b) { b.WriteU64(0x0102030405060708); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"WriteZeroU32", [](ByteBuffer& b) { b.WriteZeroU32(); }, {0, 0, 0, 0}},
        {"WriteBytes", [](ByteBuffer& b) { b.WriteBytes("xyz", 3); }, {'x', 'y', 'z'}},
        {"WriteBytes with offset", [](ByteBuffer& b) { b.WriteBytes("xyz", 1, 2); }, {'y', 'z'}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer buffer(16);
        // A non-zero fill is needed for WriteZeroU32, whose four zero bytes could not be told from
        // storage that was zero already.
        std::memset(buffer.Data(), 0xEE, 16);
        c.write(buffer);
        EXPECT_EQ(buffer.Position(), c.expected.size());
        EXPECT_EQ(Hex(buffer.Data(), c.expected.size()), Hex(c.expected));
        // The longest value in the table takes 8 of the 16 bytes, so this index stays inside the
        // buffer.
        EXPECT_EQ(buffer.Data()[c.expected.size()], 0xEE) << "wrote beyond the value";
    }
}

TEST(BytesByteBuffer, WritesPastTheEndThrowAndWriteNothing) {
    const WriteCase cases[] = {
        {"WriteU8", [](ByteBuffer& b) { b.WriteU8(1); }, {}},
        {"WriteU16", [](ByteBuffer& b) { b.WriteU16(1); }, {}},
        {"WriteU32", [](ByteBuffer& b) { b.WriteU32(1); }, {}},
        {"WriteU64", [](ByteBuffer& b) { b.WriteU64(1); }, {}},
        {"WriteZeroU32", [](ByteBuffer& b) { b.WriteZeroU32(); }, {}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBuffer buffer(8);
        std::memset(buffer.Data(), 0xEE, 8);
        // The position equals the length, so not even one byte fits and the one-byte write must be
        // refused too.
        buffer.SetPosition(8);
        EXPECT_THROW(c.write(buffer), KelException);
        EXPECT_EQ(buffer.Position(), 8u);
    }
    // Here three of the four bytes would fit. The writer must not store them first and fail on the
    // last, so the fill has to survive whole.
    ByteBuffer buffer(3);
    std::memset(buffer.Data(), 0xEE, 3);
    try {
        buffer.WriteU32(0);
        ADD_FAILURE() << "no exception";
    } catch (const KelException& e) {
        EXPECT_NE(std::string(e.Message()).find("WriteU32"), std::string::npos) << e.Message();
        EXPECT_NE(std::string(e.Message()).find("length 3"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(Hex(buffer.Data(), 3), "EE EE EE");
}

// Unlike the number writers, WriteBytes does not throw when room runs out. From position 2 of 6
// there is room for four bytes, so 0 to 3 are stored, the other six are dropped and the position
// stops at 6.
TEST(BytesByteBuffer, WriteBytesClampsToTheRoomLeft) {
    const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ByteBuffer buffer(6);
    std::memset(buffer.Data(), 0xEE, 6);
    buffer.SetPosition(2);
    buffer.WriteBytes(ten, 10);
    EXPECT_EQ(buffer.Position(), 6u);
    EXPECT_EQ(Hex(buffer.Data(), 6), "EE EE 00 01 02 03");

    // With a null source nothing is copied and nothing is clamped: 2 + 10 gives position 12, past
    // the length of 6. The copying write that follows must treat that as no room, although 6 - 12
    // in unsigned arithmetic is a huge number.
    ByteBuffer skipping(6);
    skipping.SetPosition(2);
    skipping.WriteBytes(nullptr, 10);
    EXPECT_EQ(skipping.Position(), 12u) << "a null source advances by the whole count";
    skipping.WriteBytes(ten, 3);
    EXPECT_EQ(skipping.Position(), 12u) << "nothing left to copy into";
}

// A length field is reserved first, the payload follows, and the field is filled in once the size
// is known. The field is found by counting back from the position: 8 - 5 - 2 = 1, just after the
// 0x42. The position stays at the payload's end.
TEST(BytesByteBuffer, PatchLengthFillsTheFieldBeforeThePayload) {
    ByteBuffer buffer(10);
    buffer.WriteU8(0x42);
    buffer.WriteU16(0);
    buffer.WriteBytes("hello", 5);
    // The call belongs directly after the payload, because any byte written in between would shift
    // the place that is patched.
    buffer.PatchLengthU16(5);
    EXPECT_EQ(buffer.Position(), 8u);
    EXPECT_EQ(Hex(buffer.Data(), 8), "42 00 05 68 65 6C 6C 6F");

    // Three bytes are written and a payload of 2 is claimed, so the field would start at 3 - 2 - 2
    // = -1.
    ByteBuffer tooShort(10);
    tooShort.WriteU8(0);
    tooShort.WriteU8(0);
    tooShort.WriteU8(0);
    EXPECT_THROW(tooShort.PatchLengthU16(2), KelException) << "the field would start before the buffer";
    EXPECT_EQ(tooShort.Position(), 3u);
}

struct StringCase {
    Bytes bytes;   // the string in the buffer, terminator included
    Bytes utf8;    // what the converting reads give
    size_t count;  // bytes before the terminator
};

// The returned count is in source bytes, not in converted ones. The fourth row has 4 source bytes
// but 6 in UTF-8: one for 41, three for 80, none for 81 and two for E9. In the last row all four
// bytes are dropped, so the text is empty while the count is still 4.
const StringCase kStringCases[] = {
    {{0x00}, {}, 0},
    {{'a', 'b', 'c', 0x00}, {'a', 'b', 'c'}, 3},
    {{0x80, 0x00}, {0xE2, 0x82, 0xAC}, 1},
    // 0x81 is unassigned in the code page and is dropped.
    {{0x41, 0x80, 0x81, 0xE9, 0x00}, {0x41, 0xE2, 0x82, 0xAC, 0xC3, 0xA9}, 4},
    {{0x9F, 0xA0, 0xFF, 0x00}, {0xC5, 0xB8, 0xC2, 0xA0, 0xC3, 0xBF}, 3},
    {{0x8D, 0x8F, 0x90, 0x9D, 0x00}, {}, 4},
};

// The destination type comes first because callers must name it, while the type of the lambda is
// deduced.
template <typename Destination, typename Read>
void CheckConvertingRead(const char* name, Read read) {
    for (const StringCase& c : kStringCases) {
        SCOPED_TRACE(std::string(name) + " of " + Hex(c.bytes));
        Bytes bytes = c.bytes;
        // A byte beyond the terminator shows that the read ends at the 0: the position must be the
        // count plus one, and no z may reach the text.
        bytes.push_back('z');
        ByteBuffer buffer = BufferOf(bytes);
        Destination text;
        const std::string_view old = "old text";
        // Starting from a filled destination tells replacing from appending, which an empty one
        // could not.
        text.AppendRange(old.data(), old.data() + old.size());
        EXPECT_EQ(read(buffer, text), c.count);
        EXPECT_EQ(buffer.Position(), c.count + 1);
        EXPECT_EQ(Hex(text), Hex(c.utf8));
    }
}

// The same table runs over the three kinds of string. ReadMarkedString with the flag off must
// behave like ReadString, so a leading 0 is then the terminator of an empty text and not a marker.
TEST(BytesByteBuffer, StringReadsConvertWindows1252ToUtf8) {
    CheckConvertingRead<String>("ReadString", [](ByteBuffer& b, String& s) { return b.ReadString(s); });
    CheckConvertingRead<PooledString>("ReadPooledString",
                                      [](ByteBuffer& b, PooledString& s) { return b.ReadPooledString(s); });
    CheckConvertingRead<InlineString<32>>(
        "ReadInlineStringUtf8", [](ByteBuffer& b, InlineString<32>& s) { return b.ReadInlineStringUtf8(s); });
    CheckConvertingRead<String>("ReadMarkedString without the flag",
                                [](ByteBuffer& b, String& s) { return b.ReadMarkedString(s, false); });
}

// Reading an empty text sets the length to 0 in place. The unchanged pointer shows that the old
// storage is neither released nor replaced, so a String reused across reads keeps its room.
TEST(BytesByteBuffer, EmptyStringKeepsTheDestinationsStorage) {
    ByteBuffer buffer = BufferOf({0x00});
    String text = String::FromCString("something long enough");
    const char* storage = text.Begin();
    EXPECT_EQ(buffer.ReadString(text), 0u);
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_EQ(text.Begin(), storage);
    EXPECT_EQ(buffer.Position(), 1u);
}

// This read does no conversion: 0x80 stays one byte, where ReadInlineStringUtf8 would store E2 82
// AC. The result reports 3 text bytes and position 4, which includes the terminator, and the 7A
// behind it stays unread.
TEST(BytesByteBuffer, InlineStringKeepsRawBytes) {
    ByteBuffer buffer = BufferOf({0x80, 0xE9, 0x41, 0x00, 0x7A});
    InlineString<16> text;
    InlineStringRead read = buffer.ReadInlineString(text);
    EXPECT_EQ(read.count, 3u);
    EXPECT_EQ(read.position, 4u);
    EXPECT_EQ(buffer.Position(), 4u);
    EXPECT_EQ(Hex(text), "80 E9 41");
}

// With the flag on, a first byte of 0 announces a text and a 1 means there is none. The count
// leaves out the marker and the terminator, so "hi" returns 2 while four bytes are consumed.
TEST(BytesByteBuffer, MarkedStringSkipsWhenTheMarkerIsSet) {
    ByteBuffer present = BufferOf({0x00, 'h', 'i', 0x00});
    String text;
    EXPECT_EQ(present.ReadMarkedString(text, true), 2u);
    EXPECT_EQ(Hex(text), Hex(Bytes{'h', 'i'}));
    EXPECT_EQ(present.Position(), 4u);

    // Only the marker is consumed, so the bytes after it belong to whatever is read next. The
    // destination is emptied and does not keep its old text.
    ByteBuffer absent = BufferOf({0x01, 'h', 'i', 0x00});
    text.AssignCString("old");
    EXPECT_EQ(absent.ReadMarkedString(text, true), 0u);
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_EQ(absent.Position(), 1u);

    // A 0 marker then an empty text: both bytes are read.
    ByteBuffer empty = BufferOf({0x00, 0x00, 'x'});
    text.AssignCString("old");
    EXPECT_EQ(empty.ReadMarkedString(text, true), 0u);
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_EQ(empty.Position(), 2u);
}

// Each string read must find the terminator before it changes anything. A missing one leaves the
// position where it was, and the error names the method that was called.
TEST(BytesByteBuffer, UnterminatedStringsThrowAndReadNothing) {
    using StringRead = std::function<void(ByteBuffer&)>;
    const std::pair<const char*, StringRead> reads[] = {
        {"ReadString",
         [](ByteBuffer& b) {
             String s = String::FromCString("keep");
             // The destination is local to the lambda and gone by the time the outer handler runs,
             // so it is checked here. Rethrowing passes the error on to the checks of message and
             // position.
             try {
                 b.ReadString(s);
             } catch (...) {
                 EXPECT_STREQ(s.CStr(), "keep");
                 throw;
             }
         }},
        {"ReadPooledString",
         [](ByteBuffer& b) {
             PooledString s;
             b.ReadPooledString(s);
         }},
        {"ReadMarkedString",
         [](ByteBuffer& b) {
             String s;
             // The flag is on, so the first byte of each input is taken as a marker. That is why
             // this reader has its own input table.
             b.ReadMarkedString(s, true);
         }},
        {"ReadInlineStringUtf8",
         [](ByteBuffer& b) {
             InlineString<8> s;
             s.Append("keep");
             try {
                 b.ReadInlineStringUtf8(s);
             } catch (...) {
                 EXPECT_STREQ(s.CStr(), "keep");
                 throw;
             }
         }},
        {"ReadInlineString",
         [](ByteBuffer& b) {
             InlineString<8> s;
             b.ReadInlineString(s);
         }},
    };
    // In the last row the read starts behind the 0, so that byte must not count as a terminator
    // and the search has to stop at the buffer's length.
    const std::pair<Bytes, uint64_t> inputs[] = {
        {{}, 0},
        {{'a', 'b', 'c'}, 0},
        {{0x00, 'a', 'b'}, 1},
    };
    // With the flag, marker 0 and then no terminator: the marker stays unread too.
    const std::pair<Bytes, uint64_t> markedInputs[] = {
        {{}, 0},
        {{0x00, 'a', 'b'}, 0},
        {{0x00, 0x00, 0x00, 'a'}, 2},
    };
    for (const auto& [name, read] : reads) {
        const bool marked = std::string(name) == "ReadMarkedString";
        // The conditional picks one of two arrays and the loop needs a real array, so both tables
        // must have the same number of rows. Adding a row to one means adding a row to the other.
        for (const auto& [bytes, position] : marked ? markedInputs : inputs) {
            SCOPED_TRACE(std::string(name) + " of " + Hex(bytes) + " at " + std::to_string(position));
            ByteBuffer buffer = BufferOf(bytes);
            buffer.SetPosition(position);
            try {
                read(buffer);
                ADD_FAILURE() << "unterminated string did not throw";
            } catch (const KelException& e) {
                std::string message = e.Message();
                EXPECT_NE(message.find(name), std::string::npos) << message;
                EXPECT_NE(message.find("length " + std::to_string(bytes.size())), std::string::npos)
                    << message;
            }
            EXPECT_EQ(buffer.Position(), position);
        }
    }
}

// A record as a decoder reads it: any cut through it must end in the clear
// error, never in a read past the buffer (which the sanitizer build would catch).
TEST(BytesByteBuffer, EveryTruncationOfARecordFailsCleanly) {
    // The buffer is larger than the record on purpose, so the position, not the length, gives the
    // size: 1 + 2 + 4 + 5 + 1 + 4 + 1 = 18.
    ByteBuffer record(64);
    record.WriteU8(7);
    record.WriteU16(0x8123);      // a two-byte smart
    record.WriteU32(0x80001234);  // a four-byte big smart
    // The hex escape ends at the m, which is no hex digit, so the text has five bytes. The count
    // leaves out the literal's own terminator, and the next write supplies it.
    record.WriteBytes("na\xE9me", 5);
    record.WriteU8(0);
    record.WriteU32(0x3F800000);
    record.WriteU8(0x41);  // a one-byte signed smart
    const uint64_t size = record.Position();

    // The reads must follow the order and widths of the writes above, since nothing in the bytes
    // marks where a field begins.
    auto decode = [](ByteBuffer& b) {
        String name;
        b.ReadU8();
        b.ReadSmart();
        b.ReadBigSmart();
        b.ReadString(name);
        b.ReadFloat();
        b.ReadSignedSmart();
        return name;
    };
    {
        ByteBuffer whole = BufferOf(Bytes(record.Data(), record.Data() + size));
        String name = decode(whole);
        EXPECT_STREQ(name.CStr(), "na\xC3\xA9me");
        EXPECT_EQ(whole.Position(), size);
    }
    // Every field is needed, so each cut from 0 to 17 must fail somewhere. With a cut at 10 the
    // three numbers are read, the string has no terminator, and the position stays at 7.
    for (uint64_t cut = 0; cut < size; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        ByteBuffer truncated = BufferOf(Bytes(record.Data(), record.Data() + cut));
        EXPECT_THROW(decode(truncated), KelException);
        EXPECT_LE(truncated.Position(), cut);
    }
}

// An equal length keeps the storage and zeroes it, another length replaces it, and 0 releases it.
// The position is left alone throughout, even at 3 with no bytes remaining, so callers who want to
// start over must set it themselves.
TEST(BytesByteBuffer, ResizeReusesZeroesOrReplacesHeapStorage) {
    ByteBuffer buffer(4);
    std::memset(buffer.Data(), 0xAA, 4);
    buffer.SetPosition(3);
    uint8_t* storage = buffer.Data();

    buffer.Resize(4);
    EXPECT_EQ(buffer.Data(), storage);
    EXPECT_EQ(Hex(buffer.Data(), 4), "00 00 00 00");
    EXPECT_EQ(buffer.Position(), 3u);

    // Started only now, so the counts cover just the two calls that change the length.
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    buffer.Resize(6);
    EXPECT_EQ(buffer.Length(), 6u);
    EXPECT_EQ(watch.FreesOf(storage), 1);
    EXPECT_EQ(buffer.Position(), 3u);
    uint8_t* grown = buffer.Data();

    buffer.Resize(0);
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(watch.FreesOf(grown), 1);
    EXPECT_EQ(buffer.Position(), 3u);
}

// ResizeStorage decides by its flags and not by the count alone. Existing storage is replaced only
// on request, and what happens to the old and the new bytes is chosen separately.
TEST(BytesByteBuffer, PooledStorageFollowsTheArrayFlags) {
    ByteBuffer buffer = ByteBuffer::CreatePooled(16);
    EXPECT_EQ(buffer.Length(), 16u);
    EXPECT_EQ(buffer.Position(), 0u);
    buffer.WriteU32(0xCAFEF00D);
    uint8_t* storage = buffer.Data();

    buffer.ResizeStorage(32, 0);
    EXPECT_EQ(buffer.Data(), storage) << "existing storage is kept without the reallocate flag";
    EXPECT_EQ(buffer.Length(), 16u);

    // The first 16 bytes are carried over, the other 16 are zeroed, and the position after the
    // four written bytes still holds.
    buffer.ResizeStorage(32, kResizeReallocate | kResizeCopy);
    EXPECT_EQ(buffer.Length(), 32u);
    EXPECT_EQ(Hex(buffer.Data(), 4), "CA FE F0 0D");
    EXPECT_EQ(Hex(buffer.Data() + 16, 16), Hex(Bytes(16, 0))) << "the grown part is zero-filled";
    EXPECT_EQ(buffer.Position(), 4u);

    buffer.ResizeStorage(32, kResizeReallocate | kResizeNoZero);
    EXPECT_EQ(buffer.Length(), 32u) << "same count keeps the storage";
    // A count of 0 drops the storage even without the reallocate flag.
    buffer.ResizeStorage(0, 0);
    EXPECT_EQ(buffer.Data(), nullptr);
}

// Copies own separate bytes but take over the source's position. Assignment reuses the storage
// when the lengths match and otherwise takes the source's length, shorter or empty.
TEST(BytesByteBuffer, AssignAndCopyTakePositionLengthAndBytes) {
    ByteBuffer source = BufferOf({1, 2, 3, 4});
    source.SetPosition(2);

    ByteBuffer copy(source);
    EXPECT_EQ(copy.Length(), 4u);
    EXPECT_EQ(copy.Position(), 2u);
    EXPECT_NE(copy.Data(), source.Data());
    EXPECT_EQ(Hex(copy.Data(), 4), "01 02 03 04");

    ByteBuffer same(4);
    uint8_t* storage = same.Data();
    same.Assign(source);
    EXPECT_EQ(same.Data(), storage) << "equal lengths keep the storage";
    EXPECT_EQ(same.Position(), 2u);
    EXPECT_EQ(Hex(same.Data(), 4), "01 02 03 04");

    ByteBuffer longer(9);
    longer = source;
    EXPECT_EQ(longer.Length(), 4u);
    EXPECT_EQ(Hex(longer.Data(), 4), "01 02 03 04");

    longer.Assign(ByteBuffer());
    EXPECT_EQ(longer.Length(), 0u);
    EXPECT_EQ(longer.Data(), nullptr);
    EXPECT_EQ(longer.Position(), 0u);

    // Source and destination are one buffer here, so clearing or releasing the destination first
    // would destroy the bytes about to be copied.
    same.Assign(same);
    EXPECT_EQ(Hex(same.Data(), 4), "01 02 03 04");
    // A copy onto itself keeps the bytes too, instead of zeroing them first.
    same.CopyFrom(same);
    EXPECT_EQ(Hex(same.Data(), 4), "01 02 03 04");
}

// A move passes on the pointer, the length and the position without copying bytes, and leaves the
// source empty. Move assignment does the same over a target that already holds pooled storage.
TEST(BytesByteBuffer, MoveHandsTheStorageOver) {
    ByteBuffer source = BufferOf({5, 6});
    source.SetPosition(1);
    uint8_t* storage = source.Data();
    ByteBuffer moved(std::move(source));
    EXPECT_EQ(moved.Data(), storage);
    EXPECT_EQ(moved.Position(), 1u);
    EXPECT_EQ(source.Length(), 0u);
    EXPECT_EQ(source.Data(), nullptr);

    ByteBuffer target = ByteBuffer::CreatePooled(8);
    target = std::move(moved);
    EXPECT_EQ(target.Data(), storage);
    EXPECT_EQ(target.Length(), 2u);
}

// The shared buffer owns its own copy, so the caller's array need not outlive it. A null source
// with length 0 still gives a usable reference to an empty buffer, so callers need not treat it as
// missing.
TEST(BytesByteBuffer, SharedBytesHoldACopyAtPositionZero) {
    const uint8_t bytes[] = {9, 8, 7};
    SharedRef<ByteBuffer> shared = MakeSharedBytes(bytes, 3);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared.UseCount(), 1);
    EXPECT_EQ(shared->Length(), 3u);
    EXPECT_EQ(shared->Position(), 0u);
    EXPECT_NE(shared->Data(), bytes);
    EXPECT_EQ(Hex(shared->Data(), 3), "09 08 07");

    SharedRef<ByteBuffer> empty = MakeSharedBytes(nullptr, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Length(), 0u);
}

// Each push stores an independent copy with its position, so pushing the same buffer twice gives
// two separate storages. Capacity goes 1, 2, 4, and earlier elements keep their bytes through that
// growth.
TEST(BytesByteBuffer, VectorOfBuffersPushesCopies) {
    ByteBufferVector buffers;
    ByteBuffer first = BufferOf({1, 2, 3});
    first.SetPosition(1);
    buffers.PushBack(first);
    buffers.PushBack(BufferOf({4}));
    buffers.PushBack(first);
    ASSERT_EQ(buffers.Size(), 3u);
    EXPECT_EQ(buffers.Capacity(), 4u);
    EXPECT_NE(buffers[0].Data(), first.Data());
    EXPECT_NE(buffers[0].Data(), buffers[2].Data());
    EXPECT_EQ(buffers[0].Position(), 1u);
    EXPECT_EQ(Hex(buffers[0].Data(), 3), "01 02 03");
    EXPECT_EQ(Hex(buffers[1].Data(), 1), "04");
    EXPECT_EQ(Hex(buffers[2].Data(), 3), "01 02 03");
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Prints only the bytes before the position, in lower case without spaces, as the tables below
// spell them. Three chars suffice because an unsigned byte has at most two hex digits and snprintf
// adds the terminator.
std::string WrittenHex(const ByteBuffer& b) {
    std::string out;
    char two[3];
    for (uint64_t i = 0; i < b.Position(); ++i) {
        std::snprintf(two, sizeof two, "%02x", b.Data()[i]);
        out += two;
    }
    return out;
}

// What the server reads of each text the client sends.
TEST(ByteBufferStrings, Cp1252StringsAsTheServerReadsThem) {
    struct Case {
        const char* what;
        // A std::string carries its own length, which the row with a 0 inside needs: a plain C
        // string would end at that 0 and lose the b.
        std::string utf8;
        std::string bytes;
    };
    // A sequence with no place in the code page becomes a single 3f, whatever its length in bytes,
    // and one 00 closes each text. An inner 0 is written like any other byte, so "a", 0, "b"
    // becomes 61 00 62 00.
    const Case cases[] = {
        {"empty", "", "00"},
        {"plain", "Ab1", "41623100"},
        {"Latin-1 letters", "\xC3\xA9\xC3\xBF", "e9ff00"},
        {"the euro and a curly quote map into 128-159", "\xE2\x82\xAC\xE2\x80\x99", "809200"},
        {"outside the code page", "\xE4\xB8\xAD\xCE\xA9", "3f3f00"},
        {"a 0 inside ends the string for the reader", std::string("a\0b", 3), "61006200"},
        {"a sequence cut off by the end", "a\xC3", "610000"},
        {"four bytes: a three-byte '?' then the last byte alone", "\xF0\x9F\x98\x81", "3f0100"},
    };
    for (const Case& c : cases) {
        ByteBuffer b(32);
        b.WriteCp1252String(c.utf8.data(), c.utf8.size());
        EXPECT_EQ(WrittenHex(b), c.bytes) << c.what;
    }
}

// WriteCString does not convert, so C3 A9 stays two bytes. It returns the new position and not the
// text length: 1 byte before, 3 of text and the terminator make 5.
TEST(ByteBufferStrings, CStringsKeepTheirBytesAndMoveThePosition) {
    ByteBuffer b(8);
    b.WriteU8(7);
    EXPECT_EQ(b.WriteCString("\xC3\xA9x", 3), 5u);
    EXPECT_EQ(WrittenHex(b), "07c3a97800");
    // No room for the terminator: refused, nothing written past the end.
    ByteBuffer small(3);
    EXPECT_THROW(small.WriteCString("abc", 3), KelException);
    EXPECT_THROW(small.WriteCp1252String("abc", 3), KelException);
}

// The marked strings of the login's system record: a 0, the text in the
// code page, a 0.
TEST(MarkedStrings, AZeroBeforeTheConvertedText) {
    // The leading 0 is the marker that ReadMarkedString, with its flag on, takes as a text being
    // present. An empty text therefore still needs two bytes.
    const struct {
        const char* what;
        std::string utf8;
        std::string bytes;
    } cases[] = {
        {"empty", "", "0000"},
        {"plain", "GL", "00474c00"},
        {"the euro and an accented letter", "\xE2\x82\xAC\xC3\xA9", "0080e900"},
        {"outside the code page", "\xE4\xB8\xAD", "003f00"},
    };
    for (const auto& c : cases) {
        ByteBuffer b(16);
        // A byte already in the buffer shows that the marker goes to the current position and not
        // to the start.
        b.WriteU8(9);
        WriteMarkedString(b, c.utf8.data(), c.utf8.size());
        EXPECT_EQ(WrittenHex(b), "09" + c.bytes) << c.what;
    }
}

TEST(MarkedStrings, ABufferWithoutRoomForTheEndRefuses) {
    // One letter needs three bytes with its marker and terminator, one more than this buffer has.
    ByteBuffer small(2);
    EXPECT_THROW(WriteMarkedString(small, "a", 1), KelException);
}

}  // namespace
}  // namespace kel
