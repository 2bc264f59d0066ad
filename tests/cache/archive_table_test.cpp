// The archive table: registered ids, default priorities by device, and the
// slots of ids that are not registered.
#include "cache/client/archive_table.h"

#include <memory>

#include <gtest/gtest.h>

#include "gl/device/gl_device.h"

namespace kel {
namespace {

// Of the 57 slots 33 hold a descriptor and 24 are null. The loop over ids names 14 of the null
// ones; the remaining ten are covered by the count alone.
TEST(ArchiveTable, RegistersTheKnownArchives) {
    std::unique_ptr<ArchiveTable> table(RegisterArchives(nullptr));
    EXPECT_EQ(table->descriptors.Size(), 57u);
    EXPECT_EQ(table->highestId, 56);
    int registered = 0;
    for (ArchiveDescriptor* d : table->descriptors) registered += d != nullptr;
    EXPECT_EQ(registered, 33);
    for (uint32_t id : {0u, 4u, 6u, 7u, 9u, 11u, 15u, 30u, 39u, 43u, 46u, 50u, 51u, 53u})
        EXPECT_EQ(table->Get(id), nullptr) << id;
    const ArchiveDescriptor* http = table->Get(40);
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->viaHttp, 1);
    EXPECT_EQ(http->defaultPriority, 3);
    EXPECT_EQ(http->param, 99);
    EXPECT_EQ(table->Get(8)->kind, 2);
    EXPECT_EQ(table->Get(8)->param, 15);
    EXPECT_EQ(table->Get(54)->transform, ArchiveTransform::k3);
    EXPECT_EQ(table->Get(2)->tableFlag, 1);
}

TEST(ArchiveTable, CompressedTextureArchivesFollowTheDevice) {
    struct Case {
        bool hasDevice, dxt, etc2;
        uint8_t p52, p55;
    };
    // A device moves only the archive of its own compression from priority 3 to 2: DXT moves 52
    // and ETC2 moves 55. The first row passes no device at all, so its flags are not looked at.
    const Case cases[] = {{false, false, false, 3, 3},
                          {true, true, false, 2, 3},
                          {true, false, true, 3, 2},
                          {true, true, true, 2, 2}};
    for (const Case& c : cases) {
        GlDevice device;
        device.hasDxtCompression = c.dxt;
        device.hasEtc2Compression = c.etc2;
        std::unique_ptr<ArchiveTable> table(RegisterArchives(c.hasDevice ? &device : nullptr));
        EXPECT_EQ(table->Get(52)->defaultPriority, c.p52);
        EXPECT_EQ(table->Get(55)->defaultPriority, c.p55);
    }
}

// With 0 and 1 on the allow list, registering 5 has to leave its output pointer null and must not
// raise highestId, which stays at 1. The list is filled before the first Register call because the
// ids are expected to be filtered as they are registered.
TEST(ArchiveTable, AnAllowListLeavesOtherIdsOut) {
    ArchiveTable table;
    table.allowList.PushBack(0);
    table.allowList.PushBack(1);
    ArchiveDescriptor* one = nullptr;
    ArchiveDescriptor* five = nullptr;
    table.Register(one, 1, 0, ArchiveTransform::k0);
    table.Register(five, 5, 0, ArchiveTransform::k0);
    EXPECT_NE(one, nullptr);
    EXPECT_EQ(five, nullptr);
    EXPECT_EQ(table.highestId, 1);
}

}  // namespace
}  // namespace kel
