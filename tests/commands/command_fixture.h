// The component commands' bench: the script engine with this library's
// families installed, an interface group from the game-data builder (a root
// container and a rectangle, see the interface input fixture), and the
// context the commands reach it through. Scripts are assembled from text and
// run as hook events of the rectangle; the stacks are taken before returning.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../ui/component_input_fixture.h"
#include "../script/engine_fixture.h"
#include "asset/texture/texture_manager.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"
#include "script/component_change_log.h"
#include "script/script_opcode_table.h"
#include "script/script_status.h"
#include "script/script_value.h"
#include "script_asm/script_assembler.h"
#include "ui/component_handles.h"
#include "ui/interface_manager.h"
#include "ui/sub_interfaces.h"

namespace kel::commands_test {

inline constexpr uint16_t kTakeStacks = 905;

// Script text that pushes each value as an int constant, and one that runs an
// opcode by number.
inline std::string Push(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values) out += "    PushConstant int " + std::to_string(v) + "\n";
    return out;
}
inline std::string Op(int opcode) {
    return "    op" + std::to_string(opcode) + "\n";
}

inline std::vector<int32_t>& TakenInts() {
    static std::vector<int32_t> ints;
    return ints;
}
inline std::vector<std::string>& TakenTexts() {
    static std::vector<std::string> texts;
    return texts;
}

inline ScriptStatus* TakeStacks(ScriptClient&, ScriptState& state) {
    TakenInts().clear();
    TakenTexts().clear();
    for (uint32_t i = 0; i < state.intStack.Depth(); ++i) TakenInts().push_back(state.intStack.At(i));
    for (uint32_t i = 0; i < state.valueStack.Depth(); ++i) {
        const ScriptValue& v = state.valueStack.At(i);
        TakenTexts().push_back(IsScriptString(v) ? std::string(v.AsString().Begin(), v.AsString().Length())
                                                 : "?");
    }
    return ScriptStatus::Next;
}

// The sub-interface table's services: the manager's layout, the fixture's
// packet sink and root.
struct CommandSubInterfaceHost final : SubInterfaceHost {
    void LayoutComponents(const std::vector<ComponentEntry>& list, int32_t w, int32_t h,
                          bool announce) override {
        manager->LayoutComponents(list, w, h, announce);
    }
    void DispatchHookNow(const ComponentRef&, const ComponentHook&) override {}
    void RunLoadHooks(int32_t) override {}
    void DropMaskOverrides(int32_t id) override { input->DropMaskOverrides(id); }
    void DropMenuEntries(int32_t) override {}
    void DropPinnedImages(int32_t id) override {
        if (textures) textures->DropInterfaceImages(id);
    }
    int32_t ChangeLogCounter() const override { return 0; }
    void RestartModelAnimation(InterfaceComponent&) override {}
    int32_t RootInterfaceId() const override { return rootId; }
    bool RootGroupLoaded() const override { return rootId != -1; }
    bool SendClientPacket(int32_t opcode, const std::vector<uint8_t>& payload) override {
        return sink->Send(static_cast<uint16_t>(opcode), payload.data(), payload.size());
    }
    InterfaceManager* manager = nullptr;
    ComponentInput* input = nullptr;
    ScriptPacketSink* sink = nullptr;
    TextureManager* textures = nullptr;
    int32_t rootId = 5;
};

struct CommandFixture : test::InputFixture, ComponentCommandContext {
    void SetUp() override {
        manager.canvasWidth = 800;
        manager.canvasHeight = 600;
        manager.services.subInterfaces = &subInterfaces;
        subHost.manager = &manager;
        subHost.input = &input;
        subHost.sink = &sink;
        subHost.textures = &textures;
        subInterfaces.Attach(&cache, &subHost);
        engine.manager = std::make_unique<ScriptManager>(engine.client, ScriptCommandFamilies());
        engine.client.scriptManager = engine.manager.get();
        SetComponentCommandContext(this);
        Build("");
    }
    void TearDown() override { SetComponentCommandContext(nullptr); }

    InterfaceCache* Interfaces() override { return &cache; }
    ComponentChangeLog* ChangeLog() override { return &log; }
    ComponentEventQueues* Events() override { return &queues; }
    ComponentInput* Input() override { return &input; }
    int32_t RootInterface() override { return subHost.rootId; }
    SubInterfaces* SubInterfaceTable() override { return &subInterfaces; }
    InterfaceManager* Manager() override { return &manager; }
    TextureManager* Textures() override { return &textures; }

    // Runs `body` (instructions, one a line) as a hook of `component`
    // (the rectangle when null); the stacks are taken before it returns.
    bool Run(const std::string& body, ComponentRef component = nullptr) {
        ScopedScriptHandler take(kTakeStacks, &TakeStacks);
        TakenInts() = {-12345};
        TakenTexts().clear();
        engine.SetScript(1, scriptasm::Assemble(".name \"t\"\n" + body + "\n    op905\n    Return\n"));
        engine.cache.Clear();
        const size_t reports = engine.client.reports.size();
        ScriptEvent event;
        event.scriptId = 1;
        event.component = ToSharedRef(component ? component : button_);
        engine.manager->DispatchEvent(event, ScriptManager::kRunLimit);
        return engine.client.reports.size() == reports;
    }

    script_test::EngineFixture engine;
    ComponentChangeLog log;
    CommandSubInterfaceHost subHost;
    SubInterfaces subInterfaces;
    // No sprite archive: a pinned image stays pending.
    TextureManager textures{nullptr};
};

}  // namespace kel::commands_test
