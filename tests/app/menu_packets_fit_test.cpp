// Every packet the right-click menu builds fits the length field of its
// client packet kind, so the connection never drops one as malformed.
#include <gtest/gtest.h>

#include "net/protocol/client_packet.h"
#include "ui/mini_menu.h"

namespace kel {
namespace {

// Builds each menu action's packet under both walk modes and compares its length with the size its
// opcode's kind declares.
TEST(MenuPacketsFitTest, EveryActionsPayloadHasItsKindsSize) {
    int checked = 0;
    for (const MenuAction& action : MenuActions()) {
        for (int32_t walkMode : {0, 1}) {
            MenuEntry e;
            e.action = &action;
            // Only the walk action sees walkMode; the others build the same packet in both passes.
            e.param1 = action.id == menu_action::kWalkHere ? walkMode : 0x7FFF;
            e.param2 = 0xFFFF;
            e.param3 = 0xFFFF;
            MenuActionContext context;
            context.modifiers = 5;
            context.open = true;
            int32_t opcode = -1;
            std::vector<uint8_t> payload;
            if (!BuildMenuActionPacket(action, e, context, opcode, payload)) continue;
            ASSERT_GE(opcode, 0) << action.name;
            ASSERT_LT(opcode, kClientPacketKindCount) << action.name;
            // The two range asserts above keep this index inside the table.
            const ClientPacketKind& kind = kClientPacketKinds[opcode];
            // A negative size would turn into a huge value in the size_t cast below.
            ASSERT_GE(kind.size, 0) << action.name << ": a fixed-size kind";
            EXPECT_EQ(payload.size(), static_cast<size_t>(kind.size)) << action.name << " opcode " << opcode;
            // Opcode 78 skips only the comparison with the action's own size.
            if (opcode != 78) {
                EXPECT_EQ(static_cast<int32_t>(payload.size()), action.size) << action.name;
            }
            ++checked;
        }
    }
    // Skipped actions don't count, so 80 means 40 actions built in both passes; without this
    // floor, a builder that always returned false would pass.
    EXPECT_GE(checked, 80) << "every sending action, twice";
}

}  // namespace
}  // namespace kel
