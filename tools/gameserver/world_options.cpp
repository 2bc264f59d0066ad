// The loopback world's answers to the options a player chooses in the client:
// Examine says what a thing is in a game message (a scenery object's options
// answer likewise), Talk-to walks the player
// beside the NPC and opens the dialogue, Take walks to the item and moves it
// into the inventory, which Drop empties onto the player's tile again, and
// Follow walks after the other player; the game interface's "Log out" ends
// the session. Option packets are read in the client's byte forms, each
// checked for its size first.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "gameserver/chat_packets.h"
#include "gameserver/component_packets.h"
#include "gameserver/container_packets.h"
#include "gameserver/server_world.h"
#include "gameserver/session_packets.h"

namespace gameserver {

namespace {

// The client's option packets answered here.
constexpr int32_t kNpcTalkOp = 51, kNpcExamineOp = 36;
constexpr int32_t kGroundItemTakeOp = 26, kGroundItemExamineOp = 105;
constexpr int32_t kPlayerFollowOp = 62;
constexpr int32_t kComponentOp1 = 111;
// The six scenery options, in option order.
constexpr int32_t kSceneryOps[6] = {12, 96, 27, 61, 119, 39};
// Game messages of type 0 go to the chat history, as plain lines.
constexpr int32_t kGameMessageOpcode = 120;

uint32_t ComponentId(int32_t interfaceId, int32_t index) {
    return static_cast<uint32_t>(interfaceId) << 16 | static_cast<uint32_t>(index);
}

// What the world's things are, as its examine texts say.
const char* NpcExamineText(int32_t type) {
    switch (type) {
        case kVillagerNpc: return "A villager of Lakeside, out for a stroll.";
        case kFarmerNpc: return "A farmer, tanned from the fields by the lake.";
        case kFerrymanNpc: return "He takes folk across the lake, for a coin.";
        default: return "Someone from round here.";
    }
}
const char* NpcName(int32_t type) {
    return type == kFarmerNpc ? "Farmer" : type == kFerrymanNpc ? "Ferryman" : "Villager";
}
// What the player hears of an option on a scenery object of the default
// data: its name, and what "Look" shows; every other option changes nothing.
struct SceneryAnswer {
    int32_t id;
    const char* name;
    const char* look;
};
constexpr SceneryAnswer kSceneryAnswers[] = {
    {1, "oak tree", "An old oak, its bark grooved and mossy."},
    {4, "house", "A timber house with a thatched roof."},
    {5, "rock", "A grey rock, worn smooth by the rain."},
    {7, "chimney", "Smoke curls from the chimney."},
    {9, "turning sign", "The sign turns slowly in the wind."},
};

std::string SceneryOptionText(int32_t id, int32_t option) {
    const SceneryAnswer* found = nullptr;
    for (const SceneryAnswer& a : kSceneryAnswers)
        if (a.id == id) found = &a;
    const std::string name = found ? found->name : "object";
    if (option == 2) return found ? found->look : "You see nothing special.";
    if (option == 0 && id == 1) return "You need an axe to chop down the " + name + ".";
    if (option == 4 && id == 1) return "The " + name + "'s branches are too high to reach.";
    return "Nothing interesting happens.";
}

// What each kind says when talked to.
const char* NpcLine(int32_t type) {
    return type == kFarmerNpc ? "The crops want rain, but the lake keeps them green."
                              : "Good day! The water is calm by the east shore today.";
}
const char* ItemExamineText(int32_t id) {
    switch (id) {
        case 1: return "A woodcutter's axe with a bronze head.";
        case 3: return "A sheet of paper.";
        case 4: return "A short sword of bronze.";
        case 5: return "A round shield of oak planks.";
        case 259: return "Lovely money!";
        default: return "An item.";
    }
}

Payload Message(const char* text) {
    return GameMessage(0, 0, "", "", text);
}

int32_t U16Be(const std::vector<uint8_t>& p, size_t at) {
    return p[at] << 8 | p[at + 1];
}
// High byte first, the low byte sent +128.
int32_t U16BeLowAdd(const std::vector<uint8_t>& p, size_t at) {
    return p[at] << 8 | ((p[at + 1] - 128) & 0xFF);
}

bool Beside(PathTile a, PathTile b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.z - b.z)) == 1;
}

}  // namespace

WorldNpc* ServerWorld::FindNpc(int32_t index) {
    for (WorldNpc& npc : npcs_)
        if (npc.index == index && npc.shown) return &npc;
    return nullptr;
}

void ServerWorld::EndErrand() {
    if (errand_.kind == Errand::kTalk && !dialogueOpen_)
        if (WorldNpc* npc = FindNpc(errand_.npc)) npc->held = false;
    errand_ = Errand{};
}

void ServerWorld::PlanErrand() {
    if (errand_.kind == Errand::kFollow) {
        // One tile behind: the route ends beside where the other player stands now.
        const WorldPlayer& target = errand_.player == second_.index ? second_ : local_;
        local_.path.clear();
        if (target.index == local_.index || Beside(local_.at, target.at)) return;
        std::vector<PathTile> tiles = WalkTiles(local_.at, {target.at});
        if (tiles.empty()) return;  // on the same tile: the next step of the other player leads
        tiles.pop_back();
        local_.path.assign(tiles.begin(), tiles.end());
        return;
    }
    if (errand_.kind != Errand::kTalk || !local_.path.empty()) return;
    WorldNpc* npc = FindNpc(errand_.npc);
    if (npc == nullptr || Beside(local_.at, npc->at)) return;
    // The tile beside the NPC on the player's side; standing on it, one step back.
    PathTile to{npc->at.x + (local_.at.x > npc->at.x) - (local_.at.x < npc->at.x),
                npc->at.z + (local_.at.z > npc->at.z) - (local_.at.z < npc->at.z)};
    if (to == npc->at) to.x += 1;
    const std::vector<PathTile> tiles = WalkTiles(local_.at, {to});
    local_.path.assign(tiles.begin(), tiles.end());
}

std::vector<OutPacket> ServerWorld::FinishErrand() {
    std::vector<OutPacket> out;
    if (errand_.kind == Errand::kTalk) {
        WorldNpc* npc = FindNpc(errand_.npc);
        if (npc == nullptr) {
            errand_ = Errand{};
        } else if (Beside(local_.at, npc->at) && local_.path.empty()) {
            npcFacing_[npc->index] = local_.at;
            out = OpenDialogue(*npc);
            errand_ = Errand{};
        }
    } else if (errand_.kind == Errand::kTake && local_.at == errand_.item.tile) {
        const LyingItem wanted = errand_.item;
        errand_ = Errand{};
        auto lying = std::find_if(lying_.begin(), lying_.end(), [&](const LyingItem& i) {
            return i.tile == wanted.tile && i.id == wanted.id;
        });
        if (lying == lying_.end()) return out;
        // Into the row that holds the same item, else the first empty one.
        auto row = std::find_if(inventory_.begin(), inventory_.end(),
                                [&](const LyingItem& i) { return i.id == wanted.id; });
        if (row == inventory_.end())
            row = std::find_if(inventory_.begin(), inventory_.end(), [](const LyingItem& i) { return i.id == -1; });
        if (row == inventory_.end()) {
            out.push_back({kGameMessageOpcode, Message("You have no room for that.")});
            return out;
        }
        row->id = lying->id;
        row->count += lying->count;
        out = GroundItem(lying->tile, lying->id, lying->count, false);
        lying_.erase(lying);
        std::vector<OutPacket> shown = InventoryShown();
        out.insert(out.end(), shown.begin(), shown.end());
    }
    return out;
}

std::vector<OutPacket> ServerWorld::OpenDialogue(const WorldNpc& npc) {
    dialogueOpen_ = true;
    return {{kOpenInterfaceOpcode,
             OpenInterface(kDialogueInterface, ComponentId(kGameInterface, kDialogueParent), 0)},
            {kComponentTextOpcode, ComponentText(ComponentId(kDialogueInterface, kDialogueName), NpcName(npc.type))},
            {kComponentTextOpcode, ComponentText(ComponentId(kDialogueInterface, kDialogueLine), NpcLine(npc.type))}};
}

std::vector<OutPacket> ServerWorld::CloseDialogue() {
    dialogueOpen_ = false;
    for (WorldNpc& npc : npcs_) npc.held = false;
    return {{kCloseInterfaceOpcode, CloseInterface(ComponentId(kGameInterface, kDialogueParent))}};
}

std::vector<OutPacket> ServerWorld::InventoryShown() {
    std::vector<OutPacket> out;
    std::vector<ContainerSlot> slots;
    for (const LyingItem& row : inventory_) slots.push_back({0, row.id, row.id == -1 ? 0 : row.count, {}});
    out.push_back({kItemContainerFull, ItemContainerFull(kInventoryContainer, 0, false, slots)});
    if (!inventoryOpen_) {
        inventoryOpen_ = true;
        out.push_back({kOpenInterfaceOpcode,
                       OpenInterface(kInventoryInterface, ComponentId(kGameInterface, kInventoryParent), 0)});
    }
    // Each row shows its item and count; an empty one shows nothing.
    for (size_t i = 0; i < inventory_.size(); ++i) {
        const LyingItem& row = inventory_[i];
        out.push_back({kComponentItemOpcode,
                       ComponentItem(ComponentId(kInventoryInterface, kInventoryFirstRow + static_cast<int32_t>(i)),
                                     static_cast<uint16_t>(row.id == -1 ? 0xFFFF : row.id),
                                     static_cast<uint32_t>(row.id == -1 ? 0 : row.count))});
    }
    return out;
}

std::vector<OutPacket> ServerWorld::LayItem(PathTile tile, int32_t itemId, int32_t count, bool add) {
    if (add) {
        lying_.push_back({tile, itemId, count});
    } else {
        auto lying = std::find_if(lying_.begin(), lying_.end(),
                                  [&](const LyingItem& i) { return i.tile == tile && i.id == itemId; });
        if (lying != lying_.end()) lying_.erase(lying);
    }
    return GroundItem(tile, itemId, count, add);
}

std::vector<OutPacket> ServerWorld::AnswerOption(int32_t opcode, const std::vector<uint8_t>& p) {
    std::vector<OutPacket> out;
    if (opcode == kNpcExamineOp && p.size() == 3) {
        if (const WorldNpc* npc = FindNpc(U16Be(p, 1)))
            out.push_back({kGameMessageOpcode, Message(NpcExamineText(npc->type))});
    } else if (opcode == kNpcTalkOp && p.size() == 3) {
        WorldNpc* npc = FindNpc(U16Be(p, 1));
        if (npc == nullptr) return out;
        EndErrand();
        errand_.kind = Errand::kTalk;
        errand_.npc = npc->index;
        npc->held = true;
        local_.path.clear();
    } else if ((opcode == kGroundItemExamineOp || opcode == kGroundItemTakeOp) && p.size() == 7) {
        const LyingItem wanted{{U16BeLowAdd(p, 4), U16BeLowAdd(p, 2)}, U16Be(p, 0), 0};
        auto lying = std::find_if(lying_.begin(), lying_.end(), [&](const LyingItem& i) {
            return i.tile == wanted.tile && i.id == wanted.id;
        });
        if (opcode == kGroundItemExamineOp) {
            out.push_back({kGameMessageOpcode, Message(ItemExamineText(wanted.id))});
            return out;
        }
        if (lying == lying_.end()) return out;
        EndErrand();
        errand_.kind = Errand::kTake;
        errand_.item = *lying;
        local_.path.clear();
        if (!(local_.at == lying->tile)) out = WalkLocalPlayer({lying->tile});
    } else if (opcode == kPlayerFollowOp && p.size() == 3) {
        const int32_t index = U16BeLowAdd(p, 1);
        if (index != second_.index) return out;
        EndErrand();
        errand_.kind = Errand::kFollow;
        errand_.player = index;
    } else if (const int32_t* op = std::find(std::begin(kSceneryOps), std::end(kSceneryOps), opcode);
               op != std::end(kSceneryOps) && p.size() == 9) {
        // The modifier, the object id in bytes b1 b0 b3 b2, x, z (low byte + 128).
        const int32_t id = p[2] | p[1] << 8 | p[4] << 16 | p[3] << 24;
        const std::string text = SceneryOptionText(id, static_cast<int32_t>(op - std::begin(kSceneryOps)));
        out.push_back({kGameMessageOpcode, Message(text.c_str())});
    } else if (opcode == kComponentOp1 && p.size() == 8) {
        const uint32_t id = static_cast<uint32_t>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7];
        const int32_t group = static_cast<int32_t>(id >> 16), index = static_cast<int32_t>(id & 0xFFFF);
        if (group == kGameInterface && index == kLogoutButton) {
            loggedOut_ = true;
            out.push_back({kSessionEnd, SessionEnd(kLogoutReason)});
        } else if (group == kDialogueInterface && index == kDialogueClose && dialogueOpen_) {
            out = CloseDialogue();
        } else if (group == kInventoryInterface && index == kInventoryClose && inventoryOpen_) {
            inventoryOpen_ = false;
            out.push_back({kCloseInterfaceOpcode, CloseInterface(ComponentId(kGameInterface, kInventoryParent))});
        } else if (group == kInventoryInterface && index >= kInventoryFirstRow &&
                   index < kInventoryFirstRow + kInventoryRows) {
            // Drop: the row's items lie on the player's tile again.
            LyingItem& row = inventory_[static_cast<size_t>(index - kInventoryFirstRow)];
            if (row.id == -1) return out;
            const LyingItem dropped{local_.at, row.id, row.count};
            row = {{}, -1, 0};
            lying_.push_back(dropped);
            out = GroundItem(dropped.tile, dropped.id, dropped.count, true);
            std::vector<OutPacket> shown = InventoryShown();
            out.insert(out.end(), shown.begin(), shown.end());
        }
    }
    return out;
}

}  // namespace gameserver
