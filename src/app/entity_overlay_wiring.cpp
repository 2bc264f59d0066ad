// The overlays of the listed players and NPCs, drawn by the game view after
// the world. Each actor's hit slots and bar groups are read into the
// overlays' form every frame; its overhead text is kept, so that the text's
// start time and effect counter carry from frame to frame.
#include "app/entity_overlay_wiring.h"

#include <algorithm>

#include "app/client_session.h"
#include "app/interface_area.h"
#include "app/menu_wiring.h"
#include "app/myr_app.h"
#include "app/startup_callbacks.h"
#include "app/scene_wiring.h"
#include "app/session_input_state.h"
#include "app/world_area.h"
#include "asset/image/sprite_store.h"
#include "asset/texture/texture_manager.h"
#include "asset/texture/texture_page.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/records/startup_records.h"
#include "defs/types/records/actor_overlay_definitions.h"
#include "render/canvas/canvas_2d.h"
#include "scene_draw/scene_node.h"
#include "model/model.h"
#include "ui/text/interface_canvas.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/ground_marker_entity.h"
#include "world/actors/ground_markers.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/actors/target_markers.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

namespace {

// The interface's plain font: the one the menus and the names use.
constexpr int32_t kTextFont = 0;
// Over the top of the model, where the world texts draw the names.
constexpr float kNameLift = 96.0f;
// The name's box as the world texts draw it.
constexpr int32_t kNameBoxWidth = 240, kNameBoxHeight = 16;

// A record of the registry: kNotYet while the registry or the record still
// loads, kFailed when there is none.
template <typename T>
const T* RecordOf(DefinitionRegistry* registry, int32_t id, LoadStatus& status) {
    // The status is set before the first return, so a caller can tell a registry that is still
    // loading (ask again later) from a record that does not exist.
    status = LoadStatus::kNotYet;
    if (registry == nullptr || !registry->IsReady()) return nullptr;
    if (id < 0) {
        status = LoadStatus::kFailed;
        return nullptr;
    }
    const SharedRef<Definition>* found = registry->Get(T::kType, id, &status);
    const T* record = found && *found ? DefinitionAs<T>(*found) : nullptr;
    // A definition that is ready but empty or of another type counts as failed, so kReady is never
    // reported together with a null record.
    if (!record && status == LoadStatus::kReady) status = LoadStatus::kFailed;
    return record;
}

// An actor overlay record draws as a health bar: its fade start, its step
// (always 1: every cycle moves the fill), how long it stays after its change,
// and a (fill, back) pair of sprites for each bar size.
HealthBarDefinition BarOf(const ActorOverlayDefinition& d) {
    HealthBarDefinition bar;
    bar.fadeStart = d.setting11;
    bar.step = d.constantOne;
    bar.stay = d.setting5;
    // The letters alternate fill and back: size 0 takes A and B, size 1 takes C and D, size 2
    // takes E and F.
    bar.fillSprite[0] = d.spriteA;
    bar.backSprite[0] = d.spriteB;
    bar.fillSprite[1] = d.spriteC;
    bar.backSprite[1] = d.spriteD;
    bar.fillSprite[2] = d.spriteE;
    bar.backSprite[2] = d.spriteF;
    return bar;
}

// An actor label record draws as a hitmark: its font, text colour, the
// left, middle, right and icon sprites, the scroll, the fade start, the text
// with "%1" for the number, the offsets and the number's scale.
HitmarkDefinition MarkOf(const ActorLabelDefinition& l) {
    HitmarkDefinition mark;
    mark.fontId = l.sprite1;
    mark.textColour = l.colour;
    // The record's numbers do not follow the drawing order: left, middle and right are sprites 3,
    // 5 and 4.
    mark.leftSprite = l.sprite3;
    mark.middleSprite = l.sprite5;
    mark.rightSprite = l.sprite4;
    mark.iconSprite = l.sprite6;
    mark.scrollX = l.offset7;
    mark.scrollY = l.offset10;
    mark.fadeStart = l.setting14;
    mark.textPattern = l.text;
    mark.textYOffset = l.offset13;
    mark.xOffset = l.offset16a;
    mark.yOffset = l.offset16b;
    mark.multiplier = l.setting19;
    mark.divisor = l.setting20;
    return mark;
}

}  // namespace

// Both lookups start out as the registry's and are called through the Load methods below, so
// another source of definitions can be put in their place. They capture this object, which must
// therefore stay where it was built.
AppEntityOverlays::AppEntityOverlays(MyrApp& app) : app_(app) {
    healthBars = [this](int32_t id) { return RegistryHealthBar(id); };
    hitmarks = [this](int32_t id) { return RegistryHitmark(id); };
}

// A converted bar is kept by its id and returned from then on without asking the registry. Nothing
// is kept for a record that is missing or still loading, so the next call tries again.
const HealthBarDefinition* AppEntityOverlays::RegistryHealthBar(int32_t id) {
    if (const auto it = bars_.find(id); it != bars_.end()) return &it->second;
    LoadStatus status = LoadStatus::kNotYet;
    const ActorOverlayDefinition* d =
        RecordOf<ActorOverlayDefinition>(app_.data.definitionRegistry.get(), id, status);
    if (d == nullptr) return nullptr;
    return &bars_.emplace(id, BarOf(*d)).first->second;
}

// Finds the label, lets a variant label choose its replacement from the client's variables, then
// converts the result once and keeps it.
const HitmarkDefinition* AppEntityOverlays::RegistryHitmark(int32_t id) {
    DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    LoadStatus status = LoadStatus::kNotYet;
    const ActorLabelDefinition* label = RecordOf<ActorLabelDefinition>(registry, id, status);
    if (label == nullptr) return nullptr;
    if (label->IsVariant()) {
        // The variables change from tick to tick: the variant is picked anew each time.
        variables_.Bind(registry, &app_.world.clientVariables);
        label = label->Resolve(
            [this](int32_t bit) -> int64_t {
                // A bit variable that cannot be read counts as -1, while the plain variable below
                // reports the same case through its known flag.
                int32_t v = -1;
                return variables_.VarpBitValue(bit, v) ? v : -1;
            },
            [this](int32_t var, bool& known) -> int64_t {
                int32_t v = 0;
                known = variables_.VarpValue(var, v);
                return v;
            },
            [registry](int32_t to) {
                // The status is dropped on purpose of the lookup: a chosen label that is still
                // loading looks like a missing one, so no hitmark is returned this time and the
                // next call resolves again.
                LoadStatus s = LoadStatus::kNotYet;
                return RecordOf<ActorLabelDefinition>(registry, to, s);
            });
        if (label == nullptr) return nullptr;
    }
    // The key is the id of the chosen label, not the one asked for. If label 5 resolves to 7, the
    // mark is kept under 7, so when the variables later make 5 resolve to 8 the old mark is not
    // returned for it.
    if (const auto it = marks_.find(label->Id()); it != marks_.end()) return &it->second;
    return &marks_.emplace(label->Id(), MarkOf(*label)).first->second;
}

void SceneWiring::DrawEntityOverlays(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Made on first use, here or in EntityOverlayWiring, whichever is called first. Both share the
    // one object, which carries the held texts and the caches from frame to frame.
    if (!overlays_) overlays_ = std::make_unique<AppEntityOverlays>(app_);
    overlays_->Draw(x, y, width, height);
}

AppEntityOverlays* SceneWiring::EntityOverlayWiring() {
    if (!overlays_) overlays_ = std::make_unique<AppEntityOverlays>(app_);
    return overlays_.get();
}

// Fills in a sprite's texture, its rectangle on the texture page and its size. Returns false for a
// negative id, without a texture manager and while the texture is not there yet; the caller can
// simply ask again in a later frame.
bool AppEntityOverlays::Sprite(int32_t spriteId, OverlaySprite& out) {
    TextureManager* textures = app_.interfaces.textureManager.get();
    if (spriteId < 0 || textures == nullptr) return false;
    // The entry is held in the map, so its reference lasts beyond this call and a sprite used
    // every frame is acquired once. An empty entry left by a failed attempt is tried again.
    SharedRef<TextureEntry>& entry = sprites_[spriteId];
    if (!entry) entry = textures->Acquire(spriteId);
    if (!entry || !entry->IsValid() || !entry->page->texture) return false;
    const TextureSlot& slot = entry->page->slots[static_cast<size_t>(entry->slot)];
    out.quad.texture = entry->page->texture.Get();
    out.quad.s0 = slot.u;
    out.quad.t0 = slot.v;
    // The slot stores a start and an extent, while the quad wants two edges: u 0.25 with du 0.125
    // gives 0.25 to 0.375.
    out.quad.s1 = slot.u + slot.du;
    out.quad.t1 = slot.v + slot.dv;
    out.offsetX = slot.margins[0];
    out.offsetY = slot.margins[1];
    out.width = slot.imageWidth;
    out.height = slot.imageHeight;
    return true;
}

Font* AppEntityOverlays::OverlayFont(int32_t fontId) {
    // The canvas is known only after the first Draw has got past its size test.
    if (canvas_ == nullptr) return nullptr;
    // A negative font id means the plain font, so -1 becomes 0. A font that is not ready gives
    // null instead of a half-loaded one.
    const int32_t id = fontId < 0 ? kTextFont : fontId;
    return canvas_->FontReady(id) ? canvas_->FindFont(id) : nullptr;
}

const HealthBarDefinition* AppEntityOverlays::LoadHealthBarDefinition(int32_t id) {
    return healthBars ? healthBars(id) : nullptr;
}

const HitmarkDefinition* AppEntityOverlays::LoadHitmarkDefinition(int32_t id) {
    return hitmarks ? hitmarks(id) : nullptr;
}

// One frame's overlays: the names' boxes are reserved first, then players, NPCs and the three
// kinds of markers are drawn, and last the state of actors not drawn in this frame is dropped. The
// order matters, since text placement reads the boxes reserved earlier.
void AppEntityOverlays::Draw(int32_t x, int32_t y, int32_t width, int32_t height) {
    InterfaceCanvas* canvas = app_.interfaces.interfaceCanvas.get();
    if (canvas == nullptr || width <= 0 || height <= 0) return;
    // The overlay drawer is built on a reference to the canvas and a pointer to its drawer, so a
    // replaced canvas needs a new one.
    if (canvas_ != canvas || !overlays) {
        canvas_ = canvas;
        overlays = std::make_unique<EntityOverlays>(*this, *canvas, &canvas->drawer);
    }
    CameraSystem& camera = app_.world.camera;
    const CameraFrame frame = camera.Frame(static_cast<float>(camera.ActiveCamera().distanceSetting),
                                           static_cast<float>(AppSceneCamera::kFarPlane));
    // Without a valid camera frame nothing is drawn, and the held texts survive because the
    // clean-up at the end is not reached either.
    if (!frame.valid) return;
    const uint64_t frameNumber = app_.FrameCount();
    // The hit slots' offsets from start-up record 3's pairs.
    const DefinitionRegistry* registry = app_.data.definitionRegistry.get();
    // While the record is not loaded the offsets keep the values they had.
    if (const StartupRecord3* record = registry ? registry->startupRecords.record3.get() : nullptr) {
        overlays->HitOffsetX = record->pairFirst;
        overlays->HitOffsetY = record->pairSecond;
    }
    overlays->Enabled = shown;
    overlays->BeginFrame(frame.matrices.viewProjection, frame.matrices.view, x, y, width, height,
                         FrameClock::Instance().currentMs, static_cast<int32_t>(camera.lastEntityTick),
                         frameNumber, effectsOn);
    PlayerTable& players = app_.world.actors.players;
    // Every name the world texts draw is taken before any text is placed, so
    // that a text over one player goes clear of a name over another drawn
    // later as well as of its own.
    for (int32_t index : players.localList) {
        PlayerSlot* slot = players.Slot(index);
        // The local player gets no name box here, but the next loop still draws that player's
        // hits, bars and text.
        if (slot == nullptr || !slot->player || index == players.localIndex) continue;
        PlayerEntity& p = *slot->player;
        if (!p.display || !p.display->IsReadyToDraw() || p.GetDisplayName().empty()) continue;
        OverlayEntity e;
        const float* at = p.display->node->GetWorldPosition();
        std::copy(at, at + 3, e.position);
        // The height comes from the top of the model's bounds, to match the name and not the
        // overhead text: a top of 200 gives 296.
        e.overheadHeight = p.display->instance->bounds.max[1] + kNameLift;
        // The projection leaves its result in AnchorX and AnchorY. The box is centred on it: an
        // anchor of (400, 300) reserves 240 by 16 pixels from (280, 292).
        if (overlays->ProjectOverheadAnchor(e))
            overlays->TextRects.push_back({overlays->AnchorX - kNameBoxWidth / 2,
                                           overlays->AnchorY - kNameBoxHeight / 2, kNameBoxWidth,
                                           kNameBoxHeight});
    }
    for (int32_t index : players.localList) {
        PlayerSlot* slot = players.Slot(index);
        if (slot == nullptr || !slot->player) continue;
        PlayerEntity& p = *slot->player;
        const std::vector<int32_t> icons(p.headIconSprites.begin(), p.headIconSprites.end());
        DrawActor(p, icons, frameNumber);
    }
    NpcTable& npcs = app_.world.actors.npcs;
    for (int32_t index : npcs.localList) {
        // The shared pointer keeps the NPC alive until its overlays are drawn.
        std::shared_ptr<NpcEntity> npc = npcs.Find(index);
        if (!npc || npc->Type() == nullptr) continue;
        // An override made before the type was known takes its icons now.
        npc->RefreshHeadIcons();
        DrawActor(*npc, npc->HeadIconSprites(), frameNumber);
    }
    overlays->DrawMarkers();
    DrawTargetMarkers(frame.matrices.viewProjection, x, y, width, height);
    DrawGroundMarkers(frame.matrices.viewProjection, x, y, width, height);
    overlays->EndFrame();
    // An actor that was not drawn this frame loses its held text, so on its return the text starts
    // its clock and effects afresh. Erasing hands back the next iterator, which keeps the walk
    // valid.
    for (auto it = held_.begin(); it != held_.end();)
        it = it->second.seenFrame == frameNumber ? std::next(it) : held_.erase(it);
}

// Turns one actor's state into the overlays' form and draws it. An actor without a ready model
// returns before its entry is marked as seen, so Draw then drops that entry.
void AppEntityOverlays::DrawActor(Actor& actor, const std::vector<int32_t>& icons, uint64_t frame) {
    if (!actor.display || !actor.display->IsReadyToDraw()) return;
    // The kind is part of the key because players and NPCs are numbered separately: player 5 and
    // NPC 5 each have their own text.
    Held& held = held_[{actor.Kind(), actor.index}];
    held.seenFrame = frame;
    // A new text restarts its clock and its effects.
    if (held.text.text != actor.overheadText || held.text.endMs != actor.overheadExpiryMs) {
        // The end time is compared as well as the words, so the same sentence said again with a
        // new expiry also restarts.
        held.text = OverheadText{};
        held.text.text = actor.overheadText;
        held.text.endMs = actor.overheadExpiryMs;
    }
    // Colour and effect are copied every frame without a restart, so a change in these alone
    // leaves the clock running.
    held.text.colourKind = actor.overheadColour;
    held.text.effectKind = actor.overheadEffect;
    // An expiry of 0 means the text has no end. Otherwise it is gone from the very millisecond it
    // names: with 5000 it still shows at 4999 and not at 5000. Only the held copy is cleared; the
    // actor's own text is left alone.
    if (actor.overheadExpiryMs != 0 && FrameClock::Instance().currentMs >= actor.overheadExpiryMs)
        held.text.text.clear();
    // Hits and bars are rebuilt from nothing each frame, so an actor whose lists are gone shows
    // none of the old ones.
    held.hits.clear();
    held.bars.clear();
    if (const ActorOverlayLists* lists = actor.overlayLists.get()) {
        for (const HitSlot& h : lists->hitSlots)
            held.hits.push_back({h.type, h.value, h.endTick, h.type2, h.value2, h.duration});
        for (const std::vector<BarEntry>& group : lists->barGroups) {
            // Reading stops at the first empty group, so a filled group stored behind an empty one
            // is not drawn.
            if (group.empty()) break;
            // A group holds its latest start first; the drawing reads them oldest first.
            OverlayBarSlot& slot = held.bars.emplace_back();
            // Read backwards: starts stored as 30, 20, 10 are handed over as 10, 20, 30.
            for (auto it = group.rbegin(); it != group.rend(); ++it) {
                const BarEntry& b = *it;
                slot.updates.push_back(
                    {b.definitionId, static_cast<int32_t>(b.startTick), b.value, b.target, b.duration});
            }
        }
    }
    OverlayEntity e;
    const float* at = actor.display->node->GetWorldPosition();
    e.position[0] = at[0];
    e.position[1] = at[1];
    e.position[2] = at[2];
    e.overheadHeight = static_cast<float>(actor.GetOverheadHeight());
    // Text, hits and bars are passed as pointers into the held entry, which stays in the map until
    // Draw has finished with all actors.
    e.text = &held.text;
    e.hits = &held.hits;
    e.bars = &held.bars;
    // Negative ids at the end are cut off below, while those in between stay so that later icons
    // keep their places: 5, -1, 7, -1 becomes 5, -1, 7.
    e.headIcons = icons;
    while (!e.headIcons.empty() && e.headIcons.back() < 0) e.headIcons.pop_back();
    overlays->DrawEntityOverlays(e);
}

// Tests each listed NPC's head marker against the pointer, updates the marker's record and files
// menu entries for a marker that is hit. It needs Draw to have run, since that makes the overlays.
void AppEntityOverlays::MarkerPass() {
    // Placed in the view of the last frame drawn; before one there is none.
    ClientSession* session = app_.interfaces.session.get();
    if (!overlays || session == nullptr) return;
    overlays->BeginMarkerPass();
    const SessionInputState& input = session->Input();
    // The press waiting to be taken, else where the pointer is.
    float px = input.canvasX, py = input.canvasY;
    // The oldest waiting press is only looked at and stays in the ring, so whoever handles the
    // click still finds it. Its position is used because the pointer may have moved since.
    if (!input.clickRing.Empty()) {
        const PointerEventRecord& e = input.clickRing.entries[input.clickRing.read];
        px = e.canvasX;
        py = e.canvasY;
    }
    const std::shared_ptr<PlayerEntity> local = app_.world.localPlayer.GetPlayer();
    const bool worldLoaded = app_.world.worldState && app_.world.worldState->ActiveScene() != nullptr;
    NpcTable& npcs = app_.world.actors.npcs;
    // Collects the NPCs whose records stay. One that is listed but has no ready model is skipped
    // before it gets here, so it loses its record as well.
    std::vector<int32_t> kept;
    for (int32_t index : npcs.localList) {
        std::shared_ptr<NpcEntity> npc = npcs.Find(index);
        if (!npc || !npc->display || !npc->display->IsReadyToDraw()) continue;
        MarkerEntity m;
        const float* at = npc->display->node->GetWorldPosition();
        std::copy(at, at + 3, m.position);
        m.overheadHeight = static_cast<float>(npc->GetOverheadHeight());
        m.markerId = npc->HeadMarkerId();
        // The level goes above bit 28, the x tile above bit 14 and the z tile below it; a tile is
        // 512 units. Level 1 at x 25600 and z 30720 is tile (50, 60) and packs to 268435456 +
        // 819200 + 60 = 269254716. Each tile coordinate must stay below 16384 or it runs into its
        // neighbour.
        m.packedTile = npc->level << 28 | (static_cast<int32_t>(npc->position[0]) >> 9) << 14 |
                       (static_cast<int32_t>(npc->position[2]) >> 9);
        m.hidden = npc->IsHidden();
        const auto found = markers_.find(index);
        m.hasRecord = found != markers_.end();
        NpcMarker record = m.hasRecord ? found->second : NpcMarker{};
        // The callback works on a local copy, so the pointer is good only within this turn of the
        // loop.
        m.record = &record;
        const bool over = overlays->NpcMarkerCallback(m, static_cast<int32_t>(px), static_cast<int32_t>(py));
        // The flag is read again after the call, which may have set or cleared it: a record that
        // is still wanted is written back, any other is removed.
        if (m.hasRecord) {
            markers_[index] = record;
            kept.push_back(index);
        } else {
            markers_.erase(index);
        }
        // Entries are filed only with an active scene and a local player on the NPC's own level.
        if (over && worldLoaded && local && npc->level == local->level) FileHeadMarkerEntries(app_, index);
    }
    // An NPC that left the list takes its record with it.
    std::erase_if(markers_, [&kept](const auto& entry) {
        return std::find(kept.begin(), kept.end(), entry.first) == kept.end();
    });
}

// Draws an icon for each attached target marker, at a fixed point or over the head of the actor it
// follows. The local player is required because the test for showing a marker takes that player's
// position.
void AppEntityOverlays::DrawTargetMarkers(const Matrix4& viewProjection, int32_t x, int32_t y, int32_t width,
                                          int32_t height) {
    SpriteStore* store = app_.interfaces.spriteStore.get();
    const std::shared_ptr<PlayerEntity> local = app_.world.localPlayer.GetPlayer();
    if (store == nullptr || canvas_ == nullptr || !local) return;
    const SharedRef<SpriteFrameList> icons = store->GetSlot(SpriteStore::kMarkerSlot);
    if (!icons || icons->frames.empty()) return;
    WorldScene* scene = app_.world.worldState ? app_.world.worldState->ActiveScene() : nullptr;
    const uint32_t tick = app_.world.camera.lastEntityTick;
    for (const std::unique_ptr<TargetMarker>& slot : app_.world.actors.targetMarkers.markers) {
        if (!slot || !slot->attached) continue;
        TargetMarker& m = *slot;
        // The marker's own position is the starting value; the branches below adjust it for points
        // and actors, and any other kind uses it as it stands.
        float p[3] = {m.x, m.y, m.z};
        if (m.kind == MarkerRequest::kPoint) {
            // A point stands on its ground once that is known; until then it is not drawn.
            if (!m.placed) {
                int32_t ground = 0;
                if (scene == nullptr ||
                    scene->grid.GetGroundHeight(ground, m.level, static_cast<int32_t>(m.x),
                                                static_cast<int32_t>(m.z), true, 0) != LoadStatus::kReady)
                    continue;
                // The frame that finds the ground only records it, and drawing begins with the
                // next one. The height is looked up once and kept in the marker.
                m.ground = static_cast<float>(ground);
                m.placed = true;
                continue;
            }
            // For a point, y is a height above the ground: y 100 over ground 250 gives 350.
            p[1] = m.y + m.ground;
        } else if (m.kind == MarkerRequest::kNpc || m.kind == MarkerRequest::kPlayer) {
            // The marker does not own its target. Once the actor is gone the lock gives null and
            // the marker is passed over.
            const std::shared_ptr<Actor> target = m.target.lock();
            if (!target || !target->display || !target->display->IsReadyToDraw()) continue;
            const float* at = target->display->node->GetWorldPosition();
            p[0] = at[0];
            p[1] = at[1] + static_cast<float>(target->GetOverheadHeight());
            p[2] = at[2];
        }
        if (!TargetMarkerSet::Shown(m, tick, p, local->position)) continue;
        // The index is checked against the loaded frames, so an unknown icon is left out instead
        // of read past the end.
        if (m.iconIndex < 0 || static_cast<size_t>(m.iconIndex) >= icons->frames.size()) continue;
        const SpriteFrame& icon = icons->frames[static_cast<size_t>(m.iconIndex)];
        if (!icon.texture || !icon.texture->IsValid() || !icon.texture->page->texture) continue;
        const float* v = viewProjection.m;
        float c[4];
        for (int col = 0; col < 4; ++col)
            c[col] = p[0] * v[col] + p[1] * v[4 + col] + p[2] * v[8 + col] + v[12 + col];
        // A point behind the camera or in its plane is dropped before the division, which also
        // rules out dividing by zero.
        if (c[3] <= 0.0f) continue;
        const float nx = c[0] / c[3], ny = c[1] / c[3];
        // Only the anchor point has to be in view; an icon that hangs over the edge is cut by the
        // clip rectangle below.
        if (nx < -1.0f || nx > 1.0f || ny < -1.0f || ny > 1.0f) continue;
        // The icon hangs from the point, centred across it.
        const int32_t sy = y + static_cast<int32_t>((1.0f - ny) * static_cast<float>(height) * 0.5f);
        // In a view 800 by 600 at (0, 0), a point at nx 0, ny 0.5 puts a 32 pixel wide icon at x
        // 400 - 16 = 384 and y 0.5 * 600 * 0.5 = 150.
        const int32_t sx =
            x - icon.width / 2 + static_cast<int32_t>((nx + 1.0f) * static_cast<float>(width) * 0.5f);
        const TextureSlot& t = icon.texture->page->slots[static_cast<size_t>(icon.texture->slot)];
        PictureQuad quad;
        quad.texture = icon.texture->page->texture.Get();
        quad.s0 = t.u;
        quad.t0 = t.v;
        quad.s1 = t.u + t.du;
        quad.t1 = t.v + t.dv;
        quad.x0 = sx;
        quad.y0 = sy;
        quad.x1 = sx + icon.width;
        quad.y1 = sy + icon.height;
        // The caller's clip is saved and put back around each icon, so later drawing is not
        // limited to the view.
        const CanvasClip saved = canvas_->GetClipRect();
        canvas_->SetClipRect(x, y, width, height, true);
        canvas_->DrawPicture(quad);
        canvas_->RestoreClipRect(saved);
    }
}

// Draws the ground markers' sprites, scaled, bouncing and fading with time. They stand over the
// displays that the world keeps for the markers, so a marker without a display in the scene has no
// sprite.
void AppEntityOverlays::DrawGroundMarkers(const Matrix4& viewProjection, int32_t x, int32_t y, int32_t width,
                                          int32_t height) {
    SpriteStore* store = app_.interfaces.spriteStore.get();
    if (store == nullptr || canvas_ == nullptr) return;
    const uint64_t now = FrameClock::Instance().currentMs;
    const float* v = viewProjection.m;
    // Clip coordinates of a world point; false behind the camera.
    auto project = [v](const float* p, float& nx, float& ny) {
        float c[4];
        for (int col = 0; col < 4; ++col)
            c[col] = p[0] * v[col] + p[1] * v[4 + col] + p[2] * v[8 + col] + v[12 + col];
        if (c[3] < 0.0f) return false;
        nx = c[0] / c[3];
        ny = c[1] / c[3];
        return true;
    };
    for (const std::unique_ptr<GroundMarker>& slot : app_.world.actors.groundMarkers.markers) {
        GroundMarker& m = *slot;
        const GroundMarkerEntity* shown = app_.world.groundMarkerDisplays.Find(&m);
        // A node without a parent is not attached to the scene, so its position is not used.
        if (m.spriteId < 0 || shown == nullptr || shown->node == nullptr || shown->node->parent == nullptr)
            continue;
        SpriteFrame sprite;
        if (!LookupSpriteFrame(store, sprite, m.spriteId, 0)) continue;
        if (!sprite.texture || !sprite.texture->IsValid() || !sprite.texture->page->texture) continue;
        const float* at = shown->node->GetWorldPosition();
        // Two points are projected: the marker's base gives the horizontal place and the point
        // raised by the sprite height gives the vertical one.
        const float top[3] = {at[0], at[1] + m.spriteHeight, at[2]};
        float px = 0.0f, ignored = 0.0f, ny = 0.0f;
        if (!project(at, px, ignored) || !project(top, ignored, ny)) continue;
        // Screen y grows downwards.
        const float py = -ny;
        if (px < -1.0f || px > 1.0f || py < -1.0f || py > 1.0f) continue;
        // One pulse value drives both size and bounce, so they move in step.
        const float k = m.Pulse(now);
        // With scales 1.0 and 1.5 and a pulse of 0.5 the factor is 1.25, and a 40 pixel sprite is
        // drawn 50 wide.
        const float r = m.scaleLow + (m.scaleHigh - m.scaleLow) * k;
        const float w = static_cast<float>(sprite.width) * r, h = static_cast<float>(sprite.height) * r;
        // Centred on the point: in a view 800 wide at x 0, px 0 and w 50 give 400 - 25 = 375.
        const float left = static_cast<float>(x) + static_cast<float>(width) * 0.5f * (px + 1.0f) - 0.5f * w;
        // The bounce lifts the sprite, since a smaller y is higher up. With bounce 4 to 10 and a
        // pulse of 0.5 the lift is 3 + 4 = 7, so py 0 in a view 600 high with h 50 gives 300 - 7 -
        // 25 = 268.
        const float upper = static_cast<float>(y) + static_cast<float>(height) * 0.5f * (py + 1.0f) -
                            (m.bounceHigh - m.bounceLow) * k - m.bounceLow - 0.5f * h;
        const TextureSlot& t = sprite.texture->page->slots[static_cast<size_t>(sprite.texture->slot)];
        PictureQuad quad;
        quad.texture = sprite.texture->page->texture.Get();
        quad.s0 = t.u;
        quad.t0 = t.v;
        quad.s1 = t.u + t.du;
        quad.t1 = t.v + t.dv;
        quad.x0 = static_cast<int32_t>(left);
        quad.y0 = static_cast<int32_t>(upper);
        quad.x1 = static_cast<int32_t>(left + w);
        quad.y1 = static_cast<int32_t>(upper + h);
        // The fade is the picture's alpha, the low byte of its colour.
        const float fade = std::clamp(m.fade.ValueAt(now), 0.0f, 1.0f);
        // A fade of 0.5 becomes 127, so the colour is 0xFFFFFF7F. The clamp above keeps the number
        // within one byte, and so out of the colour channels.
        quad.colour = 0xFFFFFF00u | static_cast<uint32_t>(fade * 255.0f);
        // The whole target: a sprite over a marker at the view's edge may
        // reach past it.
        const CanvasClip saved = canvas_->GetClipRect();
        const Canvas2D& target = canvas_->canvas;
        // A canvas that has no size yet falls back to the view's rectangle, because an empty clip
        // would hide the sprite.
        if (target.width > 0 && target.height > 0)
            canvas_->SetClipRect(0, 0, target.width, target.height, true);
        else
            canvas_->SetClipRect(x, y, width, height, true);
        canvas_->DrawPicture(quad);
        canvas_->RestoreClipRect(saved);
    }
}

}  // namespace kel
