// The picture's block is the program's like any other: taken from and given
// back to the memory manager, once each, and zeroed whatever it held before.
#include "cache/image/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "core/allocator_watch.h"

namespace kel {
namespace {

TEST(Image, PixelsComeFromTheMemoryManagerAndGoBackOnce) {
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    const void* first = nullptr;
    {
        Image image;
        ASSERT_TRUE(image.Create(3, 2));
        first = image.pixels;
        EXPECT_EQ(watch.Allocations(), 1);

        Image copy(image);
        EXPECT_EQ(watch.Allocations(), 2) << "a copy takes a block of its own";
        Image moved(std::move(copy));
        EXPECT_EQ(watch.Allocations(), 2) << "a move takes the block over";

        image.Clear();
        EXPECT_EQ(watch.FreesOf(first), 1);
        EXPECT_EQ(image.pixels, nullptr);
    }
    EXPECT_EQ(watch.FreesOf(first), 1) << "cleared, then destroyed: freed once";
    EXPECT_EQ(watch.Live(), 0);
}

TEST(Image, ANewBlockIsZeroedWhateverTheHeapHeld) {
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    Image image;
    ASSERT_TRUE(image.Create(16, 16));
    std::memset(image.pixels, 0xA5, image.ByteCount());
    // The same size again: the heap is likely to hand the dirty block back.
    ASSERT_TRUE(image.Create(16, 16));
    for (size_t i = 0; i < image.ByteCount(); ++i) ASSERT_EQ(image.pixels[i], 0) << "byte " << i;
}

TEST(Image, NoPixelsNoBlock) {
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    Image image;
    EXPECT_TRUE(image.Create(0, 7));
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(watch.Allocations(), 0);
}

}  // namespace
}  // namespace kel
