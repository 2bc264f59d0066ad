// Visible index runs and the multi-draw of a mesh's parts.
#include "model/draw/draw_range_list.h"

#include <GL/glew.h>

#include <algorithm>

#include "gl/device/gl_context.h"
#include "model/records/mesh_geometry.h"

namespace kel {

// Turns a mesh's part spans and a sorted list of hidden source models into index runs, then draws
// them with one glMultiDrawElements. DrawMeshRanges picks the index buffer and draws it whole when
// there is nothing to filter; otherwise BuildVisibleRuns asks Hides about each span and fills the
// count and offset arrays side by side. Hides relies on ascending model ids, and an id that is not
// in the list counts as visible. The caller binds the vertex array first.
bool PartVisibilityList::Hides(int32_t modelId) const {
    const PartVisibility* end = entries + count;
    const PartVisibility* found = std::lower_bound(
        entries, end, modelId, [](const PartVisibility& e, int32_t id) { return e.modelId < id; });
    return found != end && found->modelId == modelId && found->hidden != 0;
}

uint32_t DrawIndexTypeSize(int32_t indexType) {
    if (indexType == GL_UNSIGNED_INT) return 4;
    if (indexType == GL_UNSIGNED_BYTE) return 1;
    if (indexType == -1) return 0;
    return 2;
}

void DrawRangeList::Add(uint32_t count, uint32_t first, int32_t indexType) {
    counts.PushBack(static_cast<int32_t>(count));
    offsets.PushBack(uint64_t{first} * DrawIndexTypeSize(indexType));
}

void DrawRangeList::Clear() {
    counts.Clear();
    offsets.Clear();
}

void BuildVisibleRuns(DrawRangeList& out, const PartSpan* spans, size_t spanCount, uint32_t lod,
                      const PartVisibilityList& visibility, int32_t indexType) {
    out.Clear();
    uint32_t start = 0;
    bool pending = true;
    for (size_t i = 0; i < spanCount; ++i) {
        const BatchSpan& span = spans[i].lods[lod];
        if (visibility.Hides(spans[i].modelId)) {
            // With 16-bit indices and spans 0-30, 30-60 and 60-90, hiding the middle one adds 30
            // indices at byte 0 here and moves start to 60; the last span then adds 30 at byte
            // 120.
            if (pending && span.first > start) out.Add(span.first - start, start, indexType);
            start = span.end;
            // A second hidden span in a row adds no run, even when there is a gap between the two.
            pending = false;
            continue;
        }
        pending = true;
        if (i + 1 == spanCount && span.end > start) out.Add(span.end - start, start, indexType);
    }
}

void DrawMeshRanges(GlContext& context, const MeshGeometry& geometry, uint32_t lod, const PartSpan* spans,
                    size_t spanCount, const PartVisibilityList* visibility) {
    // At least 1, or lists - 1 would wrap around for a geometry that counts no index lists; such a
    // geometry uses buffer 0.
    const uint32_t lists = std::max<uint32_t>(geometry.indexListCount, 1);
    const uint32_t level = std::min(lod, lists - 1);
    const IndexBuffer& buffer = geometry.indexBuffers[level];
    if (visibility == nullptr || visibility->Empty() || spanCount == 0) {
        context.DrawIndexedTriangles(static_cast<int32_t>(buffer.indexCount),
                                     static_cast<uint32_t>(buffer.indexType),
                                     buffer.span.known ? &buffer.span : nullptr);
        return;
    }
    DrawRangeList runs;
    BuildVisibleRuns(runs, spans, spanCount, level, *visibility, buffer.indexType);
    if (runs.Size() == 0) return;
    // glMultiDrawElements takes its byte offsets into the bound index buffer as pointers, so the
    // 64-bit offsets are converted into a second array.
    std::vector<const void*> offsets(runs.Size());
    for (size_t i = 0; i < runs.Size(); ++i)
        offsets[i] = reinterpret_cast<const void*>(static_cast<uintptr_t>(runs.offsets[i]));
    glMultiDrawElements(GL_TRIANGLES, runs.counts.Data(), static_cast<GLenum>(buffer.indexType),
                        offsets.data(), static_cast<GLsizei>(runs.Size()));
    context.drawCalls += 1;
    for (size_t i = 0; i < runs.Size(); ++i) context.triangles += runs.counts[i] / 3;
}

}  // namespace kel
