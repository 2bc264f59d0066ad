// Object sprites: the item camera (turns about z, y and x with the offsets
// and the zoom), the render of the item model (and a linked item drawn over
// or under it) into "ObjectSprite0", and the store of the picture in the
// texture manager under its key.
#include "scene_draw/object_sprite_renderer.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cache/image/image.h"
#include "asset/texture/texture_manager.h"
#include "core/math/scene_bounds.h"
#include "core/math/view_projection.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/item_definition.h"
#include "gl/device/gl_context.h"
#include "gl/frame_step.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "render/canvas/canvas_2d.h"
#include "render/passes/renderer_passes.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "scene_draw/offscreen_model_render.h"
#include "model/model.h"

namespace kel {

namespace {

constexpr uint16_t kNoLink = 0xFFFF;

// An angle of 2,048 units a turn as radians; a zero angle turns by nothing.
void AngleCosSin(uint16_t value, float& c, float& s) {
    const int32_t u = (static_cast<int32_t>(static_cast<int16_t>(value)) * 8) & 16383;
    if (u == 0) {
        c = 1.0f;
        s = 0.0f;
        return;
    }
    const float radians = 0.0003834952f * static_cast<float>(u <= 8192 ? u : u - 16384);
    c = std::cos(radians);
    s = std::sin(radians);
}

struct Placement {
    float cz, sz, cy, sy, cx, sx;
    float t[3];
    float distance;

    // A point through Rz, Ry, T, Rx and the camera distance.
    void Apply(const float in[3], float out[3]) const {
        float x = in[0] * cz - in[1] * sz;
        float y = in[0] * sz + in[1] * cz;
        float z = in[2];
        const float x2 = x * cy + z * sy;
        const float z2 = -x * sy + z * cy;
        x = x2 + t[0];
        y = y + t[1];
        z = z2 + t[2];
        out[0] = x;
        out[1] = y * cx + z * sx;
        out[2] = -y * sx + z * cx + distance;
    }
};

}  // namespace

uint64_t ObjectSpriteKey(int32_t itemId, uint32_t outlineMode, bool playerColours, uint32_t shadowColour) {
    uint64_t key = static_cast<uint64_t>(static_cast<int64_t>(itemId));
    if (itemId != -1) key |= uint64_t{1} << 17;
    key |= static_cast<uint64_t>(outlineMode & 0xFF) << 18;
    if (playerColours) key |= uint64_t{1} << 20;
    key |= static_cast<uint64_t>(shadowColour) << 21;
    return key;
}

ObjectSpriteCamera MakeObjectSpriteCamera(const ItemDefinition& item, const float boxMin[3],
                                          const float boxMax[3], uint32_t outlineMode, bool small) {
    float zoom = static_cast<float>(item.spriteZoom);
    if (small)
        zoom *= 1.5f;
    else if (outlineMode >= 2)
        zoom *= 1.08f;
    const float distance = static_cast<float>(static_cast<int32_t>(zoom) * 4);

    Placement p{};
    AngleCosSin(item.spriteAngleC, p.cz, p.sz);
    AngleCosSin(item.spriteAngleB, p.cy, p.sy);
    AngleCosSin(item.spriteAngleA, p.cx, p.sx);
    p.t[0] = static_cast<float>(item.spriteOffsetA * 4) - 6.0f;
    p.t[1] = -(boxMax[1] * 0.5f) - static_cast<float>(item.spriteOffsetB * 4);
    p.t[2] = static_cast<float>(item.spriteOffsetB * 4);
    p.distance = distance;

    ObjectSpriteCamera camera;
    // The columns are the images of the axes, the last the image of the origin.
    const float origin[3] = {0, 0, 0};
    float o[3];
    p.Apply(origin, o);
    Matrix4 m = Matrix4::Identity;
    for (int axis = 0; axis < 3; ++axis) {
        float e[3] = {0, 0, 0};
        e[axis] = 1.0f;
        float r[3];
        p.Apply(e, r);
        for (int i = 0; i < 3; ++i) m.m[axis * 4 + i] = r[i] - o[i];
    }
    for (int i = 0; i < 3; ++i) m.m[12 + i] = o[i];
    camera.placement = m;

    BoundingBox box = BoundingBox::Empty();
    BoundingBox::ExtendByPoint(box, boxMin);
    BoundingBox::ExtendByPoint(box, boxMax);
    BoundingBox::Transform(box, m);
    camera.nearPlane = box.min[2] < 1.1f ? 0.1f : box.min[2] - 1.0f;
    camera.farPlane = 1.0f + box.max[2];
    const float n = camera.nearPlane, f = camera.farPlane;
    // A focal length of 512 pixels on the 36 x 32 picture, shifted two
    // pixels to the left.
    Matrix4 projection = Matrix4::Zero;
    projection.m[0] = 256.0f / 9.0f;
    projection.m[8] = -1.0f / 9.0f;
    projection.m[5] = 32.0f;
    projection.m[10] = (f + n) / (f - n);
    projection.m[11] = 1.0f;
    projection.m[14] = 2.0f * f * n / (n - f);
    camera.projection = projection;
    return camera;
}

ObjectSpriteRenderer::ObjectSpriteRenderer(Renderer* renderer, DefinitionRegistry* registry,
                                           TextureManager* textures,
                                           std::function<ModelBuildService*()> builds)
    : renderer_(renderer), registry_(registry), textures_(textures), builds_(std::move(builds)) {}

ObjectSpriteRenderer::~ObjectSpriteRenderer() = default;

void ObjectSpriteRenderer::ReleaseGlObjects() {
    ReleaseTargets();
    outline_.ReleaseResources();
}

void ObjectSpriteRenderer::ReleaseTargets() {
    // The pool keeps them for the next pictures a while; holding them here
    // would outlive the GL context at exit.
    if (renderer_ != nullptr && renderer_->targetPool)
        for (SharedRef<RenderTarget>& t : targets_) renderer_->targetPool->Release(t);
}

GlContext* ObjectSpriteRenderer::Context() const {
    return context_ != nullptr ? context_ : renderer_->Context();
}

const ItemDefinition* ObjectSpriteRenderer::Item(int32_t id) const {
    if (registry_ == nullptr || id < 0) return nullptr;
    const SharedRef<Definition>* h = registry_->GetItemDefinition(id);
    return h && *h ? static_cast<const ItemDefinition*>(h->Get()) : nullptr;
}

LoadStatus ObjectSpriteRenderer::ItemModel(const ItemDefinition& item, AssetHandle<Model>& handle,
                                           EntityModelComposer* look) {
    ModelBuildService* builds = builds_ ? builds_() : nullptr;
    const LoadStatus status = item.GetModel(builds, handle, look);
    if (status != LoadStatus::kReady) return status;
    Model* model = handle.value.Get();
    if (model == nullptr) return LoadStatus::kNotYet;
    if (model->State() != kModelReady || !model->AreMaterialsReady()) return LoadStatus::kNotYet;
    return LoadStatus::kReady;
}

bool ObjectSpriteRenderer::EnsureTargets() {
    if (renderer_ == nullptr || !renderer_->targetPool) return false;
    for (int32_t i = 0; i < 2; ++i) {
        if (targets_[i]) continue;
        TextureDesc colour;
        colour.width = kTargetWidth;
        colour.height = kTargetHeight;
        colour.format = TextureFormat::RGBA8;
        TextureDesc depth = colour;
        depth.format = TextureFormat::DEPTH16;
        char name[24];
        std::snprintf(name, sizeof name, "ObjectSprite%i", i);
        renderer_->targetPool->Acquire(targets_[i], name, GL_TEXTURE_2D, colour, 1, depth,
                                       kRenderTargetPersistent);
        if (!targets_[i]) return false;
    }
    return true;
}

void ObjectSpriteRenderer::ClearTarget(RenderTarget& target) {
    GlContext* context = Context();
    BindRenderTarget(*context, &target);
    context->SetViewport(Viewport{0, 0, kTargetWidth, kTargetHeight, 0.0f, 1.0f});
    // The write masks limit a clear: drawing before it (the interface, the
    // world) may have left depth writes or colour channels off, which would
    // keep the old depth and make every draw of the picture fail its test.
    RenderStateScope states(*context);
    context->ApplyDepthStencilState(DepthStencilState{});
    context->ApplyBlendState(BlendState{});
    const float clear[4] = {0, 0, 0, 0};
    context->ClearColour(clear);
    context->ClearDepthStencil(0, kClearListDepth, 1.0f);
}

bool ObjectSpriteRenderer::RenderModel(const ItemDefinition& item, Model& model, RenderTarget& target,
                                       uint32_t outlineMode, uint32_t colour, bool small, bool effects) {
    GlContext* context = Context();
    const ObjectSpriteCamera camera =
        MakeObjectSpriteCamera(item, model.bounds.min, model.bounds.max, outlineMode, small);
    // Animated items show the pose of the frame they are pictured in.
    model.UpdateAnimation(0, FrameClock::Instance().currentMs);
    // Asked before the draw: a program the draw itself asks for is not there yet.
    const bool programsBuilt = OffscreenModelProgramsBuilt(model);
    OffscreenModelView view;
    view.target = &target;
    view.viewport = ViewportRect{1, 1, kSpriteWidth, kSpriteHeight, 0.0f, 1.0f};
    // The camera's own transform is the placement's inverse, so its view
    // matrix is the placement itself.
    view.view = camera.placement;
    view.projection = camera.projection;
    view.clip = Renderer::ClipRect{1, 1, 1 + kSpriteWidth, 1 + kSpriteHeight, kSpriteWidth, kSpriteHeight};
    // The sun alone lights the picture: no shadows, scattering or fog.
    static constexpr std::pair<uint8_t, bool> kFeatures[] = {
        {7, true},   {27, true},  {37, true},  {19, false}, {22, false}, {25, false},
        {28, false}, {38, false}, {42, false}, {44, false}, {45, false}, {47, false},
        {53, false}, {86, false}, {87, false}, {89, false}};
    view.features = kFeatures;
    // A still white sun from the front left.
    const float l = std::sqrt(50.0f * 50.0f + 10.0f * 10.0f + 50.0f * 50.0f);
    view.sunDirection = Vec3f{50.0f / l, -10.0f / l, 50.0f / l};
    view.sunColour = Vec3f{1.0f, 1.0f, 1.0f};
    view.secondColour = Vec3f{1.25f, 1.25f, 1.25f};
    RenderModelOffscreen(*renderer_, *context, model, view);
    if (effects) ApplyOutlineAndShadow(target, outlineMode, colour);
    return programsBuilt && model.IsReady();
}

void ObjectSpriteRenderer::ApplyOutlineAndShadow(RenderTarget& target, uint32_t outlineMode,
                                                 uint32_t colour) {
    if ((outlineMode == 0 && colour == 0) || target.colourTextures.Empty() || !renderer_->targetPool) return;
    outline_.enabled = true;
    outline_.outlineSteps = static_cast<int32_t>(outlineMode);
    outline_.passesPerStep = 1;
    outline_.shadowColour = colour;
    RenderStateScope states(*Context());
    outline_.Render(*Context(), target, *target.colourTextures[0], kTargetWidth, kTargetHeight,
                    *renderer_->targetPool);
}

std::vector<uint8_t> ObjectSpriteRenderer::ReadSprite(RenderTarget& target) {
    BindRenderTarget(*Context(), &target);
    std::vector<uint8_t> rows(size_t(kSpriteWidth) * kSpriteHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSpriteWidth, kSpriteHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL counts rows from the bottom; pictures are stored top row first.
    std::vector<uint8_t> out(rows.size());
    const size_t stride = size_t(kSpriteWidth) * 4;
    for (int32_t y = 0; y < kSpriteHeight; ++y)
        std::memcpy(out.data() + size_t(y) * stride, rows.data() + size_t(kSpriteHeight - 1 - y) * stride,
                    stride);
    return out;
}

LoadStatus ObjectSpriteRenderer::Render(const ObjectIconRequest& request, ObjectIcon& icon, bool& newIcon) {
    newIcon = false;
    if (renderer_ == nullptr || textures_ == nullptr) return LoadStatus::kFailed;
    const ItemDefinition* base = Item(request.objectId);
    // An item the registry does not hold is the empty default, which has no model.
    if (base == nullptr) return LoadStatus::kFailed;
    const ItemDefinition* item = base->GetCountVariant(request.objectCount);
    if (item == nullptr) return LoadStatus::kNotYet;
    const bool playerColours = request.appearance != nullptr;
    const uint32_t outlineMode = request.outlineMode;
    const uint64_t key = ObjectSpriteKey(item->Id(), outlineMode, playerColours, request.shadowColour);
    // Alpha 0xFF and the lowest blue bit: with no shadow asked for the item
    // still gets its near-black one.
    const uint32_t colour = request.shadowColour | 0xFF000001u;

    SharedRef<TextureEntry> entry = textures_->Acquire(static_cast<int64_t>(key));
    if (entry && entry->IsValid()) {
        if (key != icon.key) newIcon = true;
        icon.key = key;
        icon.sprite = std::move(entry);
        return LoadStatus::kReady;
    }

    LoadStatus status = ItemModel(*item, itemModel_, request.appearance);
    if (status != LoadStatus::kReady) return status;

    // The first pair in use names the linked item; pairs 1 and 4 draw it
    // over the item, pairs 2 and 3 under it.
    struct Pair {
        uint16_t linked, marker;
        bool over;
    };
    const Pair pairs[4] = {{item->notedLinked, item->notedTemplate, true},
                           {item->splitLinked, item->splitTemplate, true},
                           {item->firstDiscardLinked, item->firstDiscardTemplate, false},
                           {item->secondDiscardLinked, item->secondDiscardTemplate, false}};
    const ItemDefinition* linked = nullptr;
    bool over = false;
    for (const Pair& pair : pairs) {
        if (pair.marker == kNoLink) continue;
        if (pair.linked != kNoLink) {
            const ItemDefinition* l = Item(pair.linked);
            if (l == nullptr) return LoadStatus::kFailed;
            linked = l->GetCountVariant(request.objectCount);
            if (linked == nullptr) return LoadStatus::kNotYet;
            over = pair.over;
        }
        break;
    }
    if (linked != nullptr) {
        status = ItemModel(*linked, linkedModel_, request.appearance);
        if (status != LoadStatus::kReady) return status;
    }

    GlContext* context = Context();
    if (context == nullptr || !renderer_->passes) return LoadStatus::kNotYet;
    if (renderer_->canvas) renderer_->canvas->Flush();
    if (!EnsureTargets()) {
        ReleaseTargets();
        return LoadStatus::kNotYet;
    }

    bool ready = true;
    {
        ViewportScope viewportScope(*context);
        ScissorScope scissorScope(*context);
        RenderStateScope stateScope(*context);
        context->SetScissor(false, 0, 0, 0, 0);
        ClearTarget(*targets_[0]);
        if (linked != nullptr && !over)
            ready =
                RenderModel(*linked, *linkedModel_.value, *targets_[0], outlineMode, colour, false, false);
        if (ready)
            ready = RenderModel(*item, *itemModel_.value, *targets_[0], outlineMode, colour, false, true);
        if (ready && linked != nullptr && over) {
            // The linked picture is drawn small into the second target and laid
            // over the item's, its clear texels leaving the item's showing.
            ClearTarget(*targets_[1]);
            ready = RenderModel(*linked, *linkedModel_.value, *targets_[1], 1, 0, true, true);
            if (ready) {
                const std::vector<uint8_t> top = ReadSprite(*targets_[1]);
                std::vector<uint8_t> under = ReadSprite(*targets_[0]);
                for (size_t i = 0; i < under.size(); i += 4) {
                    const uint32_t a = top[i + 3];
                    for (size_t c = 0; c < 4; ++c)
                        under[i + c] =
                            static_cast<uint8_t>((top[i + c] * 255u + under[i + c] * (255u - a)) / 255u);
                }
                Image image;
                if (image.Create(kSpriteWidth, kSpriteHeight)) {
                    std::memcpy(image.pixels, under.data(), image.ByteCount());
                    SharedRef<TextureEntry> made = MakePooledShared<TextureEntryPool>();
                    if (made) {
                        made->key = static_cast<int64_t>(key);
                        if (textures_->Register(made, image, 0, kSpriteWidth, kSpriteHeight, {}))
                            entry = made;
                    }
                }
            }
        }
        if (ready && !entry) {
            Image image;
            if (image.Create(kSpriteWidth, kSpriteHeight)) {
                const std::vector<uint8_t> pixels = ReadSprite(*targets_[0]);
                std::memcpy(image.pixels, pixels.data(), image.ByteCount());
                SharedRef<TextureEntry> made = MakePooledShared<TextureEntryPool>();
                if (made) {
                    made->key = static_cast<int64_t>(key);
                    if (textures_->Register(made, image, 0, kSpriteWidth, kSpriteHeight, {})) entry = made;
                }
            }
        }
        BindRenderTarget(*context, nullptr);
    }
    ReleaseTargets();
    // A program still building leaves the picture unfinished: render again.
    if (!ready) return LoadStatus::kNotYet;
    if (!entry) return LoadStatus::kNotYet;
    if (key != icon.key) newIcon = true;
    icon.key = key;
    icon.sprite = std::move(entry);
    itemModel_.Reset();
    linkedModel_.Reset();
    return LoadStatus::kReady;
}

}  // namespace kel
