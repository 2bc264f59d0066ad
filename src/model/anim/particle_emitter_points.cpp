// Placing a model's emitter points for its particle system: each point
// moved by its bone's current transform, then by the entity's transform.
#include "model/anim/particle_emitter_points.h"

#include <algorithm>

#include "model/anim/animation_state.h"
#include "model/anim/entity_model_set.h"
#include "model/model.h"

namespace kel {

namespace {

ParticleEmitterSystem::Source gSource;

// Bone matrices hold three axis images and then the offset in m[9] to m[11]: with identity axes
// and an offset of (10, 0, 0), the point (1, 2, 3) goes to (11, 2, 3). `out` is written while `in`
// is still being read, so the two must not overlap.
void MoveByBone(const BoneMatrix& b, const float in[3], float out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = b.m[i] * in[0] + b.m[3 + i] * in[1] + b.m[6 + i] * in[2] + b.m[9 + i];
}

void MoveByTransform(const Matrix4& t, const float in[3], float out[3]) {
    for (int c = 0; c < 3; ++c)
        out[c] = in[0] * t.At(0, c) + in[1] * t.At(1, c) + in[2] * t.At(2, c) + t.At(3, c);
}

// Binary search, so the overrides must be sorted by ascending key. An entry whose value is 0
// counts the same as no entry.
bool Marked(std::span<const EmitterOverride> overrides, int32_t key) {
    const auto it = std::lower_bound(overrides.begin(), overrides.end(), key,
                                     [](const EmitterOverride& e, int32_t k) { return e.key < k; });
    return it != overrides.end() && it->key == key && it->value != 0;
}

}  // namespace

void ParticleEmitterSystem::SetSource(Source source) {
    gSource = source;
}

ParticleEmitterSystem* ParticleEmitterSystem::Acquire(Renderer* renderer) {
    return gSource.acquire != nullptr ? gSource.acquire(renderer) : nullptr;
}

// Uses the release hook installed now, so changing the source while a system is held sends that
// system to the new hook.
void ParticleEmitterSystem::Release(ParticleEmitterSystem* system) {
    if (system != nullptr && gSource.release != nullptr) gSource.release(system);
}

bool HasEmitterPoints(const Model& model) {
    return model.triangleEmitters.Size() != 0 || model.pointEmitters.Size() != 0;
}

void Model::AttachParticleEmitters(ParticleEmitterSystem& system, const Matrix4& transform,
                                   const AnimationState* animation,
                                   std::span<const EmitterOverride> overrides, int32_t flag) const {
    // A point emitter stores its one point three times, so both kinds are
    // placed alike.
    auto place = [&](const SharedRef<ModelEmitter>& point) {
        const ModelEmitter& e = *point;
        const bool marked = !overrides.empty() && Marked(overrides, e.emitterId);
        float world[3][3];
        BoneMatrix firstBone = BoneMatrix::Identity();
        for (int i = 0; i < 3; ++i) {
            const EmitterPoint& p = e.points[i];
            float local[3] = {p.x, p.y, p.z};
            // Label -1 ties the point to no bone; it gets the entity transform alone.
            if (animation != nullptr && p.label != -1) {
                BoneMatrix bone = BoneMatrix::Identity();
                // Corners sharing corner 0's label reuse its matrix: labels 4, 4, 7 cost two
                // evaluations, 4, 7, 7 cost three, and a point emitter costs one.
                if (i > 0 && p.label == e.points[0].label) {
                    bone = firstBone;
                } else {
                    animation->EvaluateBone(&bone, 1, {}, p.label);
                }
                if (i == 0) firstBone = bone;
                const float stored[3] = {local[0], local[1], local[2]};
                MoveByBone(bone, stored, local);
            }
            MoveByTransform(transform, local, world[i]);
        }
        if (system.ContextActive()) system.AddEmitter(point, world, flag, marked);
    };
    for (const SharedRef<ModelEmitter>& e : triangleEmitters)
        if (e) place(e);
    for (const SharedRef<ModelEmitter>& e : pointEmitters)
        if (e) place(e);
}

void EntityModelSet::UpdateParticleEmitters(const Matrix4& transform, uint32_t cycle) {
    // Stored before the early returns, so the member follows the entity even while no particle
    // system is held.
    emitterTransform = transform;
    if (particles_ == nullptr) return;
    const Model* model = nullptr;
    ModelSlot& a = action.current;
    // An action whose ticket has not settled by this cycle leaves the points on the base
    // animation's model.
    if (a.instance && (a.Ticket() == nullptr || a.Ticket()->IsSettled(cycle))) {
        model = a.model.Get();
    } else if (base.current.instance) {
        // The bare model serves only when nothing is pending in either channel; otherwise no
        // points are placed in this call.
        model = base.current.model.Get();
    } else if (action.pending.animationId == -1 && base.pending.animationId == -1) {
        model = baseModel.Get();
    }
    if (model == nullptr) return;
    // The points read the live pose, which a pose task may still be writing.
    state_->WaitPending();
    // With no overrides passed, every emitter goes in unmarked.
    model->AttachParticleEmitters(*particles_, emitterTransform, state_.get(), {}, 0);
}

}  // namespace kel
