// The window and GL context the render benchmarks share for a run.
#pragma once

#include <memory>

#include "gl_bench_window.h"

namespace kel {

std::unique_ptr<GlBenchWindow>& RenderBenchWindow();

}  // namespace kel
