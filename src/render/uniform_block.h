// What a render feature bit needs on the GPU besides a program variant: the
// handler interface every feature bit owns, the handler of the bits that only
// select variants, and the generic uniform block (a GL uniform buffer at a
// fixed binding point, uploaded only when its bytes change, set as plain
// uniforms of the program on a device without uniform buffers).
// Render thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gl/buffers/gpu_buffer.h"
#include "gl/device/uniform_name.h"

namespace kel {

class GlContext;
class Renderer;
class ShaderProgram;
class TextureUnitPool;

// A handler's virtual operations, called by the feature set (enable, bind),
// the program cache (block registration) and the renderer (context rebuild,
// teardown) and the graphics settings (quality).
class UniformBlock {
public:
    virtual ~UniformBlock() = default;
    // The first successful enable's work; by default `Create`.
    virtual bool Update() { return Create(); }
    // Whether the device can carry the feature at all.
    virtual bool CanEnable() { return true; }
    // Binds the handler's data to `program`, which is current.
    virtual bool Bind(GlContext& context, ShaderProgram& program);
    // Points a new program's blocks at their binding points.
    virtual void RegisterBlocks(ShaderProgram& program);
    // Makes the GL objects (again, after a new context).
    virtual bool Create() { return true; }
    // Drops the GL objects; the CPU data stays for a later `Create`.
    virtual void Destroy() {}
    // -1 releases what the level asked for.
    virtual void SetQuality(int32_t level);
    // Only the volumetric fog has one.
    virtual void SetSampleCount(int32_t samples);

    // Binds the program's block `name` to `bindingPoint` when the program
    // declares it. The index GL answers, absent included, is kept per program
    // by the name's hash.
    static void BindBlocksByName(ShaderProgram& program, uint32_t bindingPoint, const UniformName& name);
    // Whether the current device has uniform buffer objects.
    static bool UniformBuffers();
};

// The handler of a bit that only selects program variants.
class DefaultFeatureHandler final : public UniformBlock {};

// The fields every real handler starts with.
class FeatureHandler : public UniformBlock {
public:
    FeatureHandler(Renderer* owner, TextureUnitPool* unitPool) : renderer(owner), units(unitPool) {}

    // Starts at -1; the graphics settings store a new level here before
    // calling `SetQuality`.
    int64_t qualityLevel = -1;
    Renderer* renderer;
    // Where texture units come from; the renderer's pool.
    TextureUnitPool* units;
};

// A uniform block: `size` bytes of std140 data owned by the derived class,
// the GL buffer, the copy of the last upload and the binding point.
class UniformBufferBlock : public FeatureHandler {
public:
    UniformBufferBlock(Renderer* owner, TextureUnitPool* unitPool, void* data, uint32_t size,
                       uint32_t bindingPoint, const UniformName& blockName);

    // Create, then (with uniform buffers) the upload of the current data.
    bool Update() override;
    // With uniform buffers: a fresh 0xDD-filled shadow copy and the buffer.
    bool Create() override;
    void Destroy() override;
    bool Bind(GlContext& context, ShaderProgram& program) override;
    void RegisterBlocks(ShaderProgram& program) override;

    // Sends the data unless the buffer is absent or the shadow copy already
    // holds the same bytes; true when bytes were sent.
    bool Upload();
    // Every buffer the block holds, after a new context made them again.
    virtual void UploadAll();

    const GpuBuffer& Buffer() const { return buffer_; }
    uint32_t BindingPoint() const { return bindingPoint_; }
    const UniformName& BlockName() const { return blockName_; }
    const std::vector<uint8_t>& ShadowCopy() const { return shadow_; }

protected:
    // The no-uniform-buffer branch: every member by its name.
    virtual void SetPlainUniforms(ShaderProgram& program) = 0;
    // Puts the data in the form that is compared and sent (padding cleared).
    virtual void PrepareUpload() {}

    // Shared with blocks that hold a second buffer.
    static bool CreateBuffer(GpuBuffer& buffer, std::vector<uint8_t>& shadow, uint32_t size);
    static void DestroyBuffer(GpuBuffer& buffer, std::vector<uint8_t>& shadow);
    static bool UploadBuffer(GpuBuffer& buffer, std::vector<uint8_t>& shadow, const void* data,
                             uint32_t size);
    static void BindBuffer(GlContext& context, const GpuBuffer& buffer, uint32_t bindingPoint);

private:
    uint8_t* data_;
    uint32_t size_;
    GpuBuffer buffer_;
    std::vector<uint8_t> shadow_;
    uint32_t bindingPoint_;
    const UniformName& blockName_;
};

// Byte every fresh shadow copy is filled with.
constexpr uint8_t kShadowCopyFill = 0xDD;

}  // namespace kel
