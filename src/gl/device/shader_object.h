// Compiled shader objects, shared by every program built from the same source
// text through the two shader-object caches. An object keeps its text, so a
// cache can tell two texts apart whose hashes agree. A background compile
// leaves the object in state 1 until its status is read.
// Built on the thread whose context is current; `state` is written with a
// full fence so other threads see it.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/containers/vector.h"
#include "core/text/string.h"
#include "gl/device/shader_build_log.h"

namespace kel {

constexpr uint32_t kPlaceholderShaderName = 0xFFFFFFFFu;

// `state` values.
constexpr uint8_t kShaderNone = 0;
constexpr uint8_t kShaderCompiling = 1;
constexpr uint8_t kShaderFailed = 2;
constexpr uint8_t kShaderCompiled = 3;

// True when the calling thread has a GL context current.
bool HasCurrentGlContext();

class ShaderObject {
public:
    ShaderObject() = default;
    virtual ~ShaderObject();
    ShaderObject(const ShaderObject&) = delete;
    ShaderObject& operator=(const ShaderObject&) = delete;

    virtual const char* DebugName() const { return ""; }
    // GL_VERTEX_SHADER or GL_FRAGMENT_SHADER.
    virtual uint32_t ShaderType() const = 0;

    // Compiles `source` (the same text as `text`) and waits
    // for the status; true when compiled. A failure keeps the listing in `log`.
    bool Compile(const String& source, uint8_t buildFlags, const Vector<ShaderFileSpan>* map = nullptr);
    // Hands the text to the driver without waiting: state 1 until FinishCompile.
    void StartCompile(const String& source, uint8_t buildFlags);
    // True once the driver's compile has ended (always outside state 1).
    bool CompileFinished() const;
    // Reads the status of a started compile (waiting for it); true when compiled.
    bool FinishCompile(const Vector<ShaderFileSpan>* map = nullptr);
    // Marks the object as standing for a shader inside a loaded binary.
    void MakePlaceholder();

    // Deletes the GL shader when the name is a real one that GL still knows;
    // the name becomes 0 either way.
    void DeleteShader();

    bool TextEquals(const char* source, size_t length) const {
        return text.Length() == length && (length == 0 || std::memcmp(text.CStr(), source, length) == 0);
    }

    // 0 none, 1 compiling, 2 failed, 3 compiled.
    uint8_t state = kShaderNone;
    uint8_t flags = 0;
    // 0 none; kPlaceholderShaderName for a program loaded from a binary.
    uint32_t shaderName = 0;
    // The source text, set by the cache when the object is made.
    String text;
    // The failure listing of the last compile; empty after a success.
    String log;

private:
    void SetState(uint8_t value);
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
