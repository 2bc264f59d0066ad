// Shader object kinds, their live counts and the GL release.
#include "gfx/gl/device/shader_object.h"

#include <GL/glew.h>

namespace kel {

namespace {

std::atomic<int32_t> gLiveVertexShaders{0};
std::atomic<int32_t> gLiveFragmentShaders{0};

}  // namespace

ShaderObject::~ShaderObject() {
    DeleteShader();
}

void ShaderObject::DeleteShader() {
    // A placeholder was never compiled and owns no GL name.
    if (shaderName != 0 && shaderName != kPlaceholderShaderName && glIsShader != nullptr &&
        glIsShader(shaderName))
        glDeleteShader(shaderName);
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
