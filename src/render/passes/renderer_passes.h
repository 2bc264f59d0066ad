// The passes the renderer owns, built in the renderer's order: the screen
// passes first, then the scene passes with the pool they take their targets
// from. The renderer enables occlusion on the main colour and reflection
// passes at construction. Destroy before the pool (their read-back targets
// go back into it). Main thread.
#pragma once

#include "render/passes/cascade_debug_pass.h"
#include "render/passes/full_screen_pass.h"
#include "render/passes/main_colour_pass.h"
#include "render/passes/scene_passes.h"
#include "render/passes/shadow_buffer_pass.h"
#include "render/passes/ssao_pass.h"

namespace kel {

struct RendererPasses {
    RendererPasses(RenderTargetPool* pool, PostProcessChain* postProcess)
        : depthNormal(pool), mainColour(pool, postProcess), reflection(pool), caustics(pool) {
        mainColour.depthPass = &depthNormal;
        for (ScenePass* pass : {static_cast<ScenePass*>(&depthNormal), static_cast<ScenePass*>(&mainColour),
                                static_cast<ScenePass*>(&reflection), static_cast<ScenePass*>(&caustics)}) {
            pass->fullScreen = &fullScreen;
            pass->occlusionSwitch = &occlusion;
        }
    }
    // Occlusion on for the main colour and reflection passes; needs the device.
    void EnableOcclusion() {
        mainColour.SetOcclusionEnabled(true);
        reflection.SetOcclusionEnabled(true);
    }

    // The renderer's global occlusion switch.
    bool occlusion = true;
    ShadowBufferPass shadowBuffer;
    CascadeDebugPass cascadeDebug;
    SsaoPass ssao;
    FullScreenPass fullScreen;
    ScenePassId2 depthNormal;
    MainColourPass mainColour;
    ScenePassId1 reflection;
    ScenePassId6 caustics;
};

}  // namespace kel
