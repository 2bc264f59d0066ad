// The model block, the model component's cache resets and its draw.
#include "ui/model_component.h"

#include <atomic>

#include "model/model.h"
#include "scene_draw/particle_system.h"
#include "ui/model_sprite_renderer.h"

namespace kel {

namespace {

// Shared by every model component and not owned here: the destructor never touches it. It stays
// null until the application sets one.
std::atomic<ModelSpriteRenderer*> spriteRenderer{nullptr};

}  // namespace

void ModelComponent::SetSpriteRenderer(ModelSpriteRenderer* renderer) {
    spriteRenderer.store(renderer);
}
ModelSpriteRenderer* ModelComponent::SpriteRenderer() {
    return spriteRenderer.load();
}

// Order matters: the drawn copy gives up its animation state while both it and the pose holder
// still exist, and only then are the holder, the node and the model dropped.
ModelComponent::~ModelComponent() {
    ResetModel();
    if (particles != nullptr) ParticleSystemPool::Release(particles);
    particles = nullptr;
    if (drawnModel) drawnModel->ReleaseAnimationState();
    animationState.reset();
    drawnNode.Reset();
    drawnModel.Reset();
}

void ModelComponent::Draw(int32_t x, int32_t y) {
    // The pointer is loaded once, so the null test and the call see the same renderer.
    if (ModelSpriteRenderer* r = SpriteRenderer()) r->Draw(*this, x, y);
}

void ModelComponent::DecodeTypeBlock(ByteBuffer& buffer, int32_t) {
    modelKind = 1;
    modelId = buffer.ReadBigSmart();
    const uint8_t flags = buffer.ReadU8();
    // Bit 0 wins over bit 1, and with neither set the view fields keep their values. Flags 0x0A
    // take the second layout, then set threeAxis and depthTestSwitch and clear projectionSwitch.
    if (flags & 1) {
        offsetX = static_cast<int16_t>(buffer.ReadU16());
        offsetY = static_cast<int16_t>(buffer.ReadU16());
        angleX = buffer.ReadU16();
        angleY = buffer.ReadU16();
        angleZ = buffer.ReadU16();
        zoom = buffer.ReadU16();
    } else if (flags & 2) {
        offsetX = static_cast<int16_t>(buffer.ReadU16());
        offsetY = static_cast<int16_t>(buffer.ReadU16());
        offsetZ = static_cast<int16_t>(buffer.ReadU16());
        angleX = buffer.ReadU16();
        angleY = buffer.ReadU16();
        angleZ = buffer.ReadU16();
        // Signed here, unlike the first layout: 0xFFFF gives -1 instead of 65535.
        zoom = static_cast<int16_t>(buffer.ReadU16());
    }
    threeAxis = (flags >> 1) & 1;
    projectionSwitch = (flags >> 2) & 1;
    depthTestSwitch = (flags >> 3) & 1;
    animationId = buffer.ReadBigSmart();
    // The size modes must be known before this block is read, as they decide whether these two
    // bytes are consumed.
    if (widthMode != 0) widthReference = buffer.ReadU16();
    if (heightMode != 0) heightReference = buffer.ReadU16();
}

void ModelComponent::SetObjectId(int32_t id) {
    // An unchanged id keeps the loaded model, so setting it repeatedly costs no rebuild.
    if (id == objectId) return;
    ReleaseCachedResources();
    drawnModel.Reset();
    objectId = id;
}

void ModelComponent::SetObjectCount(int32_t count) {
    if (count == objectCount) return;
    ReleaseCachedResources();
    objectCount = count;
}

// Goes further than ResetModel: the drawn copy goes too, so the old object is not shown while the
// next one loads.
void ModelComponent::ReleaseCachedResources() {
    ResetModel();
    drawnModel.Reset();
}

void ModelComponent::ResetLight() {
    ambientIntensity = 1.35f;
    sunIntensity = 0.5f;
    thirdIntensity = 0.0f;
    lightColour = {1.0f, 1.0f, 1.0f};
    lightVector = {-0.70014006f, 0.14002801f, -0.70014006f};
    extraLight = -1;
}

void ModelComponent::ResetModel() {
    loadedModel.reset();
    modelInstance.reset();
    derivedData.reset();
    // The drawn model stays on screen until the next one is ready.
    asset.Reset();
    // Only the node being prepared is dropped; drawnNode stays with the model still on screen.
    buildingNode.Reset();
    rebuildModel = 1;
    reapplyAnimation = 1;
}

namespace {

constexpr size_t kPairSlots = 5;

// Checks nothing itself: callers bound the index and size both lists first.
void StorePair(std::vector<uint16_t>& finds, std::vector<uint16_t>& replaces, int32_t index, int32_t find,
               int32_t replace) {
    finds[static_cast<size_t>(index)] = static_cast<uint16_t>(find);
    replaces[static_cast<size_t>(index)] = static_cast<uint16_t>(replace);
}

}  // namespace

bool ModelComponent::SetRecolourPair(int32_t index, int32_t find, int32_t replace) {
    // The unsigned cast turns a negative index into a huge one, so one comparison covers both
    // ends.
    if (static_cast<uint32_t>(index) >= kPairSlots) return false;
    if (recolourFind.empty()) recolourFind.assign(kPairSlots, 0);
    if (recolourReplace.empty()) recolourReplace.assign(kPairSlots, 0);
    // Adding 1 lets -1 wrap to 0 and pass, while 0xFFFF becomes 0x10000 and is refused. A find of
    // -1 is refused.
    if (static_cast<uint32_t>(find) > 0xFFFEu || static_cast<uint32_t>(replace) + 1u > 0xFFFFu) return false;
    StorePair(recolourFind, recolourReplace, index, find, replace);
    ResetModel();
    return true;
}

bool ModelComponent::SetRetexturePair(int32_t index, int32_t find, int32_t replace) {
    if (static_cast<uint32_t>(index) >= kPairSlots) return false;
    // Slots not set yet hold the pair 0 to 0.
    if (retextureFind.empty()) retextureFind.assign(kPairSlots, 0);
    if (retextureReplace.empty()) retextureReplace.assign(kPairSlots, 0);
    StorePair(retextureFind, retextureReplace, index, find, replace);
    ResetModel();
    return true;
}

}  // namespace kel
