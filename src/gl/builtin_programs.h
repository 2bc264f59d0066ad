// The built-in programs: the thirteen utility programs (coloured, textured,
// depth, cube-face, volume and blend views of a quad) and the ten copy
// programs that copy one render target into another by drawing, with the
// copy quad's vertex buffer. Their texts come from a `BuiltinProgramSources`
// that the application hands over; without one nothing is built. A GL
// resource of category 1: it releases the programs' GL objects when the
// context goes and builds them again when one returns. Made by the render
// start-up; main thread only.
#pragma once

#include <cstdint>

#include "gl/buffers/typed_buffers.h"
#include "gl/builtin_program_sources.h"
#include "gl/device/shader_program.h"
#include "gl/resources/gl_resource.h"

namespace kel {

class GlDevice;

// Multisampled built-in programs need multisample textures and GLSL 1.50.
bool BuiltinMultisampleSupported(const GlDevice& device);

// The copy set of the window's context.
class CopyPrograms {
public:
    static constexpr int kProgramCount = 10;
    // Slots, as the draw-based copy picks them.
    static constexpr int kColourAndDepth = 0;
    static constexpr int kColourAndMaxDepth = 1;
    static constexpr int kColour = 2;
    static constexpr int kDepth = 3;
    static constexpr int kMaxDepth = 4;
    static constexpr int kMultisampleColourAndDepth = 5;
    static constexpr int kMultisampleColourAndMaxDepth = 6;
    static constexpr int kMultisampleColour = 7;
    static constexpr int kMultisampleDepth = 8;
    static constexpr int kMultisampleMaxDepth = 9;

    CopyPrograms() = default;
    ~CopyPrograms();
    CopyPrograms(const CopyPrograms&) = delete;
    CopyPrograms& operator=(const CopyPrograms&) = delete;

    // Makes the quad buffer and builds slot 2, then the depth slots where the
    // device has depth textures and the multisampled slots where
    // `BuiltinMultisampleSupported`. True when every program asked for built.
    bool Build(const GlDevice& device, BuiltinProgramSources& sources);
    void Release();

    ShaderProgram programs[kProgramCount];
    // Four two-float texture coordinates, (0,1) (1,1) (0,0) (1,0), drawn as a
    // triangle strip; 0 until built.
    VertexBuffer quadBuffer;
};

class BuiltinPrograms : public GlResource {
public:
    static constexpr int kProgramCount = 13;

    // Registers in category 1; the device must exist.
    BuiltinPrograms();
    // Releases the programs' GL objects; the programs then go last to first.
    ~BuiltinPrograms() override;

    // The set, or null outside start-up and shutdown.
    static BuiltinPrograms* Get();
    // Where the texts come from; the application sets it before the render
    // start-up and clears it after the shutdown.
    static void SetSources(BuiltinProgramSources* sources);
    static BuiltinProgramSources* Sources();

    // Builds the utility programs the device can run, then the copy set.
    // When a utility program fails, every utility program is released and
    // `utilityUsable` is false until a later build succeeds. False on any
    // failure, and when no sources were handed over.
    bool Build();

    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override;

    ShaderProgram programs[kProgramCount];
    bool utilityUsable = false;
    CopyPrograms copy;
};

}  // namespace kel
