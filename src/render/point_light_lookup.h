// What a model draw asks of the world for the point lights around it: the
// lights of the map square at a world position, as one binding object. The
// application registers the world's answer; until then models draw without
// point lights. Main thread only.
#pragma once

namespace kel {

class PointLightBinding;

class PointLightLookup {
public:
    virtual ~PointLightLookup() = default;
    // The object covering `position` (world fine units), or null where no
    // square with built lights lies.
    virtual PointLightBinding* PointLightsAt(const float position[3]) = 0;

    // The registered lookup, or null.
    static PointLightLookup* Current();
    // Registers `lookup` (null clears it).
    static void SetCurrent(PointLightLookup* lookup);
};

}  // namespace kel
