// The tagged objects' fades from bytes typed by hand into the scene's point
// lights, tagged by their light id: the factor's byte forms fade the
// intensity over the durations in ticks, the value's byte order fades the
// colour and goes back to the record's own, lights of other ids are left
// alone, and the light's update moves between the ends.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory/shared_block.h"
#include "gameserver/state_packets.h"
#include "gl/frame_step.h"
#include "net/tagged_object_packets.h"
#include "world/scene/light_entity.h"
#include "world/scene/square_light_file.h"

namespace kel {
namespace {

namespace gs = ::gameserver;
using Bytes = std::vector<uint8_t>;

class TaggedObjectPackets : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t id : {5, -2, 5, 9}) {
            SharedRef<SquareLight> record = MakeSquareLight();
            record->value = id;
            record->colour = 0x01020304;
            record->waveKind = 0;
            record->waveAmplitude = 2048;
            record->waveBase = 0;
            lights.push_back(MakeShared<LightEntity>(nullptr, SharedRef<WorldScene>(), record, 0, nullptr));
            lights.back()->UpdateAt(0, now);
        }
        TaggedObjectPacketServices s;
        s.findTagged = [this](int32_t tag) {
            std::vector<SharedRef<TaggedSceneObject>> found;
            for (const auto& o : lights)
                if (o->Tag() == tag) found.emplace_back(o);
            return found;
        };
        InstallTaggedObjectPackets(handlers, s);
    }
    void Send(int32_t opcode, const Bytes& payload) {
        ByteBuffer b(payload.size());
        std::memcpy(b.Data(), payload.data(), payload.size());
        EXPECT_EQ((*handlers.Handler(opcode))(b, static_cast<int32_t>(payload.size()), nullptr),
                  PacketResult::Done);
        EXPECT_EQ(b.Position(), payload.size()) << "the fixed size is read whole";
    }
    void UpdateAll(int32_t time) {
        for (const auto& o : lights) o->UpdateAt(0, time);
    }

    ServerPacketTable handlers;
    std::vector<SharedRef<LightEntity>> lights;
    // The lights' last update, where a fade starts: frame-clock milliseconds.
    int32_t now = 1000;
};

TEST_F(TaggedObjectPackets, FactorFadeTakesItsByteFormsAndTicks) {
    struct Case {
        Bytes payload;
        int32_t tag;
        float factor;
        int32_t ticks;
    };
    const Case cases[] = {
        // factor (negated), duration (low +128), tag (low first, +128)
        {{0x01, 0x00, 0x9E, 0x85, 0x00}, 5, 1.0f, 2},   // 255 is 1.0; 30 ms is 2 ticks
        {{0x9C, 0x00, 0xA8, 0x85, 0x00}, 5, 1.0f, 2},   // 100 is 1.0 too; 40 ms
        {{0x00, 0x00, 0x80, 0x85, 0x00}, 5, 0.0f, 0},   // 0 ms, no ticks
        {{0xCE, 0x01, 0x81, 0x7E, 0xFF}, -2, 0.5f, 13},  // 257 ms rounds up
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tag);
        lights[0]->currentIntensity = 0.25f;
        Send(144, k.payload);
        for (const auto& o : lights) {
            if (o->Tag() != k.tag) continue;
            EXPECT_FLOAT_EQ(o->targetIntensity, k.factor);
            EXPECT_EQ(o->intensityStartTime, now);
            EXPECT_EQ(o->lastIntensityTime, now);
            EXPECT_EQ(o->intensityEndTime, now + k.ticks * 20);
        }
        now += 100;
        UpdateAll(now);
    }
    EXPECT_FLOAT_EQ(lights[0]->startIntensity, 0.25f) << "the fade starts where the light is";
    EXPECT_EQ(lights[3]->intensityEndTime, 0) << "another id's light is left alone";
    EXPECT_FLOAT_EQ(lights[3]->targetIntensity, 1.0f);
    EXPECT_EQ(gs::TaggedFactorFade(50, 257, -2), cases[3].payload);
    EXPECT_EQ(gs::TaggedFactorFade(255, 30, 5), cases[0].payload);
    Send(144, gs::TaggedFactorFade(1, 20, 77));  // no object has the tag
}

TEST_F(TaggedObjectPackets, ValueFadeReadsItsOrderAndGoesBackToTheOwnValue) {
    for (const auto& o : lights) o->currentColour = 0x0A0B0C0D;
    // tag (low +128), value b1 b0 b3 b2, duration (low +128)
    const Bytes typed = {0x00, 0x85, 0x00, 0x11, 0x22, 0x33, 0x00, 0xA8};
    EXPECT_EQ(gs::TaggedValueFade(5, 0x22330011, 40), typed);
    Send(107, typed);
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ(lights[i]->targetColour, 0x22330011u);
        EXPECT_EQ(lights[i]->startColour, 0x0A0B0C0Du);
        EXPECT_EQ(lights[i]->colourEndTime, now + 40);
    }
    EXPECT_EQ(lights[1]->targetColour, 0x01020304u) << "untouched";
    lights[1]->targetColour = 0;
    Send(107, {0xFF, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80});  // tag -2, 0 ms
    EXPECT_EQ(lights[1]->targetColour, 0x01020304u) << "-1 restores the record's colour";
    EXPECT_EQ(lights[1]->colourEndTime, now);
    EXPECT_EQ(lights[0]->targetColour, 0x22330011u);
}

TEST_F(TaggedObjectPackets, TheLightsUpdateMovesBetweenTheEnds) {
    LightEntity& o = *lights[0];
    o.currentColour = 0x00FF0010;
    Send(107, gs::TaggedValueFade(5, 0x80000090, 80));  // 4 ticks
    Send(144, gs::TaggedFactorFade(0, 80, 5));
    o.UpdateAt(0, now + 40);
    EXPECT_EQ(o.currentColour, 0x40800050u) << "each byte halfway";
    EXPECT_FLOAT_EQ(o.currentIntensity, 0.5f);
    EXPECT_EQ(o.outputColour, 0x400028u) << "the colour scaled by the intensity, no fourth byte";
    o.UpdateAt(0, now + 180);
    EXPECT_EQ(o.currentColour, 0x80000090u);
    EXPECT_FLOAT_EQ(o.currentIntensity, 0.0f);
    EXPECT_EQ(o.outputColour, 0u);
    // A fade of no ticks is at its end by the next update.
    Send(144, gs::TaggedFactorFade(255, 0, 5));
    o.UpdateAt(0, now + 181);
    EXPECT_FLOAT_EQ(o.currentIntensity, 1.0f);
    EXPECT_EQ(o.outputColour, 0x000090u);
}

// A fade starts at the packet: a light the frame has not updated since
// (out of view) plays the whole fade from now, not from its last update.
TEST_F(TaggedObjectPackets, AFadeStartsNowForALightNotUpdatedLately) {
    FrameClock& clock = FrameClock::Instance();
    const FrameClock saved = clock;
    clock.startNs = 1000000000;
    clock.lastUpdateNs = clock.startNs + uint64_t{5000} * 1000000;
    clock.currentMs = 5000;
    Send(107, gs::TaggedValueFade(5, 0x80000090, 80));
    Send(144, gs::TaggedFactorFade(0, 80, 5));
    clock = saved;
    const LightEntity& o = *lights[0];
    EXPECT_EQ(o.colourStartTime, 5000);
    EXPECT_EQ(o.colourEndTime, 5080);
    EXPECT_EQ(o.intensityStartTime, 5000);
    EXPECT_EQ(o.intensityEndTime, 5080);
}

}  // namespace
}  // namespace kel
