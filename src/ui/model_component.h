// The model component: reads the model block of its record (model, view
// layout, animation), keeps the model its drawing acquires and draws it
// through the model sprite renderer the application sets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "defs/types/models/asset_handle.h"
#include "defs/types/models/npc_model_override.h"
#include "model/anim/animation_instance.h"
#include "model/anim/animation_state_pool.h"
#include "ui/interface_component.h"

namespace kel {

class Model;
class ModelSpriteRenderer;
class ParticleSystem;

// Main thread only.
class ModelComponent final : public InterfaceComponent {
public:
    ModelComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : InterfaceComponent(owner, type, contentType), host_(host) {}
    ~ModelComponent() override;
    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    void Draw(int32_t x, int32_t y) override;
    void DecodeTypeBlock(ByteBuffer& buffer, int32_t version) override;
    int32_t GetObjectId() const override { return objectId; }
    void SetObjectId(int32_t id) override;
    int32_t GetObjectCount() const override { return objectCount; }
    void SetObjectCount(int32_t count) override;
    void ReleaseCachedResources() override;

    // Throws the loaded model, its pending load and the animation being
    // prepared away so the next draw builds them again; the last built key
    // stays for the caller.
    void ResetModel();
    // Recolour pair `index` (0..4): a colour of 0..0xFFFE for one of
    // 0..0xFFFE or -1 (kept as 0xFFFF). The five-entry lists are made on
    // first use; a pair out of range changes nothing more. True when stored.
    bool SetRecolourPair(int32_t index, int32_t find, int32_t replace);
    // Retexture pair `index` (0..4), the lists made on first use.
    bool SetRetexturePair(int32_t index, int32_t find, int32_t replace);

    // The light back at its construction values.
    void ResetLight();

    // The renderer every model component draws through; null draws nothing.
    static void SetSpriteRenderer(ModelSpriteRenderer* renderer);
    static ModelSpriteRenderer* SpriteRenderer();

    int32_t modelKind = 1;
    int32_t modelId = -1;
    int32_t offsetX = 0, offsetY = 0, offsetZ = 0;
    int32_t angleX = 0, angleY = 0, angleZ = 0;
    int32_t zoom = 0;
    int32_t widthReference = 0, heightReference = 0;
    // threeAxis is the plain-angle flag (16,384 units a turn, model-space
    // offsets); projectionSwitch the orthographic one.
    uint8_t threeAxis = 0, projectionSwitch = 0, depthTestSwitch = 0;
    // In quarter units, moving the model on screen with the plain-angle flag clear.
    int32_t viewOffsetX = 0, viewOffsetY = 0;
    int32_t animationId = -1;
    int32_t objectId = -1;
    int32_t objectCount = 0;
    // An object of a player kind is built in the local player's appearance.
    uint8_t usePlayerAppearance = 0;
    uint8_t rebuildModel = 1, reapplyAnimation = 0;
    int32_t builtKey = -1;
    // The player look's version the drawn model was taken at (player kinds).
    uint64_t appearanceVersion = 0;
    // For the player kinds, the name hash of the player the component expects.
    int32_t appearanceKey = -1;
    // Five slots each once a script sets the first; empty until then.
    std::vector<uint16_t> recolourFind, recolourReplace, retextureFind, retextureReplace;
    // Kept for scripts only.
    std::array<int32_t, 4> extraValues = {0, 0, 0, 0};
    int32_t thirdViewOffset = 0;
    // This component's changes to an NPC's model; none for the definition's own.
    std::unique_ptr<NpcModelOverride> npcOverride;
    // Ambient light of colour x ambient, and a sun of colour x sun coming
    // along the negated vector.
    float ambientIntensity = 1.35f, sunIntensity = 0.5f, thirdIntensity = 0.0f;
    std::array<float, 3> lightColour = {1.0f, 1.0f, 1.0f};
    std::array<float, 3> lightVector = {-0.70014006f, 0.14002801f, -0.70014006f};
    int32_t extraLight = -1;
    // The loaded model, its instance and derived data; opaque until the
    // model drawing exists.
    std::shared_ptr<void> loadedModel, modelInstance, derivedData;
    // The model being acquired, and the one drawn until a new one is ready:
    // a private copy, so that its pose leaves the shared model alone.
    AssetHandle<Model> asset;
    SharedRef<Model> drawnModel;
    // The model the drawn copy was made from, by identity only: not held.
    const Model* drawnFrom = nullptr;
    // The animation prepared for the next drawn copy, and the one playing on
    // the drawn copy (none without an animation id).
    SharedRef<AnimationInstance> buildingNode, drawnNode;
    // The pose the drawn node writes each draw, taken on its first use.
    AnimationStatePool::Holder animationState;
    // From the particle pool while the drawn model has emitter points.
    ParticleSystem* particles = nullptr;

private:
    [[maybe_unused]] ComponentHost* host_;
};

}  // namespace kel
