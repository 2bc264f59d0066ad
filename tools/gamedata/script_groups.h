// Client scripts of a game-data set: <dir>/scripts/<group>[-<what>].myrs,
// the text form of one script each, assembled into its group of the scripts
// archive. The part after the group number only tells a reader what it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kx9/data_builder.h"

namespace kel::gamedata {

inline constexpr uint32_t kScriptArchive = 12;

// Assembles every script source of `dir` into archive 12 (made when the set
// has none). Throws SourceError naming the file and the line that is wrong,
// or a group that the archive's JSON already gives.
// Takes a ".trigger <id> <subject>" line out of a script's text and gives
// the name hash the client finds that trigger's script by (id | subject <<
// 10); none without such a line. Throws SourceError on a bad line.
std::optional<int32_t> TakeTriggerLine(const std::string& where, std::string& text);

void AddScriptGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives);

}  // namespace kel::gamedata
