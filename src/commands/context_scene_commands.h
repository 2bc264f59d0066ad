// The context scenery and ground-item commands: the scenery object and the
// item pile of a right-click menu entry put into the run's slots 1 and 2,
// their height and their rectangle on the screen.
#pragma once

#include <utility>

#include "core/memory/shared_ref.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"

namespace kel {

class ObjectStack;
class SceneEntity;
class SceneryEntity;

// Slot 1's object: a scenery object standing in the world scene, one with
// a model of its own or one drawn from its block's merged model.
class ContextLoc final : public ScriptBoundObject {
public:
    explicit ContextLoc(SharedRef<SceneryEntity> object) : object(std::move(object)) {}
    SharedRef<SceneryEntity> object;
};

// Slot 2's object: the pile of items on one tile.
class ContextGroundItems final : public ScriptBoundObject {
public:
    explicit ContextGroundItems(SharedRef<ObjectStack> pile) : pile(std::move(pile)) {}
    SharedRef<ObjectStack> pile;
};

// What slots 1 and 2 hold; null when empty or the state is no client's.
SceneryEntity* ContextLocOf(ScriptState& state);
ObjectStack* ContextGroundItemsOf(ScriptState& state);

// The entity's rectangle as five ints (visible, left, top, right, bottom):
// the one the scene drawing kept, else for a scenery object its model's box
// projected now; all zeros without either.
ScriptStatus* PushEntityScreenBounds(ScriptState& state, SceneEntity* entity);

void InstallContextSceneCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
