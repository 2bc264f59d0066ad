// The context's draws, clears and binding helpers. Each keeps the state cache
// true and counts what it draws into the context's statistics.
#include <GL/glew.h>

#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "platform/gpu_vendor.h"

namespace kel {

namespace {

// Issues draws and clears, and binds buffers, vertex arrays, textures and the default framebuffer
// through a state cache that lets several binds skip GL when nothing changed. Vertex buffer names
// are first recorded in the cache and reach GL when SetupVertexAttributes points the attributes at
// them, so they must be set before it. On a device without vertex array objects, BindVertexArray
// replays the streams, layout and index buffer instead. Texture binds also tell the current
// program's sampler its unit, filtered by that program's value cache.
constexpr GLenum kTextureUnits[kCachedTextureUnits] = {
    GL_TEXTURE0,  GL_TEXTURE1,  GL_TEXTURE2,  GL_TEXTURE3,  GL_TEXTURE4,  GL_TEXTURE5,  GL_TEXTURE6,
    GL_TEXTURE7,  GL_TEXTURE8,  GL_TEXTURE9,  GL_TEXTURE10, GL_TEXTURE11, GL_TEXTURE12, GL_TEXTURE13,
    GL_TEXTURE14, GL_TEXTURE15, GL_TEXTURE16, GL_TEXTURE17, GL_TEXTURE18, GL_TEXTURE19, GL_TEXTURE20,
    GL_TEXTURE21, GL_TEXTURE22, GL_TEXTURE23, GL_TEXTURE24, GL_TEXTURE25, GL_TEXTURE26, GL_TEXTURE27,
    GL_TEXTURE28, GL_TEXTURE29, GL_TEXTURE30, GL_TEXTURE31,
};

constexpr int32_t kDiffuseMapUnit = 13;

constexpr int32_t kFormatDepth24Stencil8 = 14;

bool OnArmDevice() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && device->vendorCode == kGpuVendorArm;
}

// No device counts as no support, which selects the replay path in BindVertexArray.
bool DeviceHasVertexArrays() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && device->hasVertexArrayObjects;
}

}  // namespace

void GlContext::DrawFullScreenQuad() {
    Gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    drawCalls += 1;
    triangles += 1;
}

void GlContext::DrawIndexedRange(int32_t count, uint32_t first, uint32_t indexType, const IndexSpan* span) {
    const int32_t type = static_cast<int32_t>(indexType);
    // GL takes a byte offset into the bound index buffer in the form of a pointer, so an index
    // buffer must be bound before the draw.
    const auto* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(IndexByteOffset(first, type)));
    // A ranged draw promises that every index lies in [start, end]; only the
    // values of the indices say which vertices those are, so without a known
    // span the draw makes no promise at all.
    if (span != nullptr && span->known && !OnArmDevice() && Gl().DrawRangeElements != nullptr)
        Gl().DrawRangeElements(GL_TRIANGLES, span->first, span->last, count, indexType, offset);
    else
        Gl().DrawElements(GL_TRIANGLES, count, indexType, offset);
    drawCalls += 1;
    // Whole triangles only: a count of 7 adds 2, and GL likewise ignores the leftover index.
    triangles += count / 3;
}

void GlContext::DrawIndexedTriangles(int32_t count, uint32_t indexType, const IndexSpan* span) {
    DrawIndexedRange(count, 0, indexType, span);
}

void GlContext::ClearColour(const float colour[4]) {
    Gl().ClearColor(colour[0], colour[1], colour[2], colour[3]);
    Gl().Clear(GL_COLOR_BUFFER_BIT);
}

uint32_t DepthClearFlagsFor(int32_t formatId) {
    return formatId == kFormatDepth24Stencil8 ? kClearDepth | kClearStencil : kClearDepth;
}

// Both buffers go into one Clear call, and flags with neither bit send nothing. GL applies the
// scissor box and the depth and stencil write masks to it, so those must be set by then.
void GlContext::ClearDepthStencil(int32_t stencil, uint32_t flags, float depth) {
    GLbitfield mask = 0;
    if ((flags & kClearDepth) != 0) {
        const GlDevice* device = GlDevice::Get();
        if (device != nullptr && device->hasClearDepthf && glClearDepthf != nullptr)
            glClearDepthf(depth);
        else
            glClearDepth(static_cast<double>(depth));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & kClearStencil) != 0) {
        glClearStencil(stencil);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask != 0) Gl().Clear(mask);
}

void GlContext::BindIndexBuffer(const IndexBuffer* buffer) {
    // Binding 0 would detach the index buffer of whichever vertex array is
    // bound; forgetting it in the cache is all a null buffer needs.
    if (buffer != nullptr) {
        // Sent without comparing the cached name: this binding belongs to the bound vertex array
        // object, so after a switch of arrays the cache may not match what GL has.
        Gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->name);
        stateCache->currentIndexBuffer = buffer->name;
    } else {
        stateCache->currentIndexBuffer = 0;
    }
}

void GlContext::ResetVertexArray() {
    // A null pointer here stands for the default object, so there is nothing to undo.
    if (stateCache->currentVertexArray == nullptr) return;
    if (DeviceHasVertexArrays()) Gl().BindVertexArray(defaultVertexArray);
    stateCache->currentVertexArray = nullptr;
}

// Sends the bind without a comparison, which puts GL back in step with the cache after something
// else has bound another array.
void GlContext::RebindVertexArray() {
    if (!DeviceHasVertexArrays()) return;
    const VertexArray* array = stateCache->currentVertexArray;
    Gl().BindVertexArray(array != nullptr ? array->name : defaultVertexArray);
}

void GlContext::SetVertexBuffer(const VertexBuffer* buffer) {
    ResetVertexArray();
    // Only stream 0 is recorded and no buffer is bound in GL; the other streams keep their names.
    stateCache->currentVertexBuffers[0] = buffer != nullptr ? buffer->name : 0;
}

void GlContext::BindVertexArray(VertexArray* array) {
    GlStateCache& cache = *stateCache;
    if (array == cache.currentVertexArray) return;
    if (DeviceHasVertexArrays()) {
        Gl().BindVertexArray(array != nullptr ? array->name : defaultVertexArray);
        cache.currentVertexArray = array;
        return;
    }
    if (array == nullptr) {
        cache.currentVertexArray = nullptr;
        return;
    }
    ResetVertexArray();
    // The names must be in place before SetupVertexAttributes reads them; a missing stream becomes
    // 0 so that no name from the previous array lingers.
    for (int s = 0; s < kCachedVertexStreams; ++s)
        cache.currentVertexBuffers[s] = array->streams[s] != nullptr ? array->streams[s]->name : 0;
    if (array->layout != nullptr) SetupVertexAttributes(*array->layout);
    BindIndexBuffer(array->indexBuffer);
    // Set last, because SetupVertexAttributes calls ResetVertexArray, which would clear a pointer
    // stored earlier.
    cache.currentVertexArray = array;
}

void GlContext::SetupVertexAttributes(const VertexLayout& layout) {
    // Attributes set now must land in the context's own default object, never
    // in a vertex array that some drawable owns.
    ResetVertexArray();
    const GlDevice* device = GlDevice::Get();
    PointVertexAttributes(layout, stateCache->currentVertexBuffers, device != nullptr ? device->maxVertexAttribs : 0);
}

void GlContext::BindTextureUnit(int32_t index, const BoundTexture& texture, int32_t location) {
    // Index 0 means unit 1, and index -1 reaches unit 0. An index out of range leaves both the
    // texture and the sampler untouched.
    const int32_t unit = index + 1;
    if (unit < 0 || unit >= kCachedTextureUnits) return;
    GlStateCache& cache = *stateCache;
    // The target is compared as well as the name. When both match, the active unit is not
    // switched, so callers can't rely on this unit being active afterwards.
    if (cache.boundTextures[unit] != texture.name || cache.boundTargets[unit] != texture.target) {
        cache.activeTextureUnit = static_cast<uint32_t>(unit);
        cache.boundTextures[unit] = texture.name;
        cache.boundTargets[unit] = texture.target;
        Gl().ActiveTexture(kTextureUnits[unit]);
        Gl().BindTexture(texture.target, texture.name);
    }
    // The sampler is told its unit independently of the bind: the program may
    // be new to this unit. Its value cache holds what it was last told.
    ShaderProgram* program = currentProgram;
    // A program without the sampler gives -1; the texture has still been bound by then.
    if (location < 0 || program == nullptr) return;
    const uint32_t word = static_cast<uint32_t>(unit);
    if (UniformCache::Update(program->valueCache, location, 1, &word, false) && Gl().Uniform1i != nullptr)
        Gl().Uniform1i(location, unit);
}

void GlContext::BindTextureUnit1(const BoundTexture& texture, int32_t location) {
    BindTextureUnit(0, texture, location);
}

void GlContext::BindTextureUnit2(const BoundTexture& texture, int32_t location) {
    BindTextureUnit(1, texture, location);
}

void GlContext::BindTextureUnit3(const BoundTexture& texture, int32_t location) {
    BindTextureUnit(2, texture, location);
}

void GlContext::BindDiffuseMap(ShaderProgram& program, const BoundTexture& texture) {
    static constexpr UniformName kDiffuseMap("uDiffuseMap", kDataInteger);
    // BindTextureUnit adds one, so 12 is passed to reach unit 13. The location comes from
    // `program` but the sampler is set on `currentProgram`, so the two must be the same program.
    BindTextureUnit(kDiffuseMapUnit - 1, texture, program.GetUniformLocation(kDiffuseMap));
}

// GL may hand a deleted name out again; if the cache still held it, BindTextureUnit could take the
// new texture for the old one and skip the bind.
void GlContext::ForgetTexture(uint32_t textureName) {
    if (textureName == 0) return;
    GlStateCache& cache = *stateCache;
    for (int u = 0; u < kCachedTextureUnits; ++u)
        if (cache.boundTextures[u] == textureName) {
            // GL dropped the binding when the texture went, on every unit.
            cache.boundTextures[u] = 0;
            cache.boundTargets[u] = GL_TEXTURE_2D;
        }
}

// Takes the real unit, without the added one of BindTextureUnit. Replacing the name is enough to
// make the next bind of an ordinary texture go through, so the target stays.
void GlContext::ForgetTextureUnit(int32_t unit) {
    if (unit < 0 || unit >= kCachedTextureUnits) return;
    stateCache->boundTextures[unit] = kUnknownTexture;
}

void GlContext::BindDefaultFramebuffer() {
    GlStateCache& cache = *stateCache;
    if (cache.currentFramebuffer != defaultFramebuffer) {
        Gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
        cache.currentFramebuffer = 0;
    }
    // Outside the test, so the render target is forgotten even when no bind is sent.
    cache.currentRenderTarget = nullptr;
}

}  // namespace kel
