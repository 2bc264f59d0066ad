// The one FNV-1 hash: known values, zero bytes hashed like any other.
#include "core/text/fnv1_hash.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(Fnv1Hash32, MatchesPublishedValues) {
    struct Case {
        const char* text;
        size_t length;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0, 0x811C9DC5u},
        {"a", 1, 0x050C5D7Eu},
        {"foobar", 6, 0x31F0B262u},
        // Multiply before the exclusive-or: FNV-1a would give 0xE40C292Cu for "a".
        {"a\0b", 3, 0x659C64CCu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fnv1Hash32(c.text, c.length), c.hash) << "text of length " << c.length;
    }
    static_assert(Fnv1Hash32("a", 1) == 0x050C5D7Eu, "usable in constant expressions");
}

}  // namespace
}  // namespace kel
