// Where a view renderer hands the "ViewTransforms" bytes of a list to the
// feature set's block of that name.
// Main thread only.
#pragma once

namespace kel {

class RenderFeatureSet;
struct ViewTransformsRecord;

// Writes the record into the block's uniform buffer (skipped when unchanged).
void UploadViewTransforms(RenderFeatureSet& features, const ViewTransformsRecord& record);
// The record of the last upload, as the block received it.
const ViewTransformsRecord& LastViewTransforms();

}  // namespace kel
