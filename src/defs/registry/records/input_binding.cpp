// The input bindings' tests, and reading and writing their stored forms.
#include "defs/registry/records/input_binding.h"

namespace kel {
namespace {

// A stored list is a count byte followed by one byte per key, so it holds at most 255 keys with
// codes 0 to 255. Keys already in the list are dropped.
void ReadKeys(ByteBuffer& in, std::vector<int32_t>& keys) {
    const uint8_t n = in.ReadU8();
    keys.clear();
    keys.reserve(n);
    for (uint8_t i = 0; i < n; ++i) keys.push_back(in.ReadU8());
}

void WriteKeys(ByteBuffer& out, const std::vector<int32_t>& keys) {
    out.WriteU8(static_cast<uint8_t>(keys.size()));
    for (int32_t key : keys) out.WriteU8(static_cast<uint8_t>(key));
}

}  // namespace

// An empty list gives true. KeyHeld answers false for a negative code or one past the span, so
// such a key makes the whole test fail.
bool BindingInput::AllHeld(const std::vector<int32_t>& keys) const {
    for (int32_t key : keys)
        if (!KeyHeld(key)) return false;
    return true;
}

bool ButtonBinding::Matches(const BindingInput& input) const {
    if (input.event == nullptr) return a == -1;
    int32_t button = input.event->button;
    // The pressed button is renamed before the comparison, so while bit 3 is set a press of button
    // 0 satisfies a binding for 2, and one for 0 cannot match.
    if ((input.mode & 0x08) != 0) {
        if (button == 0) {
            button = 2;
        } else if (button == 3) {
            button = 5;
        }
    }
    // The count is a minimum: with b = 2, a press counted 2 or 3 times passes and a single one
    // fails.
    if (button != a || input.event->count < static_cast<uint32_t>(b)) return false;
    return input.AllHeld(keys);
}

bool EventBinding::Matches(const BindingInput& input) const {
    for (const BindingEventEntry& e : input.events)
        if (e.code == a && e.fourth == b) return true;
    return false;
}

void ButtonBinding::Write(ByteBuffer& out) const {
    // Button -1 goes out as 0xFF, which ReadInputBinding sign-extends back to -1.
    out.WriteU8(static_cast<uint8_t>(a));
    out.WriteU8(static_cast<uint8_t>(b));
    WriteKeys(out, keys);
}

void EventBinding::Write(ByteBuffer& out) const {
    out.WriteU8(static_cast<uint8_t>(a));
    out.WriteU8(static_cast<uint8_t>(b));
}

void HeldKeysBinding::Write(ByteBuffer& out) const {
    WriteKeys(out, keys);
}

std::unique_ptr<InputBinding> ReadInputBinding(ByteBuffer& in) {
    switch (in.ReadU8()) {
        case 0: {
            auto binding = std::make_unique<ButtonBinding>();
            // The sign extension lets a stored 0xFF mean -1, the button that matches when there is
            // no press.
            binding->a = static_cast<int8_t>(in.ReadU8());
            binding->b = in.ReadU8();
            ReadKeys(in, binding->keys);
            return binding;
        }
        case 1: {
            auto binding = std::make_unique<EventBinding>();
            binding->a = in.ReadU8();
            binding->b = in.ReadU8();
            return binding;
        }
        case 2:
            return ReadHeldKeysBinding(in);
        default:
            return nullptr;
    }
}

std::unique_ptr<HeldKeysBinding> ReadHeldKeysBinding(ByteBuffer& in) {
    auto binding = std::make_unique<HeldKeysBinding>();
    ReadKeys(in, binding->keys);
    return binding;
}

}  // namespace kel
