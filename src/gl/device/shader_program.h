// A linked GL program made of a vertex and a fragment source text, with the
// two caches that make uniform setting cheap. Compiled shaders are shared
// through the two shader-object caches; a program keeps its texts for as long
// as it lives (a kept binary only speeds a rebuild, and a binary a new driver
// rejects must not leave the program unbuildable). A background build hands
// compile and link to the driver (GL_KHR_parallel_shader_compile) and is
// polled; nothing is drawn with a program that is not ready.
// Built and used on the thread whose context is current (the main thread);
// `buildState` is written with a full fence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"
#include "core/text/fnv1_hash.h"
#include "core/text/string.h"
#include "gl/device/shader_build_log.h"
#include "gl/device/shader_object.h"
#include "gl/device/uniform_cache.h"
#include "gl/device/uniform_name.h"

namespace kel {

// The program cache's key of a source pair: the two hashes folded with the
// usual 0x9E3779B9 combining step.
uint64_t ProgramCacheKey(uint64_t vertexHash, uint64_t fragmentHash);

// `buildState` values.
constexpr uint8_t kProgramNotBuilt = 0;
constexpr uint8_t kProgramBuildRequested = 1;
constexpr uint8_t kProgramLinking = 2;
// The link was handed to the driver and runs in its background.
constexpr uint8_t kProgramLinkRunning = 3;
// The driver's link has ended; the status is being read.
constexpr uint8_t kProgramLinkFinished = 4;
constexpr uint8_t kProgramFailed = 5;
constexpr uint8_t kProgramReady = 6;

// `buildFlags` bits: either asks for a background build in the driver, which
// happens only where the device has GL_KHR_parallel_shader_compile.
constexpr uint8_t kBuildInBackground = 0x01;
constexpr uint8_t kBuildLinkInDriver = 0x02;

class ShaderProgram {
public:
    ShaderProgram() = default;
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Stores the texts with their hashes, the attribute names (bound to
    // locations 0, 1, ...) and the flags, then builds: at once, or handed to
    // the driver with the background flags. True when ready (or, in the
    // background, started).
    bool CreateFromSource(const char* vertexText, const char* fragmentText, const char* const* attributeNames,
                          size_t attributeCount, uint8_t flags);
    // The texts and their hashes; an empty fragment text means no fragment shader.
    void SetSources(const char* vertexText, const char* fragmentText);
    void SetAttributes(const char* const* names, size_t count);
    // State 1 and the build the flags ask for, with what is already stored.
    bool StartBuild(uint8_t flags);

    // Compiles, links and checks on the calling thread; true when ready.
    bool BuildNow();
    // From `binary` and `binaryFormat`; state 6 or 5.
    bool LoadFromBinary();
    // After the context came back: from the kept binary, and from the texts
    // when there is none or the driver rejects it. True when ready.
    bool Rebuild();
    // Attaches, binds the attribute locations and links (no status check).
    void Link();
    // A background build's step: reads the driver's progress without waiting
    // and finishes the build once the link has ended. True when ready.
    bool PollBuild();
    // Returns once any build is over (finishing a background one).
    void WaitForBuild();
    // Drops what the program holds of GL; the object stays usable for a new build.
    void Release();

    bool IsReady() const { return buildState == kProgramReady; }

    // The location of the uniform, -1 when the program lacks it or is not ready.
    int32_t GetUniformLocation(const UniformName& name);
    // The setters send nothing when the location is -1 or the cached value
    // is bit-for-bit the same. The program must be the current one.
    void SetUniform1i(const UniformName& name, int32_t value);
    void SetUniform1f(const UniformName& name, float value);
    void SetUniform2f(const UniformName& name, float x, float y);
    void SetUniform3fv(const UniformName& name, const float* xyz);
    void SetUniform4f(const UniformName& name, float x, float y, float z, float w);
    void SetUniform4fv(const UniformName& name, const float* xyzw);
    void SetUniform4fvArray(const UniformName& name, int32_t count, const float* values, bool useCache);
    // An array of four vec4 (16 floats), sent only when one of them changed.
    void SetUniform4fArray(const UniformName& name, const float (&values)[16]);
    void SetUniformMatrix4(const UniformName& name, const float* matrix, bool useCache);
    void SetUniformCached(int32_t location, uint32_t a, uint32_t b, uint32_t c, uint32_t d);

    // Tests and tools watch the state changes of every program through this.
    static void (*stateObserver)(const ShaderProgram& program, uint8_t state);

    Vector<String> attributes;
    String vertexSource;
    uint64_t vertexHash = 0;
    SharedRef<ShaderObject> vertexShader;
    String fragmentSource;
    uint64_t fragmentHash = 0;
    SharedRef<ShaderObject> fragmentShader;
    Vector<uint8_t> binary;
    int32_t attachedShaderCount = 0;
    int32_t activeUniformCount = 0;
    int32_t activeAttributeCount = 0;
    float lastUsedSeconds = 0.0f;
    uint8_t buildFlags = 0;
    uint8_t buildState = kProgramNotBuilt;
    uint32_t programName = 0;
    uint32_t binaryFormat = 0;
    // Where the assembled texts' lines come from, when the assembler knows
    // and the texts carry no "#line" markers; used only in failure listings.
    Vector<ShaderFileSpan> vertexLineMap;
    Vector<ShaderFileSpan> fragmentLineMap;
    // The listing of the last failed build; empty otherwise.
    String failureLog;
    UniformLocationCache locationCache;
    UniformValueCache valueCache;

private:
    void SetState(uint8_t state);
    bool AcquireShaders(bool background);
    bool CheckLinkStatus();
    void FinishBuild();
    void KeepBinary();
    void Fail();
};

}  // namespace kel
