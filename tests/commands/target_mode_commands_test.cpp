// The target mode and pointer commands over an interface manager of the
// test's own: target mode's state and texts before, during and after it,
// ending it, the drags in progress while their component lives, and the
// cursor last shown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_context.h"
#include "ui/interface_component.h"
#include "ui/interface_manager.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::Op;
using script_test::RunCases;

// A component with empty bodies, there only to be alive or gone: the drag tests depend on who owns
// it, not on what it does.
struct Plain final : InterfaceComponent {
    Plain() : InterfaceComponent(nullptr, 0, 0) {}
    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    void Draw(int32_t, int32_t) override {}
    void DecodeTypeBlock(ByteBuffer&, int32_t) override {}
};

struct TargetModeCommands : BenchContext {
    // Looked up through `held` on each call, so a test can take the manager away between two runs
    // and see what the commands answer without one.
    InterfaceManager* Manager() override { return held ? &manager : nullptr; }

    InterfaceManager manager;
    bool held = true;
};

TEST_F(TargetModeCommands, TargetModeBeforeDuringAndAfter) {
    // 1109 leaves one int; 1283 leaves one int and two texts, the name before the verb.
    const std::string all = Op(1109) + Op(1283);
    RunCases(bench, {{"never entered", all, {0, 0}, {"", ""}}});
    manager.targetMode.active = 1;
    manager.targetMode.name = "Bronze axe";
    manager.targetMode.verb = "Use";
    manager.targetMode.objectId = 1351;
    manager.cursor = 12;
    RunCases(bench, {{"on", all, {1, 1}, {"Bronze axe", "Use"}}});
    // 713 leaves nothing on the stack, so both zeros come from the reads after it. The texts
    // outlive the mode, so only the int tells whether it is on.
    RunCases(bench, {{"ended, its texts kept", Op(713) + all, {0, 0}, {"Bronze axe", "Use"}}});
    EXPECT_EQ(manager.targetMode.objectId, -1);
    EXPECT_EQ(manager.cursor, -1) << "the source's target cursor goes with it";
    RunCases(bench, {{"ending it again does nothing", Op(713) + Op(1109), {0}}});
}

TEST_F(TargetModeCommands, DragsLastWhileTheirComponentLives) {
    RunCases(bench, {{"none", Op(725) + Op(25), {0, 0}}});
    auto dragged = std::make_shared<Plain>();
    auto scrolled = std::make_shared<Plain>();
    manager.componentDrag.dragged = dragged;
    manager.dragScroll.component = scrolled;
    RunCases(bench, {{"both", Op(725) + Op(25), {1, 1}}});
    // The manager's reference is weak and this pointer is the sole owner, so the reset destroys
    // the component and 725 falls to 0 with no call to the manager.
    dragged.reset();
    RunCases(bench, {{"the dragged component gone", Op(725) + Op(25), {0, 1}}});
    scrolled.reset();
    RunCases(bench, {{"the scrolled one gone", Op(725) + Op(25), {0, 0}}});
}

TEST_F(TargetModeCommands, ADragIsForcedToMoveOrHeldAndAScrollStopped) {
    auto dragged = std::make_shared<Plain>();
    manager.componentDrag.dragged = dragged;
    Expect(Op(436));
    EXPECT_TRUE(manager.componentDrag.IsStarted());
    Expect(Op(1149));
    EXPECT_FALSE(manager.componentDrag.IsStarted());
    EXPECT_EQ(manager.componentDrag.dragged.lock(), dragged) << "the drag itself goes on";

    auto scrolled = std::make_shared<Plain>();
    manager.dragScroll.component = scrolled;
    // Set away from zero first, so that the zeros checked below are the work of 640 and not the
    // starting values.
    manager.dragScroll.verticalStarted = 1;
    manager.dragScroll.momentum = 1;
    manager.dragScroll.velocityY = 3.5f;
    manager.dragScroll.carryY = 0.25f;
    manager.dragScroll.AddSample(100, 0, 4);
    // `scrolled` is still owned here, so the 0 from 25 comes from the stop and not from a
    // component that died.
    RunCases(bench, {{"stopped", Op(640) + Op(25), {0}}});
    EXPECT_FALSE(manager.dragScroll.InMomentum());
    EXPECT_EQ(manager.dragScroll.verticalStarted, 0);
    EXPECT_EQ(manager.dragScroll.ringCount, 0);
    EXPECT_EQ(manager.dragScroll.velocityY, 0.0f);
    EXPECT_EQ(manager.dragScroll.carryY, 0.0f);
}

TEST_F(TargetModeCommands, TheCursorLastShown) {
    const std::vector<BenchCase> cases = {{"the system cursor", Op(1342), {-1}}};
    RunCases(bench, cases);
    // Two different values, so the answer shows which field is read: 7, not 9.
    manager.appliedCursor = 7;
    manager.cursor = 9;
    RunCases(bench, {{"the one applied, not the one asked for", Op(1342), {7}}});
    // Six commands give five ints, since 713 leaves none: -1 for the cursor, 0 for the others.
    // 1283 still leaves its two texts, empty, so a script finds the same number of results as with
    // a manager.
    held = false;
    RunCases(bench, {{"no manager",
                      Op(1342) + Op(1109) + Op(725) + Op(25) + Op(713) + Op(1283),
                      {-1, 0, 0, 0, 0},
                      {"", ""}}});
}

// Lists the nine opcodes run above; one newly tested there has to be added here too.
TEST(TargetModeCommandTable, EachOpcodeHasItsOwnHandler) {
    ExpectOwnHandlers({713, 1109, 1283, 725, 25, 1342, 436, 1149, 640});
}

}  // namespace
}  // namespace kel::commands_test
