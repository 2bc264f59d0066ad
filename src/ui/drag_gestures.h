// The records of the three pointer gestures the interface follows across
// ticks: a component dragged onto another, a drag that scrolls a component
// (with momentum after the release) and a two-pointer pinch. Each holds its
// components weakly: a component that dies ends its gesture.
// Main thread only (the interface update and the walk).
#pragma once

#include <cstdint>
#include <memory>

#include "ui/interface_component.h"
#include "ui/interface_group.h"

namespace kel {

// A component being dragged, its drag bounds and the drop target under the
// pointer. The walk fills the per-tick fields (met, bounds met, position,
// bounds rectangle, drop target).
struct TargetRefs {
    WeakComponentRef dragged;
    std::weak_ptr<InterfaceGroup> group;
    WeakComponentRef bounds;
    ComponentRef dropTarget;
    int32_t boundsRect[4] = {0, 0, 0, 0};
    float grabX = 0, grabY = 0;
    float positionX = 0, positionY = 0;
    uint32_t ticks = 0;
    uint8_t started = 0;
    uint8_t met = 0;
    uint8_t boundsMet = 0;
    uint8_t free = 0;

    bool IsStarted() const { return started != 0 && !dragged.expired(); }
    void Reset() { *this = TargetRefs{}; }
};

// A drag that scrolls a component: the scripts of its step hooks scroll it,
// this only measures. Keeps the last five movement samples for the momentum.
struct DragState {
    static constexpr int32_t kRing = 6;
    struct Sample {
        int64_t elapsedNs = 0;
        int32_t dx = 0, dy = 0;
    };

    WeakComponentRef component;
    int32_t pressX = 0, pressY = 0;
    int32_t lastX = 0, lastY = 0;
    int32_t accumulatedX = 0, accumulatedY = 0;
    int32_t totalX = 0, totalY = 0;
    int64_t elapsedNs = 0;
    uint8_t verticalStarted = 0, horizontalStarted = 0;
    int32_t startDistanceY = 0, startDistanceX = 0;
    Sample ring[kRing];
    int32_t ringRead = 0, ringWrite = 0, ringCount = 0;
    uint8_t momentum = 0;
    float velocityX = 0, velocityY = 0;
    float carryX = 0, carryY = 0;
    float stopSpeed = 1e-8f;
    float decay = 0.1f;

    bool IsActive() const { return !component.expired() && (verticalStarted || horizontalStarted); }
    bool InMomentum() const { return !component.expired() && momentum; }
    void Reset() { *this = DragState{}; }
    void EmptyRing() { ringRead = ringWrite = ringCount = 0; }
    // A write that reaches the read position drops the oldest sample.
    void AddSample(int64_t ns, int32_t dx, int32_t dy) {
        ring[ringWrite] = {ns, dx, dy};
        ringWrite = (ringWrite + 1) % kRing;
        if (ringWrite == ringRead) {
            ringRead = (ringRead + 1) % kRing;
        } else {
            ++ringCount;
        }
    }
};

// Two touch pointers: an id (-1 none) and a position each.
struct PointerPair {
    int64_t id[2] = {-1, -1};
    int32_t x[2] = {0, 0}, y[2] = {0, 0};
};

// The pinch: where the two pointers started, where they are and where the
// last pinch step left them.
struct PressState {
    WeakComponentRef component;
    PointerPair start, current, anchor;
    uint8_t verticalPinch = 0, horizontalPinch = 0;

    bool Active() const { return !component.expired() && (verticalPinch || horizontalPinch); }
    void Reset() { *this = PressState{}; }
};

}  // namespace kel
