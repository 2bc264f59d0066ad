// The built-in program set: thirteen programs in a row, built from the
// built-in shader sources. A GL resource of category 1: it releases the
// programs' GL objects when the context goes and builds them again when one
// returns. Made by the render start-up; main thread only.
#pragma once

#include <cstdint>

#include "gfx/gl/device/shader_program.h"
#include "gfx/gl/resources/gl_resource.h"

namespace kel {

class BuiltinPrograms : public GlResource {
public:
    static constexpr int kProgramCount = 13;

    // Registers in category 1; the device must exist.
    BuiltinPrograms();
    // Releases the programs' GL objects; the programs then go last to first.
    ~BuiltinPrograms() override;

    // The set, or null outside start-up and shutdown.
    static BuiltinPrograms* Get();

    // Builds the thirteen programs from the built-in sources. The sources
    // come with the shader subsystem; until then nothing is built.
    void Build();

    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override;

    ShaderProgram programs[kProgramCount];
};

}  // namespace kel
