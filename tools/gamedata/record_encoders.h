// Encoders of the game's definition file formats, for the game-data builder:
// font metrics, the eight start-up records (with input bindings and level
// curves) and definition opcode streams. Each takes the readable JSON form of
// one file and gives its bytes. Written from the file formats alone, apart
// from the client's decoders, so that the two check each other.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "kx9/wire_bytes.h"

namespace kel::gamedata {

using kx9peer::Bytes;

// A source entry that does not describe a valid file; the message names the key.
class SourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// {"format", "widths"/"heights"/"tops"/"x"/"y" (a number for every glyph, a
// list of 256, or {"all": n, "step": s, "<glyph>": n}: n + g x s
// unless the glyph is named), "headerValues": [a, b],
// "baseline", "metrics": [4], "scale", "kerning": {"left": profiles,
// "right": profiles}} where profiles map glyphs to their per-row deltas
// ({"all": [...], "<glyph>": [...]}; rows past a list are 0, and the "all"
// list is cut to each glyph's height).
Bytes EncodeFontMetrics(const Json::Value& font);

// The start-up record of archive 28 group `group` (1, 3, 4, 6, 7, 9, 10, 12)
// from its named fields; only the fields given are written, in opcode order,
// then opcode 0. The keys of each record are listed in record_encoders.cpp.
Bytes EncodeStartupRecord(int32_t group, const Json::Value& record);

// A tagged input binding: {"kind": 0, "a", "b", "keys"}, {"kind": 1, "a",
// "b"}, {"kind": 2, "keys"}, or any other kind alone.
void PutInputBinding(Bytes& out, const Json::Value& binding);

// A definition opcode stream: [{"op": n, "fields": [["u16", 5], ["string",
// "Oak"], ...]}, ...] then opcode 0. Field types: u8 i8 u16 i16 u24 u32 i32
// u64 smart bigsmart string hex.
Bytes EncodeOpcodeStream(const Json::Value& opcodes);
void PutField(Bytes& out, const std::string& type, const Json::Value& value);

}  // namespace kel::gamedata
