// The render pass base now lives with the passes.
#pragma once

#include "gfx/pipeline/passes/render_pass.h"
