// The running client bakes a sequence's frame set for a model on its asset
// workers: after the game login against the loopback servers, the idle of
// the default data (frame sets, four frames of 15 ticks) and the walk (one
// skeletal stride of 40 ticks), each asked for through the application's
// baker until the handle holds ready data.
#include <gtest/gtest.h>

#include "app/myr_app.h"
#include "app/world_loopback_fixture.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/records/sequence_definition.h"
#include "model/anim/animation_frame_set.h"
#include "model/anim/animation_instance_baker.h"

namespace kel {
namespace {

using SequenceBakeApp = test::WorldLoopback;

TEST_F(SequenceBakeApp, TheIdleAndTheWalkAreBakedOnTheAssetWorkers) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    MyrApp& app = *this->app;
    ASSERT_NE(app.world.animationBaker, nullptr);
    AnimationInstanceBaker& baker = *app.world.animationBaker;
    DefinitionRegistry* registry = app.data.definitionRegistry.get();

    struct Case {
        int32_t sequence;
        size_t frames;
        int32_t ticks;
    };
    for (const Case c : {Case{3, 4, 60}, Case{4, 40, 40}}) {
        SharedRef<Definition> found = baker.FindSequence(registry, c.sequence);
        ASSERT_TRUE(found) << c.sequence;
        auto& sequence = static_cast<SequenceDefinition&>(*found);
        AnimationDataHandle handle;
        RunUntil([&] {
            return baker.RequestFrameSet(sequence, registry, 0, {}, handle) == LoadStatus::kReady &&
                   handle.Poll();
        });
        ASSERT_TRUE(handle.value) << "sequence " << c.sequence;
        const auto& set = static_cast<const AnimationFrameSet&>(*handle.value);
        EXPECT_TRUE(set.Ready());
        EXPECT_EQ(set.FrameCount(), c.frames) << c.sequence;
        EXPECT_EQ(set.totalTicks, c.ticks) << c.sequence;
    }
    app.Shutdown();
}

}  // namespace
}  // namespace kel
