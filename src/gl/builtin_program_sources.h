// The texts the built-in programs are compiled from. The device layer only
// compiles and links them; the shader subsystem, a higher layer, writes them
// (prelude included) and the application hands its writer over at start-up.
#pragma once

#include <cstdint>

#include "core/text/string.h"

namespace kel {

class BuiltinProgramSources {
public:
    virtual ~BuiltinProgramSources() = default;

    // The vertex text shared by the ten copy programs.
    virtual String CopyVertexSource() = 0;
    // Fragment text of copy slot 0 to 9.
    virtual String CopyFragmentSource(int32_t slot) = 0;
    // Texts of utility slot 0 to 12.
    virtual String UtilityVertexSource(int32_t slot) = 0;
    virtual String UtilityFragmentSource(int32_t slot) = 0;
};

}  // namespace kel
