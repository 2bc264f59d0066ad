// GL entry-point table: filled from GLEW after a context is made current.
#include "gl/device/gl_api.h"

namespace kel {

namespace {

// Takes the place of glDepthRangef on drivers without it. The floats widen to the doubles
// glDepthRange expects, so no precision is lost.
void GLAPIENTRY DepthRangefFromDouble(GLfloat n, GLfloat f) {
    glDepthRange(n, f);
}
// Invalidating only permits the driver to drop contents, so doing nothing costs speed but not
// correctness.
void GLAPIENTRY NoInvalidateFramebuffer(GLenum, GLsizei, const GLenum*) {}
// Gives null for each index, so a caller has to test the result before reading it as text.
const GLubyte* GLAPIENTRY NoStringi(GLenum, GLuint) {
    return nullptr;
}

// The GL 1.1 entries are plain exports and usable before GLEW runs.
GlApi gApi = {
    .Enable = glEnable,
    .Disable = glDisable,
    .DepthMask = glDepthMask,
    .DepthFunc = glDepthFunc,
    .StencilMask = glStencilMask,
    .StencilFuncSeparate = nullptr,
    .StencilOpSeparate = nullptr,
    .CullFace = glCullFace,
    .PolygonOffset = glPolygonOffset,
    .PolygonMode = glPolygonMode,
    .BlendFuncSeparate = nullptr,
    .BlendEquationSeparate = nullptr,
    .ColorMask = glColorMask,
    .Viewport = glViewport,
    .DepthRangef = DepthRangefFromDouble,
    .Scissor = glScissor,
    .LineWidth = glLineWidth,
    .PixelStorei = glPixelStorei,
    .ActiveTexture = nullptr,
    .BindTexture = glBindTexture,
    .BindVertexArray = nullptr,
    .BindBufferBase = nullptr,
    .BindFramebuffer = nullptr,
    .BindBuffer = nullptr,
    .UseProgram = nullptr,
    .ClearColor = glClearColor,
    .Clear = glClear,
    .InvalidateFramebuffer = NoInvalidateFramebuffer,
    .GetString = glGetString,
    .GetStringi = NoStringi,
    .GetIntegerv = glGetIntegerv,
    .GetFloatv = glGetFloatv,
    .GetError = glGetError,
    .MapBufferRange = nullptr,
    .MapBuffer = nullptr,
    .UnmapBuffer = nullptr,
    .DrawArrays = glDrawArrays,
    .DrawElements = glDrawElements,
    .DrawRangeElements = nullptr,
    .MultiDrawElements = nullptr,
    .MultiDrawArrays = nullptr,
    .Uniform1i = nullptr,
};

template <typename F>
void Take(F& entry, F driver) {
    if (driver != nullptr) entry = driver;
}

}  // namespace

// Hands out the table itself, not a copy, so a replaced entry also takes effect through references
// taken earlier.
GlApi& Gl() {
    return gApi;
}

// GLEW's names are pointers that glewInit fills, so running this earlier would find nulls and
// change nothing. It also writes over any wrapper placed on these entries, so wrapping has to come
// after it.
void LoadGlApi() {
    Take(gApi.StencilFuncSeparate, glStencilFuncSeparate);
    Take(gApi.StencilOpSeparate, glStencilOpSeparate);
    Take(gApi.BlendFuncSeparate, glBlendFuncSeparate);
    Take(gApi.BlendEquationSeparate, glBlendEquationSeparate);
    Take(gApi.DepthRangef, glDepthRangef);
    Take(gApi.ActiveTexture, glActiveTexture);
    Take(gApi.BindVertexArray, glBindVertexArray);
    Take(gApi.BindBufferBase, glBindBufferBase);
    Take(gApi.BindFramebuffer, glBindFramebuffer);
    Take(gApi.BindBuffer, glBindBuffer);
    Take(gApi.UseProgram, glUseProgram);
    Take(gApi.InvalidateFramebuffer, glInvalidateFramebuffer);
    Take(gApi.GetStringi, glGetStringi);
    Take(gApi.MapBufferRange, glMapBufferRange);
    Take(gApi.MapBuffer, glMapBuffer);
    Take(gApi.UnmapBuffer, glUnmapBuffer);
    Take(gApi.DrawRangeElements, glDrawRangeElements);
    Take(gApi.MultiDrawElements, glMultiDrawElements);
    Take(gApi.MultiDrawArrays, glMultiDrawArrays);
    Take(gApi.Uniform1i, glUniform1i);
}

}  // namespace kel
