// Shader object kinds, their live counts, compiling and the GL release.
#include "gl/device/shader_object.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include "core/diag/logger.h"
#include "gl/device/gl_info_log.h"

namespace kel {

namespace {

// Counted in the constructors and destructors, so objects not yet compiled and placeholders are
// included. Atomic because objects may be made and dropped on several threads.
std::atomic<int32_t> gLiveVertexShaders{0};
std::atomic<int32_t> gLiveFragmentShaders{0};

const char* StageName(uint32_t type) {
    return type == GL_VERTEX_SHADER ? "vertex" : "fragment";
}

}  // namespace

// The answer is per thread. The deleting paths of shaders and programs ask this first, since GL
// calls need a current context.
bool HasCurrentGlContext() {
    return SDL_GL_GetCurrentContext() != nullptr;
}

ShaderObject::~ShaderObject() {
    DeleteShader();
}

// Every change of `state` in this class goes through here, so the fence follows each of them.
void ShaderObject::SetState(uint8_t value) {
    state = value;
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void ShaderObject::StartCompile(const String& source, uint8_t buildFlags) {
    flags = buildFlags;
    SetState(kShaderCompiling);
    log = String();
    shaderName = glCreateShader(ShaderType());
    // The state stays at compiling with name 0; FinishCompile turns that into a failure.
    if (shaderName == 0) return;
    const GLchar* texts[1] = {source.CStr()};
    // The length is passed explicitly, and GL copies the text during the call, so `source` need
    // not outlive it.
    const GLint lengths[1] = {static_cast<GLint>(source.Length())};
    glShaderSource(shaderName, 1, texts, lengths);
    glCompileShader(shaderName);
}

bool ShaderObject::CompileFinished() const {
    if (state != kShaderCompiling || shaderName == 0) return true;
    // Without either extension the completion query does not exist. Answering true sends the
    // caller on to FinishCompile, which may then wait.
    if (!GLEW_KHR_parallel_shader_compile && !GLEW_ARB_parallel_shader_compile) return true;
    GLint done = GL_TRUE;
    glGetShaderiv(shaderName, GL_COMPLETION_STATUS_KHR, &done);
    return done == GL_TRUE;
}

bool ShaderObject::FinishCompile(const Vector<ShaderFileSpan>* map) {
    // A second call is harmless to the result: it repeats the outcome already reached without
    // asking GL.
    if (state != kShaderCompiling) return state == kShaderCompiled;
    if (shaderName == 0) {
        SetState(kShaderFailed);
        return false;
    }
    GLint compiled = GL_FALSE;
    glGetShaderiv(shaderName, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) {
        SetState(kShaderCompiled);
        return true;
    }
    const String info = ReadGlInfoLog(shaderName, glGetShaderiv, glGetShaderInfoLog);
    // The listing quotes the member `text`, not the string handed to StartCompile, so the two must
    // be equal for the line numbers to fit.
    log = ComposeCompileFailure(StageName(ShaderType()), text.IsEmpty() ? "" : text.CStr(), info.CStr(), map);
    Logger::Instance().Log("%s", log.CStr());
    // A failed object keeps its listing but no GL name.
    glDeleteShader(shaderName);
    shaderName = 0;
    SetState(kShaderFailed);
    return false;
}

bool ShaderObject::Compile(const String& source, uint8_t buildFlags, const Vector<ShaderFileSpan>* map) {
    StartCompile(source, buildFlags);
    return FinishCompile(map);
}

void ShaderObject::MakePlaceholder() {
    // The object then passes as compiled although GL has no such shader. Code that needs a real
    // one must test the name, as AcquireShaders does, because the state alone does not tell.
    shaderName = kPlaceholderShaderName;
    SetState(kShaderCompiled);
}

void ShaderObject::DeleteShader() {
    // A placeholder was never compiled and owns no GL name.
    if (shaderName != 0 && shaderName != kPlaceholderShaderName && glIsShader != nullptr &&
        HasCurrentGlContext() && glIsShader(shaderName))
        glDeleteShader(shaderName);
    // Without a current context the name is forgotten with no GL call. `state` is left alone, so a
    // caller that goes on using the object has to compile it again.
    shaderName = 0;
}

VertexShaderObject::VertexShaderObject() {
    gLiveVertexShaders.fetch_add(1);
}

VertexShaderObject::~VertexShaderObject() {
    gLiveVertexShaders.fetch_sub(1);
}

uint32_t VertexShaderObject::ShaderType() const {
    return GL_VERTEX_SHADER;
}

int32_t VertexShaderObject::LiveCount() {
    return gLiveVertexShaders.load();
}

FragmentShaderObject::FragmentShaderObject() {
    gLiveFragmentShaders.fetch_add(1);
}

FragmentShaderObject::~FragmentShaderObject() {
    gLiveFragmentShaders.fetch_sub(1);
}

uint32_t FragmentShaderObject::ShaderType() const {
    return GL_FRAGMENT_SHADER;
}

int32_t FragmentShaderObject::LiveCount() {
    return gLiveFragmentShaders.load();
}

}  // namespace kel
