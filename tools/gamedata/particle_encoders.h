// Encoders of the particle archive's two definition kinds, emitters and
// effectors, from a JSON object of named fields in the authoring units
// (angles of 2,048 units a turn, ticks of 20 ms, ARGB colours as "0x..."
// texts). Only the fields given are written, in opcode order, then opcode 0.
// Written from the file formats alone, apart from the client's decoder.
#pragma once

#include <json/json.h>

#include <string>

#include "kx9/data_builder.h"

namespace kel::gamedata {

// The JSON content keys of these definitions in a game-data source file.
inline constexpr const char* kParticleEmitterKey = "particleEmitter";
inline constexpr const char* kParticleEffectorKey = "particleEffector";

kx9peer::Bytes EncodeParticleEmitter(const Json::Value& fields);
kx9peer::Bytes EncodeParticleEffector(const Json::Value& fields);

}  // namespace kel::gamedata
