// Reads a shader's or a program's info log, the driver's text about a failed
// compile or link. The two kinds differ only in the pair of GL calls.
#pragma once

#include <GL/glew.h>

#include "core/text/string.h"

namespace kel {

// `getIv` / `getLog`: glGetShaderiv and glGetShaderInfoLog, or the program pair.
inline String ReadGlInfoLog(GLuint name, PFNGLGETSHADERIVPROC getIv, PFNGLGETSHADERINFOLOGPROC getLog) {
    GLint length = 0;
    getIv(name, GL_INFO_LOG_LENGTH, &length);
    String info;
    if (length > 1) {
        info.Resize(static_cast<size_t>(length));
        GLsizei written = 0;
        getLog(name, length, &written, info.Begin());
        info.Resize(static_cast<size_t>(written));
    }
    return info;
}

}  // namespace kel
