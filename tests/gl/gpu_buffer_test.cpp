// GPU buffers on the real driver: what creation asks GL for, that what is
// written (mapped, updated, after orphaning) is what GL holds, the fall-backs
// of a refused mapping, the typed records, the full-screen quad and fences.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "gl/buffers/full_screen_quad.h"
#include "gl/buffers/gpu_buffer.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/device/gl_api.h"
#include "gl/draw/gl_fence.h"
#include "gl_draw_fixture.h"

namespace kel {
namespace {

// Checks GPU buffers against what the driver really holds: a test writes a byte pattern through
// the buffer's own methods, then reads the store back with direct GL calls. MapHooks sits in the
// entry table to count map, unmap and bind calls and, on demand, to refuse a mapping, which forces
// the fall-back paths. The fixture installs the hooks after the context opens and removes them
// before it closes. Device capability flags are switched on the live device, or the context is
// reopened as GL 2.1, to reach the paths for older drivers. The later tests cover index and
// uniform buffers, buffer arrays, the full-screen quad and fences.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// What GL holds in `buffer`, read through a binding point nothing else uses.
std::vector<uint8_t> Contents(const GpuBuffer& buffer, uint32_t offset, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    // Calls GL directly instead of through the entry table, so reading back does not disturb the
    // hooks' counters.
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.name);
    glGetBufferSubData(GL_COPY_READ_BUFFER, offset, length, bytes.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return bytes;
}

GLint Binding(GLenum query) {
    // Starts at -1, which is no buffer name, so a query that wrote nothing cannot pass for 0,
    // meaning unbound.
    GLint name = -1;
    glGetIntegerv(query, &name);
    return name;
}

GLint BufferParameter(const GpuBuffer& buffer, GLenum parameter) {
    // -1 marks a query that wrote nothing; the copy-read target keeps the bindings under test
    // untouched.
    GLint value = -1;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.name);
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, parameter, &value);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return value;
}

// Counts and optionally refuses the driver's mapping entries.
struct MapHooks {
    // Static because GL entries are plain functions without an object; Install sets the counters
    // back to zero for each test.
    static inline int mapRangeCalls = 0;
    static inline int mapCalls = 0;
    static inline int unmapCalls = 0;
    static inline int bindCalls = 0;
    static inline bool refuse = false;
    static inline GlApi saved{};

    // Counts the attempt even when it refuses. Null is what GL returns for a failed map, but no GL
    // error is raised here, so the error watch stays quiet.
    static void* GLAPIENTRY MapRange(GLenum t, GLintptr o, GLsizeiptr l, GLbitfield a) {
        ++mapRangeCalls;
        return refuse ? nullptr : saved.MapBufferRange(t, o, l, a);
    }
    static void* GLAPIENTRY Map(GLenum t, GLenum a) {
        ++mapCalls;
        return refuse ? nullptr : saved.MapBuffer(t, a);
    }
    // Forwards even while refuse is set, because a mapping made earlier still has to end properly.
    static GLboolean GLAPIENTRY Unmap(GLenum t) {
        ++unmapCalls;
        return saved.UnmapBuffer(t);
    }
    static void GLAPIENTRY Bind(GLenum t, GLuint n) {
        ++bindCalls;
        saved.BindBuffer(t, n);
    }

    static void Install() {
        // Taken before the hooks go in. A second Install without a Remove would save the hooks as
        // the driver's entries, and they would then call themselves.
        saved = Gl();
        mapRangeCalls = mapCalls = unmapCalls = bindCalls = 0;
        refuse = false;
        Gl().MapBufferRange = &MapRange;
        Gl().MapBuffer = &Map;
        Gl().UnmapBuffer = &Unmap;
        Gl().BindBuffer = &Bind;
    }
    // Puts the whole table back, not just the hooked members.
    static void Remove() { Gl() = saved; }
};

class GpuBufferTest : public test::GlDrawFixture {
protected:
    void SetUp() override {
        // The base opens the context first, so the table is ready when the hooks copy it.
        GlDrawFixture::SetUp();
        MapHooks::Install();
    }
    void TearDown() override {
        // The reverse of SetUp: the base closes the context with the driver's own entries in
        // place.
        MapHooks::Remove();
        GlDrawFixture::TearDown();
    }
    // Reopens with a driver of GL 2.1 and no extensions: no storage, no
    // map-range, no vertex array objects, no sync objects.
    void OpenOldDriver() {
        // The hooks come off before the reopening and go on again after it, so that Install never
        // saves a table that already holds them.
        MapHooks::Remove();
        old_.glMajor = 2;
        old_.glMinor = 1;
        old_.extensions = std::vector<std::string>{};
        Open(&old_);
        MapHooks::Install();
    }
    // Open receives its address, so it is a fixture member and not a local of OpenOldDriver.
    GlCapabilityOverride old_;
};

TEST_F(GpuBufferTest, CreationAsksForTheStorageItsUseNeeds) {
    ASSERT_TRUE(device_->hasBufferStorage && device_->hasMapBufferRange);
    // The usage picks the mapping bit: a draw usage gives write, a read usage gives read. The
    // dynamic flag adds sub-data access to write stores but not to the read store. In the last row
    // the flags are 0, so GL_STATIC_READ decides and the dynamic usage beside it has no effect.
    const struct {
        uint32_t staticUsage, dynamicUsage, flags;
        GLint storage;
    } cases[] = {
        {GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 0, GL_MAP_WRITE_BIT},
        {GL_STATIC_DRAW, GL_DYNAMIC_DRAW, kGpuBufferDynamic, GL_DYNAMIC_STORAGE_BIT | GL_MAP_WRITE_BIT},
        {GL_STREAM_DRAW, GL_DYNAMIC_DRAW, kGpuBufferDynamic | kGpuBufferPinned, GL_DYNAMIC_STORAGE_BIT | GL_MAP_WRITE_BIT},
        {GL_STREAM_READ, GL_STREAM_READ, kGpuBufferDynamic, GL_MAP_READ_BIT},
        {GL_STATIC_READ, GL_DYNAMIC_DRAW, 0, GL_MAP_READ_BIT},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> data = Pattern(96, 3);
        GpuBuffer buffer;
        ASSERT_TRUE(buffer.Create(GL_ARRAY_BUFFER, c.staticUsage, c.dynamicUsage, 96, c.flags, data.data()));
        EXPECT_NE(buffer.name, 0u);
        EXPECT_EQ(buffer.size, 96u);
        EXPECT_EQ(buffer.capacity, 96u);
        EXPECT_EQ(buffer.flags, c.flags);
        // Immutable storage proves that creation took the glBufferStorage path and not
        // glBufferData.
        EXPECT_EQ(BufferParameter(buffer, GL_BUFFER_IMMUTABLE_STORAGE), GL_TRUE);
        EXPECT_EQ(BufferParameter(buffer, GL_BUFFER_STORAGE_FLAGS), c.storage) << "flags " << c.flags;
        EXPECT_EQ(Contents(buffer, 0, 96), data);
        EXPECT_EQ(Binding(GL_ARRAY_BUFFER_BINDING), 0);
        buffer.Delete(GL_ARRAY_BUFFER);
        EXPECT_EQ(buffer.name, 0u);
    }
}

TEST_F(GpuBufferTest, StorageWithoutMapRangeFallsBackToBufferData) {
    // Storage support stays on. Losing map-range alone must be enough to choose a mutable store.
    device_->hasMapBufferRange = false;
    const std::vector<uint8_t> data = Pattern(40, 9);
    GpuBuffer buffer;
    ASSERT_TRUE(buffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 40, kGpuBufferDynamic, data.data()));
    EXPECT_EQ(BufferParameter(buffer, GL_BUFFER_IMMUTABLE_STORAGE), GL_FALSE);
    // The dynamic flag selects the second usage given to Create, not GL_STATIC_DRAW.
    EXPECT_EQ(BufferParameter(buffer, GL_BUFFER_USAGE), GL_DYNAMIC_DRAW);
    EXPECT_EQ(buffer.storageFlags, 0u);
    EXPECT_EQ(Contents(buffer, 0, 40), data);
    buffer.Delete(GL_ARRAY_BUFFER);
}

TEST_F(GpuBufferTest, EveryUpdateKindLandsTheBytesAndLeavesTheTargetUnbound) {
    const struct {
        uint32_t flags;
        int32_t kind;
        uint32_t target;
    } cases[] = {
        {0, kUpdateWrite, GL_ARRAY_BUFFER},           {0, kUpdateReplace, GL_ARRAY_BUFFER},
        {0, kUpdateUnsynchronised, GL_ARRAY_BUFFER},  {kGpuBufferDynamic, kUpdateWrite, GL_UNIFORM_BUFFER},
        {kGpuBufferDynamic, kUpdateReplace, GL_PIXEL_UNPACK_BUFFER},
        {kGpuBufferDynamic, kUpdateUnsynchronised, GL_PIXEL_UNPACK_BUFFER},
    };
    // The three bindings are queried whatever the target, so a buffer left on a different target
    // is found too.
    const GLenum bindingOf[] = {GL_ARRAY_BUFFER_BINDING, GL_UNIFORM_BUFFER_BINDING, GL_PIXEL_UNPACK_BUFFER_BINDING};
    for (const auto& c : cases) {
        const std::vector<uint8_t> start = Pattern(128, 1);
        GpuBuffer buffer;
        ASSERT_TRUE(buffer.Create(c.target, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 128, c.flags, start.data()));
        // Seeds 1 and 200 make the new bytes differ from the old at every place: at offset 48 the
        // old byte is 1 + 48 * 7 = 337, stored as 81, against 200. An update that did nothing
        // cannot pass.
        const std::vector<uint8_t> part = Pattern(32, 200);
        ASSERT_TRUE(buffer.UpdateRange(c.target, 48, 32, part.data(), c.kind)) << "kind " << c.kind;
        // A replace discards the rest of the store; the range written is all that is promised.
        const std::vector<uint8_t> got = Contents(buffer, 0, 128);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), got.begin() + 48)) << "kind " << c.kind;
        if (c.kind != kUpdateReplace) {
            EXPECT_TRUE(std::equal(start.begin(), start.begin() + 48, got.begin())) << "kind " << c.kind;
            // The range is bytes 48 to 79, so the untouched tail begins at 80.
            EXPECT_TRUE(std::equal(start.begin() + 80, start.end(), got.begin() + 80)) << "kind " << c.kind;
        }
        EXPECT_EQ(buffer.mapped, 0);
        for (GLenum query : bindingOf) EXPECT_EQ(Binding(query), 0) << "kind " << c.kind;
        buffer.Delete(c.target);
    }
}

TEST_F(GpuBufferTest, MappingToTheEndCoversTheRestOfTheBuffer) {
    const std::vector<uint8_t> start = Pattern(256, 5);
    GpuBuffer buffer;
    ASSERT_TRUE(buffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 256, kGpuBufferDynamic, start.data()));
    // Length 0 means up to the end: 256 - 64 = 192 bytes.
    BufferMapping mapping = buffer.MapRange(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, kMapWriteKeep, 64, 0);
    ASSERT_NE(mapping.pointer, nullptr);
    // The pointer is GL's own mapping, so the bytes written through it need no copying back at
    // unmap.
    EXPECT_FALSE(mapping.ownsCopy);
    EXPECT_EQ(buffer.mapped, 1);
    GLint64 length = 0;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.name);
    // The driver is asked for the length, since the returned pointer alone does not show how far
    // the mapping reaches.
    glGetBufferParameteri64v(GL_COPY_READ_BUFFER, GL_BUFFER_MAP_LENGTH, &length);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    EXPECT_EQ(length, 192);
    std::memset(mapping.pointer, 0xAB, 192);
    // A second map of a mapped buffer is refused without a GL error.
    EXPECT_EQ(buffer.MapRange(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, kMapWrite, 0, 16).pointer, nullptr);
    // The refused second map must not have disturbed the first, which still ends normally. After
    // that nothing is mapped, and another Unmap returns false.
    EXPECT_TRUE(buffer.Unmap(GL_ARRAY_BUFFER));
    EXPECT_EQ(buffer.mapped, 0);
    EXPECT_FALSE(buffer.Unmap(GL_ARRAY_BUFFER));
    const std::vector<uint8_t> got = Contents(buffer, 0, 256);
    EXPECT_TRUE(std::equal(start.begin(), start.begin() + 64, got.begin()));
    // ASSERT stops at the first wrong byte instead of reporting up to 192 of them.
    for (int i = 64; i < 256; ++i) ASSERT_EQ(got[i], 0xAB) << "byte " << i;
    EXPECT_EQ(Binding(GL_ARRAY_BUFFER_BINDING), 0);
    buffer.Delete(GL_ARRAY_BUFFER);
}

TEST_F(GpuBufferTest, MapsTheStoreCannotServeAreRefusedCleanly) {
    const std::vector<uint8_t> data = Pattern(64, 11);
    GpuBuffer written;
    // A draw usage with no flags gives a store with the write-mapping bit alone, which the two
    // read requests below run into.
    ASSERT_TRUE(written.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 64, 0, data.data()));
    // A store made for writing only cannot be read through a mapping.
    EXPECT_EQ(written.MapRange(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, kMapRead, 0, 0).pointer, nullptr);
    EXPECT_EQ(written.MapRange(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, kMapReadWrite, 0, 0).pointer, nullptr);
    // Empty and out-of-store ranges.
    EXPECT_EQ(written.MapRange(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, kMapWrite, 64, 0).pointer, nullptr);
    // 32 + 64 = 96 passes the end at 64, and the update below ends at 60 + 8 = 68. The start of
    // each range is inside the store, so the end has to be checked as well.
    EXPECT_EQ(written.MapRange(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, kMapWrite, 32, 64).pointer, nullptr);
    EXPECT_FALSE(written.UpdateRange(GL_ARRAY_BUFFER, 60, 8, data.data(), kUpdateWrite));
    EXPECT_EQ(written.mapped, 0);
    // No refusal above may try to unmap something that was never mapped.
    EXPECT_EQ(MapHooks::unmapCalls, 0);
    EXPECT_EQ(Contents(written, 0, 64), data);

    GpuBuffer readable;
    // The opposite case: a read usage gives a store that can be read through a mapping, and length
    // 0 again covers all 64 bytes.
    ASSERT_TRUE(readable.Create(GL_PIXEL_PACK_BUFFER, GL_STREAM_READ, GL_STREAM_READ, 64, 0, data.data()));
    BufferMapping mapping = readable.MapRange(GL_PIXEL_PACK_BUFFER, GL_STREAM_READ, GL_STREAM_READ, kMapRead, 0, 0);
    ASSERT_NE(mapping.pointer, nullptr);
    EXPECT_EQ(std::memcmp(mapping.pointer, data.data(), 64), 0);
    EXPECT_TRUE(readable.Unmap(GL_PIXEL_PACK_BUFFER));
    EXPECT_EQ(Binding(GL_PIXEL_PACK_BUFFER_BINDING), 0);
    written.Delete(GL_ARRAY_BUFFER);
    readable.Delete(GL_PIXEL_PACK_BUFFER);
}

TEST_F(GpuBufferTest, ARefusedMappingIsNeverWrittenAndTheUpdateStillLands) {
    // Static immutable (a copy between buffers), dynamic immutable (sub-data)
    // and, on a driver without storage, mutable (sub-data).
    for (const bool immutable : {true, false})
        for (const uint32_t flags : {0u, uint32_t{kGpuBufferDynamic}}) {
            // Set before Create, which chooses the kind of store by it. With the two flag values
            // this makes four combinations.
            device_->hasBufferStorage = immutable;
            const std::vector<uint8_t> start = Pattern(64, 2);
            GpuBuffer buffer;
            ASSERT_TRUE(buffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 64, flags, start.data()));
            // Switched on after Create, so the starting contents are in place before mapping
            // begins to fail.
            MapHooks::refuse = true;
            MapHooks::unmapCalls = 0;
            const std::vector<uint8_t> part = Pattern(16, 90);
            EXPECT_TRUE(buffer.UpdateRange(GL_ARRAY_BUFFER, 8, 16, part.data(), kUpdateWrite));
            // Writes 4 bytes at the start of a 64-byte buffer; the other 60 must stay, despite the
            // method's name.
            EXPECT_TRUE(buffer.UpdateAll(GL_ARRAY_BUFFER, 4, part.data()));
            EXPECT_EQ(MapHooks::unmapCalls, 0) << "a refused map has nothing to unmap";
            EXPECT_EQ(buffer.mapped, 0);
            MapHooks::refuse = false;
            // Expected result: bytes 0 to 3 from the second update, 4 to 7 old, 8 to 23 from the
            // first update, and 24 to 63 old.
            std::vector<uint8_t> want = start;
            std::copy(part.begin(), part.end(), want.begin() + 8);
            std::copy(part.begin(), part.begin() + 4, want.begin());
            EXPECT_EQ(Contents(buffer, 0, 64), want) << "immutable " << immutable << " flags " << flags;
            EXPECT_EQ(Binding(GL_ARRAY_BUFFER_BINDING), 0);
            buffer.Delete(GL_ARRAY_BUFFER);
        }
}

TEST_F(GpuBufferTest, OrphaningGivesAFreshStoreThatTakesNewContents) {
    for (const bool immutable : {true, false}) {
        device_->hasBufferStorage = immutable;
        GpuBuffer buffer;
        const std::vector<uint8_t> first = Pattern(48, 4);
        ASSERT_TRUE(buffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 48, kGpuBufferDynamic, first.data()));
        const GLuint name = buffer.name;
        ASSERT_TRUE(buffer.Orphan(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW));
        // The name must survive, because vertex arrays refer to a buffer by its name.
        EXPECT_EQ(buffer.name, name);
        EXPECT_EQ(BufferParameter(buffer, GL_BUFFER_SIZE), 48);
        const std::vector<uint8_t> second = Pattern(48, 77);
        // Orphaned contents are undefined, so nothing is read back until the whole store has been
        // written again.
        ASSERT_TRUE(buffer.UpdateAll(GL_ARRAY_BUFFER, 48, second.data()));
        EXPECT_EQ(Contents(buffer, 0, 48), second) << "immutable " << immutable;
        buffer.Delete(GL_ARRAY_BUFFER);
    }
}

TEST_F(GpuBufferTest, AnOldDriverReSpecifiesTheStoreForAReplace) {
    OpenOldDriver();
    ASSERT_FALSE(device_->hasMapBufferRange);
    GpuBuffer buffer;
    const std::vector<uint8_t> start = Pattern(64, 8);
    ASSERT_TRUE(buffer.Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, 64, 0, start.data()));
    // Flags of 0 chose the static usage. The change to the dynamic one below is the visible trace
    // of a new store, which the contents alone could not show.
    EXPECT_EQ(BufferParameter(buffer, GL_BUFFER_USAGE), GL_STATIC_DRAW);
    const std::vector<uint8_t> part = Pattern(64, 99);
    ASSERT_TRUE(buffer.UpdateRange(GL_ARRAY_BUFFER, 0, 64, part.data(), kUpdateReplace));
    EXPECT_EQ(BufferParameter(buffer, GL_BUFFER_USAGE), GL_DYNAMIC_DRAW) << "the store was made again";
    EXPECT_EQ(Contents(buffer, 0, 64), part);
    // Neither creation nor the replace may touch map-range on a driver that lacks it.
    EXPECT_EQ(MapHooks::mapRangeCalls, 0);
    // The whole-buffer map of the old path, advanced to the offset.
    BufferMapping mapping = buffer.MapRange(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, kMapWrite, 16, 8);
    ASSERT_NE(mapping.pointer, nullptr);
    std::memset(mapping.pointer, 0x5A, 8);
    EXPECT_TRUE(buffer.Unmap(GL_ARRAY_BUFFER));
    // The total for the whole test, so the earlier replace did not map either.
    EXPECT_EQ(MapHooks::mapCalls, 1);
    const std::vector<uint8_t> got = Contents(buffer, 0, 64);
    for (int i = 16; i < 24; ++i) EXPECT_EQ(got[i], 0x5A);
    EXPECT_EQ(got[15], part[15]);
    EXPECT_EQ(got[24], part[24]);
    buffer.Delete(GL_ARRAY_BUFFER);
}

TEST_F(GpuBufferTest, DeletingANameGlDoesNotKnowMakesNoCall) {
    GpuBuffer stale;
    // Set by hand, with no GL buffer behind it, as a name from a lost context would be.
    stale.name = 4242;
    stale.size = 16;
    MapHooks::bindCalls = 0;
    stale.Delete(GL_ARRAY_BUFFER);
    EXPECT_EQ(stale.name, 0u);
    // Delete clears the name but leaves the size as it was.
    EXPECT_EQ(stale.size, 16u);
    EXPECT_EQ(MapHooks::bindCalls, 0);
    stale.Delete(GL_ARRAY_BUFFER);  // twice is harmless
}

TEST_F(GpuBufferTest, IndexBuffersCountTheirIndicesAndTheVerticesTheyReach) {
    // The same 12 bytes read at three widths on a little-endian machine. As shorts they are 4, 9,
    // 2, 7, 3, 5, so the range is 2 to 9. As ints they are 0x00090004, 0x00070002 and 0x00050003,
    // so the lowest is the last one. As bytes the zeros count too, and the range starts at 0.
    const uint8_t bytes[12] = {4, 0, 9, 0, 2, 0, 7, 0, 3, 0, 5, 0};
    const struct {
        uint32_t type, count, first, last;
    } cases[] = {
        {GL_UNSIGNED_BYTE, 12, 0, 9},
        {GL_UNSIGNED_SHORT, 6, 2, 9},
        {GL_UNSIGNED_INT, 3, 0x00050003, 0x00090004},
    };
    for (const auto& c : cases) {
        IndexBuffer buffer;
        ASSERT_TRUE(buffer.Create(12, bytes, c.type));
        EXPECT_EQ(buffer.indexCount, c.count) << std::hex << c.type;
        EXPECT_EQ(buffer.indexType, static_cast<int32_t>(c.type));
        ASSERT_TRUE(buffer.span.known);
        EXPECT_EQ(buffer.span.first, c.first) << std::hex << c.type;
        EXPECT_EQ(buffer.span.last, c.last) << std::hex << c.type;
        buffer.Release();
        // -1 marks a buffer without an index type, and the span is withdrawn because it described
        // indices that are gone.
        EXPECT_EQ(buffer.indexType, -1);
        EXPECT_EQ(buffer.capacity, 0u);
        EXPECT_FALSE(buffer.span.known);
    }
    IndexBuffer empty;
    // 600 bytes of two-byte indices give a count of 300 even though no data was supplied.
    ASSERT_TRUE(empty.Create(600, nullptr, GL_UNSIGNED_SHORT));
    EXPECT_EQ(empty.indexCount, 300u);
    EXPECT_FALSE(empty.span.known) << "no indices seen, no claim";
    const uint16_t later[3] = {40, 12, 41};
    // Takes a first index and a count. The span comes from the three values written: lowest 12,
    // highest 41, neither of them at an end of the list.
    ASSERT_TRUE(empty.UpdateIndices(10, 3, later));
    EXPECT_TRUE(empty.span.known);
    EXPECT_EQ(empty.span.first, 12u);
    EXPECT_EQ(empty.span.last, 41u);
    EXPECT_EQ(IndexByteOffset(30, GL_UNSIGNED_SHORT), 60u);
    EXPECT_EQ(IndexByteOffset(30, GL_UNSIGNED_INT), 120u);
    EXPECT_EQ(IndexByteOffset(30, GL_UNSIGNED_BYTE), 30u);
    // A type of -1, as a released buffer has, yields offset 0 instead of a size taken from an
    // unknown type.
    EXPECT_EQ(IndexByteOffset(30, -1), 0u);
}

// Binding element-array 0 while a vertex array is bound would take the index
// buffer out of that array; no buffer operation may do it.
TEST_F(GpuBufferTest, IndexBufferWorkNeverDetachesTheBoundArraysIndices) {
    ASSERT_TRUE(device_->hasVertexArrayObjects);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    IndexBuffer attached;
    ASSERT_TRUE(attached.Create(sizeof indices, indices, GL_UNSIGNED_SHORT));
    VertexArray array;
    ASSERT_TRUE(array.Create());
    array.AttachIndexBuffer(&attached);
    context_->BindVertexArray(&array);
    // The element-array binding belongs to the bound vertex array, so this proves the starting
    // point that the later checks compare with.
    ASSERT_EQ(Binding(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(attached.name));

    IndexBuffer other;
    ASSERT_TRUE(other.Create(sizeof indices, indices, GL_UNSIGNED_SHORT));
    EXPECT_EQ(Binding(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(attached.name)) << "after create";
    ASSERT_TRUE(other.UpdateIndices(0, 3, indices));
    EXPECT_EQ(Binding(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(attached.name)) << "after update";
    // Mapping and unmapping need a binding too, and it must not be the element-array one while the
    // array is bound.
    BufferMapping mapping =
        other.MapRange(GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, kMapWrite, 0, 0);
    ASSERT_NE(mapping.pointer, nullptr);
    EXPECT_TRUE(other.Unmap(GL_ELEMENT_ARRAY_BUFFER));
    EXPECT_EQ(Binding(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(attached.name)) << "after map";
    other.Release();
    EXPECT_EQ(Binding(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(attached.name)) << "after delete";
    // Forgetting the index buffer in the cache leaves GL alone too.
    context_->BindIndexBuffer(nullptr);
    // Cache and GL differ here on purpose of the rule: the cache forgets the buffer, while the
    // array keeps its attachment.
    EXPECT_EQ(context_->stateCache->currentIndexBuffer, 0u);
    EXPECT_EQ(Binding(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(attached.name)) << "after bind null";
    // Unbinds the array before the locals go out of scope and are destroyed.
    context_->BindVertexArray(nullptr);
}

TEST_F(GpuBufferTest, UniformBuffersSendOnlyWhatChanged) {
    std::vector<uint8_t> block = Pattern(64, 21);
    UniformBuffer shadowed;
    // The third argument asks for a shadow, a copy in memory that updates are compared with. With
    // no data given, shadow and store must both begin as zeros, or the first comparison would be
    // against unknown bytes.
    ASSERT_TRUE(shadowed.Create(64, nullptr, true));
    EXPECT_EQ(Contents(shadowed, 0, 64), std::vector<uint8_t>(64, 0)) << "a shadowed buffer starts as its shadow";
    // Each upload maps the store once on this driver, so the map-range count is the number of
    // uploads.
    MapHooks::mapRangeCalls = 0;
    shadowed.Update(64, block.data());
    shadowed.Update(64, block.data());
    EXPECT_EQ(MapHooks::mapRangeCalls, 1);
    // Flips one bit in the last byte, so a comparison that stopped short of the end would miss the
    // change.
    block[63] ^= 1;
    shadowed.Update(64, block.data());
    EXPECT_EQ(MapHooks::mapRangeCalls, 2);
    EXPECT_EQ(Contents(shadowed, 0, 64), block);
    EXPECT_EQ(Binding(GL_UNIFORM_BUFFER_BINDING), 0);

    // Without a shadow there is nothing to compare with, so identical data is sent both times.
    UniformBuffer plain;
    ASSERT_TRUE(plain.Create(64, block.data(), false));
    MapHooks::mapRangeCalls = 0;
    plain.Update(64, block.data());
    plain.Update(64, block.data());
    EXPECT_EQ(MapHooks::mapRangeCalls, 2);
    plain.Release();
    MapHooks::mapRangeCalls = 0;
    plain.Update(64, block.data());
    EXPECT_EQ(MapHooks::mapRangeCalls, 0) << "no GL name, no update";
    shadowed.Release();
    EXPECT_TRUE(shadowed.shadow.Empty());
}

TEST_F(GpuBufferTest, BufferArraysAreSizedOnceAndEmptiedWhole) {
    GpuBufferArray ring;
    ring.Resize(3);
    ASSERT_EQ(ring.Count(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(ring[i].Create(GL_PIXEL_PACK_BUFFER, GL_STREAM_READ, GL_STREAM_READ, 256, kGpuBufferDynamic, nullptr));
    const GLuint first = ring[0].name;
    // A filled array ignores a new non-zero size, so its buffers and their names stay valid. It
    // has to be emptied with 0 before it can take another count.
    ring.Resize(5);
    EXPECT_EQ(ring.Count(), 3u) << "a filled array keeps its count";
    ring.Resize(0);
    EXPECT_EQ(ring.Count(), 0u);
    // Emptying deletes the GL buffers as well, not just the records.
    EXPECT_FALSE(glIsBuffer(first));
    ring.Resize(2);
    EXPECT_EQ(ring.Count(), 2u);
    // New elements have no GL name until Create is called on them.
    EXPECT_EQ(ring[1].name, 0u);
}

TEST_F(GpuBufferTest, TheQuadMakesItsBuffersAgainAfterTheContextReturns) {
    FullScreenQuad quad;
    EXPECT_TRUE(quad.registered);
    EXPECT_EQ(quad.category, 1);
    // Four vertices of five floats, a position of three and a texture coordinate of two: 20 floats
    // make 80 bytes. The second buffer adds four floats to each vertex, so 9 * 4 = 36 bytes a
    // vertex and 144 in all.
    const float positionsUv[20] = {-1, 1, 0, 0, 1, 1, 1, 0, 1, 1, -1, -1, 0, 0, 0, 1, -1, 0, 1, 0};
    // Run again after each event. An ASSERT inside it leaves just the lambda, and the test goes
    // on.
    auto check = [&] {
        ASSERT_NE(quad.positionsUv.name, 0u);
        ASSERT_NE(quad.positionsUvExtra.name, 0u);
        EXPECT_EQ(quad.positionsUv.size, 80u);
        EXPECT_EQ(quad.positionsUvExtra.size, 144u);
        std::vector<uint8_t> a = Contents(quad.positionsUv, 0, 80);
        EXPECT_EQ(std::memcmp(a.data(), positionsUv, 80), 0);
        std::vector<uint8_t> b = Contents(quad.positionsUvExtra, 0, 144);
        for (int v = 0; v < 4; ++v) {
            float row[9];
            // Copied into floats because the bytes come from a vector of uint8_t. The first five
            // must repeat the plain vertex, and the remaining four must be 1.
            std::memcpy(row, b.data() + 36 * v, 36);
            for (int k = 0; k < 5; ++k) EXPECT_EQ(row[k], positionsUv[5 * v + k]) << "vertex " << v;
            for (int k = 5; k < 9; ++k) EXPECT_EQ(row[k], 1.0f) << "vertex " << v;
        }
    };
    check();
    const GLuint before = quad.positionsUv.name;
    // Sent straight to the quad while the real context stays alive, so GL can still be asked
    // whether the old buffer was deleted.
    quad.OnContextEvent(kGlContextLost);
    EXPECT_EQ(quad.positionsUv.name, 0u);
    EXPECT_FALSE(glIsBuffer(before));
    quad.OnContextEvent(kGlContextRestored);
    check();
    // An unknown code must neither drop the buffers nor fill them differently.
    quad.OnContextEvent(7);  // other codes change nothing
    check();
}

TEST_F(GpuBufferTest, FencesPassOnceTheGpuHasDoneTheWork) {
    ASSERT_TRUE(device_->hasSyncObjects);
    GLsync fence = nullptr;
    ASSERT_TRUE(GlFence::Insert(fence));
    ASSERT_NE(fence, nullptr);
    EXPECT_TRUE(glIsSync(fence));
    // Waits until the GPU has finished, so the fence has certainly signalled and the next check
    // does not depend on timing.
    glFinish();
    EXPECT_TRUE(GlFence::Passed(fence));
    GLsync kept = fence;
    // Destroy frees the sync object but leaves the variable non-null, whereas Delete also sets it
    // to null.
    GlFence::Destroy(kept);
    EXPECT_EQ(kept, fence) << "the destructors' form leaves the handle";
    EXPECT_FALSE(glIsSync(fence));
    GlFence::Delete(kept);  // GL no longer knows it: only the handle goes
    EXPECT_EQ(kept, nullptr);
    // Deleting a null handle is allowed, and a null fence counts as passed.
    GlFence::Delete(kept);
    EXPECT_TRUE(GlFence::Passed(nullptr));
}

TEST_F(GpuBufferTest, WithoutSyncObjectsEveryFenceHasPassed) {
    OpenOldDriver();
    ASSERT_FALSE(device_->hasSyncObjects);
    GLsync fence = nullptr;
    // Insert reports success although it made nothing. Passed then accepts the null handle, so
    // code that polls a fence does not wait for ever on such a driver.
    EXPECT_TRUE(GlFence::Insert(fence));
    EXPECT_EQ(fence, nullptr);
    EXPECT_TRUE(GlFence::Passed(fence));
    GlFence::Delete(fence);
    EXPECT_EQ(fence, nullptr);
}

TEST_F(GpuBufferTest, TheDebugCallbackSeesErrors) {
    // The fixture's error net is only worth something if errors reach it.
    glBindBuffer(0x1234, 0);
    // The bind above uses an invalid target, which GL reports as an error. An empty log would mean
    // that the callback is not connected.
    ASSERT_FALSE(test::GlErrorLog().empty());
    while (glGetError() != GL_NO_ERROR) {
    }
    // FailOnGlErrors looks both at glGetError and at this log, so both are emptied and the error
    // raised on purpose does not fail the test.
    test::GlErrorLog().clear();
}

}  // namespace
}  // namespace kel
