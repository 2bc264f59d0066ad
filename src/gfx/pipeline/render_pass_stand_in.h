// Not built yet: the render pass base of the passes' own share. What is here
// is what a render list and a view renderer call on a pass: its id and its
// four operations, each empty.
#pragma once

#include <cstdint>

namespace kel {

class GlContext;
class RenderFeatureSet;
class RenderQueue;
class Renderer;
struct RenderList;
struct RenderTargetStack;

class RenderPass {
public:
    explicit RenderPass(int32_t passId) : id(passId) {}
    virtual ~RenderPass() = default;

    virtual void Prepare(Renderer&, RenderFeatureSet&, const RenderList&, RenderQueue&) {}
    virtual void Setup(GlContext&, RenderTargetStack&, RenderFeatureSet&, const RenderList&, RenderQueue&) {}
    virtual void Execute(Renderer&, RenderFeatureSet&, const RenderList&, RenderQueue&) {}
    virtual void Finish(GlContext&, RenderTargetStack&, RenderFeatureSet&, RenderQueue&) {}

    int32_t id;
};

}  // namespace kel
