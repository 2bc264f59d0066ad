// The render pass base now lives with the passes.
#pragma once

#include "render/passes/render_pass.h"
