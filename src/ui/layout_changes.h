// The count of changes that can move a laid-out component without the root
// layout doing it. A root layout that finds the count where it left it, over
// the same tree and canvas, would store only the values already there.
#pragma once

#include <cstdint>

namespace kel {

// Every writer of a layout input marks it: a position, size, aspect, safe-area
// or scroll-size setter, a component made, a sub-interface opened or moved, a
// hook set (the resize hook is announced on every relayout), and a layout of
// part of the tree, which may leave other values than the root's. Hidden
// flags and scroll positions are no inputs: the layout reads neither.
void MarkLayoutChanged();
uint32_t LayoutChangeCount();

}  // namespace kel
