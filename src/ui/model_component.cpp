// The model block and the model component's cache resets.
#include "ui/model_component.h"

namespace kel {

void ModelComponent::DecodeTypeBlock(ByteBuffer& buffer, int32_t) {
    modelKind = 1;
    modelId = buffer.ReadBigSmart();
    const uint8_t flags = buffer.ReadU8();
    if (flags & 1) {
        offsetX = static_cast<int16_t>(buffer.ReadU16());
        offsetY = static_cast<int16_t>(buffer.ReadU16());
        angleX = buffer.ReadU16();
        angleY = buffer.ReadU16();
        angleZ = buffer.ReadU16();
        zoom = buffer.ReadU16();
    } else if (flags & 2) {
        threeAxis = 1;
        offsetX = static_cast<int16_t>(buffer.ReadU16());
        offsetY = static_cast<int16_t>(buffer.ReadU16());
        offsetZ = static_cast<int16_t>(buffer.ReadU16());
        angleX = buffer.ReadU16();
        angleY = buffer.ReadU16();
        angleZ = buffer.ReadU16();
        zoom = static_cast<int16_t>(buffer.ReadU16());
    }
    projectionSwitch = (flags >> 2) & 1;
    depthTestSwitch = (flags >> 3) & 1;
    animationId = buffer.ReadBigSmart();
    if (widthMode != 0) widthReference = buffer.ReadU16();
    if (heightMode != 0) heightReference = buffer.ReadU16();
}

void ModelComponent::SetObjectId(int32_t id) {
    if (id == objectId) return;
    ReleaseCachedResources();
    objectId = id;
}

void ModelComponent::SetObjectCount(int32_t count) {
    if (count == objectCount) return;
    ReleaseCachedResources();
    objectCount = count;
}

void ModelComponent::ReleaseCachedResources() {
    ResetModel();
}

void ModelComponent::ResetModel() {
    loadedModel.reset();
    modelInstance.reset();
    derivedData.reset();
    rebuildModel = 1;
    reapplyAnimation = 1;
}

}  // namespace kel
