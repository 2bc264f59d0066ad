// The table of GL entry points the device layer calls. Everything that sets
// cached state goes through `Gl()`, so a test can wrap single entries (to count
// calls) without a second code path in the layer itself.
// Main thread only: the table is filled once per context creation and read there.
#pragma once

#include <GL/glew.h>

namespace kel {

struct GlApi {
    void(GLAPIENTRY* Enable)(GLenum);
    void(GLAPIENTRY* Disable)(GLenum);
    void(GLAPIENTRY* DepthMask)(GLboolean);
    void(GLAPIENTRY* DepthFunc)(GLenum);
    void(GLAPIENTRY* StencilMask)(GLuint);
    void(GLAPIENTRY* StencilFuncSeparate)(GLenum, GLenum, GLint, GLuint);
    void(GLAPIENTRY* StencilOpSeparate)(GLenum, GLenum, GLenum, GLenum);
    void(GLAPIENTRY* CullFace)(GLenum);
    void(GLAPIENTRY* PolygonOffset)(GLfloat, GLfloat);
    void(GLAPIENTRY* PolygonMode)(GLenum, GLenum);
    void(GLAPIENTRY* BlendFuncSeparate)(GLenum, GLenum, GLenum, GLenum);
    void(GLAPIENTRY* BlendEquationSeparate)(GLenum, GLenum);
    void(GLAPIENTRY* ColorMask)(GLboolean, GLboolean, GLboolean, GLboolean);
    void(GLAPIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei);
    void(GLAPIENTRY* DepthRangef)(GLfloat, GLfloat);
    void(GLAPIENTRY* Scissor)(GLint, GLint, GLsizei, GLsizei);
    void(GLAPIENTRY* LineWidth)(GLfloat);
    void(GLAPIENTRY* PixelStorei)(GLenum, GLint);
    void(GLAPIENTRY* ActiveTexture)(GLenum);
    void(GLAPIENTRY* BindTexture)(GLenum, GLuint);
    void(GLAPIENTRY* BindVertexArray)(GLuint);
    void(GLAPIENTRY* BindBufferBase)(GLenum, GLuint, GLuint);
    void(GLAPIENTRY* BindFramebuffer)(GLenum, GLuint);
    void(GLAPIENTRY* BindBuffer)(GLenum, GLuint);
    void(GLAPIENTRY* UseProgram)(GLuint);
    void(GLAPIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
    void(GLAPIENTRY* Clear)(GLbitfield);
    void(GLAPIENTRY* InvalidateFramebuffer)(GLenum, GLsizei, const GLenum*);
    const GLubyte*(GLAPIENTRY* GetString)(GLenum);
    const GLubyte*(GLAPIENTRY* GetStringi)(GLenum, GLuint);
    void(GLAPIENTRY* GetIntegerv)(GLenum, GLint*);
    void(GLAPIENTRY* GetFloatv)(GLenum, GLfloat*);
    GLenum(GLAPIENTRY* GetError)();
    // Buffer mapping and draws: wrapped by the tests that check what a draw
    // claims and how a failed mapping is handled.
    void*(GLAPIENTRY* MapBufferRange)(GLenum, GLintptr, GLsizeiptr, GLbitfield);
    void*(GLAPIENTRY* MapBuffer)(GLenum, GLenum);
    GLboolean(GLAPIENTRY* UnmapBuffer)(GLenum);
    void(GLAPIENTRY* DrawArrays)(GLenum, GLint, GLsizei);
    void(GLAPIENTRY* DrawElements)(GLenum, GLsizei, GLenum, const void*);
    void(GLAPIENTRY* DrawRangeElements)(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*);
    void(GLAPIENTRY* MultiDrawElements)(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei);
    void(GLAPIENTRY* MultiDrawArrays)(GLenum, const GLint*, const GLsizei*, GLsizei);
    void(GLAPIENTRY* Uniform1i)(GLint, GLint);
};

// The table in use.
GlApi& Gl();

// Points every entry at the driver's functions; run after GLEW is initialised
// with the context current. Entries the driver lacks get harmless stand-ins
// (glDepthRangef falls back to glDepthRange).
void LoadGlApi();

}  // namespace kel
