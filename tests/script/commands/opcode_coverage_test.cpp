// The whole opcode table: every slot answers with a handler of its own
// family, except the opcodes listed here with the reason they still stand in.
// An opcode that gains a handler must leave the list, and one that loses it
// fails, so the list is always the work left.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "command_fixture.h"

namespace kel::commands_test {
namespace {

// Still without a handler: the families over state no built part keeps yet
// (context entities, the rest of the client,
// device and world queries, social lists and channels, menus, target mode,
// component models, drags and input, the setting
// changes that rebuild the world or mute the music, window and projection,
// the world list, packets, stats and slots, the world map and the rest of the
// definition lookups) and the camera commands over state the camera system
// does not keep. Opcodes of a family built in part stay
// under its name.
std::set<uint16_t> LeftOpcodes();

TEST(ScriptOpcodeCoverage, EverySlotHasAHandlerButTheListedOnes) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    const std::set<uint16_t> left = LeftOpcodes();
    std::string gained, lost;
    for (uint32_t i = 0; i < ScriptOpcodeTable::kCount; ++i) {
        const bool standIn = ScriptOpcodeTable::IsStandIn(ScriptOpcodeTable::At(i).handler);
        const bool listed = left.count(static_cast<uint16_t>(i)) != 0;
        if (standIn && !listed) lost += " " + std::to_string(i);
        if (!standIn && listed) gained += " " + std::to_string(i);
    }
    EXPECT_EQ(lost, "") << "opcodes that answer no handler";
    EXPECT_EQ(gained, "") << "opcodes with a handler now: take them off the list";
}

std::set<uint16_t> LeftOpcodes() {
    return {
        // the extra variable store's presence (a stat, slot and member command): not built yet (1)
        150,
        // context entity queries over the picked scenery and ground items and the
        // actors' screen rectangles: not built yet (7)
        305, 579, 624, 1113, 1175, 1176, 1185,
        // filed with the drag and input commands, but no drag or input command has this
        // opcode: which command it is, is not known (1)
        0,
        // menu commands: the ground items an entry names, which the run's context does
        // not keep (1)
        1313,
        // the setting changes that mute the music (685: the audio system has no track request to
        // start the remembered track again) and rebuild the world (968: the camera system's world
        // rebuild is not built) (2)
        685, 968,
        // entering fullscreen (the GL context's window record and back-buffer size) and
        // the interface's insets (the viewport's inset mapping): not built yet (2)
        351, 1425,
        // projecting the context entities to the screen and pinning a component's
        // image: not built yet (4)
        380, 655, 665, 1321,
        // definition lookup commands: the entity variables, the scaled tables of
        // types 40 and 41, the container slots' variables, the chat phrase search
        // and the component's parameters: not built yet (9)
        92, 218, 414, 567, 598, 830, 854, 999, 1248,
        // the group table, the camera paths, the click marker, the name icons, the
        // context actor's display name, the default camera mode and the stat table's
        // two words: not built yet (20)
        115, 189, 245, 410, 451, 461, 543, 804, 860, 863, 873,
        930, 1054, 1073, 1124, 1311, 1336, 1351, 1371, 1424,
        // camera commands over state the camera system does not keep yet: the script's
        // subject entity as a scene actor (942, 1035), the look-at controller's desired
        // point and its refresh (186, 345), the rebuild flag (993), the factor and limit
        // triples (1082, 1179, 1235, 736), the game camera's focus on a scene point
        // (491), and the focus and reference tiles (919, 1147) (12)
        186, 345, 491, 736, 919, 942, 993, 1035, 1082, 1147, 1179, 1235,
    };
}

}  // namespace
}  // namespace kel::commands_test
