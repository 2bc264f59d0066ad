// The water body entity's wave phase: a triangle over twice the period, and
// nothing for a drawable without waves or without a period.
#include "world/scene/water_body_entity.h"

#include <gtest/gtest.h>

#include "core/memory/shared_block.h"
#include "scene_draw/water_body_drawable.h"

namespace kel {
namespace {

TEST(WaterBodyEntityTest, PhaseRisesAndFallsOverTwiceThePeriod) {
    struct Case {
        double seconds;
        int32_t period;
        float phase;
    } cases[] = {{0, 100, 0.0f}, {1, 100, 0.5f}, {2, 100, 1.0f},  {3, 100, 0.5f},
                 {4, 100, 0.0f}, {7, 0, 0.0f},   {0.2, 100, 0.1f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(WaterBodyEntity::WavePhase(c.seconds, c.period), c.phase)
            << c.seconds << " " << c.period;

    WaterBodyEntity entity(nullptr, SharedRef<WorldScene>(), BoundingBox::Empty());
    entity.drawable = MakeShared<WaterBodyDrawable>();
    entity.drawable->params.wavePeriod = 100;
    Matrix4 world = Matrix4::Identity;
    world.m[12] = 5.0f;
    // The cycle is the frame clock's milliseconds.
    entity.Update(nullptr, 1000, 0, world);
    EXPECT_EQ(entity.worldMatrix.m[12], 5.0f);
    EXPECT_EQ(entity.drawable->time, 1.0f);
    EXPECT_EQ(entity.drawable->phase, 0.0f) << "no wave input";
    entity.drawable->params.animated[1] = true;
    entity.Update(nullptr, 1000, 0, world);
    EXPECT_FLOAT_EQ(entity.drawable->phase, 0.5f);
    entity.Update(nullptr, 500, 0, world);
    EXPECT_FLOAT_EQ(entity.drawable->phase, 0.25f) << "between whole seconds the ripple moves on";
}

}  // namespace
}  // namespace kel
