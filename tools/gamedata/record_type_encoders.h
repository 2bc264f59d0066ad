// Encoders of the definition records of the smaller types (requirements,
// floors, inventories, parameter sets, cursors, map markers, enumerations,
// sequences and masks, movement sets, body kits, spot effects, chat phrases
// and groups, database tables and rows, world areas, lighting, light
// patterns, environments, actor overlays and labels). Each takes a record by
// its named fields and writes the opcodes of the fields given, in opcode
// order, then opcode 0. Written from the record formats alone, apart from the
// client's decoders.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "gamedata/record_encoders.h"

namespace kel::gamedata {

// {"type": name, field: value...}; the names and fields of each type are in
// record_type_encoders.cpp. Throws SourceError naming the field that is wrong.
Bytes EncodeDefinition(const Json::Value& record);

// A database column index file of archive 49: {"keyType": 0 int, 1 long, 2
// text, "entries": [[key, [row ids...]]...]}, in the order given.
Bytes EncodeDbIndex(const Json::Value& index);

// The type names EncodeDefinition knows, and the fields of one of them.
std::vector<std::string> DefinitionFieldNames(const std::string& type);
std::vector<std::string> DefinitionTypeNames();

}  // namespace kel::gamedata
