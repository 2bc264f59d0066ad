// The handler set's offers: children in name order, then the fallback, and the
// pointer and key state that they keep.
#include "platform/input_handler_set.h"

namespace kel {

PointerState& GlobalPointerState() {
    static PointerState state;
    return state;
}

namespace {
std::map<int32_t, uint8_t>& KeyStates() {
    static std::map<int32_t, uint8_t> states;
    return states;
}
}  // namespace

bool LookupKeyFlag(int32_t key) {
    auto& states = KeyStates();
    auto it = states.find(key);
    return it != states.end() && it->second != 0;
}

void SetKeyFlag(int32_t key, bool down) {
    KeyStates()[key] = down ? 1 : 0;
}

void ResetKeyFlags() {
    KeyStates().clear();
}

void InputHandlerSet::AddChild(const std::string& name, InputHandler* handler) {
    assert(handler != nullptr);
    children_[name] = handler;
}

bool InputHandlerSet::RemoveChild(const std::string& name) {
    return children_.erase(name) != 0;
}

void InputHandlerSet::KeyDown(int32_t key) {
    for (auto& [name, child] : children_)
        if (child->keyDown.Offer(key)) return;  // a consumed key is not marked down
    if (fallback_ != nullptr) fallback_->keyDown.Offer(key);
    SetKeyFlag(key, true);
}

void InputHandlerSet::KeyUp(int32_t key) {
    // Marked up first, so a release always clears the flag whoever takes it.
    SetKeyFlag(key, false);
    for (auto& [name, child] : children_)
        if (child->keyUp.Offer(key)) return;
    if (fallback_ != nullptr) fallback_->keyUp.Offer(key);
}

void InputHandlerSet::Text(int32_t codePoint) {
    for (auto& [name, child] : children_)
        if (child->text.Offer(codePoint)) return;
    if (fallback_ != nullptr) fallback_->text.Offer(codePoint);
}

void InputHandlerSet::DispatchPointer(float x, float y) {
    lastX_ = x;
    lastY_ = y;
    // A child that takes the move keeps the shared pointer where it was.
    for (auto& [name, child] : children_)
        if (child->pointerMove.OfferPoint(x, y)) return;
    if (fallback_ != nullptr) fallback_->pointerMove.OfferPoint(x, y);
    PointerState& pointer = GlobalPointerState();
    pointer.x = x;
    pointer.y = y;
}

void InputHandlerSet::LeftButtonDown(float x, float y) {
    PointerState& pointer = GlobalPointerState();
    pointer.leftHeld = true;
    pointer.x = x;
    pointer.y = y;
    for (auto& [name, child] : children_)
        if (child->leftButtonDown.OfferPoint(x, y)) return;
    if (fallback_ != nullptr) fallback_->leftButtonDown.OfferPoint(x, y);
}

void InputHandlerSet::LeftButtonUp(float x, float y) {
    PointerState& pointer = GlobalPointerState();
    pointer.leftHeld = false;
    pointer.x = x;
    pointer.y = y;
    for (auto& [name, child] : children_)
        if (child->leftButtonUp.OfferPoint(x, y)) return;
    if (fallback_ != nullptr) fallback_->leftButtonUp.OfferPoint(x, y);
}

void InputHandlerSet::Wheel(float dx, float dy) {
    for (auto& [name, child] : children_)
        if (child->wheel.Offer(lastX_, lastY_, dx, dy)) return;
    if (fallback_ != nullptr) fallback_->wheel.Offer(lastX_, lastY_, dx, dy);
}

}  // namespace kel
