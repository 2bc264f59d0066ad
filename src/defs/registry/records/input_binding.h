// Input bindings: small objects of the start-up records that say which keys
// and buttons an action wants, tested against one tick's input. Three stored
// kinds; a record stores a kind byte before the fields, or (a held-keys list)
// kind 2's fields alone. Their owners give the buttons, codes and keys their
// meaning; the right-click menu tests five of them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/text/byte_buffer.h"

namespace kel {

// The tick's press: its button and how many presses it counts.
struct BindingEvent {
    int32_t button = 0;
    uint32_t count = 0;
};

// One of the tick's events as a kind-1 binding reads it: its code and its
// fourth word.
struct BindingEventEntry {
    int32_t code = 0;
    int32_t second = 0;
    int32_t third = 0;
    int32_t fourth = 0;
};

// What a binding is tested against.
struct BindingInput {
    const BindingEvent* event = nullptr;  // null: no press this tick
    uint8_t mode = 0;                     // bit 3: buttons 0 and 3 read as 2 and 5
    std::span<const uint8_t> keysHeld;    // by key code; a code beyond it is not held
    std::span<const BindingEventEntry> events;

    bool KeyHeld(int32_t key) const {
        return key >= 0 && static_cast<size_t>(key) < keysHeld.size() && keysHeld[static_cast<size_t>(key)] != 0;
    }
    bool AllHeld(const std::vector<int32_t>& keys) const;
};

class InputBinding {
public:
    virtual ~InputBinding() = default;
    virtual bool Matches(const BindingInput& input) const = 0;
    // Appends the binding's stored fields (no kind byte).
    virtual void Write(ByteBuffer& out) const = 0;
    // Bytes Write appends.
    virtual int32_t WrittenSize() const = 0;
    virtual int32_t Kind() const = 0;
};

// A button (-1: none), a least press count and keys that must be held.
class ButtonBinding final : public InputBinding {
public:
    ButtonBinding() = default;
    ButtonBinding(int32_t a, int32_t b, std::vector<int32_t> keys) : a(a), b(b), keys(std::move(keys)) {}
    // Without a press, true only for button -1.
    bool Matches(const BindingInput& input) const override;
    void Write(ByteBuffer& out) const override;
    int32_t WrittenSize() const override { return static_cast<int32_t>(keys.size()) + 3; }
    int32_t Kind() const override { return 0; }

    int32_t a = -1;
    int32_t b = 0;
    std::vector<int32_t> keys;
};

// An event code and the value its fourth word must hold, among the tick's events.
class EventBinding final : public InputBinding {
public:
    EventBinding() = default;
    EventBinding(int32_t a, int32_t b) : a(a), b(b) {}
    bool Matches(const BindingInput& input) const override;
    void Write(ByteBuffer& out) const override;
    int32_t WrittenSize() const override { return 2; }
    int32_t Kind() const override { return 1; }

    int32_t a = 0;
    int32_t b = 0;
};

// Keys that must all be held; an empty list always matches.
class HeldKeysBinding final : public InputBinding {
public:
    HeldKeysBinding() = default;
    explicit HeldKeysBinding(std::vector<int32_t> keys) : keys(std::move(keys)) {}
    bool Matches(const BindingInput& input) const override { return input.AllHeld(keys); }
    void Write(ByteBuffer& out) const override;
    int32_t WrittenSize() const override { return static_cast<int32_t>(keys.size()) + 1; }
    int32_t Kind() const override { return 2; }

    std::vector<int32_t> keys;
};

// A kind byte and its fields; null for a kind above 2 (nothing more is read).
// Throws KelException when the bytes end early.
std::unique_ptr<InputBinding> ReadInputBinding(ByteBuffer& in);
// Kind 2's fields without a kind byte.
std::unique_ptr<HeldKeysBinding> ReadHeldKeysBinding(ByteBuffer& in);

}  // namespace kel
