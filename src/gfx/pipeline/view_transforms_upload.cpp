// Not built yet: the feature set's "ViewTransforms" block. Until it exists
// the record of the last upload is kept and nothing reaches GL.
#include "gfx/pipeline/view_transforms_upload.h"

#include "gfx/pipeline/render_list.h"

namespace kel {
namespace {
ViewTransformsRecord& Last() {
    static ViewTransformsRecord record{};
    return record;
}
}  // namespace

void UploadViewTransforms(RenderFeatureSet&, const ViewTransformsRecord& record) { Last() = record; }

const ViewTransformsRecord& LastViewTransforms() { return Last(); }

}  // namespace kel
