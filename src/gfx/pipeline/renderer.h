// Not built yet: the renderer.
// Holds its render-target pool and the texture paths (the texture cache,
// the environment records its cube maps come from and the material atlas
// registry); it lets the start-up, the tick, the frame and the shut-down run.
#pragma once

#include <cstdint>
#include <memory>

#include "asset/texture/environment_record.h"
#include "asset/texture/material_settings_block.h"
#include "asset/texture/texture_atlas_set.h"
#include "asset/texture/texture_cache.h"
#include "asset/texture/texture_group_source.h"
#include "asset/texture/texture_manager.h"
#include "gfx/gl/device/gl_device.h"
#include "gfx/gl/targets/render_target_pool.h"
#include "gfx/pipeline/ground_height_source.h"
#include "gfx/pipeline/render_feature_set.h"
#include "gfx/shader/shader_program_cache.h"

namespace kel {

// Main thread only.
class Renderer {
public:
    Renderer() {
        textureCache = std::make_unique<TextureCache>(nullptr, &environments);
        atlases = std::make_unique<TextureAtlasSet>(textureCache.get());
        atlases->definitions = &materialDefinitions;
    }
    // The texture pages go with the renderer.
    virtual ~Renderer() {
        // The programs used lately are built ahead at the next start.
        if (programs) programs->SavePreloadList();
        if (textureManager) textureManager->ResetPages();
    }
    // The pool and the program cache are GL resources: they are made only
    // once a device exists.
    bool Init() {
        if (GlDevice::Get() != nullptr && !targetPool) targetPool = std::make_unique<RenderTargetPool>("GlobalRTManager");
        if (GlDevice::Get() != nullptr && !programs) programs = std::make_unique<ShaderProgramCache>();
        return true;
    }
    // Textures are fetched through the update client once it exists.
    void AttachTextureSource(Kx9Client& client, ArchiveTable& table) {
        textureSource = std::make_unique<Kx9TextureSource>(client, table);
        textureCache->SetSource(textureSource.get());
    }
    void Tick() {}
    // The frame step's texture work: the atlas uploads, then the ageing of
    // the atlases' recent uploads and of both texture caches.
    void UpdateTextures() {
        atlases->UploadPending();
        atlases->AgeUploads();
        textureCache->Age();
    }
    // The device goes away: nothing of the texture caches or atlases keeps
    // a GL object; the atlases' tables stay for the rebuild.
    void ReleaseGlResources() {
        textureCache->ReleaseGlResources();
        // The texture pages' images are placed again in new pages.
        if (textureManager) textureManager->ResetPages();
        atlases->ReleaseAll();
    }
    // The texture-compression setting: a change rebuilds every atlas in the
    // format it now asks for.
    void SetTextureCompression(bool on) {
        if (atlases->textureCompression == on) return;
        atlases->textureCompression = on;
        atlases->ReleaseAll();
        atlases->RebuildAll();
    }
    // The end of the renderer's frame: targets given back age by one frame.
    void DrawFrame(float) {
        if (targetPool) targetPool->ReleaseUnused(false);
    }
    // Until the interface canvas exists it is the window itself.
    void WindowToCanvas(float x, float y, float& canvasX, float& canvasY) const {
        canvasX = x;
        canvasY = y;
    }

    // Sets the 2D clip rectangle, or narrows it to its overlap with the one
    // given; an overlap that is empty leaves a width or height of 0 or less.
    void SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height, bool replace) {
        if (!replace) {
            if (x == clipRect.left && y == clipRect.top && width == clipRect.width && height == clipRect.height) return;
            if (clipRect.left != -1) {
                clipRect.left = clipRect.left > x ? clipRect.left : x;
                clipRect.top = clipRect.top > y ? clipRect.top : y;
                clipRect.right = clipRect.right < x + width ? clipRect.right : x + width;
                clipRect.bottom = clipRect.bottom < y + height ? clipRect.bottom : y + height;
                clipRect.width = clipRect.right - clipRect.left;
                clipRect.height = clipRect.bottom - clipRect.top;
                return;
            }
        }
        clipRect.left = x;
        clipRect.top = y;
        clipRect.right = x + width;
        clipRect.bottom = y + height;
        clipRect.width = width;
        clipRect.height = height;
    }

    // The 2D clip rectangle in canvas units; all -1 while none is set. The
    // canvas reads it on every primitive.
    struct ClipRect {
        int32_t left = -1;
        int32_t top = -1;
        int32_t right = -1;
        int32_t bottom = -1;
        int32_t width = -1;
        int32_t height = -1;
    } clipRect;

    // How far the world is drawn; the DrawDistance setting sets it.
    float drawDistance = 0.0f;
    // The world-drawing switch; the graphics benchmark clears it for its run.
    bool drawWorld = true;
    // "GlobalRTManager": the passes' render targets.
    std::unique_ptr<RenderTargetPool> targetPool;
    // The scene's programs and their preload list.
    std::unique_ptr<ShaderProgramCache> programs;
    // Filled by the world's owner once it exists; read by the cube-map lookup.
    EnvironmentRecordSet environments;
    // The material definitions the settings blocks are packed from.
    MaterialDefinitionTable materialDefinitions;
    std::unique_ptr<Kx9TextureSource> textureSource;
    std::unique_ptr<TextureCache> textureCache;
    // The texture pages' owner, set while it lives (it goes first at exit).
    TextureManager* textureManager = nullptr;
    std::unique_ptr<TextureAtlasSet> atlases;
    // The features the world and the other users switch on.
    RenderFeatureSet features;
    // Where the renderer asks for the ground under its objects; the world state.
    GroundHeightSource* groundHeights = nullptr;
    // Environment options; bit 3 reselects a square's lighting when it completes.
    uint8_t environmentOptions = 0;
};

}  // namespace kel
