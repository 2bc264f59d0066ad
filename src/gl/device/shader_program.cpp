// Building programs (at once, in the driver's background, from a kept
// binary), their failure listings, release and the uniform caches.
#include "gl/device/shader_program.h"

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/diag/logger.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/gl_info_log.h"
#include "gl/device/shader_object_cache.h"

namespace kel {

// Null means no observer. SetState calls it after each change, on the thread that made the change.
void (*ShaderProgram::stateObserver)(const ShaderProgram& program, uint8_t state) = nullptr;

namespace {

// Copies the bit pattern, not the value: 1.0f becomes 0x3F800000, and 0.0f and -0.0f give
// different words.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float FloatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Answers false before a device exists, so the binary paths are skipped then.
bool HasProgramBinaries() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && device->hasProgramBinary;
}

bool BinaryFormatOffered(uint32_t format) {
    // The count is read first because the second query writes that many values into the array.
    // With no formats every binary is refused.
    GLint count = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &count);
    if (count <= 0) return false;
    std::vector<GLint> formats(static_cast<size_t>(count));
    glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, formats.data());
    for (GLint f : formats)
        if (static_cast<uint32_t>(f) == format) return true;
    return false;
}

// A shader object another thread has just made is compiled by that thread.
void WaitWhileUnstarted(const ShaderObject& object) {
    while (object.state == kShaderNone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Takes the object's entry out of its cache after a failed compile, so the
// next program with the same text compiles again.
void ForgetFailed(ShaderObjectCache* cache, uint64_t hash, const SharedRef<ShaderObject>& object) {
    // Removal goes by the object's identity. Programs that already hold the failed object keep it
    // and its listing.
    if (cache != nullptr && object && object->state == kShaderFailed) cache->Remove(hash, object.Get());
}

}  // namespace

uint64_t ProgramCacheKey(uint64_t vertexHash, uint64_t fragmentHash) {
    auto combine = [](uint64_t seed, uint64_t v) {
        return seed ^ (v + 0x9E3779B9u + (seed << 6) + (seed >> 2));
    };
    // The order of the pair counts. Hashes 1 and 2 give 0x28CD94BF13, while 2 and 1 give
    // 0x28CD94BF53. Different pairs can still share a key, so a match needs a check of the texts.
    return combine(combine(0, vertexHash), fragmentHash);
}

ShaderProgram::~ShaderProgram() {
    // A link still running in the driver is brought to its end first; Release then gives back the
    // shaders and the program.
    WaitForBuild();
    Release();
}

void ShaderProgram::SetState(uint8_t state) {
    buildState = state;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The observer runs inside the change, so it sees the new state but possibly fields that the
    // caller sets afterwards.
    if (stateObserver != nullptr) stateObserver(*this, state);
}

void ShaderProgram::SetSources(const char* vertexText, const char* fragmentText) {
    // Both texts must be non-null and terminated; pass "" for a missing fragment shader. The
    // hashes pick the entries in the shader-object caches.
    const size_t vl = std::strlen(vertexText);
    const size_t fl = std::strlen(fragmentText);
    vertexSource.AssignRange(vertexText, vertexText + vl);
    vertexHash = Fnv1Hash32(vertexText, vl);
    fragmentSource.AssignRange(fragmentText, fragmentText + fl);
    fragmentHash = Fnv1Hash32(fragmentText, fl);
}

void ShaderProgram::SetAttributes(const char* const* names, size_t count) {
    attributes.Clear();
    // The index in this list becomes the attribute location in Link: with "aPos", "aTexCoord" they
    // are 0 and 1. Reordering the names moves the vertex inputs.
    for (size_t i = 0; i < count; ++i) attributes.PushBack(String::FromCString(names[i]));
}

bool ShaderProgram::CreateFromSource(const char* vertexText, const char* fragmentText,
                                     const char* const* attributeNames, size_t attributeCount,
                                     uint8_t flags) {
    SetSources(vertexText, fragmentText);
    SetAttributes(attributeNames, attributeCount);
    // True from a background build means that the link was started, not that the program is ready;
    // PollBuild or WaitForBuild brings the result.
    return StartBuild(flags);
}

bool ShaderProgram::StartBuild(uint8_t flags) {
    const GlDevice* device = GlDevice::Get();
    // Without driver support both background flags are cleared and the build runs at once. This
    // also guarantees that the completion query in PollBuild is made just where the driver knows
    // it.
    if (device == nullptr || !device->hasParallelShaderCompile)
        flags &= ~(kBuildInBackground | kBuildLinkInDriver);
    // Keeps the flags after the clearing above; Rebuild starts from these.
    buildFlags = flags;
    failureLog = String();
    // Release ends by setting the not-built state, so it has to come before the new request is
    // announced.
    if (programName != 0 || vertexShader || fragmentShader) Release();
    SetState(kProgramBuildRequested);
    if ((flags & (kBuildInBackground | kBuildLinkInDriver)) == 0) return BuildNow();

    // Handed to the driver: nothing below waits for a compile or the link.
    if (!AcquireShaders(true)) return false;
    programName = glCreateProgram();
    if (programName == 0) {
        Fail();
        return false;
    }
    Link();
    // Set after glLinkProgram has been issued, because from this state on PollBuild and
    // WaitForBuild query the link.
    SetState(kProgramLinkRunning);
    return true;
}

// Gets both stages' shader objects, vertex first, and compiles those that are new. With
// `background` a compile may still be running on return; without it both are finished. On false
// the program is already in the failed state and `failureLog` is filled.
bool ShaderProgram::AcquireShaders(bool background) {
    struct Stage {
        ShaderObjectCache* cache;
        uint32_t type;
        const String& text;
        uint64_t hash;
        SharedRef<ShaderObject>& handle;
        const Vector<ShaderFileSpan>& map;
    };
    Stage stages[2] = {
        {ShaderObjectCache::Vertex(), GL_VERTEX_SHADER, vertexSource, vertexHash, vertexShader,
         vertexLineMap},
        {ShaderObjectCache::Fragment(), GL_FRAGMENT_SHADER, fragmentSource, fragmentHash, fragmentShader,
         fragmentLineMap},
    };
    // The texts may have been set directly: the hashes follow them here.
    vertexHash = Fnv1Hash32(vertexSource.CStr(), vertexSource.Length());
    fragmentHash = Fnv1Hash32(fragmentSource.CStr(), fragmentSource.Length());
    for (int i = 0; i < 2; ++i) {
        Stage& s = stages[i];
        if (i == 1 && s.text.IsEmpty()) break;  // a program without fragment shader
        // Stays true when there is no cache: MakeShaderObject returns a fresh object that has to
        // be compiled here.
        bool created = true;
        SharedRef<ShaderObject> object =
            s.cache != nullptr ? s.cache->GetOrCreate(s.hash, s.text.CStr(), s.text.Length(), created)
                               : MakeShaderObject(s.type, s.text.CStr(), s.text.Length());
        // Stored before the compile, so that a later Release gives the object back even when the
        // compile fails.
        s.handle = object;
        if (!created) {
            // Another thread may have inserted the object and not yet started it. The wait ends as
            // soon as the compile begins, not when it is done.
            WaitWhileUnstarted(*object);
            // A placeholder from a binary load is compiled for real now.
            if (object->shaderName == kPlaceholderShaderName) {
                // For a placeholder this just sets the name to 0 without a GL call; `created` then
                // sends it through the compile below.
                object->DeleteShader();
                created = true;
            }
        }
        if (created) {
            if (background)
                object->StartCompile(s.text, buildFlags);
            else
                object->Compile(s.text, buildFlags, &s.map);
        } else if (!background && object->state == kShaderCompiling) {
            // Another program started this compile in the background. A synchronous build needs
            // the result now and waits for it here.
            object->FinishCompile(&s.map);
        }
        ForgetFailed(s.cache, s.hash, object);
        // In the background a compile in progress is good enough, as long as GL gave the shader a
        // name. The synchronous path demands the compiled state.
        const bool usable = background ? object->state != kShaderFailed && object->shaderName != 0
                                       : object->state == kShaderCompiled;
        if (!usable) {
            // The program keeps its own copy of the listing, which outlasts the shader object. The
            // fixed text covers a shader that GL never created, whose log is empty.
            failureLog.AssignRange(object->log.Begin(), object->log.End());
            if (failureLog.IsEmpty()) failureLog.AssignCString("Shader compile failed: no shader object");
            Fail();
            return false;
        }
    }
    return true;
}

bool ShaderProgram::BuildNow() {
    // StartBuild has released already, so both checks matter when this is reached in another way;
    // Release would have reset the state, hence the second one.
    if (programName != 0 || vertexShader || fragmentShader) Release();
    if (buildState != kProgramBuildRequested) SetState(kProgramBuildRequested);
    if (!AcquireShaders(false)) return false;
    programName = glCreateProgram();
    if (programName == 0) {
        Fail();
        return false;
    }
    // Link does not look at the outcome; FinishBuild waits for the status and settles on ready or
    // failed.
    Link();
    FinishBuild();
    return IsReady();
}

void ShaderProgram::Link() {
    SetState(kProgramLinking);
    // The hint affects the next link, so it must precede glLinkProgram, or KeepBinary might get no
    // binary.
    if (HasProgramBinaries()) glProgramParameteri(programName, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glAttachShader(programName, vertexShader->shaderName);
    if (fragmentShader) glAttachShader(programName, fragmentShader->shaderName);
    // Attribute locations take effect at link time and have to be bound before it.
    for (size_t i = 0; i < attributes.Size(); ++i)
        glBindAttribLocation(programName, static_cast<GLuint>(i), attributes[i].CStr());
    glLinkProgram(programName);
}

bool ShaderProgram::PollBuild() {
    // Outside a running link there is nothing to poll. A failed or never built program answers
    // false, so false alone does not mean that the build is still going.
    if (buildState != kProgramLinkRunning) return IsReady();
    GLint done = GL_TRUE;
    glGetProgramiv(programName, GL_COMPLETION_STATUS_KHR, &done);
    if (done != GL_TRUE) return false;
    // The driver is done, so the status reads in FinishBuild should not stall the caller.
    SetState(kProgramLinkFinished);
    FinishBuild();
    return IsReady();
}

void ShaderProgram::WaitForBuild() {
    // Does nothing for a program that is idle, ready or failed, so it can be called at any time.
    if (buildState != kProgramLinkRunning && buildState != kProgramLinkFinished) return;
    if (buildState == kProgramLinkRunning) SetState(kProgramLinkFinished);
    // The status reads below wait for the driver.
    FinishBuild();
}

void ShaderProgram::FinishBuild() {
    // Compiles started in the background are read first: their listing is
    // the useful one when the link then fails.
    struct Stage {
        ShaderObjectCache* cache;
        uint64_t hash;
        SharedRef<ShaderObject>& handle;
        const Vector<ShaderFileSpan>& map;
    };
    Stage stages[2] = {{ShaderObjectCache::Vertex(), vertexHash, vertexShader, vertexLineMap},
                       {ShaderObjectCache::Fragment(), fragmentHash, fragmentShader, fragmentLineMap}};
    // The first stage that did not compile ends the build with its own listing. A missing handle,
    // as for a program without a fragment shader, is skipped.
    for (Stage& s : stages) {
        if (!s.handle) continue;
        // The object may be shared: whichever program gets here first reads the status, and the
        // others find the state already settled.
        if (s.handle->state == kShaderCompiling) s.handle->FinishCompile(&s.map);
        ForgetFailed(s.cache, s.hash, s.handle);
        if (s.handle->state != kShaderCompiled) {
            failureLog.AssignRange(s.handle->log.Begin(), s.handle->log.End());
            Fail();
            return;
        }
    }
    const bool linked = CheckLinkStatus();
    // Must follow a good link, since a failed one has no binary to fetch.
    if (linked) KeepBinary();
    const GlDevice* device = GlDevice::Get();
    // Applies to background builds alone, and whether or not the link succeeded.
    if ((buildFlags & kBuildInBackground) != 0 && device != nullptr && device->vendorCode == kGpuVendorAmd)
        glFlush();
    if (linked)
        SetState(kProgramReady);
    else
        Fail();
}

bool ShaderProgram::CheckLinkStatus() {
    GLint linked = GL_FALSE;
    glGetProgramiv(programName, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        // The counts describe the link just checked; Release sets them back to 0.
        glGetProgramiv(programName, GL_ATTACHED_SHADERS, &attachedShaderCount);
        glGetProgramiv(programName, GL_ACTIVE_UNIFORMS, &activeUniformCount);
        glGetProgramiv(programName, GL_ACTIVE_ATTRIBUTES, &activeAttributeCount);
        // Locations and values of an earlier link are stale.
        locationCache.Clear();
        // A new link may assign other locations and resets uniform values in GL. Keeping the old
        // entries could suppress a needed upload.
        valueCache.Clear();
        return true;
    }
    const String info = ReadGlInfoLog(programName, glGetProgramiv, glGetProgramInfoLog);
    failureLog = ComposeLinkFailure(info.CStr(), vertexSource.CStr(), fragmentSource.CStr());
    Logger::Instance().Log("%s", failureLog.CStr());
    return false;
}

void ShaderProgram::KeepBinary() {
    // Cleared first, so that every early return leaves no binary instead of that of an earlier
    // link.
    binary = Vector<uint8_t>();
    binaryFormat = 0;
    if (!HasProgramBinaries()) return;
    GLint length = 0;
    glGetProgramiv(programName, GL_PROGRAM_BINARY_LENGTH, &length);
    // Only a binary smaller than the texts is worth its memory.
    if (length <= 0 || static_cast<size_t>(length) >= vertexSource.Length() + fragmentSource.Length()) return;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    GLsizei written = 0;
    GLenum format = 0;
    glGetProgramBinary(programName, length, &written, &format, bytes.data());
    if (written <= 0) return;
    // Keeps the bytes actually written, which may be fewer than the length asked for.
    binary.Assign(bytes.begin(), bytes.begin() + written);
    binaryFormat = format;
}

// Ends a build in the failed state and deletes the program object. The shader handles stay, and
// the next build or Release gives them back. Callers fill `failureLog` themselves.
void ShaderProgram::Fail() {
    if (programName != 0) {
        if (HasCurrentGlContext() && glIsProgram(programName)) glDeleteProgram(programName);
        programName = 0;
    }
    SetState(kProgramFailed);
}

bool ShaderProgram::LoadFromBinary() {
    // Release leaves `binary` and the texts in place, so they are still there for the load below.
    if (programName != 0 || vertexShader || fragmentShader) Release();
    failureLog = String();
    if (binary.Empty()) {
        Fail();
        return false;
    }
    // The shaders inside the binary are counted as shared objects; a text
    // built from source later compiles its placeholder for real.
    struct Stage {
        ShaderObjectCache* cache;
        const String& text;
        uint64_t hash;
        SharedRef<ShaderObject>& handle;
    };
    Stage stages[2] = {{ShaderObjectCache::Vertex(), vertexSource, vertexHash, vertexShader},
                       {ShaderObjectCache::Fragment(), fragmentSource, fragmentHash, fragmentShader}};
    for (Stage& s : stages) {
        // Without a text or a cache the stage gets no handle; the binary can be loaded without it.
        if (s.text.IsEmpty() || s.cache == nullptr) continue;
        bool created = false;
        s.handle = s.cache->GetOrCreate(s.hash, s.text.CStr(), s.text.Length(), created);
        // An object that already existed is left as it is, so a really compiled shader is not
        // turned into a placeholder. Marking a new one also frees threads waiting for it to leave
        // state 0.
        if (created) s.handle->MakePlaceholder();
    }
    // A binary of another driver's format is refused before GL sees it.
    if (!BinaryFormatOffered(binaryFormat)) {
        failureLog.AssignCString("Program binary refused: the driver offers no such format");
        Fail();
        return false;
    }
    programName = glCreateProgram();
    if (programName == 0) {
        Fail();
        return false;
    }
    glProgramBinary(programName, binaryFormat, binary.Data(), static_cast<GLsizei>(binary.Size()));
    for (size_t i = 0; i < attributes.Size(); ++i)
        glBindAttribLocation(programName, static_cast<GLuint>(i), attributes[i].CStr());
    GLint linked = GL_FALSE;
    // The status is read here before CheckLinkStatus, which would write a full link listing to the
    // log for a mere rejection.
    glGetProgramiv(programName, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        // Normal after a driver change; the caller builds from the texts.
        failureLog.AssignCString("Program binary rejected by the driver");
        Fail();
        return false;
    }
    // Called for its effects: it fills in the counts and clears the caches of locations and
    // values.
    CheckLinkStatus();
    SetState(kProgramReady);
    return true;
}

// Tries the kept binary first and the texts second. True means ready, or a link running in the
// background.
bool ShaderProgram::Rebuild() {
    if (!binary.Empty()) {
        if (LoadFromBinary()) return true;
        // A refused binary is dropped, so later rebuilds go straight to the texts. A successful
        // build from source may keep a new one.
        binary = Vector<uint8_t>();
        binaryFormat = 0;
    }
    // Neither a binary nor a text is left to build from.
    if (vertexSource.IsEmpty()) {
        Release();
        Fail();
        return false;
    }
    return StartBuild(buildFlags) && (IsReady() || buildState == kProgramLinkRunning);
}

// Gives back everything tied to GL but keeps the texts, attribute names, line maps, flags and
// binary, which Rebuild needs. It can be called on a program that was never built.
void ShaderProgram::Release() {
    // The context must not keep pointing at a program that is going or whose
    // value cache no longer says what GL holds.
    if (GlDevice* device = GlDevice::Get(); device != nullptr && device->mainContext)
        device->mainContext->ForgetProgram(this);
    ShaderObjectCache* fragmentCache = ShaderObjectCache::Fragment();
    // The cache drops its entry too when this was the last program using the shader. Without a
    // cache the plain reset lets go of the object.
    if (fragmentCache != nullptr)
        fragmentCache->ReleaseHandle(fragmentHash, fragmentShader);
    else
        fragmentShader.Reset();
    ShaderObjectCache* vertexCache = ShaderObjectCache::Vertex();
    if (vertexCache != nullptr)
        vertexCache->ReleaseHandle(vertexHash, vertexShader);
    else
        vertexShader.Reset();
    if (programName != 0) {
        // The function pointer is null until GLEW has loaded it, which matters for a program
        // destroyed before GL was set up. The name is cleared in any case.
        if (glIsProgram != nullptr && HasCurrentGlContext() && glIsProgram(programName))
            glDeleteProgram(programName);
        programName = 0;
    }
    SetState(kProgramNotBuilt);
    attachedShaderCount = activeUniformCount = activeAttributeCount = 0;
    lastUsedSeconds = 0.0f;
    // Nothing cached may survive, because the next program object starts with its own locations
    // and default values.
    locationCache.Clear();
    valueCache.Clear();
}

int32_t ShaderProgram::GetUniformLocation(const UniformName& name) {
    // The first uniform access after a background build waits for the link to end; poll until
    // ready to avoid that stall.
    if (buildState == kProgramLinkRunning || buildState == kProgramLinkFinished) WaitForBuild();
    if (!IsReady()) return -1;
    if (const int32_t* found = locationCache.Find(name.hash)) return *found;
    const int32_t location = glGetUniformLocation(programName, name.text);
    // A location of -1 is stored as well, so a name the linker removed costs one GL query per
    // link, not one per call.
    locationCache.Insert(name.hash, location);
    return location;
}

// Like the other setters, this writes to the program in use, so this program must be current. The
// value goes to GL when Update answers true, and an unknown name is ignored.
void ShaderProgram::SetUniform1i(const UniformName& name, int32_t value) {
    const int32_t location = GetUniformLocation(name);
    if (location < 0) return;
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    if (UniformCache::Update(valueCache, location, 1, &word, false)) glUniform1i(location, value);
}

void ShaderProgram::SetUniform1f(const UniformName& name, float value) {
    const int32_t location = GetUniformLocation(name);
    if (location < 0) return;
    const uint32_t word = Bits(value);
    if (UniformCache::Update(valueCache, location, 1, &word, false)) glUniform1f(location, value);
}

void ShaderProgram::SetUniform2f(const UniformName& name, float x, float y) {
    const int32_t location = GetUniformLocation(name);
    if (location < 0) return;
    const uint32_t words[2] = {Bits(x), Bits(y)};
    if (UniformCache::Update(valueCache, location, 2, words, false)) glUniform2f(location, x, y);
}

void ShaderProgram::SetUniform3fv(const UniformName& name, const float* xyz) {
    const int32_t location = GetUniformLocation(name);
    if (location < 0) return;
    // Compared as bit patterns, like the other float setters, so the cache does not need to know
    // the uniform's type.
    const uint32_t words[3] = {Bits(xyz[0]), Bits(xyz[1]), Bits(xyz[2])};
    if (UniformCache::Update(valueCache, location, 3, words, false)) glUniform3fv(location, 1, xyz);
}

void ShaderProgram::SetUniform4f(const UniformName& name, float x, float y, float z, float w) {
    const int32_t location = GetUniformLocation(name);
    if (location < 0) return;
    SetUniformCached(location, Bits(x), Bits(y), Bits(z), Bits(w));
}

void ShaderProgram::SetUniform4fv(const UniformName& name, const float* xyzw) {
    const int32_t location = GetUniformLocation(name);
    if (location < 0) return;
    uint32_t words[4];
    std::memcpy(words, xyzw, sizeof words);
    if (UniformCache::Update(valueCache, location, 4, words, false)) glUniform4fv(location, 1, xyzw);
}

void ShaderProgram::SetUniform4fArray(const UniformName& name, const float (&values)[16]) {
    // The 16 floats are four vectors of 4, hence a count of 4.
    SetUniform4fvArray(name, 4, values, true);
}

void ShaderProgram::SetUniform4fvArray(const UniformName& name, int32_t count, const float* values,
                                       bool useCache) {
    const int32_t location = GetUniformLocation(name);
    // `count` is in vectors, and `values` must hold four floats for each: a count of 3 reads 12
    // floats and caches 12 words. Zero or less does nothing.
    if (location < 0 || count <= 0) return;
    if (useCache && !UniformCache::Update(valueCache, location, static_cast<uint32_t>(count) * 4,
                                          reinterpret_cast<const uint32_t*>(values), false))
        return;
    glUniform4fv(location, count, values);
}

void ShaderProgram::SetUniformMatrix4(const UniformName& name, const float* matrix, bool useCache) {
    const int32_t location = GetUniformLocation(name);
    if (location < 0) return;
    if (useCache &&
        !UniformCache::Update(valueCache, location, 16, reinterpret_cast<const uint32_t*>(matrix), false))
        return;
    // GL_FALSE means no transposing, so the 16 floats must be in column order.
    glUniformMatrix4fv(location, 1, GL_FALSE, matrix);
}

// Takes the floats as bit patterns and a location already looked up, so it does no name search and
// no readiness check. The caller must pass a valid location of this program.
void ShaderProgram::SetUniformCached(int32_t location, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t words[4] = {a, b, c, d};
    if (UniformCache::Update(valueCache, location, 4, words, false))
        glUniform4f(location, FloatOf(a), FloatOf(b), FloatOf(c), FloatOf(d));
}

}  // namespace kel
