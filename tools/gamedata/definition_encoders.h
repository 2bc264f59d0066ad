// Encoders of the item, NPC, scenery, map element and type 1 definition
// records, from a JSON object of named fields. Only the fields given are
// written, each as its opcode and operands, in opcode order, then opcode 0.
// Written from the record formats alone, apart from the client's decoders.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "kx9/data_builder.h"

#include "gamedata/record_encoders.h"

namespace kel::gamedata {

// The JSON content keys of these records in a game-data source file.
inline constexpr const char* kDefinitionRecordKeys[] = {"item", "npc", "scenery", "mapElement", "type1"};

// True when `key` names one of the record kinds above.
bool IsDefinitionRecordKey(const std::string& key);

// The record of kind `key` ("item", "npc", "scenery", "mapElement" or
// "type1"). The field names of each kind are listed in definition_encoders.cpp.
Bytes EncodeDefinitionRecord(const std::string& key, const Json::Value& record);

// The seed corpora of the record fuzz targets, one folder per target under
// `out` (item_records, npc_records, scenery_records, map_element_records):
// each seed a variable-value byte and one record file of the archives.
void WriteDefinitionRecordSeeds(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out);

}  // namespace kel::gamedata
