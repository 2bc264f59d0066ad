// Scene objects that carry a 16-bit tag: the server starts timed fades of a
// packed value and of a float factor on every object with a tag. The point
// lights carry their light id as the tag: the value is their colour, the
// factor their intensity. Each kind moves its fades on its own clock.
#pragma once

#include <cstdint>

namespace kel {

class TaggedSceneObject {
public:
    virtual ~TaggedSceneObject() = default;

    virtual int32_t Tag() const = 0;
    // A fade of the factor from where it stands now to `target` over `ticks`
    // client ticks.
    virtual void FadeFactor(float target, int32_t ticks) = 0;
    // The same for the packed value; `toOwn` fades back to the object's base.
    virtual void FadeValue(uint32_t target, bool toOwn, int32_t ticks) = 0;
};

}  // namespace kel
