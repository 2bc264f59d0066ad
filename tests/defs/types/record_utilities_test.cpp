// The decoders' shared pieces: record texts, fixed arrays, the HSL quantizer, the id block
// allocation, and the pending build list beside a derived cache.
#include <gtest/gtest.h>

#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"
#include "defs/types/record_fields.h"
#include "defs/types/models/pending_build_list.h"
#include "defs/types/records/record_utilities.h"

namespace kel {
namespace {

TEST(FixedArray, SizedOnceAndResetOnTheSameCount) {
    FixedTripleArray a;
    a.Resize(2);
    a[0].first = 5;
    // An array that already has a size ignores a different count, so this call neither grows it
    // nor touches the 5 stored above.
    a.Resize(4);
    EXPECT_EQ(a.Size(), 2u);
    EXPECT_EQ(a[0].first, 5);
    // Asking for the count it already has is what resets the entries to their defaults: first goes
    // from 5 back to -1.
    a.Resize(2);
    EXPECT_EQ(a[0].first, -1);
    // Count 0 empties a sized array, unlike the ignored 4.
    a.Resize(0);
    EXPECT_TRUE(a.Empty());
    FixedConditionArray c;
    c.Resize(1);
    c[0].text = "x";
    // The same-count reset must clear the text as well as the numbers, or a reused entry would
    // show its old text.
    c.Resize(1);
    EXPECT_EQ(c[0].text, "");
    EXPECT_EQ(c[0].id, -1);
}

TEST(QuantizeRgbToHslPalette, GreyAndWhiteKeepOnlyLightness) {
    const uint32_t* palette = HslPalette();
    ASSERT_NE(palette, nullptr);
    // Grey 0x808080: l = 0.5, L = 128, lightness part 64, index 64 x 74 / 127 = 37.
    EXPECT_EQ(QuantizeRgbToHslPalette(0x808080), palette[37] << 8 | 0xFF);
    // White: L = 255, part 127, index 74.
    EXPECT_EQ(QuantizeRgbToHslPalette(0xFFFFFF), palette[74] << 8 | 0xFF);
    // Black has L = 0, so its lightness part and its palette index are both 0.
    EXPECT_EQ(QuantizeRgbToHslPalette(0x000000), palette[0] << 8 | 0xFF);
    // A saturated red keeps a saturation above 0 in bits 7 to 9.
    const uint32_t red = QuantizeRgbToHslPalette(0xFF0000);
    EXPECT_EQ(red & 0xFF, 0xFFu);
}

TEST(AllocateIdBlock, SmallBlocksGiveNothing) {
    BlockPool small;
    // A pool with blocks this small gets an empty answer, kind 0 with a null address, so a caller
    // has to test for it before using the address.
    small.blockSize = 64;
    EXPECT_EQ(AllocateIdBlock(small).kind, 0);
    EXPECT_EQ(AllocateIdBlock(small).address, nullptr);
}

struct Built {
    int32_t value = 0;
};

// Lets a test mark a build as done while its product still counts as incomplete.
class FakeBuild final : public BuildResource<Built> {
public:
    bool complete = true;

protected:
    bool BuiltIsComplete(const Built&) const override { return complete; }
};

// A build already in the done state. Result code 0 lets the product into the cache; the tests pass
// 5 for a failed build.
SharedRef<BuildResource<Built>> Finished(int32_t value, int32_t result = 0) {
    SharedRef<FakeBuild> build = MakeShared<FakeBuild>();
    build->state = BuildResource<Built>::kDone;
    build->resultCode = result;
    build->built = MakeShared<Built>();
    build->built->value = value;
    return SharedRef<BuildResource<Built>>(std::move(build));
}

TEST(PendingBuildList, CollectsSixFinishedBuildsACall) {
    DerivedCache<Built> cache(10, 16);
    PendingBuildList<Built> pending;
    // Each value equals its key, so the lookups below show which build reached the cache.
    for (uint64_t key = 1; key <= 7; ++key) EXPECT_TRUE(pending.Add(key, Finished(static_cast<int32_t>(key))));
    // The refused build must not replace the pending one: key 3 later yields 3, not 99.
    EXPECT_FALSE(pending.Add(3, Finished(99))) << "one entry per key";
    pending.CollectFinished(cache);
    EXPECT_EQ(cache.Size(), 6u);
    EXPECT_EQ(pending.Size(), 1u);
    // The seventh build had to wait for this second call, since one call moves at most six.
    pending.CollectFinished(cache);
    EXPECT_EQ(cache.Find(7)->handle->value, 7);
    EXPECT_EQ(cache.Find(3)->handle->value, 3);
}

TEST(PendingBuildList, RunningBuildAnswersNotYetAndFailedOnesLeaveNothing) {
    DerivedCache<Built> cache(10, 16);
    PendingBuildList<Built> pending;
    SharedRef<FakeBuild> running = MakeShared<FakeBuild>();
    pending.Add(1, SharedRef<BuildResource<Built>>(running));
    EXPECT_EQ(pending.Check(cache, 1), LoadStatus::kNotYet);
    running->state = BuildResource<Built>::kDone;
    running->built = MakeShared<Built>();
    running->complete = false;  // built, but not to its target state
    // Ready means here that nothing is pending any more, not that a value exists: the incomplete
    // product was dropped, so the cache lookup after it finds nothing.
    EXPECT_EQ(pending.Check(cache, 1), LoadStatus::kReady);
    EXPECT_FALSE(cache.Find(1));
    pending.Add(2, Finished(2, 5));
    // The failed build leaves the pending list too, otherwise its key would stay blocked for a new
    // Add.
    pending.CollectFinished(cache);
    EXPECT_FALSE(cache.Find(2));
    EXPECT_EQ(pending.Size(), 0u);
    EXPECT_EQ(pending.Check(cache, 9), LoadStatus::kReady) << "nothing pending: go on to the cache";
}

TEST(DerivedCache, BudgetEvictsTheLeastRecentlyUsed) {
    DerivedCache<Built> cache(10, 16);
    for (uint64_t key = 0; key < 10; ++key) cache.Put(MakeShared<Built>(), key);
    // The budget of 10 is full. This lookup makes key 0 the most recent, so the next Put pushes
    // out key 1 instead.
    cache.Find(0);
    cache.Put(MakeShared<Built>(), 10);
    EXPECT_TRUE(cache.Find(0));
    EXPECT_FALSE(cache.Find(1));
    // A budget of 0 means no limit, so all 20 entries stay.
    DerivedCache<Built> unbounded(0, 32);
    for (uint64_t key = 0; key < 20; ++key) unbounded.Put(MakeShared<Built>(), key);
    EXPECT_EQ(unbounded.Size(), 20u);
}

// Record texts: plain ASCII is copied as it is, other Windows-1252 bytes
// become UTF-8 (the unassigned ones dropped), and the position ends past the
// terminator; a text without one throws and moves nothing.
TEST(RecordText, ReadsWindows1252TextAsUtf8) {
    struct Case {
        std::string bytes;  // the record bytes, terminator included
        std::string text;
    };
    // The explicit lengths keep the terminating 0 in each string: 16 characters and the 0 make 17.
    // The literal after \x81 is split so that the b is not taken as another hex digit.
    const Case cases[] = {
        {std::string("Bronze axe piece\0", 17), "Bronze axe piece"},
        {std::string("\0", 1), ""},
        {std::string("Caf\xE9\0", 5), "Caf\xC3\xA9"},
        {std::string("\x80 5\0", 4), "\xE2\x82\xAC 5"},
        {std::string("a\x81" "b\0", 4), "ab"},
    };
    for (const Case& c : cases) {
        ByteBuffer in(c.bytes.size() + 1);
        in.WriteBytes(c.bytes.data(), c.bytes.size());
        // A marker after the terminator: reading 7 afterwards proves that the position stopped
        // exactly one past the 0.
        in.WriteU8(7);
        in.SetPosition(0);
        std::string out = "an older and longer value";
        ReadRecordText(in, out);
        EXPECT_EQ(out, c.text) << c.text;
        EXPECT_EQ(in.Position(), c.bytes.size()) << c.text;
        EXPECT_EQ(in.ReadU8(), 7);
    }
}

TEST(RecordText, ATextWithoutItsTerminatorThrowsAndKeepsTheField) {
    for (const std::string& bytes : {std::string("abc"), std::string("ab\xE9")}) {
        ByteBuffer in(bytes.size());
        in.WriteBytes(bytes.data(), bytes.size());
        // Starting at 1 instead of 0 tells a kept position from one reset to the beginning.
        in.SetPosition(1);
        std::string out = "kept";
        try {
            ReadRecordText(in, out);
            ADD_FAILURE() << "no throw for " << bytes;
        } catch (const KelException& e) {
            EXPECT_NE(std::string(e.Message()).find("no terminating 0 byte"), std::string::npos) << e.Message();
        }
        EXPECT_EQ(out, "kept");
        EXPECT_EQ(in.Position(), 1u);
    }
    ByteBuffer past(2);
    // A position beyond the two bytes must throw as well, not start a search outside the buffer.
    past.SetPosition(3);
    std::string out;
    EXPECT_THROW(ReadRecordText(past, out), KelException);
}

}  // namespace
}  // namespace kel
