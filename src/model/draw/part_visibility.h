// The visibility list a model is drawn with: the source models whose parts
// are left out, sorted by model id. It is the GL layer's hidden-key list, so
// the mesh draws hand it to the multi-range draws as it is.
#pragma once

#include "gl/draw/multi_range_draw.h"

namespace kel {

// A source model id and whether its parts are hidden.
using PartVisibility = HiddenKey;
using PartVisibilityList = HiddenKeyList;

}  // namespace kel
