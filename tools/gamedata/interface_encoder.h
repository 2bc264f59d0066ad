// The encoder of interface component records for the game-data builder: one
// record (one file of an interface group in archive 3) from its readable
// JSON form. Written from the record format alone, apart from the client's
// reader, so that the two check each other.
#pragma once

#include <json/json.h>

#include "gamedata/record_encoders.h"

namespace kel::gamedata {

// {"version": 0..254 or -1 (the oldest layout, written as 255),
//  "type": "container"|"rectangle"|"text"|"graphic"|"model"|"line" or a
//  number, "name"?, "content"?, "x", "y", "width", "height",
//  "modes": [width, height, x, y]?, "aspect": [w, h]? (needed with a size
//  mode of 4), "parent": index or -1, "hidden"?, "opaque"?,
//  "block": {the type block's fields, below}, "events"?: mask,
//  "keys"?: [{"slot": 1..11, "repeat": ticks or -1, "key", "modifiers"}],
//  "opBase"?, "ops"?: [texts], "opCursors"?: [[op, cursor], ...],
//  "button"?, "drag"?: [dead zone, dead time, render mode], "targetVerb"?,
//  "target"?: {"parameter", "code", "cursor"} (with an event mask in bits
//  11-17), "hoverCursor"?, "intParams"?: [[id, value]],
//  "stringParams"?: [[id, text or null]], "hooks"?: {"<kind>": [script id,
//  arguments...]} (an argument is an int, a string, or {"kind": n} for one
//  without a value), "watch"?: up to five lists of ids}.
// Blocks: container {"scrollWidth", "scrollHeight"}; rectangle {"colour",
// "filled", "transparency"}; line {"width", "colour", "mirrored"}; text
// {"font", "flag", "text", "lineHeight", "align": [h, v], "shadow",
// "colour", "transparency", "maxLines"}; graphic {"sprite", "angle",
// "tiled", "variant", "transparency", "variantLevel", "variantWord",
// "vertical", "horizontal", "colour", "extra"}; model {"model", "view":
// {"two": [ox, oy, ax, ay, az, zoom]} or {"three": [ox, oy, oz, ax, ay, az,
// zoom]}, "projection", "depthTest", "animation", "widthReference",
// "heightReference"}. Fields the version does not carry must be absent.
Bytes EncodeInterfaceComponent(const Json::Value& component);

}  // namespace kel::gamedata
