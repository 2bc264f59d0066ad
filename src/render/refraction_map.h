// The refraction map: the opaque scene's colour and depth copied, at the
// refraction target's half size, before the water and the other refracting
// draws go down, so that they can show what lies behind them. Main thread.
#pragma once

#include <cstdint>

namespace kel {

class CopyPrograms;
class GaussianBlur;
class GlContext;
class RefractionBinding;
struct Viewport;

// Levels of the map's colour when the translucent blur is on: level 0 is the
// copy, each further level half the one before, blurred wider.
inline constexpr uint32_t kRefractionBlurLevels = 4;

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

// Fills levels 1 and up of the map's colour: level i is level i - 1 blurred
// with the 13-tap Gaussian whose outer taps lie 2i texels of level i out,
// first across into a pooled work target of level i's size, then down into
// level i. The map's framebuffer shows level 0 again afterwards, and its
// colour samples every level. False (nothing drawn) without a target of more
// than one level or without the blur's array program.
bool BlurRefractionLevels(GaussianBlur& blur, GlContext& context, RefractionBinding& refraction);

}  // namespace kel
