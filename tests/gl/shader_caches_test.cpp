// The shader-object caches, the program cache and the built-in program set:
// lookups by key, giving programs back, what the caches keep when they are
// destroyed, and the GL-resource events. No GL context is needed: nothing
// here has been built in GL.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/memory/shared_block.h"
#include "gl/builtin_programs.h"
#include "gl/device/gl_device.h"
#include "gl/device/program_cache.h"
#include "gl/device/shader_object_cache.h"
#include "gl/device/shader_program.h"
#include "gl/string_id_table.h"

namespace kel {
namespace {

// A program record with the hashes of its two texts, as the cache keys it.
SharedRef<ShaderProgram> MakeProgram(const char* vertex, const char* fragment) {
    SharedRef<ShaderProgram> p = MakeShared<ShaderProgram>();
    p->vertexSource.AssignCString(vertex);
    p->fragmentSource.AssignCString(fragment);
    // The hash covers the characters without the terminating zero. KeyOf builds the cache key from
    // these two fields, so they must be filled in before a program is inserted.
    p->vertexHash = Fnv1Hash32(vertex, std::strlen(vertex));
    p->fragmentHash = Fnv1Hash32(fragment, std::strlen(fragment));
    return p;
}

uint64_t KeyOf(const ShaderProgram& p) {
    return ProgramCacheKey(p.vertexHash, p.fragmentHash);
}

// Searches one category's list by address and never looks inside the resource, so the tests can
// also ask about one that has already been destroyed.
bool Registered(const GlDevice& device, int category, const GlResource* r) {
    for (GlResource* member : device.resourceRegistries[category].order)
        if (member == r) return true;
    return false;
}

TEST(ShaderHashes, Fnv1AndTheProgramKey) {
    // FNV-1 (multiply, then XOR), not FNV-1a.
    EXPECT_EQ(Fnv1Hash32("", 0), 0x811C9DC5u);
    // The start value 0x811C9DC5 times the prime 0x01000193 gives 0x050C5D1F in 32 bits; XOR with
    // 0x61, the letter a, gives 0x050C5D7E. XOR before multiplying would give another number.
    EXPECT_EQ(Fnv1Hash32("a", 1), 0x050C5D7Eu);
    EXPECT_EQ(Fnv1Hash32("foobar", 6), 0x31F0B262u);
    // s = v + 0x9E3779B9; key = s ^ (f + 0x9E3779B9 + (s << 6) + (s >> 2)).
    EXPECT_EQ(ProgramCacheKey(0x12345678u, 0x9ABCDEF0u), 0x2D306888C4ull);
    EXPECT_EQ(ProgramCacheKey(0x5F93D417u, 0x811C9DC5u), 0x402C511322ull);
    EXPECT_NE(ProgramCacheKey(1, 2), ProgramCacheKey(2, 1)) << "the pair is ordered";
}

TEST(ShaderObjectCache, OneObjectPerSourceHashOfTheCachesKind) {
    // The live counts are shared by the whole process, so the test measures changes from here and
    // not absolute numbers.
    const int32_t vertexBefore = VertexShaderObject::LiveCount();
    const int32_t fragmentBefore = FragmentShaderObject::LiveCount();
    {
        ShaderObjectCache vertex(GL_VERTEX_SHADER);
        ShaderObjectCache fragment(GL_FRAGMENT_SHADER);
        EXPECT_GE(vertex.entries.Capacity(), 512u);
        bool created = false;
        SharedRef<ShaderObject> a = vertex.GetOrCreate(0x30, "a", 1, created);
        EXPECT_TRUE(created);
        SharedRef<ShaderObject> b = vertex.GetOrCreate(0x10, "b", 1, created);
        EXPECT_TRUE(created);
        // Same hash as the first call, so no object is made and the flag must be written back to
        // false; it was still true from the call before.
        SharedRef<ShaderObject> again = vertex.GetOrCreate(0x30, "a", 1, created);
        EXPECT_FALSE(created);
        EXPECT_EQ(again.Get(), a.Get());
        EXPECT_EQ(a->ShaderType(), static_cast<uint32_t>(GL_VERTEX_SHADER));
        EXPECT_STREQ(a->DebugName(), "");
        EXPECT_EQ(a->state, 0) << "a new object is not compiled";
        ASSERT_EQ(vertex.entries.Size(), 2u);
        // 0x30 went in before 0x10, so finding 0x10 first shows sorting by key and not by arrival.
        EXPECT_EQ(vertex.entries[0].key, 0x10u) << "entries stay in hash order";
        EXPECT_EQ(vertex.entries[1].key, 0x30u);

        SharedRef<ShaderObject> f = fragment.GetOrCreate(0x30, "a", 1, created);
        EXPECT_TRUE(created) << "the kinds have separate caches";
        EXPECT_EQ(f->ShaderType(), static_cast<uint32_t>(GL_FRAGMENT_SHADER));
        // Three lookups in the vertex cache made two objects, as the repeated key added none.
        EXPECT_EQ(VertexShaderObject::LiveCount(), vertexBefore + 2);
        EXPECT_EQ(FragmentShaderObject::LiveCount(), fragmentBefore + 1);
    }
    // The handles and both caches ended with the block, so every object made there must be gone.
    EXPECT_EQ(VertexShaderObject::LiveCount(), vertexBefore);
    EXPECT_EQ(FragmentShaderObject::LiveCount(), fragmentBefore);
}

TEST(ShaderObjectCache, DestructionKeepsTheObjectsOthersStillHold) {
    const int32_t before = VertexShaderObject::LiveCount();
    SharedRef<ShaderObject> kept;
    {
        ShaderObjectCache cache(GL_VERTEX_SHADER);
        bool created = false;
        // The returned handles are dropped at once, which leaves the cache as the only owner of
        // all four objects.
        for (uint64_t key : {1u, 2u, 3u, 4u}) cache.GetOrCreate(key, "t", 1, created);
        // Finds the existing entry for key 3 and adds a second owner, so the count is 2 until the
        // cache goes and 1 afterwards.
        kept = cache.GetOrCreate(3, "t", 1, created);
        EXPECT_EQ(VertexShaderObject::LiveCount(), before + 4);
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.UseCount(), 1) << "the cache's reference went with the cache";
    EXPECT_EQ(VertexShaderObject::LiveCount(), before + 1) << "only the shared object lives on";
    kept.Reset();
    EXPECT_EQ(VertexShaderObject::LiveCount(), before);
}

class ProgramCacheTest : public ::testing::Test {
protected:
    // The device has to exist before any cache, because a ProgramCache registers itself with it on
    // construction.
    void SetUp() override { device_ = std::make_unique<GlDevice>(); }
    void TearDown() override {
        // The cache goes first, as its destruction takes it out of the device's registry. The
        // members are declared in the order that gives the same sequence.
        cache_.reset();
        device_.reset();
    }
    // Inserts `p` as a build in progress would: at the end of its key's range.
    void Insert(const SharedRef<ShaderProgram>& p) {
        // InsertLast is called with the cache's lock already held, so the helper takes it for the
        // duration of the insertion.
        std::lock_guard<std::mutex> hold(cache_->lock);
        cache_->InsertLast(KeyOf(*p), p);
    }

    std::unique_ptr<GlDevice> device_;
    std::unique_ptr<ProgramCache> cache_ = nullptr;
};

TEST_F(ProgramCacheTest, IsACategoryThreeResourceWithRoomFor512) {
    cache_ = std::make_unique<ProgramCache>();
    EXPECT_TRUE(Registered(*device_, 3, cache_.get()));
    EXPECT_GE(cache_->entries.Capacity(), 512u);
    // Kept only as an address to search for; it is not dereferenced once the cache is gone.
    ProgramCache* raw = cache_.get();
    cache_.reset();
    EXPECT_FALSE(Registered(*device_, 3, raw)) << "the destroyed cache left the registry";
}

TEST_F(ProgramCacheTest, ReleaseDropsTheEntryWithItsLastHolder) {
    cache_ = std::make_unique<ProgramCache>();
    SharedRef<ShaderProgram> first = MakeProgram("vs", "fs");
    Insert(first);
    // Now there are three references: the entry, first and second. Releasing first leaves two, so
    // the entry stays; releasing second would leave the cache alone with the program, and the
    // entry goes.
    SharedRef<ShaderProgram> second = first;  // a second caller of the same pair
    ShaderProgram* program = first.Get();

    cache_->Release(first);
    EXPECT_FALSE(first) << "the caller's handle is emptied";
    ASSERT_EQ(cache_->entries.Size(), 1u) << "the second holder still uses the program";
    EXPECT_EQ(cache_->entries[0].handle.Get(), program);

    cache_->Release(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(cache_->entries.Size(), 0u);
}

TEST_F(ProgramCacheTest, ReleaseLeavesUncachedAndEmptyHandlesAlone) {
    cache_ = std::make_unique<ProgramCache>();
    SharedRef<ShaderProgram> cached = MakeProgram("vs", "fs");
    Insert(cached);
    // A program whose build failed was taken out of the cache again.
    SharedRef<ShaderProgram> failed = MakeProgram("vs", "broken");
    // The different fragment text gives a different key, so the lookup finds no entry and the
    // handle keeps its program.
    cache_->Release(failed);
    EXPECT_TRUE(failed) << "a handle the cache does not know is not touched";
    SharedRef<ShaderProgram> empty;
    cache_->Release(empty);
    EXPECT_FALSE(empty);
    EXPECT_EQ(cache_->entries.Size(), 1u);
}

TEST_F(ProgramCacheTest, ReleaseLooksAtTheFirstEntryOfTheKey) {
    cache_ = std::make_unique<ProgramCache>();
    SharedRef<ShaderProgram> a = MakeProgram("vs", "fs");
    SharedRef<ShaderProgram> b = MakeProgram("vs", "fs");  // same pair, a second build
    Insert(a);
    // Equal keys are allowed side by side, and inserting at the end of the range puts b after a.
    Insert(b);
    ShaderProgram* bProgram = b.Get();
    // The first entry of the key belongs to a, whose only other holder is this handle, so that
    // entry goes and b's remains.
    cache_->Release(a);
    ASSERT_EQ(cache_->entries.Size(), 1u);
    EXPECT_EQ(cache_->entries[0].handle.Get(), bProgram);
    // A plain reset bypasses the cache's Release, so the entry stays and holds the last reference
    // until teardown.
    b.Reset();
}

TEST_F(ProgramCacheTest, DestructionKeepsSharedProgramsAndTheirOrder) {
    cache_ = std::make_unique<ProgramCache>();
    const char* texts[] = {"a", "b", "c", "d", "e"};
    SharedRef<ShaderProgram> held[5];
    WeakRef<ShaderProgram> watch[5];
    for (int i = 0; i < 5; ++i) {
        SharedRef<ShaderProgram> p = MakeProgram(texts[i], "fs");
        // Weak references watch the programs without keeping them alive, so they can show which
        // ones went with the cache.
        watch[i] = p;
        Insert(p);
        // Programs 1 and 3 get a second owner. For 0, 2 and 4 the cache is the only owner once p
        // leaves the loop body.
        if (i % 2 == 1) held[i] = p;
    }
    cache_.reset();
    for (int i = 0; i < 5; ++i) {
        if (i % 2 == 1) {
            EXPECT_FALSE(watch[i].Expired()) << "program " << i << " has another owner";
            EXPECT_EQ(held[i].UseCount(), 1) << "program " << i << " keeps a cache reference";
        } else {
            EXPECT_TRUE(watch[i].Expired()) << "program " << i << " was only in the cache";
        }
    }
}

TEST_F(ProgramCacheTest, ContextEventsReachEveryProgramAndOtherCodesChangeNothing) {
    cache_ = std::make_unique<ProgramCache>();
    SharedRef<ShaderProgram> p = MakeProgram("vs", "fs");
    Insert(p);
    // Fakes a finished build by writing the fields directly; the name 7 belongs to no real GL
    // program.
    auto markBuilt = [&] {
        p->buildState = kProgramReady;
        p->programName = 7;
        p->activeUniformCount = 3;
        p->lastUsedSeconds = 2.5f;
    };
    markBuilt();
    // None of these is the context-loss code, so the record must come through with all four fields
    // untouched.
    for (int32_t code : {2, -1, 99}) {
        cache_->OnContextEvent(code);
        EXPECT_EQ(p->buildState, kProgramReady) << "code " << code;
        EXPECT_EQ(p->programName, 7u) << "code " << code;
        EXPECT_EQ(p->activeUniformCount, 3) << "code " << code;
        EXPECT_EQ(p->lastUsedSeconds, 2.5f) << "code " << code;
    }
    EXPECT_EQ(cache_->entries.Size(), 1u);

    cache_->OnContextEvent(kGlContextLost);
    EXPECT_EQ(p->buildState, kProgramNotBuilt);
    EXPECT_EQ(p->programName, 0u);
    EXPECT_EQ(p->activeUniformCount, 0);
    EXPECT_EQ(p->lastUsedSeconds, 0.0f);

    // The loss has just cleared the record, so it is marked as built again; otherwise the next
    // check would pass without the device doing anything.
    markBuilt();
    // The device reaches the programs through the registered cache, so this also depends on the
    // registration made at construction.
    device_->ReleaseAllGlObjects();
    EXPECT_EQ(p->buildState, kProgramNotBuilt) << "the shutdown walk releases the cached programs";
    EXPECT_EQ(cache_->entries.Size(), 1u) << "releasing GL objects keeps the entries";
}

TEST(BuiltinPrograms, ThirteenProgramsInCategoryOneReleasedOnContextLoss) {
    GlDevice device;
    auto set = std::make_unique<BuiltinPrograms>();
    EXPECT_TRUE(Registered(device, 1, set.get()));
    // A fatal check, because the loops below index the array with a fixed 13.
    ASSERT_EQ(BuiltinPrograms::kProgramCount, 13);
    for (ShaderProgram& p : set->programs) p.buildState = kProgramReady;
    // An event other than the loss must leave all the programs ready, which makes the reset after
    // the real loss meaningful.
    set->OnContextEvent(2);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(set->programs[i].buildState, kProgramReady) << "program " << i;
    set->OnContextEvent(kGlContextLost);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(set->programs[i].buildState, kProgramNotBuilt) << "program " << i;
    BuiltinPrograms* raw = set.get();
    // Destroyed while the device still lives, so that the registry can be searched for the old
    // address.
    set.reset();
    EXPECT_FALSE(Registered(device, 1, raw));
}

TEST(StringIdTable, TextsSortedByHashAndTheFirstTextOfAHashKept) {
    StringIdTable table;
    EXPECT_GE(table.Entries().Capacity(), 16u);
    EXPECT_STREQ(table.FindOrAdd(30, "thirty").CStr(), "thirty");
    EXPECT_STREQ(table.FindOrAdd(10, "ten").CStr(), "ten");
    EXPECT_STREQ(table.FindOrAdd(20, "twenty").CStr(), "twenty");
    // The second text for hash 10 is dropped and the first one returned, so callers must not
    // expect their own text back when two texts share a hash.
    EXPECT_STREQ(table.FindOrAdd(10, "other").CStr(), "ten") << "a known hash answers its stored text";
    ASSERT_EQ(table.Entries().Size(), 3u);
    EXPECT_EQ(table.Entries()[0].hash, 10u);
    EXPECT_EQ(table.Entries()[1].hash, 20u);
    EXPECT_EQ(table.Entries()[2].hash, 30u);
    ASSERT_NE(table.Find(20), nullptr);
    EXPECT_STREQ(table.Find(20)->CStr(), "twenty");
    // 15 falls between the stored 10 and 20, so the search must report a miss and not the nearest
    // entry.
    EXPECT_EQ(table.Find(15), nullptr);
    const String& byText = table.FindOrAdd("a");
    // The address comparison holds because nothing is added between the two calls. The number is
    // the FNV-1 hash of "a" from the hash test above.
    EXPECT_EQ(table.Find(0x050C5D7Eu), &byText) << "a text alone is filed under its FNV-1 hash";
}

}  // namespace
}  // namespace kel
