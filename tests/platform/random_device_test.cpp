// The process-wide random device: one object, open on "/dev/random".
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/random_device.h"

namespace kel {
namespace {

// Checks that repeated creation calls give one object and that its open descriptor reads from the
// random device.
TEST(RandomDevice, OneDeviceOpenOnDevRandom) {
    RandomDevice& first = RandomDevice::EnsureCreated();
    EXPECT_EQ(&RandomDevice::EnsureCreated(), &first);
    if (access("/dev/random", R_OK) != 0) GTEST_SKIP() << "no readable /dev/random here";
    ASSERT_GE(first.Descriptor(), 0);
    struct stat opened {};
    struct stat named {};
    ASSERT_EQ(fstat(first.Descriptor(), &opened), 0);
    ASSERT_EQ(stat("/dev/random", &named), 0);
    // The st_rdev field names the device a special file stands for, so it matches however the node
    // was opened; st_dev would only name the filesystem.
    EXPECT_EQ(opened.st_rdev, named.st_rdev) << "the descriptor is the random device";
    uint8_t byte = 0;
    EXPECT_EQ(read(first.Descriptor(), &byte, 1), 1);
}

}  // namespace
}  // namespace kel
