// The tagged objects' fades from bytes typed by hand into scene objects: the
// factor's byte forms, the durations in ticks, the value's byte order and
// its fade back to the own value, objects of other tags left alone, and the
// scene's step between the ends.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/memory/shared_block.h"
#include "gameserver/state_packets.h"
#include "net/tagged_object_packets.h"

namespace kel {
namespace {

namespace gs = ::gameserver;
using Bytes = std::vector<uint8_t>;

class TaggedObjectPackets : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t tag : {5, -2, 5, 9}) {
            SharedRef<TaggedSceneObject> object = MakeShared<TaggedSceneObject>();
            object->tag = tag;
            objects.push_back(object);
        }
        TaggedObjectPacketServices s;
        s.findTagged = [this](int32_t tag) {
            std::vector<SharedRef<TaggedSceneObject>> found;
            for (const auto& o : objects)
                if (o->tag == tag) found.push_back(o);
            return found;
        };
        s.now = [this] { return now; };
        InstallTaggedObjectPackets(handlers, s);
    }
    void Send(int32_t opcode, const Bytes& payload) {
        ByteBuffer b(payload.size());
        std::memcpy(b.Data(), payload.data(), payload.size());
        EXPECT_EQ((*handlers.Handler(opcode))(b, static_cast<int32_t>(payload.size()), nullptr),
                  PacketResult::Done);
        EXPECT_EQ(b.Position(), payload.size()) << "the fixed size is read whole";
    }

    ServerPacketTable handlers;
    std::vector<SharedRef<TaggedSceneObject>> objects;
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
        objects[0]->factor.current = 0.25f;
        Send(144, k.payload);
        for (const auto& o : objects) {
            if (o->tag != k.tag) continue;
            EXPECT_FLOAT_EQ(o->factor.target, k.factor);
            EXPECT_EQ(o->factor.startTick, now);
            EXPECT_EQ(o->factor.lastTick, now);
            EXPECT_EQ(o->factor.endTick, now + k.ticks);
        }
        now += 100;
    }
    EXPECT_FLOAT_EQ(objects[0]->factor.start, 0.25f) << "the fade starts where the object is";
    EXPECT_EQ(objects[3]->factor.endTick, 0) << "another tag's object is left alone";
    EXPECT_EQ(gs::TaggedFactorFade(50, 257, -2), cases[3].payload);
    EXPECT_EQ(gs::TaggedFactorFade(255, 30, 5), cases[0].payload);
    Send(144, gs::TaggedFactorFade(1, 20, 77));  // no object has the tag
}

TEST_F(TaggedObjectPackets, ValueFadeReadsItsOrderAndGoesBackToTheOwnValue) {
    for (const auto& o : objects) {
        o->value.own = 0x01020304;
        o->value.current = 0x0A0B0C0D;
    }
    // tag (low +128), value b1 b0 b3 b2, duration (low +128)
    const Bytes typed = {0x00, 0x85, 0x00, 0x11, 0x22, 0x33, 0x00, 0xA8};
    EXPECT_EQ(gs::TaggedValueFade(5, 0x22330011, 40), typed);
    Send(107, typed);
    for (size_t i : {0u, 2u}) {
        EXPECT_EQ(objects[i]->value.target, 0x22330011u);
        EXPECT_EQ(objects[i]->value.start, 0x0A0B0C0Du);
        EXPECT_EQ(objects[i]->value.endTick, now + 2);
    }
    EXPECT_EQ(objects[1]->value.target, 0u);
    Send(107, {0xFF, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80});  // tag -2, 0 ms
    EXPECT_EQ(objects[1]->value.target, 0x01020304u) << "-1 restores the own value";
    EXPECT_EQ(objects[1]->value.endTick, now);
    EXPECT_EQ(objects[0]->value.target, 0x22330011u);
}

TEST_F(TaggedObjectPackets, TheSceneStepMovesBetweenTheEnds) {
    TaggedSceneObject& o = *objects[0];
    o.value.current = 0x00FF0010;
    o.factor.current = 1.0f;
    Send(107, gs::TaggedValueFade(5, 0x80000090, 80));  // 4 ticks
    Send(144, gs::TaggedFactorFade(0, 80, 5));
    o.Advance(now + 2);
    EXPECT_EQ(o.value.current, 0x40800050u) << "each byte halfway";
    EXPECT_FLOAT_EQ(o.factor.current, 0.5f);
    o.Advance(now + 9);
    EXPECT_EQ(o.value.current, 0x80000090u);
    EXPECT_FLOAT_EQ(o.factor.current, 0.0f);
    // A fade of no ticks is at its end at once.
    Send(144, gs::TaggedFactorFade(255, 0, 5));
    o.Advance(now + 1);
    EXPECT_FLOAT_EQ(o.factor.current, 1.0f);
}

}  // namespace
}  // namespace kel
