// CreateComponent, the one place components come into being: the class is
// chosen from the record's type byte and content type (special content types
// first, each only with the type it needs), and the object lives in one block
// with its reference counts.
#pragma once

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

// The factory bound to a host, as the interface manager installs it.
ComponentFactory MakeComponentFactory(ComponentHost* host);

}  // namespace kel
