// Vertex array objects and the attribute set-up they share with the context's
// path for devices without them.
#include "gl/buffers/vertex_array.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <cstdint>

#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/gl_format_tables.h"

namespace kel {

namespace {

// Records a vertex layout with its buffers and, where the device has vertex array objects, stores
// the same state in a GL object. Create makes the name, Setup fills in the attributes through
// PointVertexAttributes, and the index buffer methods set the element-array binding, which also
// belongs to that object. Changing an object that is not current means binding it for a moment and
// then putting the context's array back. Without a GL name only the pointers are kept. Release and
// the destructor reset the context's cached array, if it is this one, before deleting the name.
bool DeviceHasVertexArrays() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && device->hasVertexArrayObjects;
}

GlContext* MainContext() {
    GlDevice* device = GlDevice::Get();
    return device != nullptr ? device->mainContext.Get() : nullptr;
}

// Ends a temporary bind. Without a main context there is no cached array to return to, so 0 is
// bound instead.
void RebindMainContextArray() {
    if (GlContext* context = MainContext())
        context->RebindVertexArray();
    else
        Gl().BindVertexArray(0);
}

}  // namespace

void PointVertexAttributes(const VertexLayout& layout, const uint32_t streamNames[kVertexStreamCount],
                           int32_t maxAttribs) {
    GlApi& gl = Gl();
    const uint32_t count = layout.ElementCount();
    // With one stream a single bind up front serves every element, and the bind inside the loop is
    // skipped. A stream number out of range binds 0.
    if (layout.streamCount == 1 && count > 0) {
        const int32_t stream = layout.elements[0].stream;
        gl.BindBuffer(GL_ARRAY_BUFFER, stream >= 0 && stream < kVertexStreamCount ? streamNames[stream] : 0);
    }
    int32_t currentStream = -1;
    uint32_t location = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const VertexElement& e = layout.elements[i];
        const VertexFormatEntry& format = VertexFormatTable[e.format];
        const uint32_t first = location;
        // Advances even for an element that is disabled below, so later elements keep the
        // locations AttributeLocation gives them. Formats of 1, 4 and 1 columns start at locations
        // 0, 1 and 5.
        location += format.columns;
        if (e.semantic == kSemanticNone || e.stream < 0 || e.stream >= kVertexStreamCount) {
            for (uint32_t c = 0; c < format.columns; ++c) glDisableVertexAttribArray(first + c);
            continue;
        }
        // glVertexAttribPointer captures whichever buffer is bound to GL_ARRAY_BUFFER at the time
        // of the call, so the stream's buffer has to be bound before its attributes are pointed.
        if (layout.streamCount > 1 && e.stream != currentStream) {
            gl.BindBuffer(GL_ARRAY_BUFFER, streamNames[e.stream]);
            currentStream = e.stream;
        }
        // A matrix goes in as one vector per column, at consecutive locations.
        const uint32_t columnBytes = format.byteSize / format.columns;
        for (uint32_t c = 0; c < format.columns; ++c) {
            glEnableVertexAttribArray(first + c);
            // For a format of 4 columns and 64 bytes at offset 12, columnBytes is 16 and the
            // columns start at 12, 28, 44 and 60.
            const uintptr_t offset = layout.offsets[i] + c * columnBytes;
            glVertexAttribPointer(first + c, static_cast<GLint>(format.componentCount), format.componentType,
                                  e.normalised ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(layout.strides[e.stream]),
                                  reinterpret_cast<const void*>(offset));
        }
    }
    // Enabled attributes persist in the bound array, so those left on by an earlier, longer layout
    // are switched off here.
    for (int32_t j = static_cast<int32_t>(location); j < maxAttribs; ++j) glDisableVertexAttribArray(j);
}

VertexArray::~VertexArray() {
    layout = nullptr;
    for (const VertexBuffer*& s : streams) s = nullptr;
    indexBuffer = nullptr;
    // GL calls need a current context; when it is already gone, the name is dropped without one.
    if (name != 0 && SDL_GL_GetCurrentContext() != nullptr) {
        // The cache must not go on naming an array that is gone.
        if (GlContext* context = MainContext())
            if (context->stateCache->currentVertexArray == this) context->ResetVertexArray();
        const GLuint doomed = name;
        glDeleteVertexArrays(1, &doomed);
    }
}

bool VertexArray::Create() {
    // GLEW leaves this pointer null when the driver does not supply the function. The name then
    // stays 0 and the later methods only record their references.
    if (DeviceHasVertexArrays() && glGenVertexArrays != nullptr) {
        GLuint fresh = 0;
        glGenVertexArrays(1, &fresh);
        name = fresh;
    }
    return true;
}

void VertexArray::Setup(const VertexLayout* newLayout, int32_t streamCount, const VertexBuffer* const* buffers) {
    layout = newLayout;
    streams[0] = buffers[0];
    if (streamCount != 1) streams[1] = buffers[1];
    if (!DeviceHasVertexArrays() || name == 0 || layout == nullptr) return;
    uint32_t names[kVertexStreamCount] = {};
    for (int s = 0; s < kVertexStreamCount; ++s) names[s] = streams[s] != nullptr ? streams[s]->name : 0;
    Gl().BindVertexArray(name);
    const GlDevice* device = GlDevice::Get();
    PointVertexAttributes(*layout, names, device->maxVertexAttribs);
    RebindMainContextArray();
}

void VertexArray::SetupSingleStream(const VertexLayout* newLayout, const VertexBuffer* buffer) {
    const VertexBuffer* const buffers[1] = {buffer};
    Setup(newLayout, 1, buffers);
}

void VertexArray::AttachIndexBuffer(const IndexBuffer* buffer) {
    if (buffer == indexBuffer) return;
    if (DeviceHasVertexArrays() && name != 0) {
        // Element-array binding 0 is only ever bound here, inside this array's
        // own object, where detaching is the point.
        Gl().BindVertexArray(name);
        Gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer != nullptr ? buffer->name : 0);
        RebindMainContextArray();
    }
    indexBuffer = buffer;
}

void VertexArray::SetIndexBufferCached(GlContext& context, const IndexBuffer* buffer) {
    if (buffer == indexBuffer) return;
    if (DeviceHasVertexArrays() && name != 0) {
        const uint32_t bufferName = buffer != nullptr ? buffer->name : 0;
        // When this array is already bound, the element-array binding lands in it directly and
        // nothing needs restoring. Otherwise it must be bound first, or the index buffer would be
        // attached to whichever array is current.
        if (context.stateCache->currentVertexArray == this) {
            Gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, bufferName);
        } else {
            Gl().BindVertexArray(name);
            Gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, bufferName);
            context.RebindVertexArray();
        }
    }
    indexBuffer = buffer;
}

void VertexArray::Release() {
    layout = nullptr;
    for (const VertexBuffer*& s : streams) s = nullptr;
    indexBuffer = nullptr;
    if (name != 0) {
        if (GlContext* context = MainContext())
            if (context->stateCache->currentVertexArray == this) context->ResetVertexArray();
        const GLuint doomed = name;
        glDeleteVertexArrays(1, &doomed);
        // Keeps the destructor from deleting the same name again, since GL may have handed it to
        // another array by then.
        name = 0;
    }
}

}  // namespace kel
