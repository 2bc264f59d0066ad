// The refraction map: the opaque scene's colour and depth copied, at the
// refraction target's half size, before the water and the other refracting
// draws go down, so that they can show what lies behind them. Main thread.
#pragma once

#include <cstdint>

namespace kel {

class CopyPrograms;
class GlContext;
class RefractionBinding;
struct Viewport;

// The device blit's mask for the copy: colour and depth (0x4100), and the
// bits 0x30000000 that send it through the copy programs, which scale the
// source down to the target and keep the farthest depth of each texel.
inline constexpr uint32_t kRefractionCopyMask = 0x30004100;

// Copies the context's current target into the binding's target with the
// copy programs and sets its lookup scale from the view's viewport. False
// (and nothing drawn) when there is no target, no current target or no copy
// program set.
bool CopySceneIntoRefraction(CopyPrograms* programs, GlContext& context, RefractionBinding& refraction,
                             const Viewport& viewport, uint32_t mask = kRefractionCopyMask);

}  // namespace kel
