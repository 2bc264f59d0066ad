// The renderer's construction, start-up and teardown, its screen targets and
// its part in the device's events: release, rebuild, resize and the end of
// every frame. Nothing here writes messages on failure: set-ups answer bool.
#include "render/renderer.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <string_view>

#include "core/math/colour_palette.h"
#include "gl/buffers/full_screen_quad.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/render_state_presets.h"
#include "gl/textures/texture.h"
#include "gl/textures/texture_format.h"
#include "render/pending_draw_contexts.h"
#include "render/shader_inputs.h"
#include "render/sky_drawable.h"
#include "render/terrain_drawable.h"

namespace kel {

const AtlasSizeRow kAtlasSizeRows[4] = {
    {16, 256, 2, 2, 5, 5, 4, 4, 2},
    {16, 256, 2, 2, 5, 5, 4, 4, 1},
    {16, 256, 2, 2, 5, 5, 4, 4, 0},
    {16, 512, 2, 2, 5, 5, 4, 4, 0},
};

int32_t AtlasRowSize(const AtlasSizeRow& row) {
    return (row[0] * row[1]) >> row[8];
}

int32_t ChooseAtlasSizeRow(int32_t videoMemoryTier, bool s3tc, bool etc2, int32_t vendorCode,
                           int32_t maxTextureSize) {
    int32_t row;
    if (videoMemoryTier == 0) {
        // Without any compressed format the smallest pages, whatever the limit.
        if (!s3tc && !etc2) return 0;
        row = 1;
    } else {
        row = vendorCode == kGpuVendorIntel ? 2 : 3;
    }
    while (row > 0 && maxTextureSize < AtlasRowSize(kAtlasSizeRows[row])) --row;
    return row;
}

VertexLayout LayoutFromShaderInputs(std::initializer_list<const char*> names,
                                    std::initializer_list<const char*> seconds) {
    const UniformName* inputs = UniformNameTable::Attributes();
    std::vector<VertexElement> elements;
    elements.reserve(names.size());
    for (const char* name : names) {
        const std::string_view wanted = name;
        int skip =
            std::any_of(seconds.begin(), seconds.end(), [&](const char* n) { return wanted == n; }) ? 1 : 0;
        const UniformName* found = nullptr;
        for (size_t i = 0; i < kAttributeCount && found == nullptr; ++i)
            if (wanted == inputs[i].text && skip-- == 0) found = &inputs[i];
        if (found == nullptr) continue;
        elements.push_back(
            {0, found->text, found->dataType, found->normalised != 0, found->semantic, found->semanticIndex});
    }
    VertexLayout layout;
    layout.SetElements(elements.data(), static_cast<uint32_t>(elements.size()));
    return layout;
}

WorldVertexLayouts WorldVertexLayouts::Build() {
    WorldVertexLayouts l;
    l.water = LayoutFromShaderInputs({"aWaterPosition_Depth", "aVertexColour", "aWaterFlow"});
    l.terrain = LayoutFromShaderInputs(
        {"aVertexPosition", "aDummy0", "aMaterialSettingsSlotXY_MaterialSettingsSlotXY2",
         "aMaterialSettingsSlotXY3", "aVertexNormal_FogProportion", "aTextureScale", "aVertexColour",
         "aTextureWeight", "aMaterialProperties"},
        {"aVertexNormal_FogProportion"});
    l.terrainPosition = LayoutFromShaderInputs({"aVertexPosition", "aDummy0"});
    l.mesh = LayoutFromShaderInputs(
        {"aVertexPosition_BoneLabel", "aTextureUV", "aVertexNormal_BatchFlags", "aVertexTangent",
         "aVertexColour", "aVertexColourUnwhitenedRGB_TilePositionLevel",
         "aMaterialSettingsSlotXY_TilePositionXZ"},
        {"aTextureUV"});
    // A model mesh keeps its packed positions (8 bytes) in stream 0 and the
    // other six attributes (24 bytes, the texture coordinates as two half
    // floats) in stream 1.
    std::vector<VertexElement> meshElements(l.mesh.elements.Data(),
                                            l.mesh.elements.Data() + l.mesh.ElementCount());
    for (size_t i = 1; i < meshElements.size(); ++i) meshElements[i].stream = 1;
    l.mesh.SetElements(meshElements.data(), static_cast<uint32_t>(meshElements.size()));
    const std::initializer_list<const char*> model = {
        "aVertexPositionDepthOffset", "aVertexColour", "aBillboardSize", "aMaterialSettingsSlotXY_UV",
        "aBone_Label_BillboardLabel", "aDummy0"};
    // The billboard vertex ends in one reserved byte: 28 bytes packed, 36 with
    // float positions.
    l.model = LayoutFromShaderInputs(model, {"aDummy0"});
    l.modelFloat = LayoutFromShaderInputs(model, {"aVertexPositionDepthOffset", "aDummy0"});
    l.sky = LayoutFromShaderInputs({"aVertexPosition2D", "aVertexNormal", "aScatteringViewDirection"},
                                   {"aVertexPosition2D"});
    // The particle vertex keeps its centre as three floats (the first
    // "aVertexPosition" of the input table is the packed short form).
    l.particle = LayoutFromShaderInputs({"aVertexPosition", "aParticleSize", "aVertexColour",
                                         "aMaterialSettingsSlotXY_Rotation", "aParticleUV"});
    std::vector<VertexElement> particleElements(l.particle.elements.Data(),
                                                l.particle.elements.Data() + l.particle.ElementCount());
    if (!particleElements.empty()) particleElements[0].format = kDataFloat3;
    l.particle.SetElements(particleElements.data(), static_cast<uint32_t>(particleElements.size()));
    return l;
}

const WorldVertexLayouts& WorldVertexLayouts::Shared() {
    static const WorldVertexLayouts layouts = Build();
    return layouts;
}

namespace {

const SamplerState& DefaultSampler() {
    static const SamplerState fallback;
    const RenderStatePresets* presets = RenderStatePresets::Get();
    return presets != nullptr ? presets->sampler[kSamplerDefault] : fallback;
}

void GiveDefaultSampler(Texture* texture) {
    if (texture != nullptr) texture->SetSampler(DefaultSampler());
}

// The record the renderer starts the stack with: the defaults, tone mapping
// with the adapted luminance and the colour remaps among them. The scene
// programs light in linear colour (their inputs decoded from sRGB), so the
// composite encodes the result for the screen.
PostEffectSettings StartRecord(const PostProcessChain& chain) {
    const GlDevice* device = GlDevice::Get();
    const bool floatTargets = device != nullptr && (device->canRenderR11G11B10F || device->canRenderRgba16F ||
                                                    device->canRenderRgba32F);
    return PostEffectSettings::Defaults(chain.eyeAdaptation != nullptr, floatTargets,
                                        device != nullptr && device->hasTexture3D);
}

// The settings the graphics settings write: the top of the stack.
PostEffectSettings& TopSettings(PostEffectList& list) {
    if (list.Empty()) list.records.push_back(StartRecord(*list.chain));
    return list.Top();
}

TextureDesc Attachment(int32_t width, int32_t height, uint32_t format, int32_t samples) {
    TextureDesc desc;
    desc.width = uint32_t(width);
    desc.height = uint32_t(height);
    desc.depth = 1;
    desc.format = format;
    desc.samples = uint32_t(samples);
    return desc;
}

}  // namespace

Renderer::Renderer(SDL_Window* sdlWindow) : GlResource(2), window(sdlWindow) {
    // Both colour tables, HSL first, before any model or interface asks:
    // their gammas are drawn here, in a fixed place of the start-up's draws.
    // A table a process already has is kept.
    HslPaletteTable();
    if (HsvToRgb(0) == 0) BuildHsvPalette();
    // The texture definitions are loaded again from this renderer's own
    // source: a table kept from an earlier renderer may be of other data.
    TextureDefinitionTable::Process() = TextureDefinitionTable();
    programs = std::make_unique<ShaderProgramCache>();
    textureCache = std::make_unique<TextureCache>(nullptr, &environments);
    atlases = std::make_unique<TextureAtlasSet>(textureCache.get());
    atlases->definitions = &materialDefinitions;
    canvas = std::make_unique<Canvas2D>(*this);
    particles = std::make_unique<ParticleManager>(particleArguments[0], particleArguments[1]);
    targetPool = std::make_unique<RenderTargetPool>("GlobalRTManager");
    viewport = std::make_unique<WindowViewport>(this, window);
    viewport->UpdateScale();
    drawContexts[int(DrawContextKind::Water)] = std::make_unique<WaterDrawContext>();
    drawContexts[int(DrawContextKind::Terrain)] = std::make_unique<TerrainDrawContext>();
    drawContexts[int(DrawContextKind::Particles)] = std::make_unique<ParticleVertexStream>();
    drawContexts[int(DrawContextKind::Meshes)] = std::make_unique<MeshDrawContext>();
    drawContexts[int(DrawContextKind::Models)] = std::make_unique<ModelDrawContext>();
    drawContexts[int(DrawContextKind::Sky)] = std::make_unique<SkyDrawContext>();
    captures = std::make_unique<CaptureResources>();
    passes = std::make_unique<RendererPasses>(targetPool.get(), &postChain);
    if (Context() != nullptr) passes->EnableOcclusion();

    // Made before any device (a test's CPU-side renderer): row 0 and the
    // 16 units every GL 3 device has.
    const GlDevice* device = GlDevice::Get();
    features.Attach(this, &unitPool, targetPool.get());
    // Programs built ahead from the preload list register their blocks here.
    programs->preloadBlocks = &features;
    atlasSizeRow = device != nullptr ? ChooseAtlasSizeRow(device->videoMemoryTier, device->hasDxtCompression,
                                                          device->hasEtc2Compression, device->vendorCode,
                                                          device->maxTextureSize)
                                     : 0;
    atlasSize = kAtlasSizeRows[atlasSizeRow];
    int32_t values[9];
    std::copy(atlasSize.begin(), atlasSize.end(), values);
    textureCache->atlasSize = AtlasParameters::FromValues(values);
    textureLoader.Reset(textureCache.get());
    BuildCanvasGpu();
    unitPool.Reset(device != nullptr ? device->maxTextureUnits : 16);
}

Renderer::~Renderer() {
    particles->ReleaseGpuObjects();
    particles->FreeDefinitionArrays();
    canvas->ReleaseGpuResources();
    textureCache->ReleaseGlResources();
    textureLoader.ReleaseGpuObjects();
    // The programs used lately are built ahead at the next start.
    if (programs) programs->SavePreloadList();
    features.DestroyInitialised();
    postChain.Release();
    postQuad.reset();
    ReleaseScreenTargets();
    captures->ReleaseGpuResources();
    // The world layouts leave the layout table, which points at them.
    if (auto* sky = static_cast<SkyDrawContext*>(drawContexts[int(DrawContextKind::Sky)].get())) {
        sky->Release();
        RemoveVertexLayout(sky->layout);
    }
    if (worldLayoutsRegistered) {
        RemoveVertexLayout(worldLayouts.mesh);
        RemoveVertexLayout(worldLayouts.model);
        RemoveVertexLayout(worldLayouts.modelFloat);
    }
    if (auto* stream =
            static_cast<ParticleVertexStream*>(drawContexts[int(DrawContextKind::Particles)].get()))
        stream->ReleaseGpuResources();
    if (worldLayoutsRegistered) {
        RemoveVertexLayout(worldLayouts.particle);
        RemoveVertexLayout(worldLayouts.terrain);
        RemoveVertexLayout(worldLayouts.terrainPosition);
        RemoveVertexLayout(worldLayouts.water);
        worldLayoutsRegistered = false;
    }
    // The heap members in the teardown order: captures, the draw contexts
    // from sky back to water, the viewport, the pool, particles, canvas.
    // The scene passes give their read-back targets to the pool held now
    // (a caller may have put another in its place).
    for (ScenePass* pass :
         {static_cast<ScenePass*>(&passes->depthNormal), static_cast<ScenePass*>(&passes->mainColour),
          static_cast<ScenePass*>(&passes->reflection), static_cast<ScenePass*>(&passes->caustics)})
        pass->pool = targetPool.get();
    passes.reset();
    captures.reset();
    for (int kind = int(DrawContextKind::Count) - 1; kind >= 0; --kind) drawContexts[kind].reset();
    viewport.reset();
    targetPool.reset();
    particles.reset();
    canvas.reset();
    if (textureManager) textureManager->ResetPages();
    atlases.reset();
    textureCache.reset();
    programs.reset();
}

GlContext* Renderer::Context() const {
    GlDevice* device = GlDevice::Get();
    return device != nullptr ? device->mainContext.Get() : nullptr;
}

GraphicsFeatureSet& Renderer::SettingsFeatures() {
    if (Context() == nullptr) return contextlessFeatures;
    return features;
}

DrawContext* Renderer::GetDrawContext(DrawContextKind kind) const {
    const int index = int(kind);
    return index >= 0 && index < int(DrawContextKind::Count) ? drawContexts[index].get() : nullptr;
}

void Renderer::BuildCanvasGpu() {
    GlContext* context = Context();
    if (context == nullptr) return;
    canvas->CreateGpuResources(*context);
    // The 2D programs' bits: diffuse map, interface mipmaps, 2D transforms,
    // vertex colour. The flush draws with those the set has on; the world
    // state switches them on with its start set, but the loading and login
    // screens draw before it exists, so they are on from here.
    for (int bit : {50, 60, 66, 67}) {
        canvas->shaderFeatureBits[bit / 64] |= uint64_t{1} << (bit % 64);
        features.Enable(bit);
    }
}

void Renderer::AcquireUnits(DrawContextUnits& units, std::initializer_list<uint32_t> keys) {
    int i = 0;
    for (uint32_t key : keys) units.units[i++] = unitPool.Acquire(key);
}

void Renderer::HandTargetsToPasses() {
    passes->depthNormal.target = gbufferNormalDepth;
    passes->cascadeDebug.inputs[0] = gbufferNormalDepth;
    passes->cascadeDebug.inputs[1] = cascadeSelection;
    passes->ssao.depthInput = gbufferNormalDepth;
    passes->ssao.output = ssao;
    passes->shadowBuffer.input = gbufferNormalDepth;
    passes->shadowBuffer.output = shadowBufferInput;
}

void Renderer::SetSsaoDefaults() {
    ssaoSettings.hbaoRadius = 250.0f;
    ssaoSettings.hbaoPower = 2.75f;
    ssaoSettings.sharpness = 0.1f;
}

bool Renderer::Init(const char* gameTitle) {
    int32_t w = 1, h = 1;
    if (window != nullptr)
        SDL_GetWindowSize(window, &w, &h);
    else {
        w = windowSize[0];
        h = windowSize[1];
    }
    UpdateRenderSize(w, h);
    // Without a window there is nothing GL to set up.
    if (Context() == nullptr) return true;
    bool ok = true;
    worldLayouts = WorldVertexLayouts::Shared();
    // Units in the order the contexts ask: water (caustics' unit only when
    // that handler can run), then terrain, particles, meshes, models.
    auto* water = static_cast<WaterDrawContext*>(drawContexts[int(DrawContextKind::Water)].get());
    AcquireUnits(water->units, {9, 10, 11, 12});
    if (features.handlers[kFeatureCaustics] && features.handlers[kFeatureCaustics]->CanEnable())
        water->units.units[4] = unitPool.Acquire(8);
    water->layout = worldLayouts.water;
    RegisterVertexLayout(worldLayouts.water);
    auto* terrain = static_cast<TerrainDrawContext*>(drawContexts[int(DrawContextKind::Terrain)].get());
    AcquireUnits(terrain->units, {12, 13});
    RegisterVertexLayout(worldLayouts.terrain);
    RegisterVertexLayout(worldLayouts.terrainPosition);
    auto* stream = static_cast<ParticleVertexStream*>(drawContexts[int(DrawContextKind::Particles)].get());
    AcquireUnits(stream->units, {12, 13});
    stream->layout = worldLayouts.particle;
    RegisterVertexLayout(worldLayouts.particle);
    ok = stream->CreateGpuResources() && ok;
    auto* meshes = static_cast<MeshDrawContext*>(drawContexts[int(DrawContextKind::Meshes)].get());
    AcquireUnits(meshes->units, {12, 13});
    meshes->layout = worldLayouts.mesh;
    RegisterVertexLayout(worldLayouts.mesh);
    auto* models = static_cast<ModelDrawContext*>(drawContexts[int(DrawContextKind::Models)].get());
    AcquireUnits(models->units, {12, 13});
    models->layout = worldLayouts.model;
    models->layoutWide = worldLayouts.modelFloat;
    RegisterVertexLayout(worldLayouts.model);
    RegisterVertexLayout(worldLayouts.modelFloat);
    worldLayoutsRegistered = true;
    auto* sky = static_cast<SkyDrawContext*>(drawContexts[int(DrawContextKind::Sky)].get());
    ok = sky->Ensure() && ok;
    RegisterVertexLayout(sky->layout);
    ok = captures->Setup(true) && ok;
    ok = CreateTargets(sampleCount) && ok;
    SetSsaoDefaults();
    // The pass's own GL objects; without them it clears "SSAO" to open.
    passes->ssao.CreateNoiseTextures();
    // The cascade boxes are made here as well as on a restored context, so
    // that the first context draws them too.
    passes->cascadeDebug.CreateGeometry();
    // The stack starts from the default record alone, pushed as the chain is made.
    postSettings.records.clear();
    ok = BuildPostChain() && ok;
    if (gameTitle != nullptr && programs) programs->OpenStore(gameTitle);
    return ok;
}

void Renderer::UpdateRenderSize(int32_t windowWidth, int32_t windowHeight) {
    windowWidth = std::max(0, windowWidth);
    windowHeight = std::max(0, windowHeight);
    renderSize.width = windowWidth;
    renderSize.height = windowHeight;
    const RenderSizeSettings* s = sizeSettings;
    if (s == nullptr) return;
    int32_t w = windowWidth, h = windowHeight;
    if (s->fixedSize) {
        w = s->fixedWidth;
        h = s->fixedHeight;
    } else if (s->maxWidth != 0 && s->maxHeight != 0) {
        w = std::min(w, s->maxWidth);
        h = std::min(h, s->maxHeight);
    }
    w = static_cast<int32_t>(static_cast<float>(w) * s->scale);
    h = static_cast<int32_t>(static_cast<float>(h) * s->scale);
    // A side scaled to nothing would leave no target to draw into.
    renderSize.width = w > 0 ? w : windowWidth;
    renderSize.height = h > 0 ? h : windowHeight;
}

bool Renderer::CreateTargets(int requestedSamples) {
    if (Context() == nullptr) return false;
    const GlDevice& device = *GlDevice::Get();
    uint32_t lighting = TextureFormat::RGB8;
    if (device.canRenderR11G11B10F)
        lighting = TextureFormat::R11F_G11F_B10F;
    else if (device.canRenderRgba16F)
        lighting = TextureFormat::RGBA16F;
    else if (device.canRenderRgba32F)
        lighting = TextureFormat::RGBA32F;

    uint32_t depthCandidates[4];
    int32_t depthCount = 0;
    if (device.hasDepthTextures) depthCandidates[depthCount++] = TextureFormat::DEPTH32;
    if (device.hasDepthStencil || device.hasPackedDepthStencil) {
        depthCandidates[depthCount++] = TextureFormat::DEPTH24;
        depthCandidates[depthCount++] = TextureFormat::DEPTH24_STENCIL8;
    }
    depthCandidates[depthCount++] = TextureFormat::DEPTH16;

    // A minimised window: the targets stay as they are.
    if (renderSize.width == 0 && renderSize.height == 0) return false;

    int32_t samples = 1;
    if (device.hasMultisampleTextures)
        samples = std::max(
            1, std::min({requestedSamples, device.maxColourTextureSamples, device.maxDepthTextureSamples}));
    const uint32_t colourTarget = samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    const int32_t w = renderSize.width, h = renderSize.height;
    auto fail = [this] {
        ReleaseScreenTargets();
        return false;
    };

    if (device.hasDepthTextures) {
        for (int32_t i = 0; i < depthCount; ++i) {
            targetPool->Release(gbufferNormalDepth);
            targetPool->Acquire(gbufferNormalDepth, kGBufferName, colourTarget,
                                Attachment(w, h, TextureFormat::RGB8, samples), 1,
                                Attachment(w, h, depthCandidates[i], samples), 0);
            if (gbufferNormalDepth) break;
        }
        if (!gbufferNormalDepth) return fail();
        for (Texture* texture : gbufferNormalDepth->colourTextures) GiveDefaultSampler(texture);
        GiveDefaultSampler(gbufferNormalDepth->depthTexture);
        targetPool->Release(forwardLighting);
        targetPool->Acquire(forwardLighting, kForwardLightingName, colourTarget,
                            Attachment(w, h, lighting, samples), 1,
                            Attachment(w, h, TextureFormat::NONE, samples), 0);
        if (!forwardLighting) return fail();
        // One depth buffer for both: the pre-pass's depth is the lighting's.
        forwardLighting->SetDepthTexture(gbufferNormalDepth->depthTexture);
        targetPool->Release(ssao);
        targetPool->Acquire(ssao, kSsaoName, GL_TEXTURE_2D, Attachment(w, h, TextureFormat::R8_IMAGE, 1), 1,
                            Attachment(w, h, TextureFormat::NONE, 1), 0);
        if (!ssao) return fail();
        for (Texture* texture : ssao->colourTextures) GiveDefaultSampler(texture);
    } else {
        for (int32_t i = 0; i < depthCount; ++i) {
            targetPool->Release(forwardLighting);
            targetPool->Acquire(forwardLighting, kForwardLightingName, colourTarget,
                                Attachment(w, h, lighting, samples), 1,
                                Attachment(w, h, depthCandidates[i], samples), 0);
            if (forwardLighting) break;
        }
        if (!forwardLighting) return fail();
    }
    for (Texture* texture : forwardLighting->colourTextures) GiveDefaultSampler(texture);
    if (forwardLighting->depthTexture != nullptr) GiveDefaultSampler(forwardLighting->depthTexture);
    HandTargetsToPasses();
    sampleCount = samples;
    return true;
}

void Renderer::ReleaseScreenTargets() {
    if (!targetPool) return;
    if (passes) {
        passes->shadowBuffer.input.Reset();
        passes->shadowBuffer.output.Reset();
        passes->depthNormal.target.Reset();
        passes->cascadeDebug.inputs[0].Reset();
        passes->cascadeDebug.inputs[1].Reset();
        passes->ssao.depthInput.Reset();
        passes->ssao.output.Reset();
    }
    targetPool->Release(shadowBufferInput);
    targetPool->Release(gbufferNormalDepth);
    targetPool->Release(ssao);
    targetPool->Release(forwardLighting);
    targetPool->Release(cascadeSelection);
    targetPool->Release(spriteTargets[0]);
    targetPool->Release(spriteTargets[1]);
    targetPool->ReleaseUnused(true);
}

bool Renderer::OnWindowResize() {
    ReleaseScreenTargets();
    int32_t w = 1, h = 1;
    if (window != nullptr)
        SDL_GetWindowSize(window, &w, &h);
    else {
        w = windowSize[0];
        h = windowSize[1];
    }
    UpdateRenderSize(w, h);
    const bool ok = CreateTargets(sampleCount);
    SetSsaoDefaults();
    return ok;
}

// The chain's effects and tools, configured from the top record (the
// default one pushed now when the stack is empty). Every part is made even
// when one fails; the answer is false when any did not build.
bool Renderer::BuildPostChain() {
    if (Context() == nullptr) return false;
    if (!postQuad) postQuad = std::make_unique<FullScreenQuad>();
    postChain.Release();
    const bool ok = postChain.CreateEffects(*targetPool, *postQuad);
    // A chain made again after a new context keeps the stack it had.
    if (!postSettings.Empty()) {
        postChain.Configure(postSettings.Top());
        return ok;
    }
    PostEffectSettings record = StartRecord(postChain);
    record.hdr.bloom = record.hdr.bloom && postChain.eyeAdaptation != nullptr;
    postSettings.Push(record);
    return ok;
}

void Renderer::ConfigurePostChain(uint64_t nowMs) {
    if (postSettings.Empty()) return;
    PostEffectSettings& top = postSettings.Top();
    top.Evaluate(nowMs);
    postChain.Configure(top);
}

void Renderer::ReleaseGpuResources() {
    postChain.Release();
    canvas->ReleaseGpuResources();
    textureCache->ReleaseGlResources();
    textureLoader.ReleaseGpuObjects();
    // The texture pages' images are placed again in new pages.
    if (textureManager) textureManager->ResetPages();
    atlases->ReleaseAll();
    particles->ReleaseGpuObjects();
    ReleaseScreenTargets();
    features.DestroyInitialised();
}

void Renderer::Reconfigure(int32_t kind) {
    if (kind == kGlContextLost) {
        ReleaseGpuResources();
        return;
    }
    if (kind != kGlContextRestored) return;
    features.CreateInitialised();
    CreateTargets(sampleCount);
    SetSsaoDefaults();
    BuildPostChain();
    atlases->RebuildAll();
    textureLoader.Reset(textureCache.get());
    BuildCanvasGpu();
}

void Renderer::EndFrame() {
    canvas->AdvanceRings();
    // The pre-pass's depth may have been detached for a pass of the frame.
    if (gbufferNormalDepth && forwardLighting)
        forwardLighting->SetDepthTexture(gbufferNormalDepth->depthTexture);
    targetPool->ReleaseUnused(false);
}

void Renderer::ReleaseUnusedPooledTextures(std::chrono::steady_clock::time_point now) {
    for (const SharedRef<TexturePool>& pool : texturePools) pool->ReleaseUnused(now);
    // A pool left with no texture in use goes.
    texturePools.erase(
        std::remove_if(texturePools.begin(), texturePools.end(),
                       [](const SharedRef<TexturePool>& pool) { return !pool || pool->Empty(); }),
        texturePools.end());
}

void Renderer::QueueRebuild(const SharedRef<CachedProgram>& program) {
    if (program) rebuildQueue.push_back(program);
}

bool Renderer::MaterialsLoaded() const {
    return materialTable.Count() != 0 && TextureDefinitionTable::Process().count != 0;
}

void Renderer::BuildMaterialTable(const std::vector<MaterialFileRecord>& decoded) {
    // The file list has one spare record past the group's files.
    const size_t n = decoded.empty() ? 0 : decoded.size() - 1;
    materialTable.records.assign(n, MaterialRecord{});
    materialTable.defaultRecord = MaterialRecord::FromDefinition(-1, MaterialFileRecord());
    for (size_t id = 0; id < n; ++id)
        if (decoded[id].loaded)
            materialTable.records[id] = MaterialRecord::FromDefinition(static_cast<int32_t>(id), decoded[id]);
}

void Renderer::Tick() {
    // Each table is built once, on the first tick its group is held.
    if (definitionSource && !materialTableBuilt) {
        std::vector<MaterialFileRecord> decoded;
        materialTableBuilt =
            LoadMaterialTable(*definitionSource, materialDefinitions, materialsLoaded, &decoded);
        if (materialTableBuilt) BuildMaterialTable(decoded);
    }
    const auto now = std::chrono::steady_clock::now();
    ReleaseUnusedPooledTextures(now);
    if (now >= spriteTrimDeadline) spriteTrimDeadline = now + std::chrono::seconds(300);
    if (definitionSource) {
        TextureDefinitionTable& textures = TextureDefinitionTable::Process();
        if (!textures.built) LoadTextureDefinitionTable(*definitionSource, textures);
    }
    // One program a tick, so a settings change spreads its rebuilds over frames.
    if (rebuildQueue.empty() || Context() == nullptr) return;
    if (rebuildCursor < rebuildQueue.size()) {
        CachedProgram& record = *rebuildQueue[rebuildCursor];
        record.program.Release();
        record.failureReported = false;
        if (record.program.Rebuild()) {
            const GlDevice* device = GlDevice::Get();
            // A program built at once gets its blocks now; one still linking
            // gets them when its request finds it ready.
            if (device != nullptr && device->hasUniformBuffers && record.program.IsReady()) {
                const ShaderFeatureSet blocks = ShaderFeatureSet::Intersect(record.key, features.handled);
                for (int bit = blocks.NextSet(0); bit >= 0; bit = blocks.NextSet(bit + 1))
                    features.RegisterBlock(bit, record.program);
                record.blocksBound = true;
            }
        }
        ++rebuildCursor;
    }
    if (rebuildCursor >= rebuildQueue.size()) {
        rebuildQueue.clear();
        rebuildCursor = 0;
    }
}

bool Renderer::CanEnableFeature(int feature) {
    if (feature < 0 || feature >= RenderFeatureSet::kBits || !features.handlers[feature]) return false;
    return features.handlers[feature]->CanEnable();
}

bool Renderer::HasTarget(const char* name) {
    const std::string_view n = name != nullptr ? name : "";
    if (n == kGBufferName) return static_cast<bool>(gbufferNormalDepth);
    if (n == kForwardLightingName) return static_cast<bool>(forwardLighting);
    if (n == kSsaoName) return static_cast<bool>(ssao);
    return false;
}

void Renderer::SetMaxAnisotropy(float anisotropy) {
    if (RenderStatePresets* presets = RenderStatePresets::Get()) presets->SetAnisotropy(anisotropy);
}

void Renderer::RebuildAtlases() {
    atlases->ReleaseAll();
    atlases->RebuildAll();
}

void Renderer::SetPostAntialiasing(bool on) {
    TopSettings(postSettings).fxaaEnabled = on ? 1 : 0;
}
void Renderer::SetPostAntialiasingQuality(int quality) {
    TopSettings(postSettings).fxaaQuality = quality;
}
void Renderer::SetBloom(bool on) {
    TopSettings(postSettings).hdr.bloom = on ? 1 : 0;
}
void Renderer::SetBloomParameters(const int (&fields)[5]) {
    TopSettings(postSettings).SetBloomParameters(fields);
}
void Renderer::SetDepthOfField(bool on) {
    TopSettings(postSettings).depthOfField.enabled = on ? 1 : 0;
}
void Renderer::SetPanoramaView(bool on) {
    TopSettings(postSettings).cubeEnabled = on ? 1 : 0;
    postChain.Configure(TopSettings(postSettings));
}
void Renderer::SetTextureFlag(bool on) {
    SetTextureCompression(on);
}
void Renderer::SetAmbientOcclusionLevel(int level) {
    SetAmbientOcclusionMode(level);
}

int64_t Renderer::FreeVideoMemoryKb() {
    const GlDevice* device = GlDevice::Get();
    if (device == nullptr) return 0;
    GLint values[4] = {0, 0, 0, 0};
    if (HasGlExtension("GL_NVX_gpu_memory_info", device->glMajor)) {
        glGetIntegerv(0x9049, values);  // GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX
        return values[0];
    }
    if (HasGlExtension("GL_ATI_meminfo", device->glMajor)) {
        glGetIntegerv(0x87FC, values);  // TEXTURE_FREE_MEMORY_ATI
        return values[0];
    }
    return 0;
}

bool Renderer::IsMainWindowFullscreen() {
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void Renderer::LeaveFullscreen() {
    if (window != nullptr) SDL_SetWindowFullscreen(window, 0);
}

bool Renderer::EnterFullscreen() {
    if (window == nullptr) return false;
    if (IsMainWindowFullscreen()) {
        if (GlContext* context = Context()) context->UpdateBackBufferSize(false);
        return true;
    }
    return SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
}

void Renderer::AttachTextureSource(Kx9Client& client, ArchiveTable& table) {
    textureSource = std::make_unique<Kx9TextureSource>(client, table);
    textureCache->SetSource(textureSource.get());
    definitionSource = std::make_unique<Kx9DefinitionGroupSource>(client, table);
    particles->UseDefinitionGroups(definitionSource.get());
}

void Renderer::UpdateTextures() {
    atlases->UploadPending();
    atlases->AgeUploads();
    textureCache->Age();
}

void Renderer::ReleaseGlResources() {
    textureCache->ReleaseGlResources();
    if (textureManager) textureManager->ResetPages();
    atlases->ReleaseAll();
}

void Renderer::SetTextureCompression(bool on) {
    if (atlases->textureCompression == on) return;
    atlases->textureCompression = on;
    atlases->ReleaseAll();
    atlases->RebuildAll();
}

void Renderer::DrawFrame(float) {}

void Renderer::WindowToCanvas(float x, float y, float& canvasX, float& canvasY) const {
    // The canvas is laid out at the window size over its interface scale.
    const float scale = canvas && canvas->viewport.scaleFactor > 0.0f ? canvas->viewport.scaleFactor : 1.0f;
    canvasX = x / scale;
    canvasY = y / scale;
}

void Renderer::SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height, bool replace) {
    if (!replace) {
        if (x == clipRect.left && y == clipRect.top && width == clipRect.width && height == clipRect.height)
            return;
        if (clipRect.left != -1) {
            clipRect.left = std::max(clipRect.left, x);
            clipRect.top = std::max(clipRect.top, y);
            clipRect.right = std::min(clipRect.right, x + width);
            clipRect.bottom = std::min(clipRect.bottom, y + height);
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

}  // namespace kel
