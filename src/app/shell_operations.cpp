// Small operations of the application object: the world reload, whose
// objects are reset in place before the camera rebuilds the scene around the
// same map squares, and the local player's slot.
#include "app/myr_app.h"
#include "app/state_listeners.h"

namespace kel {

bool MyrApp::ReloadWorld() {
    if (entityList) entityList->keepNodes = true;
    ResetWorldObjects();
    // The camera system, which makes the new scene and re-applies the zone,
    // is not built yet: the scene stays as it was.
    return false;
}

void MyrApp::ResetWorldObjects() {
    // A change into the state the client is already in: each object drops
    // what it holds for the world but keeps what belongs to the state.
    const int32_t state = GetState();
    auto reset = [state](ClientStateListener* object) {
        if (object) object->OnStateChanged(state, state);
    };
    reset(entityList);
    reset(pooledEntries);
    // The entity-side object, the request holder and the entity table come
    // with the actors; the sprite store has no state reset yet.
    reset(transientSlotPairs);
    reset(ownedObjects);
}

const PlayerSlot& MyrApp::GetLocalPlayerSlot() const {
    const PlayerSlot* slot = localPlayer.GetSlot();
    return slot && slot->player ? *slot : EmptyPlayerSlot();
}

}  // namespace kel
