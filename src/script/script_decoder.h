// Turns the bytes of one scripts-archive group into a script: the instruction
// stream with constant pushes rewritten to their specialised opcodes, the
// constants and variable references resolved once, the counts and the switch
// tables. Every count and offset is checked against the bytes first.
#pragma once

#include "cache/load_status.h"

namespace kel {

class ByteBuffer;
class ScriptClient;
class ScriptDefinition;

// Ready, or failed with one log line saying what did not fit where. The
// client resolves variable references; with none every reference stays
// empty. The opcode table must be filled.
LoadStatus DecodeScript(ScriptDefinition& definition, ByteBuffer& group, ScriptClient* client);

}  // namespace kel
