// Switching feature bits, binding the active handlers to a program, and the
// scope of an offscreen render. A handler is asked only on a bit's first
// enable, so switching a bit later never creates GL objects.
#include "render/render_feature_set.h"

#include <algorithm>
#include <vector>

#include "render/feature_handlers.h"
#include "render/shader_inputs.h"

namespace kel {

ShaderFeatureSet ShaderFeatureSet::FromIndices(const uint8_t* list, size_t length) {
    ShaderFeatureSet out;
    for (size_t i = 0; i < length; ++i)
        if (list[i] < kBits) out.Set(list[i]);
    return out;
}

int ShaderFeatureSet::NextSet(int from) const {
    if (from < 0) from = 0;
    for (int w = from / 64; w < 2; ++w) {
        uint64_t bits = words[w];
        if (w == from / 64) bits &= ~uint64_t{0} << (from % 64);
        if (bits != 0) {
            const int bit = w * 64 + __builtin_ctzll(bits);
            return bit < kBits ? bit : -1;
        }
    }
    return -1;
}

RenderFeatureSet::RenderFeatureSet(Renderer* renderer, TextureUnitPool* units, RenderTargetPool* targets) {
    // The input tables are built before anything can draw.
    UniformNameTable::Init();
    ViewEffects{*this, renderer, units, targets};
}

RenderFeatureSet::~RenderFeatureSet() = default;

void RenderFeatureSet::Attach(Renderer* renderer, TextureUnitPool* units, RenderTargetPool* targets) {
    for (std::unique_ptr<UniformBlock>& handler : handlers) {
        auto* h = dynamic_cast<FeatureHandler*>(handler.get());
        if (h == nullptr) continue;
        h->renderer = renderer;
        h->units = units;
        if (auto* c = dynamic_cast<CausticsEffect*>(h)) c->targetPool = targets;
        if (auto* v = dynamic_cast<VolumetricFogEffect*>(h)) v->targetPool = targets;
        if (auto* r = dynamic_cast<ReflectionBinding*>(h)) r->targetPool = targets;
    }
}

const char* RenderFeatureSet::Name(int bit) {
    return bit >= 0 && bit < kBits ? kShaderFeatureNames[bit] : nullptr;
}

void RenderFeatureSet::Install(int bit, std::unique_ptr<UniformBlock> handler, bool handledBit) {
    handlers[bit] = std::move(handler);
    if (handledBit)
        handled.Set(bit);
    else
        handled.Clear(bit);
    active = ShaderFeatureSet::Intersect(enabled, handled);
}

void RenderFeatureSet::SetFeature(int bit, bool on) {
    if (bit < 0 || bit >= kBits) return;
    if (!on) {
        enabled.Clear(bit);
    } else if (initialised.Has(bit)) {
        enabled.Set(bit);
    } else if (handlers[bit]->CanEnable()) {
        // A first update that fails still counts: a later enable sets the
        // bit without asking the handler again.
        const bool updated = handlers[bit]->Update();
        initialised.Set(bit);
        if (updated) enabled.Set(bit);
    }
    active = ShaderFeatureSet::Intersect(enabled, handled);
}

void RenderFeatureSet::SetHandlerLevel(int bit, int level) {
    if (!active.Has(bit)) return;
    FeatureHandler* handler = dynamic_cast<FeatureHandler*>(handlers[bit].get());
    if (handler == nullptr || handler->qualityLevel == level) return;
    handler->qualityLevel = level;
    handler->SetQuality(level);
}

void RenderFeatureSet::SetHandlerSampleCount(int bit, int samples) {
    if (bit < 0 || bit >= kBits) return;
    handlers[bit]->SetSampleCount(samples);
}

void RenderFeatureSet::BindUniformBlock(GlContext& context, ShaderProgram& program,
                                        const ShaderFeatureSet& key) {
    const ShaderFeatureSet m = ShaderFeatureSet::Intersect(key, active);
    for (int bit = m.NextSet(0); bit >= 0; bit = m.NextSet(bit + 1)) handlers[bit]->Bind(context, program);
}

void RenderFeatureSet::RegisterBlock(int bit, ShaderProgram& program) {
    if (bit < 0 || bit >= kBits) return;
    handlers[bit]->RegisterBlocks(program);
}

bool RenderFeatureSet::CreateInitialised() {
    bool all = true;
    for (int bit = initialised.NextSet(0); bit >= 0; bit = initialised.NextSet(bit + 1)) {
        const bool created = handlers[bit]->Create();
        all = created && all;
        // The kept data goes into the new buffers at once: a block such as
        // the lookup scale is written again only when its values change.
        if (auto* block = dynamic_cast<UniformBufferBlock*>(handlers[bit].get()); created && block != nullptr)
            block->UploadAll();
    }
    return all;
}

void RenderFeatureSet::DestroyInitialised() {
    for (int bit = initialised.NextSet(0); bit >= 0; bit = initialised.NextSet(bit + 1))
        handlers[bit]->Destroy();
}

RenderFeatureScope::RenderFeatureScope(RenderFeatureSet& set, const std::map<uint8_t, bool>& requested)
    : set_(set) {
    for (const auto& [bit, on] : requested) Set(bit, on);
}

RenderFeatureScope::RenderFeatureScope(RenderFeatureSet& set,
                                       std::initializer_list<std::pair<uint8_t, bool>> requested)
    : set_(set) {
    // Ascending bit order, the later of two requests for one bit winning, as a map would.
    std::pair<uint8_t, bool> sorted[RenderFeatureSet::kBits];
    size_t count = 0;
    for (const auto& r : requested) {
        if (r.first >= RenderFeatureSet::kBits) continue;
        auto* same = std::find_if(sorted, sorted + count, [&](const auto& e) { return e.first == r.first; });
        if (same != sorted + count)
            same->second = r.second;
        else
            sorted[count++] = r;
    }
    std::sort(sorted, sorted + count, [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < count; ++i) Set(sorted[i].first, sorted[i].second);
}

void RenderFeatureScope::Set(uint8_t bit, bool on) {
    // A bit above 95 is remembered as off and changes nothing either way.
    if (bit >= RenderFeatureSet::kBits) return;
    if (!remembered_[bit]) ++count_;
    remembered_[bit] = true;
    previous_[bit] = set_.Enabled(bit);
    set_.SetFeature(bit, on);
}

void RenderFeatureScope::RestoreAll() {
    if (count_ == 0) return;
    for (int bit = RenderFeatureSet::kBits - 1; bit >= 0; --bit) {
        if (!remembered_[bit]) continue;
        set_.SetFeature(bit, previous_[bit]);
        remembered_[bit] = false;
    }
    count_ = 0;
}

}  // namespace kel
