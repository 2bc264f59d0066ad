// Context actor commands. The actor goes into slot 0 of the run's state only
// when the entry names one the world holds; otherwise the slot keeps what it
// had. Reading an empty slot ends the run with an error.
#include "commands/context_actor_commands.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "commands/component_command_context.h"
#include "commands/context_scene_commands.h"
#include "defs/types/npc_definition.h"
#include "model/model.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/script_command_host.h"
#include "ui/mini_menu.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"

namespace kel {

ContextActor::ContextActor(std::shared_ptr<Actor> a) : actor(std::move(a)) {}

int32_t ContextActor::EntityKind() const {
    return actor && actor->IsNpc() ? 1 : 2;
}

const MenuEntry* MenuEntryAt(const MiniMenu& menu, int32_t list, int32_t index) {
    // The rows a script-drawn menu opened with while it is shown, as every
    // menu command reads them; else the rows shown.
    return menu.GetDisplayedEntry(list, index).get();
}

namespace {

using instructions::PopInts;
using instructions::PushInt;

ClientScriptState* Slots(ScriptState& state) {
    return dynamic_cast<ClientScriptState*>(&state);
}

// The actor of `entry` when it is of `kind` and the world holds it.
std::shared_ptr<Actor> ActorOf(const MenuEntry* entry, int32_t kind) {
    ComponentCommandContext* context = ComponentCommands();
    CameraSystem* cameras = context ? context->Cameras() : nullptr;
    if (entry == nullptr || cameras == nullptr || entry->action->kind != kind) return {};
    return cameras->FindActor(kind == kNpcTarget, entry->param1);
}

bool Store(ScriptState& state, std::shared_ptr<Actor> actor) {
    ClientScriptState* slots = Slots(state);
    if (slots == nullptr || !actor) return false;
    slots->SubjectEntity() = MakeShared<ContextActor>(std::move(actor));
    return true;
}

MiniMenu* Menu() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Menu() : nullptr;
}

// The top entry's actor, while the menu is closed.
template <int32_t Kind>
ScriptStatus* SetContextFromTopMenuEntry(ScriptClient&, ScriptState& state) {
    const MiniMenu* menu = Menu();
    if (menu == nullptr || menu->isOpen) return PushInt(state, 0);
    return PushInt(state, Store(state, ActorOf(menu->topEntry.get(), Kind)) ? 1 : 0);
}

ScriptStatus* SetContextNpcFromMenuEntry(ScriptClient&, ScriptState& state) {
    int32_t list = 0, index = 0;
    if (!PopInts(state, list, index)) return ScriptErrorStatus();
    const MiniMenu* menu = Menu();
    const MenuEntry* entry = menu ? MenuEntryAt(*menu, list, index) : nullptr;
    return PushInt(state, Store(state, ActorOf(entry, kNpcTarget)) ? 1 : 0);
}

const Actor* SlotActor(ScriptState& state) {
    ClientScriptState* slots = Slots(state);
    const auto* held = slots ? dynamic_cast<const ContextActor*>(slots->SubjectEntity().Get()) : nullptr;
    return held ? held->actor.get() : nullptr;
}

ScriptStatus* GetContextActorName(ScriptClient&, ScriptState& state) {
    const auto* player = dynamic_cast<const PlayerEntity*>(SlotActor(state));
    if (player == nullptr) return ScriptErrorStatus();
    const std::string name = player->GetDisplayName();
    return state.valueStack.Push(ScriptStringValue(name.data(), name.data() + name.size()))
               ? ScriptStatus::Next
               : ScriptErrorStatus();
}

// A player's icons as sprite markup, in slot order: a frame below 1 is the
// sprite's first and goes without its number.
std::string IconMarkup(const PlayerEntity& player) {
    std::string out;
    char tag[40];
    for (size_t i = 0; i < player.headIconSprites.size(); ++i) {
        const int32_t sprite = player.headIconSprites[i], frame = player.headIconFrames[i];
        if (sprite < 0) continue;
        if (frame < 1)
            std::snprintf(tag, sizeof tag, "<sprite=%d>", sprite);
        else
            std::snprintf(tag, sizeof tag, "<sprite=%d,%d>", sprite, frame);
        out += tag;
    }
    return out;
}

// The name text is built in a buffer of this size, terminator included.
constexpr size_t kDisplayNameBuffer = 512;

// Any actor's shown name, a player's with its title; empty for a nameless
// one. With the name icons on, a player's icons go in front.
ScriptStatus* GetContextActorDisplayName(ScriptClient&, ScriptState& state) {
    const Actor* actor = SlotActor(state);
    if (actor == nullptr) return ScriptErrorStatus();
    const auto* player = dynamic_cast<const PlayerEntity*>(actor);
    std::string name = actor->displayName.empty() ? std::string()
                       : player                   ? player->GetDisplayName()
                                                  : actor->displayName;
    ComponentCommandContext* context = ComponentCommands();
    if (!name.empty() && player && context && context->nameIconsOn) {
        name = IconMarkup(*player) + name;
        if (name.size() >= kDisplayNameBuffer) name.resize(kDisplayNameBuffer - 1);
    }
    return instructions::PushText(state, name);
}

ScriptStatus* SetNameIconsOn(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    if (ComponentCommandContext* context = ComponentCommands()) context->nameIconsOn = v != 0;
    return ScriptStatus::Next;
}

ScriptStatus* IsContextActorMarked(ScriptClient&, ScriptState& state) {
    const Actor* actor = SlotActor(state);
    if (actor == nullptr) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    int32_t marked = 0;
    if (context == nullptr || !context->MarkedEntity(marked)) return PushInt(state, 0);
    return PushInt(state, actor->GetInteractionIndex() == marked ? 1 : 0);
}

// How far above its feet the actor's head is, as the actor answers it for
// its overhead texts: an NPC type's height, a movement set's, the shown
// model's, else 200.
ScriptStatus* GetContextActorHeight(ScriptClient&, ScriptState& state) {
    const Actor* actor = SlotActor(state);
    if (actor == nullptr) return ScriptErrorStatus();
    return PushInt(state, actor->GetOverheadHeight());
}

// Where the world view last drew the actor; all zeros for one it never drew.
ScriptStatus* GetContextActorScreenBounds(ScriptClient&, ScriptState& state) {
    const Actor* actor = SlotActor(state);
    if (actor == nullptr) return ScriptErrorStatus();
    return PushEntityScreenBounds(state, actor->display.Get());
}

// The slot's NPC; any other actor, or none, ends the run.
const NpcEntity* SlotNpc(ScriptState& state) {
    return dynamic_cast<const NpcEntity*>(SlotActor(state));
}

ScriptStatus* GetContextNpcDefinitionId(ScriptClient&, ScriptState& state) {
    const NpcEntity* npc = SlotNpc(state);
    return npc ? PushInt(state, npc->typeId) : ScriptErrorStatus();
}

ScriptStatus* HasContextNpcDefinition(ScriptClient&, ScriptState& state) {
    const NpcEntity* npc = SlotNpc(state);
    return npc ? PushInt(state, npc->Type() != nullptr ? 1 : 0) : ScriptErrorStatus();
}

// The byte of the NPC's definition as loaded by its id, before any variant;
// set, as in the empty definition, while it is not loaded.
ScriptStatus* GetContextNpcDefinitionFlag(ScriptClient& client, ScriptState& state) {
    const NpcEntity* npc = SlotNpc(state);
    if (npc == nullptr) return ScriptErrorStatus();
    const NpcDefinition* d = instructions::RecordOf<NpcDefinition>(client, npc->typeId);
    return PushInt(state, d ? d->flag107 : 1);
}

// The value the NPC took from its definition once that was known (the
// combat level), or the one an update block gave it since.
ScriptStatus* GetContextNpcValue95(ScriptClient&, ScriptState& state) {
    const NpcEntity* npc = SlotNpc(state);
    return npc ? PushInt(state, npc->combatLevel) : ScriptErrorStatus();
}

// The name of the definition the NPC shows for the player's variables: its
// variant's, else its own; the empty record's while it is not loaded.
ScriptStatus* GetContextNpcName(ScriptClient& client, ScriptState& state) {
    const NpcEntity* npc = SlotNpc(state);
    if (npc == nullptr) return ScriptErrorStatus();
    const NpcDefinition* own = instructions::RecordOf<NpcDefinition>(client, npc->typeId);
    if (own == nullptr) return instructions::PushText(state, "");
    SharedRef<Definition> shown;
    bool none = false;
    own->ResolveVariant(shown, none, CommandHost().PlayerVariables());
    const auto* variant = dynamic_cast<const NpcDefinition*>(shown.Get());
    return instructions::PushText(state, variant ? variant->Name() : own->Name());
}

// One entry of each of the NPC's two six-entry lists; the index is popped
// even when the slot holds no NPC, and one outside the lists ends the run.
ScriptStatus* GetContextNpcSlotPair(ScriptClient&, ScriptState& state) {
    int32_t slot = 0;
    if (!PopInts(state, slot)) return ScriptErrorStatus();
    const NpcEntity* npc = SlotNpc(state);
    if (npc == nullptr || slot < 0 || static_cast<size_t>(slot) >= npc->valuePairs.size())
        return ScriptErrorStatus();
    const auto& [first, second] = npc->valuePairs[static_cast<size_t>(slot)];
    return PushInt(state, first) == ScriptStatus::Next ? PushInt(state, second) : ScriptErrorStatus();
}

}  // namespace

void InstallContextActorCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(1132, &SetContextFromTopMenuEntry<kPlayerTarget>);
    installer.Install(1016, &SetContextFromTopMenuEntry<kNpcTarget>);
    installer.Install(78, &SetContextNpcFromMenuEntry);
    installer.Install(1030, &GetContextActorName);
    installer.Install(87, &IsContextActorMarked);
    installer.Install(863, &GetContextActorDisplayName);
    installer.Install(1336, &SetNameIconsOn);
    installer.Install(1377, &GetContextNpcDefinitionId);
    installer.Install(923, &HasContextNpcDefinition);
    installer.Install(1151, &GetContextNpcSlotPair);
    installer.Install(1427, &GetContextNpcDefinitionFlag);
    installer.Install(1211, &GetContextNpcValue95);
    installer.Install(627, &GetContextNpcName);
    installer.Install(1175, &GetContextActorHeight);
    installer.Install(1176, &GetContextActorScreenBounds);
}

}  // namespace kel
