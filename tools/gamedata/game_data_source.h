// The readable source of a game-data set: one JSON file per archive,
// <dir>/<archive>.json, listing its groups and each group's files as
// definition opcode lists, font metrics, start-up records or raw bytes. It
// becomes the source folder kx9-build-data reads, or the archives the
// loopback server is built from in a test.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "kx9/data_builder.h"

namespace kel::gamedata {

// One file's content: exactly one of "opcodes" (a definition opcode stream),
// "definition" (a record by its named fields, definition_encoders.h),
// "dbindex" (a database column index of archive 49),
// "font" (font metrics), "startup" (the start-up record of the file's group
// in archive 28), "hex", "text" or "fill" ({"size": n, "seed": s}: filler
// bytes). "truncate": n drops the last n bytes and "append": hex adds bytes,
// for damaged files.
kx9peer::Bytes EncodeFile(const Json::Value& file, uint32_t archive, uint32_t group);

// One archive from its JSON form: {"groups": [...]} where a group is {"id",
// "name"?, "files": [{"id", content}...]} or {"id", content} for a one-file
// group, or {"ids": [first, last], content} for a run of one-file groups.
kx9peer::SourceArchive ReadArchiveSource(const Json::Value& archive, uint32_t id);

// Every <archive>.json of `dir`, in archive order. Throws SourceError naming
// the file and the entry that is wrong.
std::vector<kx9peer::SourceArchive> ReadGameDataSource(const std::string& dir);

// The default set kept in the repository (tools/gamedata/default): what
// scripts/run serves and what tests build their loopback server from.
std::vector<kx9peer::SourceArchive> DefaultGameData();

// Writes the archives as the folder kx9-build-data reads: <out>/<archive>/<group>
// a file for a group of file 0 alone, else a folder of files by file id.
void WriteBuildFolder(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out);

// The fuzz seeds of the definition records target: one per font file and
// start-up record, each a selector byte and the file.
void WriteRecordSeeds(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out);

// Selector bytes of that target: fonts, then the eight start-up groups in order.
inline constexpr uint8_t kFontSeedSelector = 0;
inline constexpr uint32_t kFontArchive = 13;
inline constexpr uint32_t kStartupArchive = 28;
inline constexpr uint32_t kStartupGroups[8] = {1, 3, 4, 6, 7, 9, 10, 12};

}  // namespace kel::gamedata
