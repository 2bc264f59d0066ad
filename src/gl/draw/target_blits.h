// Drawing one render target's textures into another: a texture over a whole
// target, and a shader copy of the current framebuffer's colour and/or depth
// with multisample resolve and downsampling. Both go through the context's
// cache and put back every state they change. Main GL thread only.
#pragma once

#include <cstdint>

namespace kel {

class BuiltinPrograms;
class CopyPrograms;
class FullScreenQuad;
class GlContext;
class RenderTarget;
class Texture;

// What a texture blit draws with: the full-screen quad and the built-in
// textured and depth-write programs.
struct BlitResources {
    FullScreenQuad* quad = nullptr;
    BuiltinPrograms* programs = nullptr;
};

// The mask bits of `ResolveWithShader`, GL's own clear bits.
constexpr uint32_t kResolveColour = 0x4000;
constexpr uint32_t kResolveDepth = 0x100;

// The copy program slot for a mask and source; -1 when the mask asks for
// nothing. `downsampled`: the source's depth is larger than the copy.
int32_t ResolveProgramSlot(uint32_t mask, bool colourMultisampled, bool depthMultisampled, bool downsampled);

// Draws `source` over the whole of `target` (the window when null). A depth
// source onto a target with depth writes depth instead of colour. A cube-map
// target takes a cube source, looked up down -z, on the face it has attached.
void BlitTextureToTarget(const BlitResources& resources, GlContext& context, RenderTarget* target,
                         const Texture& source);

// Copies the current target's colour and/or depth into `target` at
// `width` x `height`. Nothing when the program is missing or failed to build,
// or when the current framebuffer is the window's (it has no textures).
void ResolveWithShader(CopyPrograms& programs, GlContext& context, RenderTarget* target, uint32_t mask,
                       int32_t width, int32_t height);

}  // namespace kel
