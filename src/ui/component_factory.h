// CreateComponent, the one place components come into being: the class is
// chosen from the record's type byte and content type (special content types
// first, each only with the type it needs), and the object lives in one block
// with its reference counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "ui/interface_component.h"

namespace kel {

class ComponentHost;

// What the interface cache hands the decoder: (owner, type, content type) ->
// a new component, or empty when no class applies.
using ComponentFactory = std::function<ComponentRef(InterfaceCache*, uint8_t, uint16_t)>;

// A new component, or an empty reference for a type without a class
// (1, 2, 7, 8, 10 and above with an ordinary content type). Any thread.
ComponentRef CreateComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType);

// The free slots of a pooled type's pool (its size before first use).
size_t FreePooledSlots(uint8_t type);

// Makes the class of a special content type that lives in a higher library.
using SpecialComponentMaker = ComponentRef (*)(ComponentHost*, InterfaceCache*, uint8_t, uint16_t);
// The game view's class (content types 1337 and 1403 on a container); null
// goes back to the empty place. Set once at start-up.
void SetGameViewMaker(SpecialComponentMaker maker);
// The minimap (1338), world map (1400) and its overview (1401), each on a
// container; null goes back to the empty place. Set once at start-up.
void SetSpecialComponentMaker(uint16_t contentType, SpecialComponentMaker maker);

// The factory bound to a host, as the interface manager installs it.
ComponentFactory MakeComponentFactory(ComponentHost* host);

}  // namespace kel
