// The server packets' bit fields are read with the foundation's BitReader;
// a read past the payload throws, which the packet step treats as malformed.
#pragma once

#include "core/text/bit_reader.h"
