// Start-up record 7 (group 7 of the start-up archive): the input bindings the
// right-click menu and a special interface component test.
#pragma once

#include <cstdint>
#include <memory>

#include "defs/registry/records/input_binding.h"

namespace kel {

// Members are destroyed in reverse order: the bindings go from heldKeys7 back to binding1.
struct StartupRecord7 {
    std::unique_ptr<InputBinding> binding1;
    std::unique_ptr<InputBinding> binding2;
    std::unique_ptr<InputBinding> binding3;
    std::unique_ptr<InputBinding> binding4;
    std::unique_ptr<HeldKeysBinding> heldKeys5;
    std::unique_ptr<HeldKeysBinding> heldKeys6;
    std::unique_ptr<HeldKeysBinding> heldKeys7;
    uint32_t value12 = 0;
    uint32_t value13 = 0;
    bool flag11 = false;
};

// Reads the opcode stream up to opcode 0 onto the defaults. Throws
// KelException when the stream runs past the file's end.
void DecodeStartupRecord7(ByteBuffer& in, StartupRecord7& record);

}  // namespace kel
