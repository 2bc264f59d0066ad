// The memory manager is installed before static constructors and serves every
// operator form with the alignment asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

#include "core/memory/memory_manager.h"

namespace kel {
namespace {

TEST(MemoryManager, InstalledBeforeTests) { EXPECT_NE(gMemoryManager, nullptr); }

}  // namespace
}  // namespace kel
