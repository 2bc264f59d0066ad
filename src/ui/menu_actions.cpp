// The menu's action records and the packet each one sends. The layouts are
// the game server's: byte orders and the +128 offsets differ per packet, and
// every payload has the fixed size its kind announces.
#include <algorithm>

#include "ui/mini_menu.h"

namespace kel {

namespace {

// Each row is an id, a target kind, an opcode, a payload size in bytes and a name. The size
// matches what BuildMenuActionPacket writes: UseOnScenery's 17 is 4 + 2 + 2 + 2 + 1 + 2 + 4. Rows
// with opcode -1 get no packet from that function. Ids also carry the sort class, since the menu
// keeps 1000 and above below the rest, so renumbering a row can move it on screen.
std::vector<MenuAction> MakeActions() {
    std::vector<MenuAction> a = {
        {2, kSceneryTarget, 21, 17, "UseOnScenery"},
        {3, kSceneryTarget, 12, 9, "SceneryOp1"},
        {4, kSceneryTarget, 96, 9, "SceneryOp2"},
        {5, kSceneryTarget, 27, 9, "SceneryOp3"},
        {6, kSceneryTarget, 61, 9, "SceneryOp4"},
        {1001, kSceneryTarget, 119, 9, "SceneryOp5"},
        {1002, kSceneryTarget, 39, 9, "SceneryOp6"},
        {8, kNpcTarget, 113, 11, "UseOnNpc"},
        {9, kNpcTarget, 51, 3, "NpcOp1"},
        {10, kNpcTarget, 56, 3, "NpcOp2"},
        {11, kNpcTarget, 116, 3, "NpcOp3"},
        {12, kNpcTarget, 31, 3, "NpcOp4"},
        {13, kNpcTarget, 2, 3, "NpcOp5"},
        {1003, kNpcTarget, 36, 3, "NpcOp6"},
        {2009, kNpcTarget, 51, 3, "NpcOp1Low"},
        {2010, kNpcTarget, 56, 3, "NpcOp2Low"},
        {2011, kNpcTarget, 116, 3, "NpcOp3Low"},
        {2012, kNpcTarget, 31, 3, "NpcOp4Low"},
        {2013, kNpcTarget, 2, 3, "NpcOp5Low"},
        {3003, kNpcTarget, 36, 3, "NpcOp6Low"},
        {15, kPlayerTarget, 41, 11, "UseOnPlayer"},
        {16, kSelfTarget, 41, 11, "UseOnSelf"},
        {17, kGroundItemTarget, 114, 15, "UseOnGroundItem"},
        {18, kGroundItemTarget, 81, 7, "GroundItemOp1"},
        {19, kGroundItemTarget, 25, 7, "GroundItemOp2"},
        {20, kGroundItemTarget, 26, 7, "GroundItemOp3"},
        {21, kGroundItemTarget, 121, 7, "GroundItemOp4"},
        {22, kGroundItemTarget, 16, 7, "GroundItemOp5"},
        {1004, kGroundItemTarget, 105, 7, "GroundItemOp6"},
        {23, kTileTarget, 33, 5, "WalkHere"},
        {59, kTileTarget, 59, 12, "UseOnTile"},
        {60, kTileTarget, 107, 4, "FaceHere"},
        {1006, kTileTarget, -1, 0, "Cancel"},
        {25, kComponentTarget, -1, 0, "SelectComponent"},
        {30, kComponentTarget, 98, 6, "ContinueComponent"},
        {57, kComponentTarget, -1, 0, "ComponentOp"},
        {1007, kComponentTarget, -1, 0, "ComponentOpLow"},
        {58, kComponentTarget, 58, 16, "UseOnComponent"},
    };
    const int32_t playerOpcodes[10] = {117, 62, 76, 102, 49, 4, 54, 48, 6, 91};
    static const char* const playerNames[20] = {
        "PlayerOp1",    "PlayerOp2",    "PlayerOp3",    "PlayerOp4",    "PlayerOp5",
        "PlayerOp6",    "PlayerOp7",    "PlayerOp8",    "PlayerOp9",    "PlayerOp10",
        "PlayerOp1Low", "PlayerOp2Low", "PlayerOp3Low", "PlayerOp4Low", "PlayerOp5Low",
        "PlayerOp6Low", "PlayerOp7Low", "PlayerOp8Low", "PlayerOp9Low", "PlayerOp10Low"};
    for (int32_t i = 0; i < 10; ++i)
        a.push_back({44 + i, kPlayerTarget, playerOpcodes[i], 3, playerNames[i]});
    // The low twins send the same opcodes under ids 2000 higher: index 2 is id 46 or 2046, and
    // both send 76. Being above 999, the twin sorts into the menu's low class.
    for (int32_t i = 0; i < 10; ++i)
        a.push_back({2044 + i, kPlayerTarget, playerOpcodes[i], 3, playerNames[10 + i]});
    static const char* const scriptNames[5] = {"ScriptOp1", "ScriptOp2", "ScriptOp3", "ScriptOp4",
                                               "ScriptOp5"};
    // These five send no packet. MiniMenu::RunAction derives the trigger number from the id by
    // subtraction, so the ids have to stay consecutive and in option order.
    for (int32_t i = 0; i < 5; ++i) a.push_back({1008 + i, kScriptTarget, -1, 0, scriptNames[i]});
    return a;
}

// The casts keep the low 8 bits of each part, so 0x1234 gives 12 34, -1 gives FF FF, and anything
// above 16 bits is dropped without notice.
void U16Be(std::vector<uint8_t>& o, int32_t v) {
    o.push_back(static_cast<uint8_t>(v >> 8));
    o.push_back(static_cast<uint8_t>(v));
}
// The offset is added to the low byte alone and wraps there with no carry into the high byte: 456
// is 1 and 200, and goes out as 1 and 72.
void U16BePlus(std::vector<uint8_t>& o, int32_t v) {
    o.push_back(static_cast<uint8_t>(v >> 8));
    o.push_back(static_cast<uint8_t>(v + 128));
}
void U16Le(std::vector<uint8_t>& o, int32_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
// As U16BePlus but with the low byte first; the offset stays with the low byte, so here it is the
// first byte that changes: 456 goes out as 72 and 1.
void U16LePlus(std::vector<uint8_t>& o, int32_t v) {
    o.push_back(static_cast<uint8_t>(v + 128));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
void U32Be(std::vector<uint8_t>& o, int32_t v) {
    // Shifting the unsigned copy keeps negative ids such as -1 as their plain bit pattern, FF FF
    // FF FF.
    const uint32_t u = static_cast<uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8) o.push_back(static_cast<uint8_t>(u >> s));
}
void U32Le(std::vector<uint8_t>& o, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int s = 0; s <= 24; s += 8) o.push_back(static_cast<uint8_t>(u >> s));
}
// Bytes 1, 0, 3, 2 (byte 0 the least significant).
void U32Mixed1032(std::vector<uint8_t>& o, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    // With 0x11223344 the bytes go out as 33 44 11 22: each half is little-endian, and the low
    // half comes first.
    for (int b : {1, 0, 3, 2}) o.push_back(static_cast<uint8_t>(u >> (8 * b)));
}
void U32Mixed2301(std::vector<uint8_t>& o, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    // With 0x11223344 the bytes go out as 22 11 44 33, the reverse of what U32Mixed1032 writes.
    for (int b : {2, 3, 0, 1}) o.push_back(static_cast<uint8_t>(u >> (8 * b)));
}

}  // namespace

const std::vector<MenuAction>& MenuActions() {
    // Built on the first call and kept for the program's life. Menu entries store the address of a
    // row, so the rows must not move or be rebuilt while the menu lives.
    static const std::vector<MenuAction> actions = MakeActions();
    return actions;
}

// Looks the id up row by row. An unknown id falls back to the kCancel row instead of failing, so
// callers can take the reference without a check, but a mistyped id shows up as an entry that does
// nothing.
const MenuAction& FindMenuAction(int32_t id) {
    const std::vector<MenuAction>& all = MenuActions();
    for (const MenuAction& a : all)
        if (a.id == id) return a;
    for (const MenuAction& a : all)
        if (a.id == menu_action::kCancel) return a;
    return all.front();
}

// The seven use-on rows of the table. A new row of that sort has to be added here too, or the menu
// will file it among the normal actions.
bool IsPriorityAction(int32_t id) {
    return id == 59 || id == 2 || id == 8 || id == 17 || id == 16 || id == 15 || id == 58;
}

// The option counts from 0 and is clamped, so 7 gives the sixth action. The low flag changes the
// id and with it the sort class, not the packet: option 2 is id 11 or 2011, and both send opcode
// 116.
const MenuAction& NpcOptionAction(int32_t option, bool low) {
    static const int32_t normal[6] = {9, 10, 11, 12, 13, 1003};
    static const int32_t lowIds[6] = {2009, 2010, 2011, 2012, 2013, 3003};
    const int32_t i = std::clamp(option, 0, 5);
    return FindMenuAction(low ? lowIds[i] : normal[i]);
}

const MenuAction& GroundItemOptionAction(int32_t option) {
    static const int32_t ids[6] = {18, 19, 20, 21, 22, 1004};
    return FindMenuAction(ids[std::clamp(option, 0, 5)]);
}

// Options 4 and 5 map to 1001 and 1002, so they sort low even though this function takes no low
// flag, unlike NpcOptionAction.
const MenuAction& SceneryOptionAction(int32_t option) {
    static const int32_t ids[6] = {3, 4, 5, 6, 1001, 1002};
    return FindMenuAction(ids[std::clamp(option, 0, 5)]);
}

// Writes the payload for the entry and returns whether there is a packet to send. The opcode is
// set before that is known and may be -1, so it must not be used after false. The payload is
// cleared first, which lets a caller reuse its vector.
bool BuildMenuActionPacket(const MenuAction& action, const MenuEntry& e, const MenuActionContext& c,
                           int32_t& opcode, std::vector<uint8_t>& p) {
    p.clear();
    opcode = action.opcode;
    const int32_t m0 = c.modifiers & 1;
    // Bit 2 of the modifiers as 0 or 1. The packets encode it differently: plain, negated, added
    // to 128 or taken from 128, so it can't be written by one shared helper.
    const int32_t m2 = (c.modifiers >> 2) & 1;
    const int32_t open = c.open ? 1 : 0;
    const int32_t id = action.id;
    switch (action.kind) {
        case kPlayerTarget:
        case kSelfTarget:
            if (id == menu_action::kUseOnPlayer || id == menu_action::kUseOnSelf) {
                // The self action takes the index from the context, the player action from its
                // entry; the two share one layout and opcode.
                const int32_t index = id == menu_action::kUseOnSelf ? c.localPlayerIndex : e.param1;
                U16Le(p, index);
                U32Le(p, c.sourceId);
                U16Le(p, c.sourceObject);
                U16BePlus(p, c.sourceChild);
                p.push_back(static_cast<uint8_t>(0 - m2));
            } else {
                p.push_back(static_cast<uint8_t>(128 + m2));
                U16BePlus(p, e.param1);
            }
            return true;
        case kGroundItemTarget:
            if (id == menu_action::kUseOnGroundItem) {
                U32Be(p, c.sourceId);
                // Two flags in one negated byte, the modifier in bit 0 and the open box in bit 1.
                // Neither gives 0, the modifier alone 255, the open box alone 254, both 253.
                p.push_back(static_cast<uint8_t>(0 - (m2 | open << 1)));
                U16LePlus(p, c.sourceChild);
                U16LePlus(p, e.param3);
                U16LePlus(p, e.param2);
                U16Le(p, e.param1);
                U16LePlus(p, c.sourceObject);
            } else {
                U16Be(p, e.param1);
                U16BePlus(p, e.param3);
                U16BePlus(p, e.param2);
                p.push_back(static_cast<uint8_t>(0 - (m2 | open << 1)));
            }
            return true;
        case kNpcTarget:
            if (id == menu_action::kUseOnNpc) {
                U16BePlus(p, e.param1);
                U16BePlus(p, c.sourceChild);
                U32Le(p, c.sourceId);
                p.push_back(static_cast<uint8_t>(128 - m2));
                U16Be(p, c.sourceObject);
            } else {
                p.push_back(static_cast<uint8_t>(128 - m2));
                U16Be(p, e.param1);
            }
            return true;
        case kSceneryTarget:
            if (id == menu_action::kUseOnScenery) {
                U32Mixed2301(p, e.param1);
                U16LePlus(p, c.sourceChild);
                U16Be(p, c.sourceObject);
                U16Le(p, e.param2);
                p.push_back(static_cast<uint8_t>(0 - m2));
                U16Be(p, e.param3);
                U32Le(p, c.sourceId);
            } else {
                p.push_back(static_cast<uint8_t>(m2));
                U32Mixed1032(p, e.param1);
                U16Be(p, e.param2);
                U16BePlus(p, e.param3);
            }
            return true;
        case kTileTarget:
            if (id == menu_action::kWalkHere) {
                // A param1 of 1, the mode handed to WalkTo, replaces the table's opcode 33 with
                // 78. Both forms begin with the same 5 bytes; the 78 form then goes on to 18.
                opcode = e.param1 == 1 ? 78 : 33;
                U16Le(p, e.param2);
                p.push_back(static_cast<uint8_t>(128 + m2));
                U16LePlus(p, e.param3);
                if (opcode == 78) {
                    for (int v : {255, 255, 0, 0, 57, 0, 0, 89}) p.push_back(static_cast<uint8_t>(v));
                    U16Be(p, static_cast<int32_t>(c.localPosition[0]));
                    U16Be(p, static_cast<int32_t>(c.localPosition[1]));
                    p.push_back(63);
                }
                return true;
            }
            if (id == menu_action::kFaceHere) {
                U16Le(p, e.param2);
                U16Be(p, e.param3);
                return true;
            }
            if (id == menu_action::kUseOnTile) {
                U16BePlus(p, c.sourceObject);
                U16Be(p, e.param3);
                U16BePlus(p, e.param2);
                U32Mixed2301(p, c.sourceId);
                U16BePlus(p, c.sourceChild);
                return true;
            }
            return false;
        case kComponentTarget:
            // The other component actions don't go through here, not even the one with an opcode
            // in the table: RunComponentAction handles them by their ids.
            if (id != menu_action::kUseOnComponent) return false;
            U32Be(p, c.sourceId);
            U16Le(p, c.sourceObject);
            U16Be(p, e.param2);
            U32Mixed1032(p, e.param3);
            U16Be(p, c.sourceChild);
            U16Be(p, c.targetObject);
            return true;
        default:
            (void)m0;
            return false;
    }
}

}  // namespace kel
