// The loopback game server's own small world: the test account's player,
// four NPCs that wander round their home tiles and a second player who walks
// up and down the path east of the lake. Each server cycle moves them and
// writes the cycle's player and NPC updates. The world is plain state that a
// test steps by hand; a WorldLink steps it every 600 ms for one session.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gameserver/effect_packets.h"
#include "gameserver/region_change.h"
#include "gameserver/update_packets.h"

namespace gameserver {

class GameSession;

inline constexpr int32_t kServerCycleMs = 600;
inline constexpr uint16_t kSecondPlayerIndex = 2;
// The default data's NPC types of the wanderers, their stand-and-walk
// animation set, and the model that marks a walked route.
inline constexpr int32_t kVillagerNpc = 4, kFarmerNpc = 5, kFerrymanNpc = 6;
// The ferrymen of the marked-NPC world stand on one tile, from this index on.
inline constexpr int32_t kFirstFerrymanIndex = 20, kFerrymen = 5;
inline constexpr int32_t kFigureAnimationSet = 3;
inline constexpr int32_t kWaveSequence = 8;
inline constexpr int32_t kWavingWalkerIndex = 14;
inline constexpr int32_t kRouteMarkerModel = 8;
// The default data's items that lie round the start.
inline constexpr int32_t kStartSword = 4, kStartShield = 5;

// The default data's interfaces the options open: the dialogue and the
// inventory, each on a container of the game interface made for it; the
// inventory's rows are its components from kInventoryFirstRow on.
inline constexpr int32_t kGameInterface = 13, kDialogueParent = 28, kInventoryParent = 29;
inline constexpr int32_t kDialogueInterface = 14, kDialogueName = 2, kDialogueLine = 3, kDialogueClose = 4;
inline constexpr int32_t kInventoryInterface = 15, kInventoryClose = 2, kInventoryFirstRow = 3;
inline constexpr int32_t kInventoryRows = 8;
// The game interface's "Log out" button, whose op 1 ends the session.
inline constexpr int32_t kLogoutButton = 38;
// The reason byte of the session end a logout answers with: the login
// flow's own reset, back to where the login started.
inline constexpr uint8_t kLogoutReason = 0;
// The item container the inventory shows.
inline constexpr int32_t kInventoryContainer = 93;

struct OutPacket {
    int32_t opcode = 0;
    std::vector<uint8_t> payload;
};

struct WorldNpc {
    int32_t index = 0, type = 0;
    PathTile home, at;
    bool shown = false;
    // A walker goes to and fro between its two ends a tile a cycle, playing
    // `action` from when it comes into view; the others wander round home.
    std::vector<PathTile> route;
    size_t leg = 0;
    int32_t action = -1;
    bool actionSent = false;
    // Stands still while the local player comes to talk to it and while they talk.
    bool held = false;
};

// An item lying on a tile of the world.
struct LyingItem {
    PathTile tile;
    int32_t id = 0, count = 1;
};

// What the local player is about after an option: walking to an NPC to talk
// to it, to an item to take it, or after another player.
struct Errand {
    enum Kind { kNone, kTalk, kTake, kFollow } kind = kNone;
    int32_t npc = -1;     // kTalk
    LyingItem item;       // kTake
    int32_t player = -1;  // kFollow
};

struct WorldPlayer {
    int32_t index = 0;
    std::string name;
    int32_t level = 0;
    PathTile at;
    std::deque<PathTile> path;
    MoveCode speed = MoveCode::kInstant;  // the client's speed for this player's steps
    bool lookSent = false;
};

struct WorldOptions {
    TestRegion region;
    std::string localName = "tester";
    std::string secondName = "Rambler";
    // An NPC the second player takes the form of (-1: his own figure).
    int32_t secondNpcForm = -1;
    uint32_t seed = 31;  // the wanderers' steps
    // A fifth NPC (index 14), a villager that walks up and down by the lake
    // waving all the while (sequence 8 over its walk).
    bool wavingWalker = false;
    // Five ferrymen (indices 20 to 24), NPCs with a head marker, standing
    // still together on the tile two east and two south of the start.
    bool markedNpcs = false;
    // Items lying round the start from the first cycle on (myr-gameserver's
    // world has them; tests that look at the bare world leave them out).
    bool startItems = false;
};

class ServerWorld {
public:
    explicit ServerWorld(WorldOptions options = {});

    // One server cycle: everyone takes their step, then the packets of the
    // cycle in sending order (player update, NPC update, a finished route's
    // marker cleared, the cycle's end).
    std::vector<OutPacket> Step();
    // Walks the local player through the tiles in turn, one tile a cycle from
    // the next cycle on; the packet that marks the route goes now.
    std::vector<OutPacket> WalkLocalPlayer(const std::vector<PathTile>& points);
    // A walk the client asked for: the route so far is dropped and the
    // player walks from its tile to the target.
    std::vector<OutPacket> WalkLocalPlayerTo(PathTile target);

    // The next cycle turns the local player to an angle (16384 units a
    // turn), or an NPC to face an absolute tile; false for an NPC not shown.
    void FaceLocalPlayer(int32_t angle) { localFacing_ = angle & 0x3FFF; }
    // The local player's look, sent with the next cycle and kept from then on.
    void DressLocalPlayer(Appearance look) {
        localLook_ = std::move(look);
        local_.lookSent = false;
    }
    // The default figure wearing an item in a body slot, its top and
    // trousers in colour choices of the default data.
    Appearance WornFigure(int32_t slot, int32_t itemId, int32_t top, int32_t trousers) const;
    bool FaceNpc(int32_t index, PathTile tile);
    // A wanderer (an NPC) or the second player stands still from the next
    // cycle on, or (held false) goes on its way again; false for anyone
    // else. A Talk-to that ends lets its NPC go too.
    bool HoldNpc(int32_t index, bool held);
    bool HoldPlayer(int32_t index, bool held);
    bool SecondHeld() const { return secondHeld_; }
    // The next cycle's block sets (or clears) the second player's status flag.
    void FlagSecondPlayer(bool flag) { secondFlag_ = flag; }
    // The next cycle plays a sequence on the local player.
    void AnimateLocalPlayer(AnimationField animation) { localAnimation_ = animation; }
    // The next cycle puts hit marks and bars over the local player.
    void HitLocalPlayer(HitsAndBars hits) { localHits_ = std::move(hits); }
    // The local player said a line in public (code-page bytes as the client
    // sent them): the next cycle's block shows it over its own head, which
    // the client also files as the player's own chat. Every second line the
    // second player answers on the cycle after that, by turns as a chat
    // packet and as the text of its own update block.
    void HearLocalChat(const std::string& text);
    // The second player says a line in public now, as the chat packet of a
    // player in the scene.
    std::vector<OutPacket> SecondSays(const std::string& text) const;

    // The world's answer to one of the client's option packets (an NPC's,
    // a ground item's, another player's, a component op of the dialogue,
    // the inventory or the logout button); nothing for a packet that is not
    // one. Talk-to, Take and Follow start an errand that the next cycles
    // walk out; the logout's session end is the last packet of the link.
    std::vector<OutPacket> AnswerOption(int32_t opcode, const std::vector<uint8_t>& payload);
    // An item laid on a tile of the world (or, add false, taken off it),
    // which Take then finds there: the packets that show it.
    std::vector<OutPacket> LayItem(PathTile tile, int32_t itemId, int32_t count, bool add);
    const Errand& CurrentErrand() const { return errand_; }
    // The player chose "Log out": the world steps no more.
    bool LoggedOut() const { return loggedOut_; }
    const std::vector<LyingItem>& Lying() const { return lying_; }
    // The inventory's rows: {-1, 0} for an empty one.
    const std::vector<LyingItem>& Inventory() const { return inventory_; }
    bool DialogueOpen() const { return dialogueOpen_; }
    bool InventoryOpen() const { return inventoryOpen_; }

    const WorldPlayer& Local() const { return local_; }
    const WorldPlayer& Second() const { return second_; }
    const std::vector<WorldNpc>& Npcs() const { return npcs_; }
    uint32_t Cycles() const { return cycles_; }
    // The first tile of the client's loaded scene, for zone-relative packets.
    PathTile SceneBase() const;
    // The zone base and a ground item added or removed at an absolute tile.
    std::vector<OutPacket> GroundItem(PathTile tile, int32_t itemId, int32_t count, bool add) const;
    // The zone base and a model put on (or, model 0xFFFF, taken off) an absolute tile.
    std::vector<OutPacket> TileSpotEffect(PathTile tile, const TileSpotEffectRequest& request) const;

private:
    uint32_t Random();
    // The errand's part of a cycle: before the steps, the route it needs;
    // after them, what it does on arrival.
    void PlanErrand();
    std::vector<OutPacket> FinishErrand();
    std::vector<OutPacket> OpenDialogue(const WorldNpc& npc);
    std::vector<OutPacket> CloseDialogue();
    std::vector<OutPacket> InventoryShown();
    WorldNpc* FindNpc(int32_t index);
    void EndErrand();
    void StepPlayer(WorldPlayer& p, std::map<int32_t, PlayerMove>& moves);

    WorldOptions options_;
    PlayerListMirror players_;
    NpcListMirror npcMirror_;
    WorldPlayer local_, second_;
    std::vector<PathTile> secondRoute_;
    size_t secondLeg_ = 0;
    bool secondHeld_ = false;
    std::optional<bool> secondFlag_;
    std::vector<WorldNpc> npcs_;
    uint32_t random_;
    uint32_t cycles_ = 0;
    bool routeShown_ = false;
    std::optional<int32_t> localFacing_;
    std::optional<Appearance> localLook_;
    std::optional<AnimationField> localAnimation_;
    std::optional<HitsAndBars> localHits_;
    std::optional<std::string> localChat_;
    struct Answer {
        uint32_t cycle = 0;
        std::string text;
    };
    std::optional<Answer> answer_;
    uint32_t heardLines_ = 0, answers_ = 0;
    std::map<int32_t, PathTile> npcFacing_;
    Errand errand_;
    std::vector<LyingItem> lying_;
    bool lyingSent_ = false;
    std::vector<LyingItem> inventory_;
    bool dialogueOpen_ = false, inventoryOpen_ = false;
    bool loggedOut_ = false;
};

// Seed files for the client's fuzz targets, written from this server's own
// encoders: <dir>/player_update and <dir>/npc_update hold cycle payloads of
// the world (and of packets carrying every block kind), <dir>/appearance_block
// appearance blocks. Returns the number of files written.
size_t WriteUpdateSeeds(const std::string& dir);

// Steps one session's world: every cycleMs on a thread of its own, or only
// when told (cycleMs 0), which keeps tests deterministic.
class WorldLink {
public:
    WorldLink(std::shared_ptr<GameSession> session, WorldOptions options, int cycleMs = kServerCycleMs);
    ~WorldLink();
    WorldLink(const WorldLink&) = delete;
    WorldLink& operator=(const WorldLink&) = delete;

    // One cycle now; false when the link is gone.
    bool Cycle();
    bool WalkLocalPlayer(const std::vector<PathTile>& points);
    // The client's walk packets (33 from the game view, 78 from the
    // minimap) answered with the route to their tile; other packets pass.
    void OnClientPacket(int32_t opcode, const std::vector<uint8_t>& payload);
    // A packet between two cycles.
    bool Send(int32_t opcode, const std::vector<uint8_t>& payload);
    bool Send(const std::vector<OutPacket>& packets);
    // The world under the link's lock.
    template <typename F>
    auto With(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(world_);
    }
    void Stop();

private:
    bool SendLocked(const std::vector<OutPacket>& packets);

    std::shared_ptr<GameSession> session_;
    std::mutex mutex_;  // guards world_ and keeps a cycle's packets together
    // The options other players' menu entries offer go before the first cycle.
    bool playerOptionsSent_ = false;
    ServerWorld world_;
    std::atomic<bool> stopping_{false};
    std::mutex waitMutex_;
    std::condition_variable wake_;
    std::thread ticker_;
};

// One request line of myr-gameserver's standard input for the world: walk,
// spot, projectile, item, unitem, marker, tileeffect, untileeffect, wear,
// animate, say, message, hold or unhold (see game_server_main.cpp); false
// on a line that does not read or a link that is gone.
bool RunWorldCommand(WorldLink& link, const std::string& line);

// The options other players' menu entries offer, which a link sends before
// its first cycle.
std::vector<OutPacket> PlayerOptionPackets();

// The worlds of a running server: one link per game session, started after
// its region change.
class WorldHost {
public:
    explicit WorldHost(WorldOptions options, int cycleMs = kServerCycleMs)
        : options_(std::move(options)), cycleMs_(cycleMs) {}
    ~WorldHost();
    // Starts the world of a session that has just been sent its region.
    std::shared_ptr<WorldLink> Start(const std::shared_ptr<GameSession>& session);
    // The newest session's world, or none.
    std::shared_ptr<WorldLink> Latest();
    void StopAll();

private:
    WorldOptions options_;
    int cycleMs_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<WorldLink>> links_;
};

}  // namespace gameserver
