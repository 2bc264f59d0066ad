// The world view's runs; see world_view.h.
#include "gfx/pipeline/world_view.h"

namespace kel {

// Until the render lists land the view renderers are bare.
class ViewRenderer {
public:
    virtual ~ViewRenderer() = default;
};

WorldView::WorldView(Renderer* renderer) : renderer(renderer) {}

WorldView::~WorldView() = default;

void WorldView::Render(RenderTarget*, WorldViewSource&, int32_t, int32_t, RenderFeatureSet&, const ViewProjection&,
                       const Viewport&, uint32_t) {}

void WorldView::AddDrawable(RenderDrawable*) {}

void WorldView::RemoveDrawable(RenderDrawable*) {}

void WorldView::ClearDrawLists() {
    mainEntities.clear();
    secondaryEntities.clear();
    drawListA.clear();
    drawListB.clear();
    valueA = 0;
    valueB = 0;
}

bool WorldView::UsesPrePass(const RenderTarget*, const RenderFeatureSet&) const { return false; }

}  // namespace kel
