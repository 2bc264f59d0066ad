// Start-up record 7's opcodes: four tagged bindings, three held-keys lists,
// three tagged bindings read only to be skipped, a flag and two values.
#include "defs/registry/records/startup_record7.h"

namespace kel {

void DecodeStartupRecord7(ByteBuffer& in, StartupRecord7& r) {
    for (;;) {
        const uint8_t op = in.ReadU8();
        switch (op) {
            case 0: return;
            case 1: r.binding1 = ReadInputBinding(in); break;
            case 2: r.binding2 = ReadInputBinding(in); break;
            case 3: r.binding3 = ReadInputBinding(in); break;
            case 4: r.binding4 = ReadInputBinding(in); break;
            case 5: r.heldKeys5 = ReadHeldKeysBinding(in); break;
            case 6: r.heldKeys6 = ReadHeldKeysBinding(in); break;
            case 7: r.heldKeys7 = ReadHeldKeysBinding(in); break;
            case 8:
            case 9:
            case 10: ReadInputBinding(in); break;
            case 11: r.flag11 = true; break;
            case 12: r.value12 = in.ReadU32(); break;
            case 13: r.value13 = in.ReadU32(); break;
            default: break;  // no operands
        }
    }
}

}  // namespace kel
