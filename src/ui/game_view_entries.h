// The right-click entries of the 3D game view: the ground under the pointer
// (walk), then every NPC, player, ground item stack and scenery object the
// pointer's ray meets, nearest filed last so that it stands on top. The
// scene pick splits the candidates over the thread pool; everything a task
// reads is gathered on the main thread first, so no task touches a scene
// node's cached transforms.
// Main thread only (the pick's tasks excepted, which read only their chunk).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/math/matrix4.h"
#include "core/math/scene_bounds.h"
#include "world/actors/picking.h"

namespace kel {

class ActorList;
class DefinitionRegistry;
class GroundItemStore;
class InterfaceManager;
class MenuIconDefinitions;
class MiniMenu;
class Model;
class ObjectStack;
class SceneryObjectEntity;
class WorldScene;

// One pickable object of the frame: its kind, what names it, its model
// matrix and mesh parts, and its depth (clip w of its position).
struct PickCandidate {
    enum Kind : int32_t { kNpc, kPlayer, kScenery, kGroundItems };
    Kind kind = kNpc;
    int32_t index = -1;  // NPC or player index
    SceneryObjectEntity* scenery = nullptr;
    ObjectStack* stack = nullptr;
    Matrix4 modelMatrix = Matrix4::Identity;
    // The model the mesh parts come from, taken only for a candidate whose
    // box the ray meets (on the calling thread, before any task reads it).
    const Model* model = nullptr;
    // When not -1, only the model's draw batches of this id: a merged
    // object's own meshes in its batch's model.
    int32_t partKey = -1;
    mutable std::vector<PickMesh> meshes;
    void TakeMeshes() const;
    // The NPC types that ask for it are hit anywhere in their screen box.
    bool boxOnly = false;
    float depth = 0.0f;
    float position[3] = {0, 0, 0};  // world position
    // The model's box in the world: the pointer's ray must meet it before
    // the triangles are tested. Without one every candidate is tested.
    BoundingBox worldBox{};
    bool hasBox = false;

    // The box of the model's local bounds moved by the model matrix.
    void SetWorldBox(const BoundingBox& local);
};

// Whether a model's triangles cover the query's point (view pixels, y from
// the bottom): each triangle is tested exactly, as the pointer's ray meets
// it. The scenery and the players are picked so; an NPC by its hit test.
bool ModelCoversPoint(PickQuery& query, const Matrix4& modelMatrix, const std::vector<PickMesh>& parts);

// Whether a model's triangles meet a screen segment (view pixels, y from the bottom).
bool ModelMeetsSegment(PickQuery& query, const Matrix4& modelMatrix, const std::vector<PickMesh>& parts,
                       int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// The pick's two counts: the candidates the coarse test let through, and
// of those the ones the point missed plus one for each a probe then found.
struct PickCounters {
    int32_t passed = 0;
    int32_t missed = 0;
};

// The candidates' test against the point (window pixels, y from the top):
// the ray through the point against each box, then the triangles of those
// it meets, over the thread pool when many are left; the hits in candidate
// order, then (with a tolerance) what the probes around the point meet.
std::vector<size_t> PickSceneObjects(const std::vector<PickCandidate>& candidates,
                                     const Matrix4& viewProjection, int32_t viewWidth, int32_t viewHeight,
                                     int32_t x, int32_t y, PickCounters* counters = nullptr);

// The pick's tolerance in pixels, for everything process-wide (0 none): with
// one, objects that miss the point but meet a short segment that far around
// it are listed after those under it. A negative value is refused.
bool SetPickTolerance(int32_t pixels);
int32_t PickTolerance();

// The segment test of the near misses `missed` names against the six probes
// of a tolerance `t` around the point (view pixels, y from the bottom), over
// the thread pool when there are many; what they meet is appended to `hits`
// in candidate order, each object once. Answers how many were appended.
size_t AddProbeHits(std::vector<size_t>& hits, const std::vector<PickCandidate>& candidates,
                    const std::vector<size_t>& missed, const Matrix4& viewProjection, int32_t viewWidth,
                    int32_t viewHeight, int32_t x, int32_t y, int32_t t);

// The triangle test of the candidates `order` names at the point, over the
// thread pool when there are many; the hits in that order.
std::vector<size_t> PointHits(const std::vector<PickCandidate>& candidates, const std::vector<size_t>& order,
                              const Matrix4& viewProjection, int32_t viewWidth, int32_t viewHeight, int32_t x,
                              int32_t y);

// The triangle test of every candidate as a bare loop on this thread.
std::vector<size_t> PickSceneObjectsSerial(const std::vector<PickCandidate>& candidates,
                                           const Matrix4& viewProjection, int32_t viewWidth,
                                           int32_t viewHeight, int32_t x, int32_t y);

struct GameViewWorld {
    ActorList* actors = nullptr;
    GroundItemStore* groundItems = nullptr;
    WorldScene* scene = nullptr;
    DefinitionRegistry* registry = nullptr;
    Matrix4 viewProjection = Matrix4::Identity;
    int32_t localIndex = -1;
    // Target mode and the default cursor; without a manager there is no target mode.
    InterfaceManager* manager = nullptr;
    // Whether the component that started target mode still exists; without
    // one, the manager's lookup of the source answers.
    std::function<bool()> targetSourceAlive;
    // The player's attack-option settings (0-3) for NPCs and for players.
    int32_t npcAttackOption = 0, playerAttackOption = 0;
    // The options (bit n: option n) the server hides on an NPC.
    std::function<int32_t(int32_t npcIndex)> npcHiddenOptions;
    // The icon definitions NPC entries' icons are collected from; none without.
    MenuIconDefinitions* icons = nullptr;
    // The scene nodes the last frame drew, sorted: only what they show is
    // picked. Compared as addresses alone, never followed (a node may have
    // gone since). Without a list everything loaded is picked.
    const std::vector<const void*>* drawnNodes = nullptr;
    // The client cycle: NPCs and players get entries at most once in it.
    int64_t stamp = 0;
};

// The NPCs, players and interactive scenery objects drawn this frame (those
// of `drawnNodes`), with their transforms read here on the main thread.
std::vector<PickCandidate> GatherPickCandidates(const GameViewWorld& world);

// Fills the menu with what lies under the point of a view of the given
// size (view pixels, y from the top).
void GameViewEntries(MiniMenu& menu, const GameViewWorld& world, int32_t x, int32_t y, int32_t width,
                     int32_t height);

// One NPC's entries as the game view makes them; with `marker` they go to
// the alternate entries, which stand in for the tick's others (the entries
// of a hovered head marker).
void AddNpcEntries(MiniMenu& menu, const GameViewWorld& world, int32_t npcIndex, bool marker);

// The level colour tag of a target `difference` levels below the player.
const char* LevelColourTag(int32_t difference);

}  // namespace kel
