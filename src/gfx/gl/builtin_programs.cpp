// The built-in program set's GL-resource events.
#include "gfx/gl/builtin_programs.h"

namespace kel {

// Ties the programs to the GL context: a loss releases their GL objects, a restore calls Build,
// and destruction releases them before the array itself goes.
BuiltinPrograms::BuiltinPrograms() : GlResource(1) {}

BuiltinPrograms::~BuiltinPrograms() {
    ReleaseGlObjects();
}

void BuiltinPrograms::Build() {}

void BuiltinPrograms::ReleaseGlObjects() {
    for (ShaderProgram& program : programs) program.Release();
}

void BuiltinPrograms::OnContextEvent(int32_t code) {
    if (code == kGlContextLost)
        ReleaseGlObjects();
    else if (code == kGlContextRestored)
        Build();
}

}  // namespace kel
