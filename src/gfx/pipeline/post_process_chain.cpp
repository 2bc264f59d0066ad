// The chain's one built step: a plain copy of the scene colour into the
// view's rectangle, as a framebuffer blit (a multisampled target resolves on
// the way).
#include "gfx/pipeline/post_process_chain.h"

#include <GL/glew.h>

#include "gfx/gl/device/gl_api.h"
#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/device/gl_state_cache.h"
#include "gfx/gl/targets/render_target.h"

namespace kel {

void PostProcessChain::Apply(GlContext& context, const RenderTarget& source, int32_t width, int32_t height,
                             int32_t x, int32_t y, int32_t w, int32_t h) {
    if (source.framebuffer == 0 || w <= 0 || h <= 0) return;
    const GLuint destination = context.stateCache ? context.stateCache->currentFramebuffer : 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    // Sizes that differ need filtering; a multisampled source allows none.
    const GLenum filter = (width == w && height == h) ? GL_NEAREST : GL_LINEAR;
    glBlitFramebuffer(0, 0, width, height, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, filter);
    glBindFramebuffer(GL_FRAMEBUFFER, destination);
}

}  // namespace kel
