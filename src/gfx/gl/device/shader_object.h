// Compiled shader objects, shared by every program built from the same source
// text through the two shader-object caches. The compile itself belongs to the
// shader build steps; here live the object, its kinds and its GL release.
// Main thread; `state` is written with a full fence so other threads see it.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/text/string.h"

namespace kel {

constexpr uint32_t kPlaceholderShaderName = 0xFFFFFFFFu;

class ShaderObject {
public:
    ShaderObject() = default;
    virtual ~ShaderObject();
    ShaderObject(const ShaderObject&) = delete;
    ShaderObject& operator=(const ShaderObject&) = delete;

    virtual const char* DebugName() const { return ""; }
    // GL_VERTEX_SHADER or GL_FRAGMENT_SHADER.
    virtual uint32_t ShaderType() const = 0;

    // Deletes the GL shader when the name is a real one that GL still knows;
    // the name becomes 0 either way.
    void DeleteShader();

    // 0 none, 1 compiling, 2 failed, 3 compiled.
    uint8_t state = 0;
    uint8_t flags = 0;
    // 0 none; kPlaceholderShaderName for a program loaded from a binary.
    uint32_t shaderName = 0;
    String text;
};

class VertexShaderObject final : public ShaderObject {
public:
    VertexShaderObject();
    ~VertexShaderObject() override;
    uint32_t ShaderType() const override;
    // Live objects of this kind, process-wide.
    static int32_t LiveCount();
};

class FragmentShaderObject final : public ShaderObject {
public:
    FragmentShaderObject();
    ~FragmentShaderObject() override;
    uint32_t ShaderType() const override;
    static int32_t LiveCount();
};

}  // namespace kel
