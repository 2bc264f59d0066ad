// The interface group cache over a table of group files: decode once, fail
// without files or on a damaged group (logged once, the others still load),
// the component lookups by packed id, and eviction.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/diag/logger.h"
#include "core/captured_log.h"
#include "ui/component_factory.h"
#include "ui/container_component.h"
#include "ui/interface_cache.h"
#include "ui_test_support.h"

namespace kel {
namespace {

using test::Hex;

const std::string kTail = "000000 00 00 00 00 000000 00 ffff 00 00 000000000000000000000000000000000000000000 0000000000";
const std::string kRoot = "00 00 0000 0000 0000 0064 0032 00000000 ffff 00 0000 0000" + kTail;
const std::string kRect = "00 03 0000 0000 0000 0010 0010 00000000 0000 00 00ff0000 01 00" + kTail;

using test::CapturedLog;

// Group 0 decodes, group 1 is damaged, group 2 has an empty file list and group 3 has one file of
// zero bytes. The cache receives the table's address while the table is still empty; SetUp fills
// it before a test asks for a group, which is when decoding happens.
struct CacheFixture : ::testing::Test {
    void SetUp() override {
        table.resize(4);
        for (const std::string& r : {kRoot, kRect}) table[0].push_back(test::Buffer(Hex(r)));
        // Group 1 is cut inside its rectangle's block; group 2 has no files.
        table[1].push_back(test::Buffer(Hex(kRoot)));
        table[1].push_back(test::Buffer(Hex("00 03 0000 0000 0000 0010 0010 00000000 0000 00 00ff")));
        table[3].push_back(test::Buffer({}));
    }
    // Host and table stay above the cache: members are destroyed in reverse order, so both outlive
    // the cache that was given their addresses.
    test::FakeHost host;
    std::vector<std::vector<ByteBuffer>> table;
    InterfaceCache cache{&table, MakeComponentFactory(&host)};
};

TEST_F(CacheFixture, DecodesOnceAndServesTheSameGroup) {
    LoadStatus status = LoadStatus::kNotYet;
    const InterfaceGroupRef* first = &cache.GetGroup(status, 0, 0);
    EXPECT_EQ(status, LoadStatus::kReady);
    ASSERT_TRUE(*first);
    // This request passes 1 as the flag, yet the group still reads 0 below: a hit leaves the group
    // as the first decode made it.
    const InterfaceGroupRef* again = &cache.GetGroup(status, 0, 1);
    EXPECT_EQ(first->get(), again->get());
    EXPECT_EQ(cache.DecodeCount(), 1u);
    EXPECT_EQ((*again)->flag, 0) << "only the decoding call's flag is kept";
    auto* root = dynamic_cast<ContainerComponent*>((*first)->components[0].component.get());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->staticChildren.size(), 1u);
}

TEST_F(CacheFixture, DamagedGroupFailsWithOneLogLineAndTheOthersLoad) {
    CapturedLog log;
    LoadStatus status = LoadStatus::kNotYet;
    EXPECT_FALSE(cache.GetGroup(status, 1, 0));
    EXPECT_EQ(status, LoadStatus::kFailed);
    EXPECT_FALSE(cache.GetGroup(status, 1, 0));
    const std::string text = log.Text();
    EXPECT_NE(text.find("Interface group 1 is damaged and is left out: interface 1, component 1, offset"),
              std::string::npos)
        << text;
    // Searching on from one character past the first hit would find a second line logged by the
    // repeated request.
    EXPECT_EQ(text.find("Interface group 1", text.find("Interface group 1") + 1), std::string::npos)
        << "logged once: " << text;
    EXPECT_TRUE(cache.GetGroup(status, 0, 0));
    EXPECT_EQ(status, LoadStatus::kReady);
}

TEST_F(CacheFixture, NoFilesFailsEveryTimeAndCachesNothing) {
    LoadStatus status = LoadStatus::kNotYet;
    // Group 2 is in the table but empty, 4 is one past its four entries, and -1 and 70000 are
    // outside it. Asking for 2 twice shows that the failure repeats.
    for (int32_t id : {2, 2, 4, -1, 70000}) {
        EXPECT_FALSE(cache.GetGroup(status, id, 0)) << id;
        EXPECT_EQ(status, LoadStatus::kFailed) << id;
    }
    EXPECT_EQ(cache.CachedCount(), 0u);
    // Unlike group 2, this group has a file, though of zero length, so it is ready and keeps entry
    // 0 with a null component.
    EXPECT_TRUE(cache.GetGroup(status, 3, 0)) << "a group of empty files decodes to no components";
    EXPECT_FALSE((*&cache.GetGroup(status, 3, 0))->components[0].component);
}

TEST_F(CacheFixture, ComponentLookups) {
    LoadStatus status = LoadStatus::kNotYet;
    EXPECT_FALSE(cache.GetComponent(status, -1));
    EXPECT_EQ(status, LoadStatus::kFailed);
    EXPECT_EQ(cache.DecodeCount(), 0u) << "-1 decodes nothing";
    const ComponentRef& rect = cache.GetComponent(status, 0 << 16 | 1);
    EXPECT_EQ(status, LoadStatus::kReady);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->type, 3);
    EXPECT_FALSE(cache.GetComponent(status, 0 << 16 | 9));
    EXPECT_EQ(status, LoadStatus::kReady) << "a missing file is an empty component of a ready group";
    EXPECT_FALSE(cache.GetDynamicChild(status, 0 << 16 | 1, 0));
    EXPECT_EQ(status, LoadStatus::kFailed) << "a rectangle has no dynamic children";
    auto* root = dynamic_cast<ContainerComponent*>(cache.GetComponent(status, 0).get());
    ASSERT_NE(root, nullptr);
    const ComponentRef child = CreateComponent(&host, &cache, 3, 0);
    // Index 0 is a slot without a component, index 1 holds the child and index 2 is past the end.
    // A child index of -1, used last, gives the component itself.
    root->dynamicChildren = {{0, nullptr}, {0, child}};
    EXPECT_FALSE(cache.GetDynamicChild(status, 0, 0)) << "a free slot";
    EXPECT_FALSE(cache.GetDynamicChild(status, 0, 2)) << "past the table";
    EXPECT_EQ(cache.GetComponentOrChild(status, 0, 1), child);
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(cache.GetComponentOrChild(status, 0, -1).get(), root);
}

TEST_F(CacheFixture, EvictThenDecodeAfresh) {
    LoadStatus status = LoadStatus::kNotYet;
    cache.Evict(0);
    // A copy rather than a reference, so it shares ownership and survives the eviction. While it
    // lives, the fresh group cannot reuse its address, which makes the pointer comparison below
    // meaningful.
    const InterfaceGroupRef held = cache.GetGroup(status, 0, 0);
    cache.Evict(0);
    EXPECT_EQ(cache.CachedCount(), 0u);
    EXPECT_TRUE(held->components[1].component) << "a holder keeps the evicted group alive";
    const InterfaceGroupRef fresh = cache.GetGroup(status, 0, 0);
    EXPECT_NE(fresh.get(), held.get());
    EXPECT_EQ(cache.DecodeCount(), 2u);
}

}  // namespace
}  // namespace kel
