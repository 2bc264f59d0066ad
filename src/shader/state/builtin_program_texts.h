// The texts of the built-in copy and utility programs, written into the
// client rather than embedded as files: each opens with the stage prelude.
// Texts that depend on the device read the current device's capabilities.
#pragma once

#include "gl/builtin_program_sources.h"

namespace kel {

class BuiltinProgramTexts final : public BuiltinProgramSources {
public:
    String CopyVertexSource() override;
    String CopyFragmentSource(int32_t slot) override;
    String UtilityVertexSource(int32_t slot) override;
    String UtilityFragmentSource(int32_t slot) override;
};

}  // namespace kel
