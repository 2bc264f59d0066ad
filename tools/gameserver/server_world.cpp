// The world's cycle: the local player steps first, so that the NPC
// additions of the same cycle are placed relative to where the client has
// just been told it stands.
#include "gameserver/server_world.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "gameserver/chat_packets.h"
#include "gameserver/console_answers.h"
#include "gameserver/game_server.h"
#include "gameserver/social_host.h"
#include "gameserver/social_packets.h"

namespace gameserver {

namespace {

PathTile Plus(PathTile t, int32_t dx, int32_t dz) {
    return {t.x + dx, t.z + dz};
}

// Gives a step of at most one tile along an axis, so a walker goes diagonally until one axis
// matches and then straight.
int32_t Sign(int32_t v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// What the second player answers, in turn.
const char* const kAnswers[] = {"Hello! A fine day by the lake.", "Mind the fence by the farm.",
                                "I walk this path all day.", "The villagers know the way round."};

// A block's text is drawn as markup: the characters of a tag show as typed.
std::string EscapeMarkup(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "<lt>";
        else if (c == '>')
            out += "<gt>";
        else
            out.push_back(c);
    }
    return out;
}

// The middle tile of the region's middle square, unless the region names one.
PathTile StartTile(const TestRegion& r) {
    return {r.playerTileX >= 0 ? r.playerTileX : (r.firstSquareX + 1) * 64 + 32,
            r.playerTileZ >= 0 ? r.playerTileZ : (r.firstSquareZ + 1) * 64 + 32};
}

}  // namespace

// A seed of 0 becomes 1. random_ reads options_, not the parameter that was moved from, so the
// class must declare options_ before random_: members are initialised in the order of their
// declaration. The figures below are placed relative to the start tile, so they follow the region
// the options name.
ServerWorld::ServerWorld(WorldOptions options)
    : options_(std::move(options)),
      players_(kTestAccountPlayerIndex),
      random_(options_.seed ? options_.seed : 1) {
    const PathTile start = StartTile(options_.region);
    local_.index = kTestAccountPlayerIndex;
    local_.name = options_.localName;
    local_.level = options_.region.level;
    local_.at = start;
    second_.index = kSecondPlayerIndex;
    second_.name = options_.secondName;
    second_.level = options_.region.level;
    // Up and down the path east of the lake in the default world.
    secondRoute_ = {Plus(start, 4, -10), Plus(start, 4, 10)};
    second_.at = secondRoute_[0];
    // The index of the route end being walked to; the player stands on end 0.
    secondLeg_ = 1;
    // Grass and sand round the lake's east shore and the house.
    const int32_t homes[4][2] = {{8, -7}, {12, 4}, {-4, -10}, {-2, 10}};
    // Indices 10 to 13, villagers and farmers in turn. Step lets them wander at most 2 tiles from
    // home on either axis.
    for (int i = 0; i < 4; ++i) {
        WorldNpc npc;
        npc.index = 10 + i;
        npc.type = i % 2 == 0 ? kVillagerNpc : kFarmerNpc;
        npc.home = npc.at = Plus(start, homes[i][0], homes[i][1]);
        npcs_.push_back(npc);
    }
    // Walks between two ends 8 tiles apart, one tile a cycle. It is given a route, so it takes
    // Step's route branch and draws no random numbers for its moves.
    if (options_.wavingWalker) {
        WorldNpc npc;
        npc.index = kWavingWalkerIndex;
        npc.type = kVillagerNpc;
        npc.route = {Plus(start, 2, -4), Plus(start, 2, 4)};
        npc.home = npc.at = npc.route[0];
        npc.leg = 1;
        npc.action = kWaveSequence;
        npcs_.push_back(npc);
    }
    if (options_.markedNpcs)
        for (int32_t i = 0; i < kFerrymen; ++i) {
            WorldNpc npc;
            npc.index = kFirstFerrymanIndex + i;
            npc.type = kFerrymanNpc;
            npc.home = npc.at = Plus(start, 2, -2);
            // Held from the start, so they stay together on the one tile instead of wandering
            // apart.
            npc.held = true;
            npcs_.push_back(npc);
        }
    // An id of -1 with count 0 marks an empty row.
    inventory_.assign(kInventoryRows, LyingItem{{}, -1, 0});
    // A sword and a shield on the grass either side of the start.
    if (options_.startItems) lying_ = {{Plus(start, 2, 1), kStartSword, 1}, {Plus(start, -2, 1), kStartShield, 1}};
}

uint32_t ServerWorld::Random() {
    // A small LCG of its own: the same seed walks the same steps everywhere.
    random_ = random_ * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after very few
    // draws, which the callers' % 8 and % 3 would show.
    return random_ >> 16;
}

PathTile ServerWorld::SceneBase() const {
    // The client's scene base: (centre zone - scene size / 16) * 8, the
    // centre zone being the middle square's fifth.
    const TestRegion& r = options_.region;
    // Taken from the region and not from where the player stands, so it holds still while the
    // player walks. For the default middle square 50 it is (404 - 16) * 8 = 3104 on both axes.
    return {((r.firstSquareX + 1) * 8 + 4 - 16) * 8, ((r.firstSquareZ + 1) * 8 + 4 - 16) * 8};
}

// Takes one tile off the route and records the move for this cycle's player update; with an empty
// route it leaves no record. The position changes here at once, so what Step works out afterwards
// sees the new tile.
void ServerWorld::StepPlayer(WorldPlayer& p, std::map<int32_t, PlayerMove>& moves) {
    if (p.path.empty()) return;
    const PathTile next = p.path.front();
    p.path.pop_front();
    const int32_t dx = next.x - p.at.x, dz = next.z - p.at.z;
    PlayerMove move;
    // Negative when the offset is no single walking step; such a move goes out as a jump.
    const int32_t code = PlayerWalkCode(dx, dz);
    // A player whose speed is not yet kWalk also goes its next tile as a jump, even to a
    // neighbour. That jump sets the speed, and the steps after it are walk records.
    if (p.speed == MoveCode::kWalk && code >= 0) {
        move.kind = PlayerMove::kWalk;
        move.code = code;
    } else {
        // A near jump at walking speed also sets the speed the later walk records use.
        move.kind = PlayerMove::kJump;
        move.dx = dx;
        move.dz = dz;
        move.speed = MoveCode::kWalk;
        p.speed = MoveCode::kWalk;
    }
    p.at = next;
    moves[p.index] = move;
}

// Builds one cycle's packets in the order they must be sent: the player update, a line said by the
// second player, the NPC update, the ground items of the start, the errand's packets, the clearing
// of the route mark and the end of the cycle. The caller has to send the list whole and in this
// order.
std::vector<OutPacket> ServerWorld::Step() {
    ++cycles_;
    std::vector<OutPacket> out;
    std::map<int32_t, PlayerMove> moves;
    std::map<int32_t, PlayerBlock> blocks;

    PlanErrand();
    // Read before StepPlayer takes the tile away: one tile left means that this cycle's step
    // arrives.
    const bool routeEnds = !local_.path.empty() && local_.path.size() == 1;
    StepPlayer(local_, moves);
    // The appearance goes out once and again when lookSent is cleared; a look that was set takes
    // the place of the default figure.
    if (!local_.lookSent) {
        blocks[local_.index].appearance = localLook_ ? *localLook_ : DefaultFigure(local_.name, 0);
        local_.lookSent = true;
    }
    // This and the fields after it are one-shot: each is copied into the cycle's block and reset,
    // so a change made between two cycles is sent once. Setting the same field twice before a
    // cycle keeps the later value.
    if (localFacing_) blocks[local_.index].facing = *localFacing_;
    localFacing_.reset();
    if (localAnimation_) blocks[local_.index].animation = *localAnimation_;
    localAnimation_.reset();
    if (localHits_) blocks[local_.index].hits = *localHits_;
    localHits_.reset();
    if (localChat_) blocks[local_.index].overheadText = EscapeMarkup(*localChat_);
    localChat_.reset();
    // The answer waits for its cycle and for the second player to be in view.
    std::optional<std::string> answer;
    // InView tells of the updates encoded in earlier cycles, as this cycle's Encode comes further
    // down. An answer that is due stays in answer_ until both conditions hold, which is why the
    // cycle is compared with >=.
    if (answer_ && cycles_ >= answer_->cycle && players_.InView(second_.index)) {
        answer = answer_->text;
        answer_.reset();
    }
    // The && keeps answers_ from counting cycles without an answer. The first answer goes out as a
    // chat packet, the second inside the player's block, the third as a packet again, so both ways
    // are used.
    const bool answerInBlock = answer && answers_++ % 2 == 1;
    if (answerInBlock) {
        blocks[second_.index].chatText = EscapeMarkup(*answer);
        blocks[second_.index].chatFlags = 1;
    }
    // Kept until the second player is in view; it is neither sent nor dropped before.
    if (secondFlag_ && players_.InView(second_.index)) {
        blocks[second_.index].statusFlag = *secondFlag_;
        secondFlag_.reset();
    }
    // The cycle that adds the player does not move it; the walk starts in the next one. The record
    // splits the position into a square and a tile inside it: x 3236 is square 50, tile 36.
    if (!players_.InView(second_.index)) {
        PlayerMove add;
        add.kind = PlayerMove::kAdd;
        add.tileX = second_.at.x & 63;
        add.tileZ = second_.at.z & 63;
        // From the square (0, 0) the region change left it in, at walking speed.
        add.squareFirst = std::array<int32_t, 4>{second_.level, second_.at.x / 64, second_.at.z / 64,
                                                 static_cast<int32_t>(MoveCode::kWalk)};
        // Matches the speed sent in squareFirst. Without it StepPlayer would send the first step
        // as a jump.
        second_.speed = MoveCode::kWalk;
        moves[second_.index] = add;
        Appearance look = DefaultFigure(second_.name, 1);
        look.npcFormId = options_.secondNpcForm;
        blocks[second_.index].appearance = look;
        second_.lookSent = true;
    } else if (!secondHeld_) {
        const PathTile target = secondRoute_[secondLeg_];
        // At an end of the route the leg turns and `to` is read again, so the player steps off in
        // the same cycle rather than standing still for one.
        if (second_.at == target) secondLeg_ = 1 - secondLeg_;
        const PathTile to = secondRoute_[secondLeg_];
        // The route holds this one tile, which StepPlayer takes off at once. Nothing is left
        // queued, so HoldPlayer stops the player from the next cycle on.
        second_.path.push_back(Plus(second_.at, Sign(to.x - second_.at.x), Sign(to.z - second_.at.z)));
        StepPlayer(second_, moves);
    }
    out.push_back({kPlayerUpdateOpcode, players_.Encode(moves, blocks)});
    // After the update that keeps the speaker in the scene.
    if (answer && !answerInBlock) {
        std::vector<OutPacket> said = SecondSays(*answer);
        out.insert(out.end(), said.begin(), said.end());
    }

    std::map<int32_t, NpcMove> npcMoves;
    std::vector<NpcAddition> additions;
    std::map<int32_t, NpcBlock> npcBlocks;
    for (WorldNpc& npc : npcs_) {
        if (!npc.shown) {
            // Measured from the tile the player has after this cycle's step, which is the one the
            // player update has just told the client.
            const int32_t dx = npc.at.x - local_.at.x, dz = npc.at.z - local_.at.z;
            // The range of a signed 5-bit offset, the width the region change announces. An NPC
            // outside it does not move or draw numbers and is tried again in the next cycle.
            if (dx < -16 || dx > 15 || dz < -16 || dz > 15) continue;
            NpcAddition a;
            a.index = npc.index;
            a.type = npc.type;
            a.dx = dx;
            a.dz = dz;
            a.level = local_.level;
            // A walker's facing comes from its steps; the wanderers' draws stay as they were.
            a.facing = npc.route.empty() ? static_cast<int32_t>(Random() % 8) : 0;
            additions.push_back(a);
            npcBlocks[npc.index].animationSet = kFigureAnimationSet;
            // The cycle that adds an NPC does nothing else with it but set up its block; its
            // action and steps start in the next one.
            npc.shown = true;
            continue;
        }
        if (npc.action != -1 && !npc.actionSent) {
            // A cycle after the addition: the client starts an action only on
            // an NPC whose model it has set up.
            npcBlocks[npc.index].animation =
                AnimationField{{npc.action, npc.action, npc.action, npc.action}, 0};
            npc.actionSent = true;
        }
        if (!npc.route.empty()) {
            // Turns at a route end before the step is worked out, so `to` differs from where the
            // NPC stands and the step is not (0, 0).
            if (npc.at == npc.route[npc.leg]) npc.leg = 1 - npc.leg;
            const PathTile to = npc.route[npc.leg];
            const PathTile next = Plus(npc.at, Sign(to.x - npc.at.x), Sign(to.z - npc.at.z));
            npcMoves[npc.index] = {NpcMove::kWalk, NpcStepCode(next.x - npc.at.x, next.z - npc.at.z), 0};
            npc.at = next;
            continue;
        }
        // Steps in about one cycle of three. The held test comes first, so a held NPC uses up no
        // random number here; swapping the two would change the walks of the others for the same
        // seed.
        if (npc.held || Random() % 3 != 0) continue;
        const int32_t code = static_cast<int32_t>(Random() % 8);
        // Clockwise from z + 1. The index just picks an offset; NpcStepCode works out the code
        // that is sent.
        static const int32_t kSteps[8][2] = {{0, 1},  {1, 1},   {1, 0},  {1, -1},
                                             {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
        const PathTile to = Plus(npc.at, kSteps[code][0], kSteps[code][1]);
        // Keeps the NPC in the 5 x 5 tiles round its home. A refused step is not drawn again, so
        // the NPC stands still for this cycle.
        if (std::abs(to.x - npc.home.x) > 2 || std::abs(to.z - npc.home.z) > 2) continue;
        npcMoves[npc.index] = {NpcMove::kWalk, NpcStepCode(to.x - npc.at.x, to.z - npc.at.z), 0};
        npc.at = to;
    }
    // Added after the loop so that it joins whatever block the NPC already has. FaceNpc accepts
    // shown NPCs, so no block is made here for one the client has not been given.
    for (const auto& [index, tile] : npcFacing_) npcBlocks[index].facePoint = std::make_pair(tile.x, tile.z);
    npcFacing_.clear();
    out.push_back({kNpcUpdateOpcode, npcMirror_.Encode(npcMoves, additions, npcBlocks)});
    // After the update that places the player: the items of the start, and
    // what an errand does where the player now stands.
    if (!lyingSent_) {
        // The items go out in the first cycle alone; later calls of Step skip them.
        lyingSent_ = true;
        for (const LyingItem& item : lying_) {
            std::vector<OutPacket> add = GroundItem(item.tile, item.id, item.count, true);
            out.insert(out.end(), add.begin(), add.end());
        }
    }
    // Runs after the local player's step and after both updates are queued, so it works with the
    // tile the client is told of in this cycle.
    std::vector<OutPacket> errand = FinishErrand();
    out.insert(out.end(), errand.begin(), errand.end());
    // Clears the mark in the cycle of the last step, and just when WalkLocalPlayer has sent one.
    if (routeEnds && routeShown_) {
        out.push_back({kTilePathOpcode, TilePathClearPayload(0)});
        routeShown_ = false;
    }
    // Last: the client holds each cycle's changes back until this closes it.
    out.push_back({kServerCycleEndOpcode, {}});
    return out;
}

// Keeps the line for the next Step, which escapes it and shows it over the player. A second line
// heard before that Step replaces the first.
void ServerWorld::HearLocalChat(const std::string& text) {
    localChat_ = text;
    if (heardLines_++ % 2 != 0) return;
    // Shown on the coming cycle; answered on the one after.
    answer_ = Answer{cycles_ + 2, kAnswers[(heardLines_ / 2) % std::size(kAnswers)]};
}

// Makes the packet without changing the world. The text is coded as it stands, while Step escapes
// the texts it puts into a block.
std::vector<OutPacket> ServerWorld::SecondSays(const std::string& text) const {
    return {{kPlayerPublicChat, PlayerPublicChat(second_.index, 0, 0, CodedChat(text))}};
}

// Notes the tile for the next Step. False for an NPC not yet shown, since the client has nothing
// to turn; a second call for the same NPC before that Step replaces the tile.
bool ServerWorld::FaceNpc(int32_t index, PathTile tile) {
    for (const WorldNpc& npc : npcs_)
        if (npc.index == index && npc.shown) {
            npcFacing_[index] = tile;
            return true;
        }
    return false;
}

// Refuses an NPC with a route: Step handles routes before it looks at held, so the hold would have
// no effect.
bool ServerWorld::HoldNpc(int32_t index, bool held) {
    for (WorldNpc& npc : npcs_)
        if (npc.index == index && npc.route.empty()) {
            npc.held = held;
            return true;
        }
    return false;
}

// Covers the second player alone; the local player goes where the client or a command sends it.
bool ServerWorld::HoldPlayer(int32_t index, bool held) {
    if (index != second_.index) return false;
    secondHeld_ = held;
    return true;
}

// Adds to the route already queued instead of replacing it. Returns the packet that marks the
// whole route, or nothing when the points add no tile; the steps themselves go out one by one from
// Step.
std::vector<OutPacket> ServerWorld::WalkLocalPlayer(const std::vector<PathTile>& points) {
    // New tiles start where the queued route ends, so the walk has no gap.
    const PathTile from = local_.path.empty() ? local_.at : local_.path.back();
    const std::vector<PathTile> tiles = WalkTiles(from, points);
    if (tiles.empty()) return {};
    // The mark shows the route from the tile the player stands on, through the tiles still queued,
    // to the new ones.
    std::vector<PathTile> marked{local_.at};
    marked.insert(marked.end(), local_.path.begin(), local_.path.end());
    marked.insert(marked.end(), tiles.begin(), tiles.end());
    // The mark is made first: a route it cannot carry (beyond its reach of
    // its first tile) throws before the player's route has changed.
    std::vector<OutPacket> out{{kTilePathOpcode, TilePathPayload(0, kRouteMarkerModel, marked)}};
    local_.path.insert(local_.path.end(), tiles.begin(), tiles.end());
    routeShown_ = true;
    return out;
}

std::vector<OutPacket> ServerWorld::WalkLocalPlayerTo(PathTile target) {
    // A walk of its own ends what the player was about, and walks away from a dialogue.
    EndErrand();
    std::vector<OutPacket> out;
    if (dialogueOpen_) {
        out = CloseDialogue();
    }
    // Dropped first so that WalkLocalPlayer starts from where the player stands and not from the
    // end of the old route.
    local_.path.clear();
    if (target == local_.at) return out;
    std::vector<OutPacket> walk = WalkLocalPlayer({target});
    out.insert(out.end(), walk.begin(), walk.end());
    return out;
}

// The item packet names its tile by an offset of 0..7 within an 8 x 8 zone, so the packet that
// sets the zone has to come right before it. Tile (3234, 3233) lies in zone (3232, 3232) at offset
// (2, 1).
std::vector<OutPacket> ServerWorld::GroundItem(PathTile tile, int32_t itemId, int32_t count, bool add) const {
    const PathTile base = SceneBase();
    const int32_t zoneX = tile.x & ~7, zoneZ = tile.z & ~7;
    std::vector<OutPacket> out{
        {kSetZoneBaseOpcode, SetZoneBasePayload(base.x, base.z, local_.level, zoneX, zoneZ)}};
    if (add)
        out.push_back(
            {kGroundItemAddOpcode, GroundItemAddPayload(tile.x - zoneX, tile.z - zoneZ, itemId, count)});
    else
        out.push_back(
            {kGroundItemRemoveOpcode, GroundItemRemovePayload(tile.x - zoneX, tile.z - zoneZ, itemId)});
    return out;
}

// Starts from the default figure, so an item given by an earlier call is not kept. A slot outside
// the figure, or one of kind 1, throws std::logic_error, which RunWorldCommand turns into a
// refusal.
Appearance ServerWorld::WornFigure(int32_t slot, int32_t itemId, int32_t top, int32_t trousers) const {
    Appearance look = DefaultFigure(local_.name, 0);
    if (slot < 0 || static_cast<size_t>(slot) >= look.slots.size() ||
        kDefaultBodySlotKinds[static_cast<size_t>(slot)] == 1)
        throw std::logic_error("no body slot " + std::to_string(slot));
    // An item is stored as its id plus 2048, so item 1 becomes 2049; a negative id empties the
    // slot with 0.
    look.slots[static_cast<size_t>(slot)] = itemId < 0 ? 0 : itemId + 2048;
    look.coloursA[0] = static_cast<uint8_t>(top);
    look.coloursA[1] = static_cast<uint8_t>(trousers);
    return look;
}

std::vector<OutPacket> ServerWorld::TileSpotEffect(PathTile tile,
                                                   const TileSpotEffectRequest& request) const {
    const PathTile base = SceneBase();
    const int32_t zoneX = tile.x & ~7, zoneZ = tile.z & ~7;
    // Works on a copy whose x and z are replaced by the offset in the zone, so whatever the
    // request held in them is ignored. As in GroundItem, the zone's packet must come first.
    TileSpotEffectRequest r = request;
    r.x = tile.x - zoneX;
    r.z = tile.z - zoneZ;
    return {{kSetZoneBaseOpcode, SetZoneBasePayload(base.x, base.z, local_.level, zoneX, zoneZ)},
            {kZoneTileSpotEffectOpcode, TileSpotEffectPayload(r)}};
}

namespace {

// Makes the folder when needed and replaces a file of the same name, so writing the seeds again to
// one directory does not pile up files.
void WriteSeed(const std::filesystem::path& folder, const std::string& name,
               const std::vector<uint8_t>& bytes, size_t& count) {
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ++count;
}

}  // namespace

// Writes sample payloads from the server's own encoders into a folder for each decoder: updates of
// a short run with no link behind it, then blocks filled by hand with fields the run may not use.
// Returns the number of files counted by WriteSeed.
size_t WriteUpdateSeeds(const std::string& dir) {
    const std::filesystem::path root(dir);
    size_t count = 0;
    ServerWorld world;
    for (int cycle = 1; cycle <= 12; ++cycle) {
        // The first cycle shows the player standing, the later ones walking. The route mark this
        // returns is dropped, as no seed is made of it.
        if (cycle == 2) world.WalkLocalPlayer({{3236, 3228}});
        for (const OutPacket& p : world.Step()) {
            const std::string name = "world-" + std::to_string(cycle);
            if (p.opcode == kPlayerUpdateOpcode) WriteSeed(root / "player_update", name, p.payload, count);
            if (p.opcode == kNpcUpdateOpcode) WriteSeed(root / "npc_update", name, p.payload, count);
        }
    }

    // Every block kind once, on the local player and on an NPC just added.
    PlayerBlock player;
    player.headIcons = std::vector<uint8_t>{0x05, 0x00, 0x00, 0x28, 0x02, 0x00, 0x29};
    player.target = TargetField{10, false};
    player.tint = TintField{10, -3, 40, 64, 0, 30};
    player.appearance = DefaultFigure("tester", 0);
    player.hits = HitsAndBars{{{1, 10, -1, -1, 0, false}, {1, 5, 2, 6, 3, false}, {0, 7, -1, -1, 0, true}},
                              {{2, 0, 0, 50, 0}, {4, 30, 2, 100, 0}, {3, 0x7FFF, 0, 0, 0}}};
    player.overheadText = "Hello";
    player.animation = AnimationField{{3, 4, 4, -1}, 0};
    player.chatText = "Hi there";
    player.chatFlags = 1;
    for (int slot = 0; slot < 5; ++slot)
        player.spotEffects[static_cast<size_t>(slot)] = SpotEffectField{3, 16 * slot, slot, slot, slot == 1};
    player.forcedMove = ForcedMoveField{0, 0, 2, 1, 0, 0, 0, 30, 0x1000};
    player.facing = 0x2001;
    player.statusFlag = true;
    // The first values of the entries run over 0 to 3 across the two lists: two entries carry a
    // number, one a text and one bytes.
    player.variablesReplace = std::vector<VariableValue>{{0, 1, 42, "", 0, {}}, {2, 2, 0, "name", 0, {}}};
    player.variablesUpdate = std::vector<VariableValue>{{1, 3, -5, "", 0, {}}, {3, 4, 0, "", 1, {1, 2, 3}}};
    player.statusValue = 2;
    // A fresh list rather than the world's, so the payload does not depend on the cycles written
    // above.
    PlayerListMirror players(kTestAccountPlayerIndex);
    WriteSeed(root / "player_update", "every-block", players.Encode({}, {{kTestAccountPlayerIndex, player}}),
              count);

    NpcBlock npc;
    for (int slot = 0; slot < 5; ++slot)
        npc.spotEffects[static_cast<size_t>(slot)] = SpotEffectField{3, 8, slot, slot, false};
    npc.forcedMove = ForcedMoveField{1, 1, -2, 3, 0, 1, 5, 20, 0x3FFF};
    std::array<std::pair<int32_t, int32_t>, 8> icons;
    icons.fill({-1, -1});
    icons[1] = {40, 0};
    icons[7] = {41, 300};
    npc.headIcons = icons;
    npc.typeChange = kFarmerNpc;
    npc.tint = TintField{-1, 2, -100, 128, 3, 9};
    npc.headCustomisation =
        NpcCustomisation{false, std::vector<int32_t>{2002}, std::vector<int32_t>{1}, std::nullopt};
    npc.bodyCustomisation =
        NpcCustomisation{false, std::vector<int32_t>{2000, -1, 2001}, std::nullopt, std::nullopt};
    npc.animationSet = kFigureAnimationSet;
    npc.facePoint = std::make_pair(3232, 3233);
    npc.levelColour = 3;
    npc.combatLevel = 0xFFFF;
    npc.target = TargetField{1, true};
    npc.flag = true;
    npc.animation = AnimationField{{-1, -1, -1, -1}, 0};
    npc.indexedValues = std::vector<std::array<int32_t, 3>>{{0, 1, 2}, {5, -1, 0xFFFFFF}, {6, 0, 0}};
    npc.displayName = "Old farmer";
    npc.variablesReplace = std::vector<VariableValue>{{0, 1, 1, "", 0, {}}};
    npc.variablesUpdate = std::vector<VariableValue>{{2, 1, 0, "", 0, {}}};
    npc.overheadText = "Baa";
    npc.hits = HitsAndBars{{{1, 3, -1, -1, 2, false}}, {{2, 10, 0, 20, 40}}};
    // This list starts without NPCs, so the same update has to add one for the block to belong to;
    // the addition's index 10 must match the block's key.
    NpcListMirror npcs;
    NpcAddition a;
    a.index = 10;
    a.type = kVillagerNpc;
    a.dx = 3;
    a.dz = -2;
    WriteSeed(root / "npc_update", "every-block", npcs.Encode({}, {a}, {{10, npc}}), count);

    Appearance look = DefaultFigure("Rambler", 1);
    WriteSeed(root / "appearance_block", "figure-0", EncodeAppearance(DefaultFigure("tester", 0)), count);
    WriteSeed(root / "appearance_block", "figure-1", EncodeAppearance(look), count);
    // Changes the figure already written as figure-1, so these lines have to stay after that
    // write.
    look.titleId = 200;
    look.size = 3;
    look.skillLevel = 1200;
    look.coloursA = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    WriteSeed(root / "appearance_block", "titled", EncodeAppearance(look), count);
    Appearance form;
    form.name = "Guard form";
    form.npcFormId = 1;
    form.npcFormTeam = 2;
    WriteSeed(root / "appearance_block", "npc-form", EncodeAppearance(form), count);
    return count;
}

// With cycleMs of 0 or less no thread starts and the cycles run when Cycle is called. Otherwise a
// thread calls Cycle until the link ends or Stop is called, the first time after one full period.
// The thread uses this object, so it must be joined before the members go.
WorldLink::WorldLink(std::shared_ptr<GameSession> session, WorldOptions options, int cycleMs)
    : session_(std::move(session)), world_(std::move(options)) {
    if (cycleMs <= 0) return;
    ticker_ = std::thread([this, cycleMs] {
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            // Counted from the previous due time and not from now, so the time a cycle takes does
            // not add up to a drift; after a late cycle the next wait is shorter.
            next += std::chrono::milliseconds(cycleMs);
            {
                std::unique_lock<std::mutex> lock(waitMutex_);
                // True means that stopping_ was set; running out of time returns false and goes on
                // to the cycle. The lock ends with this block, so Stop does not have to wait for a
                // running Cycle before it can set the flag.
                if (wake_.wait_until(lock, next, [&] { return stopping_.load(); })) return;
            }
            if (!Cycle()) return;
        }
    });
}

WorldLink::~WorldLink() {
    Stop();
}

// May be called again: after the join the thread is no longer joinable. The destructor relies on
// this when StopAll has stopped the link before it.
void WorldLink::Stop() {
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        // Set under waitMutex_, or the ticker could test the flag, miss the notify that follows,
        // and sleep out its whole period.
        stopping_ = true;
    }
    wake_.notify_all();
    // A thread cannot join itself, so a call from the ticker just sets the flag and returns.
    if (ticker_.joinable() && ticker_.get_id() != std::this_thread::get_id()) ticker_.join();
}

// The caller holds mutex_. Stops at the first packet that fails, so the rest of the list is not
// sent; an empty list just tells whether the session is open.
bool WorldLink::SendLocked(const std::vector<OutPacket>& packets) {
    for (const OutPacket& p : packets)
        if (!session_->SendPacket(p.opcode, p.payload)) return false;
    return session_->Open();
}

std::vector<OutPacket> PlayerOptionPackets() {
    // "Report" is filed under the others; no option has a cursor of its own.
    return {{kSetPlayerOption, SetPlayerOption(false, "Follow", 2, -1)},
            {kSetPlayerOption, SetPlayerOption(false, "Trade with", 3, -1)},
            {kSetPlayerOption, SetPlayerOption(true, "Report", 7, -1)}};
}

// One lock covers both the step and its sending, so no packet from another thread falls between a
// cycle's updates and the packet that closes it. False ends the ticker's loop.
bool WorldLink::Cycle() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_->Open() || world_.LoggedOut()) return false;
    if (!playerOptionsSent_) {
        // Set before the sending, so the options are tried once; when that fails the cycle ends
        // with false.
        playerOptionsSent_ = true;
        if (!SendLocked(PlayerOptionPackets())) return false;
    }
    return SendLocked(world_.Step());
}

// Sends the route mark at once; the player starts to move with the next cycle.
bool WorldLink::WalkLocalPlayer(const std::vector<PathTile>& points) {
    std::lock_guard<std::mutex> lock(mutex_);
    return SendLocked(world_.WalkLocalPlayer(points));
}

// Called through the hook that WorldHost::Start installs, while the ticker may be in a cycle, so
// whatever touches the world or sends takes mutex_ first. Console lines and chat have their own
// branches, opcodes 33 and 78 are walks, and the rest goes to AnswerOption.
void WorldLink::OnClientPacket(int32_t opcode, const std::vector<uint8_t>& payload) {
    if (opcode == kClientConsoleLine) {
        std::lock_guard<std::mutex> lock(mutex_);
        SendLocked(AnswerConsoleLine(payload));
        return;
    }
    if (opcode == kClientPublicChat) {
        // Colour, effect, the coded text. The social host's group and hall
        // colours are not said aloud.
        std::string text;
        size_t at = 2;
        // The length test must come first, since it guards payload[0]. Decoding needs nothing but
        // the payload and is done before the lock is taken.
        if (payload.size() < 3 || payload[0] == SocialHost::kGroupChatColour ||
            payload[0] == SocialHost::kHallChatColour || !DecodeChat(payload, at, text) || text.empty())
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Sends nothing here; the line and its answer go out with later cycles.
        world_.HearLocalChat(text);
        return;
    }
    if (opcode != 33 && opcode != 78) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested on both sides of the answer: a player already logged out gets none, and one who
        // logs out by this packet is sent the answer before the link ends.
        if (world_.LoggedOut()) return;
        SendLocked(world_.AnswerOption(opcode, payload));
        if (world_.LoggedOut()) session_->EndLink();
        return;
    }
    // Five bytes are read below; a shorter payload is dropped. A0 0C 00 20 0C gives x = 0x0CA0 =
    // 3232, and z has the low byte 0x20 - 128 = 0xA0, so it is 3232 too.
    if (payload.size() < 5) return;
    // x as u16 little-endian, a modifier byte, z little-endian with its low byte + 128.
    const PathTile target{payload[0] | payload[1] << 8, ((payload[3] - 128) & 0xFF) | payload[4] << 8};
    std::lock_guard<std::mutex> lock(mutex_);
    SendLocked(world_.WalkLocalPlayerTo(target));
}

bool WorldLink::Send(int32_t opcode, const std::vector<uint8_t>& payload) {
    return Send({{opcode, payload}});
}

// The lock is held for the whole list, so packets that depend on each other, such as a zone's base
// and the item in it, are not parted by a cycle.
bool WorldLink::Send(const std::vector<OutPacket>& packets) {
    std::lock_guard<std::mutex> lock(mutex_);
    return SendLocked(packets);
}

namespace {

// Reads one command with its values separated by spaces. False for an unknown command, a value
// that does not read, or a link that refuses the packets; values the encoders reject leave as
// exceptions for RunWorldCommand.
bool WorldCommand(WorldLink& link, const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "walk") {
        std::vector<PathTile> points;
        PathTile t;
        while (in >> t.x >> t.z) points.push_back(t);
        // Points are read in pairs until one fails, so a lone number at the end is ignored: "walk
        // 1 2 3" walks to (1, 2).
        return !points.empty() && link.WalkLocalPlayer(points);
    }
    if (command == "spot") {
        std::string kind;
        SpotEffectRequest r;
        in >> kind;
        if (kind == "tile") {
            r.target.kind = EffectTarget::kTile;
            if (!(in >> r.target.tileX >> r.target.tileZ >> r.effectId)) return false;
            r.target.level = link.With([](ServerWorld& w) { return w.Local().level; });
        } else if (kind == "npc" || kind == "player") {
            r.target.kind = kind == "npc" ? EffectTarget::kNpc : EffectTarget::kPlayer;
            if (!(in >> r.target.index >> r.effectId)) return false;
            // The slot may be left out and is then 0.
            if (!(in >> r.slot)) r.slot = 0;
        } else {
            return false;
        }
        return link.Send(kSpotEffectOpcode, SpotEffectPayload(r));
    }
    if (command == "projectile") {
        PathTile from, to;
        MovingEffectRequest r;
        if (!(in >> from.x >> from.z >> to.x >> to.z >> r.effectId)) return false;
        // Half tiles, from tile centre to tile centre.
        r.startX = from.x * 2 + 1;
        // Tile 3232 has its centre at 3232 * 2 + 1 = 6465. The end is sent as a distance, where
        // the two + 1 cancel out: 3 tiles on is 6.
        r.startZ = from.z * 2 + 1;
        r.endDx = (to.x - from.x) * 2;
        r.endDz = (to.z - from.z) * 2;
        r.valueG = 64;
        r.level = link.With([](ServerWorld& w) { return w.Local().level; });
        return link.Send(kMovingEffectOpcode, MovingEffectPayload(r));
    }
    if (command == "marker") {
        MarkerRequest r;
        std::string kind;
        if (!(in >> r.slot >> kind)) return false;
        if (kind == "npc" || kind == "player") {
            r.kind = kind == "npc" ? 1 : 10;
            if (!(in >> r.entityIndex)) return false;
        } else if (kind == "tile") {
            r.kind = 2;
            if (!(in >> r.tileX >> r.tileZ)) return false;
            r.level = link.With([](ServerWorld& w) { return w.Local().level; });
        } else if (kind != "off") {
            // "off" needs no more than the slot and sends the request with the kind it has by
            // default.
            return false;
        }
        return link.Send(kSetMarkerOpcode, MarkerPayload(r));
    }
    if (command == "wear") {
        int32_t slot = 0, item = -1, top = 0, trousers = 0;
        if (!(in >> slot >> item)) return false;
        in >> top >> trousers;
        // The colours may be left out and are then 0. WornFigure throws on a bad slot before
        // DressLocalPlayer is called, so the old look stays.
        link.With([&](ServerWorld& w) {
            w.DressLocalPlayer(w.WornFigure(slot, item, top, trousers));
            return 0;
        });
        return true;
    }
    if (command == "animate") {
        AnimationField a;
        if (!(in >> a.ids[0])) return false;
        // The one id given fills all four places; the delay after it may be left out.
        a.ids = {a.ids[0], a.ids[0], a.ids[0], a.ids[0]};
        in >> a.delay;
        link.With([&](ServerWorld& w) {
            w.AnimateLocalPlayer(a);
            return 0;
        });
        return true;
    }
    if (command == "say") {
        std::string text;
        // Skips the blanks before the text but keeps those inside it, where >> would stop at the
        // first word.
        std::getline(in >> std::ws, text);
        if (text.empty()) return false;
        // The inner call has returned its packets before Send runs, and Send takes mutex_ itself.
        return link.Send(link.With([&](ServerWorld& w) { return w.SecondSays(text); }));
    }
    if (command == "message") {
        std::string text;
        std::getline(in >> std::ws, text);
        if (text.empty()) return false;
        return link.Send(kGameMessage, GameMessage(0, 0, "", "", text));
    }
    if (command == "hold" || command == "unhold") {
        std::string kind;
        int32_t index = 0;
        if (!(in >> kind >> index) || (kind != "npc" && kind != "player")) return false;
        const bool held = command == "hold";
        // False as well when the world refuses the hold, as for an unknown index or an NPC with a
        // route.
        return link.With([&](ServerWorld& w) {
            return kind == "npc" ? w.HoldNpc(index, held) : w.HoldPlayer(index, held);
        });
    }
    if (command == "tileeffect" || command == "untileeffect") {
        PathTile tile;
        TileSpotEffectRequest r;
        if (!(in >> tile.x >> tile.z)) return false;
        if (command == "tileeffect") {
            if (!(in >> r.effectId)) return false;
            // The values are read by position: once one fails to read, those after it fail too and
            // become 0. A rotation can therefore be given only together with a height.
            if (!(in >> r.height)) r.height = 0;
            if (!(in >> r.rotation)) r.rotation = 0;
            if (!(in >> r.delay)) r.delay = 0;
        }
        return link.Send(link.With([&](ServerWorld& w) { return w.TileSpotEffect(tile, r); }));
    }
    if (command != "item" && command != "unitem") return false;
    PathTile tile;
    int32_t id = 0, count = 1;
    if (!(in >> tile.x >> tile.z >> id)) return false;
    // Laying an item needs a count; taking one away does not read it, and the 1 stays.
    if (command == "item" && !(in >> count)) return false;
    const bool add = command == "item";
    return link.Send(link.With([&](ServerWorld& w) { return w.LayItem(tile, id, count, add); }));
}

}  // namespace

// A refused value looks like an unknown command to the caller. std::invalid_argument and
// std::out_of_range are logic errors and end here as well; other exceptions pass through.
bool RunWorldCommand(WorldLink& link, const std::string& line) {
    try {
        return WorldCommand(link, line);
    } catch (const std::logic_error&) {
        // A value the packet cannot carry (a slot past 7, a tile outside the zone's reach).
        return false;
    }
}

WorldHost::~WorldHost() {
    StopAll();
}

std::shared_ptr<WorldLink> WorldHost::Start(const std::shared_ptr<GameSession>& session) {
    // With a positive cycleMs_ the ticker already runs when this returns. links_ keeps the link
    // alive until StopAll.
    auto link = std::make_shared<WorldLink>(session, options_, cycleMs_);
    // The session has not begun reading: its packet hook can still change.
    std::weak_ptr<WorldLink> weak = link;
    // The hook lives in the session and the link owns the session, so a shared pointer here would
    // keep both alive for good. The hook that was there before still gets each packet first;
    // lock() keeps the link alive while it handles one.
    session->onPacket = [weak, before = session->onPacket](GameSession& from, const ReceivedPacket& packet) {
        if (before) before(from, packet);
        if (std::shared_ptr<WorldLink> l = weak.lock()) l->OnClientPacket(packet.opcode, packet.payload);
    };
    std::lock_guard<std::mutex> lock(mutex_);
    links_.push_back(link);
    return link;
}

// The link started last, whether or not it is still open; null before the first Start and after
// StopAll.
std::shared_ptr<WorldLink> WorldHost::Latest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return links_.empty() ? nullptr : links_.back();
}

void WorldHost::StopAll() {
    std::vector<std::shared_ptr<WorldLink>> links;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken out under the lock but stopped after it: Stop waits for a ticker to finish its
        // cycle, and Start and Latest should not be blocked meanwhile. A second call finds an
        // empty list.
        links.swap(links_);
    }
    for (auto& l : links) l->Stop();
}

}  // namespace gameserver
