// Context scenery and ground-item commands. An entry fills its slot only
// when it names an object the world still holds; otherwise the slot keeps
// what it had. Reading an empty slot ends the run with an error.
#include "commands/context_scene_commands.h"

#include <algorithm>

#include "core/math/scene_bounds.h"
#include "scene_draw/scene_node.h"
#include "model/model.h"
#include "commands/component_command_context.h"
#include "commands/context_actor_commands.h"
#include "script/instructions/instruction_support.h"
#include "ui/mini_menu.h"
#include "world/actors/object_stack.h"
#include "world/scene/scenery_entity.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

// Null when the state is of another class. The selecting commands then push 0, and the reading
// ones end the run with an error.
ClientScriptState* Slots(ScriptState& state) {
    return dynamic_cast<ClientScriptState*>(&state);
}

// Null covers a missing context, a missing menu and a missing row alike, so callers make one test.
// The entry is borrowed from the menu.
const MenuEntry* EntryAt(int32_t list, int32_t index) {
    ComponentCommandContext* context = ComponentCommands();
    const MiniMenu* menu = context ? context->Menu() : nullptr;
    return menu ? MenuEntryAt(*menu, list, index) : nullptr;
}

// A scenery entry carries the object's id and its world tile.
ScriptStatus* SelectMenuTargetLoc(ScriptClient&, ScriptState& state) {
    int32_t list = 0, index = 0;
    if (!PopInts(state, list, index)) return ScriptErrorStatus();
    const MenuEntry* e = EntryAt(list, index);
    ComponentCommandContext* context = ComponentCommands();
    ClientScriptState* slots = Slots(state);
    // The entry is tested before its action is read. Both operands are already popped here, so
    // each refusal pushes 0 and leaves the stack as a success would.
    if (e == nullptr || e->action->kind != kSceneryTarget || context == nullptr || slots == nullptr)
        return PushInt(state, 0);
    SharedRef<SceneryObjectEntity> object = context->SceneryObjectAt(e->param1, e->param2, e->param3);
    if (!object) return PushInt(state, 0);
    // Slot 1 is the one ContextLocOf reads. It is written only once the object has been found, and
    // its reference no longer depends on the menu entry.
    slots->bound[1] = MakeShared<ContextLoc>(std::move(object));
    return PushInt(state, 1);
}

// A ground-item entry carries the pile's tile; its level is the player's.
ScriptStatus* SetContextGroundItemsFromMenuEntry(ScriptClient&, ScriptState& state) {
    int32_t list = 0, index = 0;
    if (!PopInts(state, list, index)) return ScriptErrorStatus();
    const MenuEntry* e = EntryAt(list, index);
    ComponentCommandContext* context = ComponentCommands();
    ClientScriptState* slots = Slots(state);
    if (e == nullptr || e->action->kind != kGroundItemTarget || context == nullptr || slots == nullptr)
        return PushInt(state, 0);
    // The pile is looked up by tile alone; the entry's first parameter is not used.
    SharedRef<ObjectStack> pile = context->GroundItemsAt(e->param2, e->param3);
    // A pile without entries counts as no pile, so slot 2 keeps its earlier one.
    if (!pile || pile->entries.empty()) return PushInt(state, 0);
    slots->bound[2] = MakeShared<ContextGroundItems>(std::move(pile));
    return PushInt(state, 1);
}

// Bounds are read only after this test, which also accepts null, so callers can pass a model
// reference that is still empty.
bool ModelLoaded(const Model* model) {
    return model != nullptr && model->State() == kModelReady;
}

// The top of the object's model above its base; 0 while that is not loaded,
// and for an object drawn from its block's merged model, which has none.
ScriptStatus* GetContextLocHeight(ScriptClient&, ScriptState& state) {
    SceneryEntity* loc = ContextLocOf(state);
    if (loc == nullptr) return ScriptErrorStatus();
    // The slot can hold any scenery entity, but only a SceneryObjectEntity has a model of its own
    // to measure.
    auto* object = dynamic_cast<SceneryObjectEntity*>(loc);
    const Model* model = object ? object->model.value.Get() : nullptr;
    return PushInt(state, ModelLoaded(model) ? static_cast<int32_t>(model->bounds.max[1]) : 0);
}

// The tallest of the pile's shown models; 0 while none is loaded.
ScriptStatus* GetContextGroundItemsHeight(ScriptClient&, ScriptState& state) {
    ObjectStack* pile = ContextGroundItemsOf(state);
    if (pile == nullptr) return ScriptErrorStatus();
    // Starting from 0 keeps the answer from going negative. Models that are not loaded are passed
    // over: tops of 12 and 40 beside an unloaded one give 40.
    int32_t height = 0;
    for (const StackEntry& entry : pile->shown)
        if (ModelLoaded(entry.model.Get()))
            height = std::max(height, static_cast<int32_t>(entry.model->bounds.max[1]));
    return PushInt(state, height);
}

ScriptStatus* GetContextLocScreenBounds(ScriptClient&, ScriptState& state) {
    SceneryEntity* object = ContextLocOf(state);
    // An empty slot ends the run before anything is pushed; an object that cannot be placed on
    // screen still yields five values.
    return object ? PushEntityScreenBounds(state, object) : ScriptErrorStatus();
}

ScriptStatus* GetContextGroundItemsScreenBounds(ScriptClient&, ScriptState& state) {
    ObjectStack* pile = ContextGroundItemsOf(state);
    return pile ? PushEntityScreenBounds(state, pile) : ScriptErrorStatus();
}

// The scenery object's model box in the world, when it is loaded and whole.
bool SceneryWorldBox(SceneEntity& entity, BoundingBox& box) {
    auto* object = dynamic_cast<SceneryObjectEntity*>(&entity);
    const Model* model = object ? object->model.value.Get() : nullptr;
    if (!ModelLoaded(model) || object->node == nullptr) return false;
    // The box is a copy, so the transform below leaves the model's own bounds as they are. It may
    // be overwritten even when the result is false, so callers must read it only after true.
    box = model->bounds;
    // A maximum below its minimum on any axis means the box encloses nothing, and there is no area
    // to project.
    for (int k = 0; k < 3; ++k)
        if (box.max[k] < box.min[k]) return false;
    BoundingBox::Transform(box, object->node->GetWorldMatrix());
    return true;
}

}  // namespace

// The pointer is borrowed from the slot and holds as long as the slot keeps its object. A wrong
// state class, an empty slot and a slot object of another class all give null.
SceneryEntity* ContextLocOf(ScriptState& state) {
    ClientScriptState* slots = Slots(state);
    auto* held = slots ? dynamic_cast<ContextLoc*>(slots->bound[1].Get()) : nullptr;
    return held ? held->object.Get() : nullptr;
}

ObjectStack* ContextGroundItemsOf(ScriptState& state) {
    ClientScriptState* slots = Slots(state);
    auto* held = slots ? dynamic_cast<ContextGroundItems*>(slots->bound[2].Get()) : nullptr;
    return held ? held->pile.Get() : nullptr;
}

// Pushes five ints: found, left, top, right, bottom, with bottom on top of the stack. The entity
// may be null, which gives five zeros. The actor commands use this as well.
ScriptStatus* PushEntityScreenBounds(ScriptState& state, SceneEntity* entity) {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, margin = 0;
    bool found = false;
    // A valid label rectangle is preferred. Only a scenery object without one has its model box
    // projected instead; other kinds count as not found.
    if (entity != nullptr && entity->labelRect.valid) {
        const LabelRect& r = entity->labelRect;
        x1 = r.left, y1 = r.top, x2 = r.right, y2 = r.bottom, margin = r.size;
        found = true;
    } else if (entity != nullptr && entity->kind == kEntitySceneryObject) {
        ComponentCommandContext* context = ComponentCommands();
        BoundingBox box;
        ScreenRect r;
        if (context != nullptr && SceneryWorldBox(*entity, box) && context->ProjectWorldBox(box, r)) {
            x1 = r.bottomX, y1 = r.bottomY, x2 = r.topX, y2 = r.topY, margin = r.radius;
            found = true;
        }
    }
    // The corners may come in either order, as they are sorted before the margin widens them: x
    // values 40 and 10 with margin 3 give left 7 and right 43.
    const int32_t out[5] = {found ? 1 : 0, found ? std::min(x1, x2) - margin : 0,
                            found ? std::min(y1, y2) - margin : 0, found ? std::max(x1, x2) + margin : 0,
                            found ? std::max(y1, y2) + margin : 0};
    // All five values are pushed even when nothing was found, so a script pops the same number in
    // both cases.
    for (int32_t v : out)
        if (PushInt(state, v) != ScriptStatus::Next) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

void InstallContextSceneCommands(ScriptOpcodeInstaller& installer) {
    // The first two commands fill slots 1 and 2; the four after them read those slots, so a script
    // has to select successfully before it asks for a height or bounds.
    installer.Install(1185, &SelectMenuTargetLoc);
    installer.Install(1313, &SetContextGroundItemsFromMenuEntry);
    installer.Install(579, &GetContextLocHeight);
    installer.Install(1113, &GetContextGroundItemsHeight);
    installer.Install(624, &GetContextLocScreenBounds);
    installer.Install(305, &GetContextGroundItemsScreenBounds);
}

}  // namespace kel
