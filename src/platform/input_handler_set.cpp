// The handler set's offers: children in name order, then the fallback, and the
// pointer and key state that they keep.
#include "platform/input_handler_set.h"

namespace kel {

// Offers every event to the children until one consumes it, and to the fallback only if none did.
// Around those offers it keeps two kinds of state: the process-wide pointer and key flags, and the
// set's own last pointer position, which wheel events borrow. Whether that state changes before or
// after the offers differs by event, and subscribers that poll it can tell.
PointerState& GlobalPointerState() {
    static PointerState state;
    return state;
}

namespace {
OrderedMap<int32_t, uint8_t>& KeyStates() {
    static OrderedMap<int32_t, uint8_t> states;
    return states;
}
}  // namespace

bool LookupKeyFlag(int32_t key) {
    auto& states = KeyStates();
    // Looking up with Find rather than FindOrInsert keeps a mere query from adding an entry.
    auto it = states.Find(key);
    return it != states.end() && it->value != 0;
}

void SetKeyFlag(int32_t key, bool down) {
    // A released key keeps its entry with the value 0; entries go away only through ResetKeyFlags.
    KeyStates().FindOrInsert(key).position->value = down ? 1 : 0;
}

void ResetKeyFlags() {
    KeyStates().Clear();
}

void InputHandlerSet::AddChild(const std::string& name, InputHandler* handler) {
    assert(handler != nullptr);
    // Only the pointer is stored, and the set does not delete it: the handler must live until it
    // is removed or replaced. It must not be null, because the offer loops use each child
    // unchecked.
    children_.FindOrInsert(name).position->value = handler;
}

bool InputHandlerSet::RemoveChild(const std::string& name) {
    return children_.EraseKey(name) != 0;
}

void InputHandler::ResetPointers() {
    pointerCount = 0;
    // The id is written out as -1 because PointerRecord's own default is 0.
    for (PointerRecord& record : pointers) record = PointerRecord{-1, {0, 0, 0}, nullptr};
}

void InputHandler::Reset() {
    leftButtonDown.Clear();
    leftButtonUp.Clear();
    middleButtonDown.Clear();
    middleButtonUp.Clear();
    rightButtonDown.Clear();
    rightButtonUp.Clear();
    pointerMove.Clear();
    wheel.Clear();
    keyDown.Clear();
    keyUp.Clear();
    text.Clear();
    touchDown.Clear();
    joystickButton.Clear();
    joystickAxis.Clear();
    trigger.Clear();
    audioDeviceRecovery.Clear();
    shortInputRecord.Clear();
    longInputRecord.Clear();
    ResetPointers();
    // Once this list is empty, the event dispatcher stops dropping the mouse events that SDL makes
    // from touches.
    updateList.Clear();
}

void InputHandlerSet::KeyDown(int32_t key) {
    for (auto& entry : children_)
        if (entry.value->keyDown.Offer(key)) return;  // a consumed key is not marked down
    // The flag is set after this offer, so a fallback subscriber that calls LookupKeyFlag sees the
    // state before the press: false on the first press, true on a repeat.
    if (fallback_ != nullptr) fallback_->keyDown.Offer(key);
    SetKeyFlag(key, true);
}

void InputHandlerSet::KeyUp(int32_t key) {
    // Marked up first, so a release always clears the flag whoever takes it.
    SetKeyFlag(key, false);
    for (auto& entry : children_)
        if (entry.value->keyUp.Offer(key)) return;
    if (fallback_ != nullptr) fallback_->keyUp.Offer(key);
}

void InputHandlerSet::Text(int32_t codePoint) {
    for (auto& entry : children_)
        if (entry.value->text.Offer(codePoint)) return;
    if (fallback_ != nullptr) fallback_->text.Offer(codePoint);
}

void InputHandlerSet::DispatchPointer(float x, float y) {
    // Stored before any child can consume the move, so Wheel has the real position. If a child
    // takes a move to (50, 60), the last position is (50, 60) while the shared pointer keeps its
    // old one.
    lastX_ = x;
    lastY_ = y;
    // A child that takes the move keeps the shared pointer where it was.
    for (auto& entry : children_)
        if (entry.value->pointerMove.OfferPoint(x, y)) return;
    // Subscribers here still find the previous position in the shared pointer. It moves
    // afterwards, whether or not the fallback consumed the event.
    if (fallback_ != nullptr) fallback_->pointerMove.OfferPoint(x, y);
    PointerState& pointer = GlobalPointerState();
    pointer.x = x;
    pointer.y = y;
}

void InputHandlerSet::LeftButtonDown(float x, float y) {
    PointerState& pointer = GlobalPointerState();
    // Unlike a move, a press updates the shared state before the offers, so a child that consumes
    // it cannot leave the flag or position out of date. LeftButtonUp follows the same order.
    pointer.leftHeld = true;
    pointer.x = x;
    pointer.y = y;
    for (auto& entry : children_)
        if (entry.value->leftButtonDown.OfferPoint(x, y)) return;
    if (fallback_ != nullptr) fallback_->leftButtonDown.OfferPoint(x, y);
}

void InputHandlerSet::LeftButtonUp(float x, float y) {
    PointerState& pointer = GlobalPointerState();
    pointer.leftHeld = false;
    pointer.x = x;
    pointer.y = y;
    for (auto& entry : children_)
        if (entry.value->leftButtonUp.OfferPoint(x, y)) return;
    if (fallback_ != nullptr) fallback_->leftButtonUp.OfferPoint(x, y);
}

void InputHandlerSet::Wheel(float dx, float dy) {
    // Wheel events bring no position of their own: subscribers get that of the last
    // DispatchPointer call, or (0, 0) before the first one. Button events do not change it.
    for (auto& entry : children_)
        if (entry.value->wheel.Offer(lastX_, lastY_, dx, dy)) return;
    if (fallback_ != nullptr) fallback_->wheel.Offer(lastX_, lastY_, dx, dy);
}

}  // namespace kel
