// Model sprites: acquiring the shown model (kinds 1 and 4), its matrix and
// projection, the render through the main colour pass into a pooled target
// covering the clip rectangle, and the copy of the picture onto the canvas.
#include "ui/model_sprite_renderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/math/scene_bounds.h"
#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/types/item_definition.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/models/model_cache_owner.h"
#include "defs/types/npc_definition.h"
#include "gl/device/gl_context.h"
#include "gl/frame_step.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "model/anim/animation_player.h"
#include "model/anim/particle_emitter_points.h"
#include "model/model.h"
#include "model/records/model_mesh.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "scene_draw/offscreen_model_render.h"
#include "scene_draw/particle_system.h"
#include "shader/post/post_process_chain.h"
#include "ui/model_component.h"

namespace kel {

namespace {

// Draws a component's 3D model into the 2D interface. Draw first steps the loading: AcquireModel
// asks for the model the component names and, once it is built, Reload puts a copy of it into the
// component with its animation and particles. Render then poses that copy, works out matrix,
// projection and depth range, draws into a pooled target, post-processes it and copies the result
// onto the canvas. Loading can spread over many draws, and meanwhile the last copy taken keeps
// showing. Model, animation and particles live in the component; the renderer holds its two
// targets for one draw.
constexpr uint8_t kModelFilePriority = 1;

// An angle of `unitsPerTurn` as its cosine and sine; a zero angle turns by nothing.
void AngleCosSin(int32_t value, int32_t scale, float& c, float& s) {
    // The mask wraps negative and overlong angles into one turn of 16,384. With scale 8, a value
    // of 512 becomes 4,096, a quarter turn.
    const int32_t u = (value * scale) & 16383;
    if (u == 0) {
        c = 1.0f;
        s = 0.0f;
        return;
    }
    // The factor is 2 pi / 16,384. The upper half of the turn is taken as negative, so 16,383 is
    // one unit backwards and the radians stay within -pi to pi.
    const float radians = 0.0003834952f * static_cast<float>(u <= 8192 ? u : u - 16384);
    c = std::cos(radians);
    s = std::sin(radians);
}

// Cosines and sines of the three turns, worked out once and then applied to several points. Each
// turn computes both new coordinates before it stores either, as both need the old values.
struct Turns {
    float cz, sz, cy, sy, cx, sx;
    void RotZ(float p[3]) const {
        const float x = p[0] * cz - p[1] * sz, y = p[0] * sz + p[1] * cz;
        p[0] = x;
        p[1] = y;
    }
    void RotY(float p[3]) const {
        const float x = p[0] * cy + p[2] * sy, z = -p[0] * sy + p[2] * cy;
        p[0] = x;
        p[2] = z;
    }
    void RotX(float p[3]) const {
        const float y = p[1] * cx + p[2] * sx, z = -p[1] * sx + p[2] * cx;
        p[1] = y;
        p[2] = z;
    }
};

int32_t NextPowerOfTwo(int32_t v) {
    int32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// The cast cuts towards zero, so half is first added away from it: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(float v) {
    return static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f);
}

}  // namespace

// Runs the component's turns and offsets on single points and reads the matrix off the results, so
// the order of steps in apply is the one place that defines the transform.
Matrix4 ModelSpriteMatrix(const ModelComponent& c, int32_t lift) {
    const bool plain = c.threeAxis != 0;
    const int32_t scale = plain ? 1 : 8;
    Turns t{};
    AngleCosSin(c.angleZ, scale, t.cz, t.sz);
    AngleCosSin(c.angleY, scale, t.cy, t.sy);
    // Flag clear: the x turn comes last and the other way round.
    AngleCosSin(plain ? c.angleX : -c.angleX, scale, t.cx, t.sx);
    auto apply = [&](const float in[3], float out[3]) {
        float p[3] = {in[0], in[1], in[2]};
        t.RotZ(p);
        t.RotY(p);
        if (plain) {
            // Here the offsets follow all three turns, so they move the model along fixed axes;
            // the zoom takes no part in this matrix.
            t.RotX(p);
            p[0] += static_cast<float>(c.offsetX);
            p[1] += static_cast<float>(c.offsetY);
            p[2] += static_cast<float>(c.offsetZ);
        } else {
            // These offsets come before the x turn and are tilted with it, while the zoom comes
            // after and stays along the view axis: a zoom of 200 puts the model 800 units away.
            p[0] += static_cast<float>(c.viewOffsetX * 4);
            p[1] += static_cast<float>(-lift - c.viewOffsetY * 4);
            p[2] += static_cast<float>(c.viewOffsetY * 4);
            t.RotX(p);
            p[2] += static_cast<float>(c.zoom * 4);
        }
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
    };
    // The rows are the images of the axes, the last the image of the origin.
    const float origin[3] = {0, 0, 0};
    float o[3];
    apply(origin, o);
    Matrix4 m = Matrix4::Identity;
    for (int axis = 0; axis < 3; ++axis) {
        float e[3] = {0, 0, 0};
        e[axis] = 1.0f;
        float r[3];
        apply(e, r);
        // Taking off the origin's image leaves the pure turn; the shift goes into the last row
        // alone.
        for (int i = 0; i < 3; ++i) m.m[axis * 4 + i] = r[i] - o[i];
    }
    for (int i = 0; i < 3; ++i) m.m[12 + i] = o[i];
    return m;
}

// Both forms put view-space x = y = 0 on pixel (cx, cy) of the rectangle and map depths n to f
// onto -1 to 1. A unit covers sx / z pixels across in the parallel form, as it does in perspective
// at distance z.
Matrix4 ModelSpriteProjection(bool orthographic, float z, int32_t cx, int32_t cy, int32_t cw, int32_t ch,
                              int32_t sx, int32_t sy, float n, float f) {
    Matrix4 p = Matrix4::Zero;
    const float fcx = static_cast<float>(cx), fcy = static_cast<float>(cy);
    const float fcw = static_cast<float>(cw), fch = static_cast<float>(ch);
    const float fsx = static_cast<float>(sx), fsy = static_cast<float>(sy);
    if (orthographic) {
        // With cx 50, cw 200 and z equal to sx, l is -50 and r is 150; m[12] becomes -0.5, which
        // is pixel 50 of 200.
        const float l = -z * fcx / fsx, r = (fcw - fcx) * z / fsx;
        const float b = -z * fcy / fsy, t = (fch - fcy) * z / fsy;
        p.m[0] = 2.0f / (r - l);
        p.m[5] = 2.0f / (t - b);
        p.m[10] = 2.0f / (f - n);
        p.m[12] = (l + r) / (l - r);
        p.m[13] = -(b + t) / (b - t);
        p.m[14] = (f + n) / (n - f);
        p.m[15] = 1.0f;
        return p;
    }
    p.m[0] = 2.0f * fsx / fcw;
    p.m[5] = 2.0f * fsy / fch;
    // At cx 50 of cw 200 this is -0.5; it is multiplied by the depth and divided by it again, so
    // the centre stays put at any distance.
    p.m[8] = 2.0f * fcx / fcw - 1.0f;
    p.m[9] = 1.0f - 2.0f * fcy / fch;
    p.m[10] = (f + n) / (f - n);
    p.m[11] = 1.0f;
    p.m[14] = 2.0f * f * n / (n - f);
    return p;
}

ModelSpriteRenderer::ModelSpriteRenderer(Renderer* renderer, DefinitionRegistry* registry,
                                         std::function<ModelBuildService*()> builds)
    : renderer_(renderer), registry_(registry), builds_(std::move(builds)) {}

ModelSpriteRenderer::~ModelSpriteRenderer() {
    ReleaseTargets();
}

// One mesh that qualifies decides for the whole model. A mesh without material entries counts as
// untextured, and a texture id below 0 as no texture.
bool ModelSpriteForcesOpaque(const Model& model) {
    for (size_t i = 0; i < model.meshes.Size(); ++i) {
        const ModelMesh* mesh = model.meshes[i].Get();
        if (mesh == nullptr || (mesh->materialBits & 0x04) == 0) continue;
        bool textured = false;
        for (size_t e = 0; e < mesh->materialEntries.Size() && !textured; ++e)
            for (const int32_t id : mesh->materialEntries[e].textures) textured = textured || id >= 0;
        if (!textured) return true;
    }
    return false;
}

void ModelSpriteRenderer::ReleaseTargets() {
    if (renderer_ == nullptr || !renderer_->targetPool) return;
    if (target_) renderer_->targetPool->Release(target_);
    if (resolve_) renderer_->targetPool->Release(resolve_);
}

// True does not mean that the new model is ready: the caller goes on with whatever copy the
// component already holds.
bool ModelSpriteRenderer::Acquire(ModelComponent& c) {
    // A player kind shows its player or, while it is not there (or not the
    // one the component expects), nothing at all this draw.
    const bool playerKind = c.modelKind == 3 || c.modelKind == 5 || c.modelKind == 7;
    if (playerKind && !(playerFound && playerFound(c.modelId, c.appearanceKey))) return false;
    AcquireModel(c);
    return true;
}

// Takes one step of loading per draw. The returns for something not there yet leave rebuildModel
// as it was, so the next draw asks again; Reload clears it once the copy is taken.
void ModelSpriteRenderer::AcquireModel(ModelComponent& c) {
    ModelBuildService* builds = builds_ ? builds_() : nullptr;
    if (builds == nullptr || !builds->ModelsEnabled() || registry_ == nullptr) return;
    const bool player = c.objectId == -1 && (c.modelKind == 3 || c.modelKind == 5);
    // A player's look changes under the component: it is asked each draw and
    // taken again only when its version grew.
    if (!c.rebuildModel && !player) return;
    const bool registryReady = registry_->state == DefinitionRegistry::kReady;
    if (c.objectId != -1 || c.modelKind == 4) {
        // An item: the object's variant for its count, or the model id's for a stack of 10.
        const int32_t id = c.objectId != -1 ? c.objectId : c.modelId;
        if (!registryReady || id < 0) return;
        const SharedRef<Definition>* h = registry_->GetItemDefinition(id);
        const auto* item = h && *h ? static_cast<const ItemDefinition*>(h->Get()) : nullptr;
        if (item == nullptr) return;
        const ItemDefinition* variant = item->GetCountVariant(c.objectId != -1 ? c.objectCount : 10);
        if (variant == nullptr) return;
        // An object of a player kind may be worn in that player's colours.
        const bool playerKind = c.modelKind == 3 || c.modelKind == 5 || c.modelKind == 7;
        EntityModelComposer* look = c.objectId != -1 && c.usePlayerAppearance != 0 && playerKind && playerLook
                                        ? playerLook(c.modelId)
                                        : nullptr;
        if (variant->GetModel(builds, c.asset, look) != LoadStatus::kReady || !c.asset.Poll()) return;
        c.builtKey = variant->Id();
    } else if (c.modelKind == 1) {
        if (c.modelId == -1) {
            c.asset.Reset();
            return;
        }
        LoadStatus answer;
        // The handle is asked first, so a build submitted by an earlier draw is followed up
        // instead of being requested twice.
        if (!c.asset.AnswerFromHandle(answer)) {
            // The model file, built on the asset workers at half lightness.
            if (!registryReady) return;
            auto* owner = dynamic_cast<ModelCacheOwner*>(registry_->TypeList(ItemDefinition::kType));
            DefinitionArchive* models = owner ? owner->ModelArchive() : nullptr;
            if (models == nullptr) return;
            SharedRef<ByteBuffer> file;
            if (models->RequestFile(file, static_cast<uint32_t>(c.modelId), 0, kModelFilePriority, true) !=
                LoadStatus::kReady)
                return;
            if (!builds->CanSubmit(model_build::kItemPriority)) return;
            std::vector<SharedRef<ByteBuffer>> files;
            files.push_back(std::move(file));
            ModelBuild build =
                builds->Create(model_build::kItemPriority, model_build::kReadyLevel, 1, files, {c.modelId});
            if (!build.resource || !build.params) return;
            build.params->lightness = 64;
            // The component's own slots, set by its scripts.
            if (!c.recolourFind.empty()) {
                AssignU16(build.params->recolourFind, c.recolourFind);
                AssignU16(build.params->recolourReplace, c.recolourReplace);
            }
            if (!c.retextureFind.empty()) {
                AssignU16(build.params->retextureFind, c.retextureFind);
                AssignU16(build.params->retextureReplace, c.retextureReplace);
            }
            builds->Submit(build);
            c.asset.value = build.model;
            c.asset.pending = build.resource;
            return;
        }
        if (answer != LoadStatus::kReady) return;
        c.builtKey = c.modelId;
    } else if (c.modelKind == 2 || c.modelKind == 6) {
        // An NPC or its head, with the component's own changes to its model.
        if (!registryReady || c.modelId < 0) return;
        const SharedRef<Definition>* h = registry_->GetNpcDefinition(c.modelId);
        const auto* npc = h && *h ? static_cast<const NpcDefinition*>(h->Get()) : nullptr;
        if (npc == nullptr) return;
        const NpcModelOverride* own = c.npcOverride.get();
        const VariantVariables* vars = variables ? variables() : nullptr;
        const LoadStatus status = c.modelKind == 2 ? npc->GetModel(builds, c.asset, own, vars, registry_)
                                                   : npc->GetHeadModel(builds, c.asset, own, vars, registry_);
        if (status != LoadStatus::kReady || !c.asset.Poll()) return;
        c.builtKey = c.modelId;
    } else if (c.modelKind == 3 || c.modelKind == 5) {
        // The player's head, or its whole figure: current once its look is built.
        AssetHandle<Model> look;
        uint64_t version = 0;
        const LoadStatus s = c.modelKind == 3 ? (playerHeadModel ? playerHeadModel(look, version, c.modelId)
                                                                 : LoadStatus::kNotYet)
                             : playerModel    ? playerModel(look, version, c.modelId, c.animationId)
                                              : LoadStatus::kNotYet;
        if (s != LoadStatus::kReady || !look.Poll()) return;
        // With version 5 drawn, a look still at 5 keeps the copy and a 6 replaces it.
        if (version > c.appearanceVersion) {
            c.appearanceVersion = version;
            // The version is already recorded, so this flag alone makes later draws try again when
            // Reload has to wait.
            c.rebuildModel = 1;
        }
        // The look went into a local handle, so an unchanged player leaves the component's asset
        // untouched.
        if (!c.rebuildModel) return;
        c.asset = look;
        c.builtKey = -1;
    } else {
        // Other kinds show nothing here.
        c.asset.Reset();
        c.drawnModel.Reset();
        // Cleared so that the next draws do not come back here until the component asks anew.
        c.rebuildModel = 0;
        return;
    }
    Model* model = c.asset.value.Get();
    // A model can be there before it or its materials are ready; the asset keeps it, and the next
    // draw checks again.
    if (model == nullptr || model->State() != kModelReady || !model->AreMaterialsReady()) return;
    Reload(c, *model);
}

// Without a clock of its own, 20 ms make one tick: 1,000 ms is tick 50.
int32_t ModelSpriteRenderer::Tick() const {
    return animationTick ? animationTick() : static_cast<int32_t>(FrameClock::Instance().currentMs / 20);
}

// Everything that can still fail comes first. On false the drawn copy and its node are untouched
// and rebuildModel stays set, so the old picture goes on while the new one loads.
bool ModelSpriteRenderer::Reload(ModelComponent& c, Model& model) {
    if (c.animationId != -1) {
        AnimationAssetOwner* owner = animations ? animations() : nullptr;
        if (owner == nullptr) return false;
        // Made once and kept through failed tries, so that later draws go on preparing the same
        // node.
        if (!c.buildingNode) {
            c.buildingNode = AnimationInstancePool::Acquire();
            if (!c.buildingNode) return false;
            c.buildingNode->Init(owner, registry_, c.animationId, 0, AnimationPlayer::kCounted, false, false);
        }
        // The node plays only once its sequence and frames are there.
        if (!c.buildingNode->Prepare(registry_, 0, c.asset.value, Tick())) return false;
    }
    if (HasEmitterPoints(model)) {
        if (c.particles == nullptr) c.particles = ParticleSystemPool::Acquire(renderer_);
    } else if (c.particles != nullptr) {
        ParticleSystemPool::Release(c.particles);
        c.particles = nullptr;
    }
    // A new model under the same animation goes on where the old one was.
    AnimationPlayer* next = c.buildingNode ? c.buildingNode->Player() : nullptr;
    const AnimationPlayer* old = c.drawnNode ? c.drawnNode->Player() : nullptr;
    if (c.reapplyAnimation != 0 && next != nullptr && old != nullptr &&
        c.drawnNode->animationId == c.buildingNode->animationId)
        next->Seek(Tick(), old->TimeAtFrame(), old->loopCount);
    c.rebuildModel = 0;
    c.reapplyAnimation = 0;
    // Animate attached the component's one animation state to the old copy, so the copy lets go of
    // it before it is replaced.
    if (c.drawnModel) c.drawnModel->ReleaseAnimationState();
    c.drawnModel = ModelPool::AcquireCopy(model, 2);
    c.drawnFrom = &model;
    c.drawnNode = c.buildingNode;
    ++modelsTaken;
    // Comes after the copy, because model refers to what this handle holds.
    c.asset.Reset();
    c.buildingNode.Reset();
    return true;
}

void ModelSpriteRenderer::Animate(ModelComponent& c, Model& model, const Matrix4& m) {
    if (!c.drawnNode) {
        if (c.particles != nullptr) model.AttachParticleEmitters(*c.particles, m, nullptr, {}, 0);
    } else if (AnimationPlayer* player = c.drawnNode->Player();
               player != nullptr && c.drawnNode->HasDefinition()) {
        if (!c.animationState) c.animationState = AnimationStatePool::Acquire();
        const int32_t now = Tick();
        // Advance may finish the animation in this very call, so the restart test comes after it
        // and before the layer is set up.
        c.drawnNode->Advance(now, 0);
        // The sprite plays its animation over and over.
        if (player->finished) player->Restart(now, 0);
        c.drawnNode->SetupAnimationLayer(0, *c.animationState, false);
        model.AttachAnimationState(c.animationState.get());
        if (c.particles != nullptr)
            model.AttachParticleEmitters(*c.particles, m, c.animationState.get(), {}, 0);
    }
    model.UpdateAnimation(frameCounter ? frameCounter() : static_cast<uint32_t>(Tick()),
                          FrameClock::Instance().currentMs);
}

void ModelSpriteRenderer::Draw(ModelComponent& c, int32_t x, int32_t y) {
    if (renderer_ == nullptr || !Acquire(c)) return;
    if (!c.drawnModel || c.drawnModel->State() != kModelReady) return;
    Render(c, *c.drawnModel, x, y);
}

// The order matters: posing precedes the bounds, the bounds give the depth range, and the canvas
// is flushed on both sides of the GL work.
void ModelSpriteRenderer::Render(ModelComponent& c, Model& model, int32_t x, int32_t y) {
    GlContext* context = renderer_->Context();
    Canvas2D* canvas = renderer_->canvas.get();
    if (context == nullptr || canvas == nullptr || !renderer_->passes || !renderer_->targetPool) return;
    const int32_t w = c.GetWidth(), h = c.GetHeight();

    // The target covers the clip rectangle, so a model wider than its
    // component still shows whole inside it.
    Renderer::ClipRect clip = renderer_->clipRect;
    // A negative left edge or an empty size stands for no clip and gives the whole canvas.
    if (clip.left < 0 || clip.width <= 0 || clip.height <= 0)
        clip = Renderer::ClipRect{0, 0, canvas->width, canvas->height, canvas->width, canvas->height};
    const int32_t cx0 = clip.left, cy0 = clip.top, cw = clip.width, ch = clip.height;
    if (cw <= 0 || ch <= 0) return;
    const float s = canvas->viewport.scaleFactor > 0 ? canvas->viewport.scaleFactor : 1.0f;
    // A clip of 300 x 200 at scale 1.5 gives 450 x 300 pixels, and a target of 512 x 512.
    const int32_t W = RoundHalfAway(static_cast<float>(cw) * s),
                  H = RoundHalfAway(static_cast<float>(ch) * s);
    const int32_t Wp = NextPowerOfTwo(W), Hp = NextPowerOfTwo(H);

    const int32_t lift = c.objectId != -1 ? static_cast<int32_t>(model.bounds.max[1]) >> 1 : 0;
    // 512 stands for a scale of one: a width of 200 against a reference of 100 gives 1,024, twice
    // the size.
    const int32_t sx = c.widthReference > 0 ? (w * 512) / c.widthReference : 512;
    const int32_t sy = c.heightReference > 0 ? (h * 512) / c.heightReference : 512;
    // Relative to the clip corner: x 120, width 50 and clip left 100 put the centre at 45.
    int32_t cx = x + w / 2 - cx0, cy = y + h / 2 - cy0;
    float z = static_cast<float>(c.zoom);
    if (c.threeAxis == 0) {
        // Matches the four units a zoom step has in ModelSpriteMatrix. In this mode the offsets
        // move the picture in pixels, scaled like the model: offsetX 10 at sx 1,024 moves it by
        // 20.
        z *= 4.0f;
        cx += (sx * c.offsetX) >> 9;
        cy += (sy * c.offsetY) >> 9;
    }
    const Matrix4 m = ModelSpriteMatrix(c, lift);
    Animate(c, model, m);
    BoundingBox box = model.bounds;
    BoundingBox::Transform(box, m);
    if (c.particles != nullptr && !c.particles->emitters.empty()) {
        const BoundingBox& p = c.particles->bounds;
        if (p.max[0] >= p.min[0] && p.max[1] >= p.min[1] && p.max[2] >= p.min[2])
            for (int i = 0; i < 3; ++i) {
                box.min[i] = std::min(box.min[i], p.min[i]);
                box.max[i] = std::max(box.max[i], p.max[i]);
            }
    }
    // The zoom widens the range on both sides: depths 700 to 900 with zoom 200 give 500 to 1,100.
    // The lower limits keep n positive and f - n at least 1, since the projection divides by that
    // difference.
    const float n = std::max(1.0f, box.min[2] - static_cast<float>(c.zoom));
    const float f = std::max(n + 1.0f, box.max[2] + static_cast<float>(c.zoom));
    // The camera sits at the origin looking along +z: the model's own matrix
    // places it, so the light stays where the component's vector puts it
    // however the model turns.
    const Matrix4 projection =
        ModelSpriteProjection(c.projectionSwitch != 0, z, cx, cy, cw, ch, sx, sy, n, f);

    // What the canvas has gathered so far must be drawn before the target changes, or it would
    // land in the sprite's picture.
    canvas->Flush();
    char name[48];
    std::snprintf(name, sizeof name, "ModelSpriteResolve_%dx%d", Wp, Hp);
    TextureDesc colour;
    colour.width = static_cast<uint32_t>(Wp);
    colour.height = static_cast<uint32_t>(Hp);
    colour.format = TextureFormat::RGBA8;
    TextureDesc none = colour;
    none.format = TextureFormat::NONE;
    renderer_->targetPool->Acquire(resolve_, name, GL_TEXTURE_2D, colour, 1, none, 0);
    if (resolve_ && !resolve_->colourTextures.Empty() && resolve_->colourTextures[0] != nullptr) {
        // As many samples as the world's own picture.
        const int32_t samples = std::max(1, renderer_->sampleCount);
        TextureDesc ms = colour;
        ms.samples = static_cast<uint32_t>(samples);
        TextureDesc depth = ms;
        depth.format = TextureFormat::DEPTH16;
        std::snprintf(name, sizeof name, "ModelSprite_%dx%d", Wp, Hp);
        renderer_->targetPool->Acquire(target_, name, samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D,
                                       ms, 1, depth, 0);
    }
    if (!resolve_ || resolve_->colourTextures.Empty() || resolve_->colourTextures[0] == nullptr || !target_ ||
        target_->colourTextures.Empty() || target_->colourTextures[0] == nullptr) {
        // Either one may have been taken alone, so it goes back before the sprite is skipped.
        ReleaseTargets();
        return;
    }
    {
        ViewportScope viewportScope(*context);
        ScissorScope scissorScope(*context);
        RenderStateScope stateScope(*context);
        // GL clears obey the scissor, so one left on would keep old pixels in the pooled target.
        context->SetScissor(false, 0, 0, 0, 0);
        BindRenderTarget(*context, target_.Get());
        context->SetViewport(Viewport{0, 0, Wp, Hp, 0.0f, 1.0f});
        context->ApplyDepthStencilState(DepthStencilState{});
        context->ApplyBlendState(BlendState{});
        const float clear[4] = {0, 0, 0, 0};
        context->ClearColour(clear);
        context->ClearDepthStencil(0, kClearListDepth, 1.0f);

        OffscreenModelView view;
        view.target = target_.Get();
        // The picture fills W x H from the corner at (0, 0); the rest of the target up to Wp x Hp
        // stays clear.
        view.viewport = ViewportRect{0, 0, W, H, 0.0f, 1.0f};
        view.modelMatrix = m;
        view.projection = projection;
        view.particles = c.particles;
        view.clip = Renderer::ClipRect{0, 0, W, H, W, H};
        // The component's own light alone: no shadows, scattering, fog or
        // reflections; an untextured see-through mesh is drawn solid.
        const std::pair<uint8_t, bool> features[] = {{27, true},
                                                     {7, true},
                                                     {42, false},
                                                     {47, false},
                                                     {89, false},
                                                     {28, false},
                                                     {19, false},
                                                     {86, false},
                                                     {87, false},
                                                     {38, false},
                                                     {75, ModelSpriteForcesOpaque(model)}};
        view.features = features;
        // The sun comes along the negated vector (from (-5, 1, -5) until a
        // script changes it).
        const auto& v = c.lightVector;
        const auto& k = c.lightColour;
        view.sunDirection = Vec3f{-v[0], -v[1], -v[2]};
        // One colour serves both lights and two intensities set them apart: red 0.5 at a sun
        // intensity of 1.2 gives 0.6.
        view.sunColour = Vec3f{k[0] * c.sunIntensity, k[1] * c.sunIntensity, k[2] * c.sunIntensity};
        view.secondColour =
            Vec3f{k[0] * c.ambientIntensity, k[1] * c.ambientIntensity, k[2] * c.ambientIntensity};
        RenderModelOffscreen(*renderer_, *context, model, view);
        PostProcess(*context, Wp, Hp);
        // The resolve texture must no longer be a render target when the canvas samples it.
        BindRenderTarget(*context, nullptr);
    }
    ++drawsRendered;
    // GL rows run upwards: the picture's top is the texture's row H - 1.
    canvas->DrawRectTextured(cx0, cy0, cw, ch, 0xFFFFFFFFu, 0.0f, static_cast<float>(H) / Hp,
                             static_cast<float>(W) / Wp, 0.0f, resolve_->colourTextures[0]);
    // Draws the copy now, while the texture still holds the picture; the targets are given up
    // right after.
    canvas->Flush();
    target_->Invalidate();
    resolve_->Invalidate();
    ReleaseTargets();
}

// Works on a copy, so the world's own settings stay as they are and fields not named here follow
// them.
PostEffectSettings ModelSpriteRenderer::SpriteSettings(const PostEffectSettings& world) {
    PostEffectSettings copy = world;
    copy.hdr.toneMapping = 0;
    copy.hdr.bloom = 0;
    copy.hdr.outputSrgb = 1;
    copy.hdr.colourCorrection = 0;
    copy.exposureRamps[kRampExposureKey] = SettingsRamp::Constant(1.0f);
    copy.exposureRamps[kRampMaxAutoExposure] = SettingsRamp::Constant(1.5f);
    // The world's eye adaptation and focus are its own: the sprite neither
    // moves the one nor takes the other's blur.
    copy.adaptationOn = 0;
    copy.depthOfField.enabled = 0;
    return copy;
}

// Pushes the sprite's settings for this one pass and takes them off again, so later passes see the
// world's.
void ModelSpriteRenderer::PostProcess(GlContext& context, int32_t width, int32_t height) {
    PostEffectList& stack = renderer_->postSettings;
    const bool had = !stack.Empty();
    stack.Push(SpriteSettings(had ? stack.Top() : PostEffectSettings{}));
    const Viewport viewport{0, 0, width, height, 0.0f, 1.0f};
    renderer_->postChain.Render(context, resolve_.Get(), target_->colourTextures[0], target_->depthTexture,
                                viewport, static_cast<float>(FrameClock::Instance().frameDelta),
                                renderer_->postView);
    if (had) {
        stack.Pop();
    } else {
        stack.records.clear();
    }
}

}  // namespace kel
