// The sound an entity's trigger plays (an animation frame's sound): heard
// only on the listener's level, not at all from another source without a
// reach, at the percentage of its volume unless the source keeps it full,
// and placed at the entity unless the source is the listener's own.
#include <gtest/gtest.h>

#include "audio/audio_system.h"
#include "scene_draw/scene_node.h"
#include "world/scene/scene_entity.h"
#include "world/scene/scene_sound_fixture.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

using EntitySoundTest = test::SceneSoundFixture;

// Fires an entity's sound trigger once per table row and inspects the voice it leaves behind. Each
// row builds an entity on the fixture's shared node, sets the listener's level and the two source
// callbacks, then looks the voice up by sound id. A missing voice means the sound was not heard;
// otherwise its volume, radius, position mode and kind-based priorities are compared.
TEST_F(EntitySoundTest, TheTriggerPlaysAtTheEntityByItsSourcesRules) {
    struct Case {
        const char* what;
        int32_t entityLevel, listenerLevel;
        int32_t reach, percentage;
        bool own, full;
        bool plays;
        int32_t positionMode;
        float volume;  // of 255
        float outer;
    };
    // A percentage of -1 leaves the volume at 200, while 50 gives 200 * 50 / 100 = 100. A reach of
    // 10 becomes an outer radius of 10 * 512 = 5120.
    const Case cases[] = {
        {"another's sound with a reach", 0, 0, 10, -1, false, false, true, 0, 200.0f, 10.0f * 512},
        {"no reach: not heard", 0, 0, 0, -1, false, false, false, 0, 0.0f, 0.0f},
        {"the listener's own without a reach", 0, 0, 0, -1, true, false, true, 4, 200.0f, 0.0f},
        {"on another level", 1, 0, 10, -1, false, false, false, 0, 0.0f, 0.0f},
        {"on every level", -1, 2, 10, -1, false, false, true, 0, 200.0f, 10.0f * 512},
        {"at its percentage", 0, 0, 10, 50, false, false, true, 0, 100.0f, 10.0f * 512},
        {"a full source keeps its volume", 0, 0, 10, 50, false, true, true, 0, 200.0f, 10.0f * 512},
        {"the own source keeps its volume", 0, 0, 10, 50, true, false, true, 4, 200.0f, 10.0f * 512},
    };
    for (const Case& c : cases) {
        SceneEntity entity(node, SharedRef<WorldScene>(), kEntitySceneryObject, c.entityLevel);
        audio->SetListener(0.0f, 0.0f, c.listenerLevel);
        // Rows with own set pass only if the trigger asks about source -1 for this entity.
        audio->ownSource = [&c](int32_t source) { return c.own && source == -1; };
        audio->fullVolumeSource = [&c](int32_t) { return c.full; };
        int32_t id = 3, loops = 1, volume = 200, percentage = c.percentage, reach = c.reach, rate = 300;
        entity.soundTrigger(id, loops, volume, percentage, reach, rate);
        SoundVoice* v = entity.FindSoundById(3);
        EXPECT_EQ(v != nullptr, c.plays) << c.what;
        if (v != nullptr) {
            EXPECT_EQ(v->positionMode, c.positionMode) << c.what;
            // The voice stores volume as a fraction of 1, so it is scaled back to 255 and allowed
            // one step of rounding.
            EXPECT_NEAR(v->volume * 255.0f, c.volume, 1.0f) << c.what;
            EXPECT_EQ(v->outerRadius, c.outer) << c.what;
            EXPECT_EQ(v->rateFactor, 300) << c.what;
            EXPECT_EQ(v->area, c.entityLevel) << c.what;
            EXPECT_EQ(v->category, SceneEntity::SoundPriorityOfKind(kEntitySceneryObject)) << c.what;
            EXPECT_EQ(v->soundType, SceneEntity::SoundCategoryOfKind(kEntitySceneryObject)) << c.what;
            if (c.positionMode == 0) {
                EXPECT_EQ(v->x, 1000.0f) << c.what;
                EXPECT_EQ(v->z, 2000.0f) << c.what;
            }
        }
        // The rows share one node and one sound id, so the voice and the node's link to this
        // entity are cleared before the entity is destroyed.
        entity.ReleaseSounds();
        node->owner = nullptr;
    }
}

}  // namespace
}  // namespace kel
