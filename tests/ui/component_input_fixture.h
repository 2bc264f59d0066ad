// An interface group built by the game-data builder from JSON records, laid
// out by hand, with the event queues, change tracker and component input over
// it, walked by the interface manager's walk; dispatched events are written down as "kind x y" lines, the hook's
// script id being its kind.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <string>
#include <vector>

#include "gamedata/interface_encoder.h"
#include "script/instructions/script_command_host.h"
#include "ui/component_event_queues.h"
#include "ui/component_factory.h"
#include "ui/component_input.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"
#include "ui_test_support.h"

namespace kel::test {

inline Json::Value ParseJson(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
    return root;
}

// Packets as "opcode: b0 b1 ..."; `connected` false refuses them.
class RecordingPacketSink final : public ScriptPacketSink {
public:
    bool Send(uint16_t opcode, const uint8_t* payload, size_t length) override {
        if (!connected) return false;
        std::string line = std::to_string(opcode) + ":";
        for (size_t i = 0; i < length; ++i) line += " " + std::to_string(payload[i]);
        packets.push_back(line);
        lengths.push_back(length);
        return true;
    }
    bool connected = true;
    std::vector<std::string> packets;
    std::vector<size_t> lengths;
};

struct InputFixture : ::testing::Test {
    // Group 5: a 200 x 200 root container, and at (10, 10) a 50 x 30
    // rectangle with the hooks `hooks` (JSON object body).
    void Build(const std::string& hooks, const std::string& extra = "") {
        const std::string root =
            R"({"version": 3, "type": "container", "modes": [0, 0, 0, 0], "width": 200, "height": 200, "block": {}})";
        const std::string button = R"({"version": 3, "type": "rectangle", "parent": 0, "x": 10, "y": 10,
            "width": 50, "height": 30, )" + extra + R"( "hooks": {)" + hooks + R"(}, "block": {"colour": 1}})";
        table.resize(6);
        table[5].clear();
        for (const std::string& record : {root, button}) {
            const auto bytes = gamedata::EncodeInterfaceComponent(ParseJson(record));
            table[5].push_back(Buffer(std::vector<uint8_t>(bytes.begin(), bytes.end())));
        }
        cache.Evict(5);
        LoadStatus status = LoadStatus::kNotYet;
        group = cache.GetGroup(status, 5, 0);
        ASSERT_EQ(status, LoadStatus::kReady);
        for (ComponentEntry& entry : group->components) {
            InterfaceComponent& c = *entry.component;
            c.computedX = c.xValue;
            c.computedY = c.yValue;
            c.computedWidth = c.widthValue;
            c.computedHeight = c.heightValue;
        }
        button_ = group->components[1].component;
        // Kinds the record format does not carry are set as a script would.
        for (int32_t kind : scriptHooks) {
            if (!button_->hooks) button_->hooks = std::make_unique<ComponentHookTable>();
            button_->hooks->Set(kind, kind, {});
        }
        queues.SetCache(&cache);
        queues.SetDispatch([this](const ScriptEvent& event, uint32_t) {
            dispatched.push_back(std::to_string(event.scriptId) + " " + std::to_string(event.mouseX) + " " +
                                 std::to_string(event.mouseY));
            events.push_back(event);
        });
        input.SetCache(&cache);
        input.SetPacketSink(&sink);
        input.SetClientState([this] { return clientState; });
        manager.services.mouseButtons = [this] { return buttons; };
        manager.services.input = &input;
        input.SetManager(&manager);
    }

    void SetPointer(int32_t x, int32_t y, bool down, bool press) {
        InterfaceInputSnapshot& s = input.Snapshot();
        s.pointerX = x;
        s.pointerY = y;
        s.buttonDown = down;
        s.pressEvent = press;
        s.pressX = static_cast<float>(x);
        s.pressY = static_cast<float>(y);
    }
    void EndTick() {
        queues.DrainAll();
        InterfaceInputSnapshot& s = input.Snapshot();
        s.wheelSteps = 0;
        s.keyEvents.clear();
        s.secondEvents.clear();
        s.thirdEvents.clear();
        tracker.Advance(tracker.currentTick + 1);
    }

    // One tick of the manager's walk over an 800 x 600 canvas: the pointer at
    // (x, y), the button down or not, pressed this tick or held from before.
    void Tick(int32_t x, int32_t y, bool down, bool press = false) {
        SetPointer(x, y, down, press);
        buttons = down ? 1 : 0;
        manager.currentButtons = down && !press ? 1 : 0;
        manager.WalkComponents(group, group->RootList(), 0, 0, 0, 0, 800, 600, static_cast<float>(x),
                               static_cast<float>(y), true);
        EndTick();
    }
    // One tick in which the rectangle's input step is told of a press that
    // was released again within the tick, which the button state the walk
    // reads cannot show.
    void TickPressReleased(int32_t x, int32_t y) {
        SetPointer(x, y, false, true);
        input.ProcessComponentInput(button_, button_->computedX, button_->computedY, true, false, true);
        EndTick();
    }

    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(dispatched);
        return out;
    }

    FakeHost host;
    std::vector<std::vector<ByteBuffer>> table;
    InterfaceCache cache{&table, MakeComponentFactory(&host)};
    InterfaceGroupRef group;
    ComponentRef button_;
    ComponentEventQueues queues;
    ChangeTracker tracker;
    ComponentInput input{queues, tracker};
    InterfaceManager manager;
    int32_t buttons = 0;
    RecordingPacketSink sink;
    int32_t clientState = 30;
    std::vector<std::string> dispatched;
    std::vector<ScriptEvent> events;
    std::vector<int32_t> scriptHooks;
};

}  // namespace kel::test
