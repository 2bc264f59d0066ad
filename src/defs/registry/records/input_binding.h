// Input bindings: small objects of the start-up records that say which keys
// and buttons a menu action wants. Three stored kinds; a record stores a kind
// byte before the fields, or (a held-keys list) kind 2's fields alone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text/byte_buffer.h"

namespace kel {

class InputBinding {
public:
    virtual ~InputBinding() = default;
    // Appends the binding's stored fields (no kind byte).
    virtual void Write(ByteBuffer& out) const = 0;
    // Bytes Write appends.
    virtual int32_t WrittenSize() const = 0;
    virtual int32_t Kind() const = 0;
};

// A button (-1: none), a least event count and keys that must be held.
class ButtonBinding final : public InputBinding {
public:
    void Write(ByteBuffer& out) const override;
    int32_t WrittenSize() const override { return static_cast<int32_t>(keys.size()) + 3; }
    int32_t Kind() const override { return 0; }

    int32_t a = -1;
    int32_t b = 0;
    std::vector<int32_t> keys;
};

// An event code and the value its fourth word must hold.
class EventBinding final : public InputBinding {
public:
    void Write(ByteBuffer& out) const override;
    int32_t WrittenSize() const override { return 2; }
    int32_t Kind() const override { return 1; }

    int32_t a = 0;
    int32_t b = 0;
};

// Keys that must all be held; an empty list always matches.
class HeldKeysBinding final : public InputBinding {
public:
    void Write(ByteBuffer& out) const override;
    int32_t WrittenSize() const override { return static_cast<int32_t>(keys.size()) + 1; }
    int32_t Kind() const override { return 2; }
    // True when every listed key is held in `keyHeld` (indexed by key code).
    bool Matches(const bool* keyHeld, int32_t keyCount) const;

    std::vector<int32_t> keys;
};

// A kind byte and its fields; null for a kind above 2 (nothing more is read).
std::unique_ptr<InputBinding> ReadInputBinding(ByteBuffer& in);
// Kind 2's fields without a kind byte.
std::unique_ptr<HeldKeysBinding> ReadHeldKeysBinding(ByteBuffer& in);

}  // namespace kel
