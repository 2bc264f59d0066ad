// The running client's sequence list decodes its animation sources through
// the model library's codec, and asks the cache for them without harm while
// the served data holds none.
#include <gtest/gtest.h>

#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/type_lists.h"
#include "model/anim/animation_data_codec.h"

namespace kel {
namespace {

class AnimationSourcesApp : public test::LoopbackAppTest {};

TEST_F(AnimationSourcesApp, TheSequenceListHasTheModelCodecOnceTheDefinitionsAreReady) {
    std::unique_ptr<MyrApp> started;
    uint32_t tick = 0;
    StartReady(started, tick);
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    auto* sequences = static_cast<SequenceDefinitionList*>(app.data.definitionRegistry->TypeList(12));
    ASSERT_NE(sequences, nullptr);
    EXPECT_EQ(sequences->animationSources.codec, &AnimationDataCodec::Instance());
    EXPECT_EQ(sequences->CacheCount(), 2u);
    // Nothing of archives 48 and 56 is served: the getters answer empty and
    // the client ticks on.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(sequences->GetFrameSet(7));
        EXPECT_FALSE(sequences->GetSkeletalAnimation(7));
        TickUntil(app, tick, [] { return true; });
    }
}

}  // namespace
}  // namespace kel
