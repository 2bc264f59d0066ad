// The input bindings' tests against a tick's input, and their byte forms
// checked against bytes typed by hand.
#include <gtest/gtest.h>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/records/input_binding.h"

namespace kel {
namespace {

// The buffer is exactly WrittenSize bytes long and the position is checked after Write, so a form
// whose size and bytes disagree fails here as well as in the caller's comparison. The check is an
// EXPECT because gtest's fatal ASSERT macros need a function that returns void.
std::vector<uint8_t> BytesOf(const InputBinding& b) {
    ByteBuffer out(static_cast<uint64_t>(b.WrittenSize()));
    b.Write(out);
    EXPECT_EQ(out.Position(), static_cast<uint64_t>(b.WrittenSize()));
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Position());
}

// WriteBytes leaves the position at the end, so it is set back to 0 for the reader to start at the
// first byte.
ByteBuffer Typed(const std::vector<uint8_t>& bytes) {
    ByteBuffer b(bytes.size());
    b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(0);
    return b;
}

TEST(InputBindings, ButtonBindingMatchesButtonCountAndKeys) {
    const uint8_t held[] = {0, 1, 1, 0};
    struct Case {
        const char* what;
        int32_t a, b;
        std::vector<int32_t> keys;
        bool hasEvent;
        BindingEvent event;
        uint8_t mode;
        bool expected;
    };
    // Each event is {button, count}. With a = 4 and b = 6, {4, 6} matches and {4, 5} fails on the
    // count alone.
    const Case cases[] = {
        {"no press, button -1", -1, 0, {}, false, {}, 0, true},
        {"no press, a button", 4, 0, {}, false, {}, 0, false},
        {"same button, count at the least", 4, 6, {}, true, {4, 6}, 0, true},
        {"count below the least", 4, 6, {}, true, {4, 5}, 0, false},
        {"another button", 4, 0, {}, true, {3, 9}, 0, false},
        {"mode bit 3 reads 0 as 2", 2, 0, {}, true, {0, 1}, 0x08, true},
        {"mode bit 3 reads 3 as 5", 5, 0, {}, true, {3, 1}, 0x08, true},
        {"mode bit 3: button 0 no longer", 0, 0, {}, true, {0, 1}, 0x08, false},
        {"without bit 3 no remapping", 2, 0, {}, true, {0, 1}, 0, false},
        {"every listed key held", 4, 0, {1, 2}, true, {4, 0}, 0, true},
        {"one listed key up", 4, 0, {1, 3}, true, {4, 0}, 0, false},
        {"a key beyond the table", 4, 0, {9}, true, {4, 0}, 0, false},
    };
    for (const Case& c : cases) {
        ButtonBinding binding(c.a, c.b, c.keys);
        BindingInput in;
        // A null event means no press in this tick, which in the cases below only a binding for
        // button -1 accepts.
        in.event = c.hasEvent ? &c.event : nullptr;
        in.mode = c.mode;
        in.keysHeld = held;
        EXPECT_EQ(binding.Matches(in), c.expected) << c.what;
    }
}

TEST(InputBindings, EventAndHeldKeysBindings) {
    const BindingEventEntry events[] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    BindingInput in;
    in.events = events;
    EXPECT_TRUE(EventBinding(5, 8).Matches(in)) << "code and fourth word";
    EXPECT_FALSE(EventBinding(5, 6).Matches(in)) << "not the second word";
    // Code 1 is in the first entry and 8 ends the second, so a search that tested the two words
    // separately would wrongly match.
    EXPECT_FALSE(EventBinding(1, 8).Matches(in)) << "both in one event";

    const uint8_t held[] = {1, 0, 1};
    in.keysHeld = held;
    EXPECT_TRUE(HeldKeysBinding(std::vector<int32_t>{}).Matches(in)) << "no keys";
    EXPECT_TRUE(HeldKeysBinding({0, 2}).Matches(in));
    EXPECT_FALSE(HeldKeysBinding({0, 1}).Matches(in));
}

TEST(InputBindings, StoredFormsReadAndWriteBack) {
    // Write puts out no kind byte, though ReadInputBinding takes one first. The key count stands
    // before the keys, and -1 becomes 0xFF.
    EXPECT_EQ(BytesOf(ButtonBinding(-1, 3, {7, 9})), (std::vector<uint8_t>{0xFF, 3, 2, 7, 9}));
    EXPECT_EQ(BytesOf(EventBinding(12, 34)), (std::vector<uint8_t>{12, 34}));
    EXPECT_EQ(BytesOf(HeldKeysBinding({4, 5, 6})), (std::vector<uint8_t>{3, 4, 5, 6}));

    // Three bindings back to back: kind 0 with 0xFE, 200 and one key 81; kind 1 with 12, 34; kind
    // 2 with two keys 17, 200. Then comes the unknown kind 7.
    ByteBuffer in = Typed({0, 0xFE, 200, 1, 81, 1, 12, 34, 2, 2, 17, 200, 7, 99});
    auto button = ReadInputBinding(in);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Kind(), 0);
    EXPECT_EQ(static_cast<ButtonBinding&>(*button).a, -2) << "a signed byte";
    EXPECT_EQ(static_cast<ButtonBinding&>(*button).b, 200);
    EXPECT_EQ(in.Position(), 5u) << "kind, a, b, n and one key";
    auto event = ReadInputBinding(in);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Kind(), 1);
    EXPECT_EQ(in.Position(), 8u);
    auto keys = ReadInputBinding(in);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(static_cast<HeldKeysBinding&>(*keys).keys, (std::vector<int32_t>{17, 200}));
    EXPECT_EQ(ReadInputBinding(in), nullptr) << "kind 7";
    EXPECT_EQ(in.Position(), 13u) << "the byte after the kind stays unread";

    // The count promises three keys and one follows. The read must throw, not return a shorter
    // list, which would match more easily.
    ByteBuffer cut = Typed({3, 1});
    EXPECT_THROW(ReadHeldKeysBinding(cut), KelException);
}

}  // namespace
}  // namespace kel
