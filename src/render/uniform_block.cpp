// The generic handler and uniform block behaviour. A block's GL buffer exists
// from its first enable until `Destroy`; uploads compare with the copy of the
// last upload, binds with the context's per-binding-point cache, and the
// plain-uniform branch goes through the program's value cache, so a frame that
// changes nothing reaches GL for none of its blocks.
#include "render/uniform_block.h"

#include <GL/glew.h>

#include <cstring>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_object.h"
#include "gl/device/shader_program.h"

namespace kel {

namespace {

// Block indices share the program's location cache, keyed apart from the
// uniform names' zero-extended 32-bit hashes by the top bit; a relink clears
// both together.
constexpr uint64_t kBlockIndexKey = uint64_t{1} << 63;

}  // namespace

bool UniformBlock::Bind(GlContext&, ShaderProgram&) {
    return false;
}

void UniformBlock::RegisterBlocks(ShaderProgram&) {}

void UniformBlock::SetQuality(int32_t) {}

void UniformBlock::SetSampleCount(int32_t) {}

bool UniformBlock::UniformBuffers() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && device->hasUniformBuffers;
}

void UniformBlock::BindBlocksByName(ShaderProgram& program, uint32_t bindingPoint, const UniformName& name) {
    if (program.buildState == kProgramLinkRunning || program.buildState == kProgramLinkFinished)
        program.WaitForBuild();
    if (!program.IsReady()) return;
    const uint64_t key = name.hash | kBlockIndexKey;
    int32_t index;
    if (const int32_t* found = program.locationCache.Find(key)) {
        index = *found;
    } else {
        const GLuint answer = glGetUniformBlockIndex(program.programName, name.text);
        index = answer == GL_INVALID_INDEX ? -1 : static_cast<int32_t>(answer);
        program.locationCache.Insert(key, index);
    }
    if (index >= 0) glUniformBlockBinding(program.programName, static_cast<GLuint>(index), bindingPoint);
}

UniformBufferBlock::UniformBufferBlock(Renderer* owner, TextureUnitPool* unitPool, void* data, uint32_t size,
                                       uint32_t bindingPoint, const UniformName& blockName)
    : FeatureHandler(owner, unitPool),
      data_(static_cast<uint8_t*>(data)),
      size_(size),
      bindingPoint_(bindingPoint),
      blockName_(blockName) {}

bool UniformBufferBlock::Update() {
    const bool created = Create();
    if (UniformBuffers()) Upload();
    return created;
}

bool UniformBufferBlock::Create() {
    if (!UniformBuffers()) return true;
    return CreateBuffer(buffer_, shadow_, size_);
}

void UniformBufferBlock::Destroy() {
    DestroyBuffer(buffer_, shadow_);
}

bool UniformBufferBlock::Bind(GlContext& context, ShaderProgram& program) {
    if (UniformBuffers()) {
        BindBuffer(context, buffer_, bindingPoint_);
    } else {
        SetPlainUniforms(program);
    }
    return true;
}

void UniformBufferBlock::RegisterBlocks(ShaderProgram& program) {
    if (!UniformBuffers()) return;
    BindBlocksByName(program, bindingPoint_, blockName_);
}

bool UniformBufferBlock::Upload() {
    PrepareUpload();
    return UploadBuffer(buffer_, shadow_, data_, size_);
}

void UniformBufferBlock::UploadAll() {
    Upload();
}

bool UniformBufferBlock::CreateBuffer(GpuBuffer& buffer, std::vector<uint8_t>& shadow, uint32_t size) {
    // Without a current context there is nothing to make the buffer in.
    if (!HasCurrentGlContext()) return false;
    // A name left from a context that is gone is forgotten, not deleted: in
    // the new context it may name another object.
    shadow.assign(size, kShadowCopyFill);
    buffer = GpuBuffer();
    return buffer.Create(GL_UNIFORM_BUFFER, GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW, size, kGpuBufferDynamic,
                         nullptr);
}

void UniformBufferBlock::DestroyBuffer(GpuBuffer& buffer, std::vector<uint8_t>& shadow) {
    if (buffer.Live()) {
        const uint32_t name = buffer.name;
        buffer.Delete(GL_UNIFORM_BUFFER);
        // GL unbinds a deleted buffer from every binding point; so does the cache.
        GlDevice* device = GlDevice::Get();
        if (device != nullptr && device->mainContext && device->mainContext->stateCache) {
            for (uint32_t& bound : device->mainContext->stateCache->uniformBufferBindings)
                if (bound == name) bound = 0;
        }
    }
    buffer = GpuBuffer();
    shadow.clear();
    shadow.shrink_to_fit();
}

bool UniformBufferBlock::UploadBuffer(GpuBuffer& buffer, std::vector<uint8_t>& shadow, const void* data,
                                      uint32_t size) {
    if (!buffer.Live()) return false;
    if (shadow.size() == size && std::memcmp(shadow.data(), data, size) == 0) return false;
    shadow.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    glBindBuffer(GL_UNIFORM_BUFFER, buffer.name);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, size, data);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return true;
}

void UniformBufferBlock::BindBuffer(GlContext& context, const GpuBuffer& buffer, uint32_t bindingPoint) {
    Vector<uint32_t>& bound = context.stateCache->uniformBufferBindings;
    if (bindingPoint < bound.Size() && bound[bindingPoint] == buffer.name) return;
    glBindBufferBase(GL_UNIFORM_BUFFER, bindingPoint, buffer.name);
    if (bindingPoint < bound.Size()) bound[bindingPoint] = buffer.name;
}

}  // namespace kel
