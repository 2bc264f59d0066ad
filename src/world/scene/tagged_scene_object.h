// Scene objects that carry a 16-bit tag: the server starts timed fades of a
// packed value and of a float factor on every object with a tag, and the
// scene moves them on once a tick. What the value and factor drive belongs
// to the kind of object that carries the tag.
#pragma once

#include <cstdint>

namespace kel {

struct TaggedValueTransition {
    uint32_t own = 0;  // the object's base, which a fade to -1 goes back to
    uint32_t current = 0, target = 0, start = 0;
    int32_t endTick = 0, startTick = 0, lastTick = 0;
};

struct TaggedFactorTransition {
    float current = 0.0f, target = 0.0f, start = 0.0f;
    int32_t endTick = 0, startTick = 0, lastTick = 0;
};

class TaggedSceneObject {
public:
    int32_t tag = -1;
    TaggedValueTransition value;
    TaggedFactorTransition factor;

    // Both fades at a client tick: linear from start to target, the value a
    // byte at a time (it packs four channels); at and past the end tick the
    // target.
    void Advance(int32_t tick);
};

}  // namespace kel
