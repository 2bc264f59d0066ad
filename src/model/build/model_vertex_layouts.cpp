// The model code's view of the renderer's vertex layouts.
#include "model/build/model_vertex_layouts.h"

#include "render/renderer.h"

namespace kel {

ModelVertexLayouts& ModelVertexLayouts::Current() {
    static ModelVertexLayouts layouts;
    return layouts;
}

void ModelVertexLayouts::Use(const Renderer& renderer) {
    ModelVertexLayouts& l = Current();
    l.mesh = &renderer.worldLayouts.mesh;
    l.billboardPacked = &renderer.worldLayouts.model;
    l.billboard = &renderer.worldLayouts.modelFloat;
    l.owner = &renderer;
}

// The owner test matters when a second renderer has called Use since: the first one's Forget then
// changes nothing, and the current owner's call sets all four pointers back to null.
void ModelVertexLayouts::Forget(const Renderer& renderer) {
    if (Current().owner == &renderer) Current() = ModelVertexLayouts();
}

}  // namespace kel
