// The file formats written byte by byte from their field tables. Integers are
// big-endian; every record is an opcode stream ended by opcode 0.
#include "gamedata/record_encoders.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

namespace kel::gamedata {
namespace {

// Turns JSON descriptions of font metrics, start-up records and free-form opcode streams into
// bytes. The functions after the unnamed namespace are the way in; EncodeStartupRecord picks one
// Record function by group number and closes its result with opcode 0. Bytes are appended in file
// order, so the order of the statements is the file layout. Input that breaks a rule checked here
// ends in a SourceError through Fail. Nothing is kept between calls, but a helper that appends to
// a caller's vector can leave part of a value in it when it throws.
[[noreturn]] void Fail(const std::string& what) {
    throw SourceError(what);
}

// A whole number held as a real, such as 5.0, passes, while 5.5, "5", true and null do not.
// Reading a missing key of a const Json::Value gives null, so a required field that is absent
// fails here as well.
int64_t Int(const Json::Value& v, const std::string& key) {
    if (!v.isIntegral()) Fail(key + ": expected an integer");
    return v.asInt64();
}

// Both ends are allowed. Callers pass the range of the operand they are about to write, so the
// narrowing to a byte or u16 that follows loses nothing; -1 checked against -128..127 and then
// cast becomes 0xFF.
int64_t IntIn(const Json::Value& v, const std::string& key, int64_t low, int64_t high) {
    int64_t n = Int(v, key);
    if (n < low || n > high)
        Fail(key + ": " + std::to_string(n) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return n;
}

// High byte first: 0x123456 gives 12 34 56. Bits above the 24th are dropped without a word, so
// callers check the value against 0xFFFFFF beforehand.
void PutU24(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Two bytes below 0x7FFF (which stands for -1), else four with the top bit set.
void PutBigSmart(Bytes& out, int64_t v, const std::string& key) {
    // The absent id has a two-byte form of its own, 7F FF. That is why 0x7FFF itself cannot use
    // the short form and 32766 is the last value that does.
    if (v == -1) {
        kx9peer::PutU16(out, 0x7FFF);
    } else if (v >= 0 && v < 0x7FFF) {
        kx9peer::PutU16(out, static_cast<uint32_t>(v));
    } else if (v >= 0 && v <= 0x7FFFFFFF) {
        // The top bit tells a reader that four bytes follow and not two. 32767 becomes 80 00 7F
        // FF, and the value must fit in the remaining 31 bits.
        kx9peer::PutU32(out, static_cast<uint32_t>(v) | 0x80000000u);
    } else {
        Fail(key + ": " + std::to_string(v) + " has no big smart form");
    }
}

// The encoders look up only the names they know, so a misspelt key would otherwise vanish from the
// output without notice. The object test comes first because member names can only be asked of an
// object.
void CheckKeys(const Json::Value& object, const std::set<std::string>& known, const std::string& what) {
    if (!object.isObject()) Fail(what + ": expected an object");
    for (const auto& name : object.getMemberNames())
        if (!known.count(name)) Fail(what + ": unknown key \"" + name + "\"");
}

// Byte list operand: n, then n bytes.
void PutByteList(Bytes& out, const Json::Value& list, const std::string& key) {
    // The count is a single byte, which sets the limit of 255 entries.
    if (!list.isArray() || list.size() > 255) Fail(key + ": expected a list of at most 255 bytes");
    out.push_back(static_cast<uint8_t>(list.size()));
    for (const auto& v : list) out.push_back(static_cast<uint8_t>(IntIn(v, key, 0, 255)));
}

// 256 per-glyph values: a number for all, a list of 256, or {"all": n, "<glyph>": n}.
std::vector<int64_t> GlyphValues(const Json::Value& font, const std::string& key, int64_t high) {
    // Glyphs that get no value from the source stay 0, and a font without this key gets 256 zeros.
    std::vector<int64_t> values(256, 0);
    const Json::Value& v = font[key];
    if (v.isNull()) return values;
    if (v.isIntegral()) {
        std::fill(values.begin(), values.end(), IntIn(v, key, 0, high));
    } else if (v.isArray()) {
        if (v.size() != 256) Fail(key + ": a list needs 256 values");
        for (Json::ArrayIndex g = 0; g < 256; ++g) values[g] = IntIn(v[g], key, 0, high);
    } else if (v.isObject()) {
        // "step" adds g times itself, for rectangles laid out in a row.
        int64_t all = v.isMember("all") ? Int(v["all"], key) : 0;
        // The base value of glyph g is all + g x step. With "all" 2, "step" 10 and "5" set to 0,
        // glyph 4 gets 42, glyph 5 gets 0 and glyph 6 gets 62.
        int64_t step = v.isMember("step") ? Int(v["step"], key) : 0;
        // The range check covers the computed value of all 256 glyphs, even those named later.
        // With a limit of 255 and a step of 2, glyph 128 comes to 256 and the font is refused,
        // whether or not glyph 128 has a value of its own.
        for (int g = 0; g < 256; ++g) values[g] = IntIn(Json::Value(Json::Int64(all + g * step)), key, 0, high);
        for (const auto& name : v.getMemberNames()) {
            if (name == "all" || name == "step") continue;
            int g = std::stoi(name);
            if (g < 0 || g > 255) Fail(key + ": glyph " + name + " is outside 0..255");
            // A named glyph replaces the computed value outright; the step is not added to it.
            // This loop therefore has to run after the one that fills in the base values.
            values[g] = IntIn(v[name], key + "." + name, 0, high);
        }
    } else {
        Fail(key + ": expected a number, a list or an object");
    }
    return values;
}

// One profile section: per glyph, `height` signed deltas (rows not given are 0).
void PutProfiles(Bytes& out, const Json::Value& section, const std::vector<int64_t>& heights,
                 const std::string& key) {
    // Neither glyph numbers nor row counts are written, so a reader can find a glyph's rows only
    // by adding up the heights before it. The heights passed in must be the ones already written
    // to the same font.
    for (int g = 0; g < 256; ++g) {
        const bool named = section.isMember(std::to_string(g));
        // A glyph's own list takes the place of the shared one entirely; the two are not merged.
        Json::Value rows = named ? section[std::to_string(g)] : section["all"];
        if (!rows.isNull() && !rows.isArray()) Fail(key + ": expected lists of row deltas");
        // The shared "all" list is cut to each glyph's height; a glyph's own list must fit.
        if (named && rows.size() > heights[g])
            Fail(key + ": glyph " + std::to_string(g) + " has " + std::to_string(rows.size()) +
                 " rows but height " + std::to_string(heights[g]));
        // The height decides how many bytes are written, not the list. Height 3 with the list [-1,
        // 2] gives FF 02 00, and height 0 gives nothing.
        for (int64_t k = 0; k < heights[g]; ++k) {
            int64_t d = k < rows.size() ? IntIn(rows[static_cast<Json::ArrayIndex>(k)], key, -128, 127) : 0;
            out.push_back(static_cast<uint8_t>(d));
        }
    }
}

// The lowest byte moves to the top and the others move down one place: 0xFF102030 becomes
// 0x30FF1020. A rotation by eight bits the other way gives the first value back.
uint32_t RotateRight8(uint32_t v) {
    return (v >> 8) | (v << 24);
}

// A table value: a number, or a face colour written "hsl H S L" (hue 0..63,
// saturation 0..7, lightness 0..127).
uint32_t TableValue(const Json::Value& v, const std::string& key) {
    // Anything that is not a text takes the plain number path, so null or a list is refused there
    // as not being an integer.
    if (!v.isString()) return static_cast<uint32_t>(IntIn(v, key, 0, 0xFFFF));
    std::istringstream in(v.asString());
    std::string word;
    int h = -1, sat = -1, l = -1;
    // The last read must fail: a further word after the lightness makes the text invalid. The
    // starting values of -1 lie outside the ranges tested here.
    if (!(in >> word >> h >> sat >> l) || word != "hsl" || h < 0 || h > 63 || sat < 0 || sat > 7 || l < 0 ||
        l > 127 || (in >> word))
        Fail(key + ": \"" + v.asString() + "\" is not a number or \"hsl H S L\"");
    // Six bits of hue, three of saturation and seven of lightness fill 16 bits exactly, so the
    // result fits a u16 operand. "hsl 10 3 64" gives 10240 + 384 + 64 = 10688.
    return static_cast<uint32_t>(h << 10 | sat << 7 | l);
}

// The layout has a fixed shape of ten entries with four slots each, and no entry count is written.
// A shorter table is filled up with zeros, so an empty one still takes 10 x 4 x 4 = 160 bytes.
void PutTable(Bytes& out, const Json::Value& table, const std::string& key) {
    if (!table.isArray() || table.size() > 10) Fail(key + ": expected up to 10 entries");
    for (Json::ArrayIndex e = 0; e < 10; ++e) {
        // Entries past the end of the list become empty objects, so they pass the key check and
        // fall through to the zero defaults. The entry is a copy because looking up a missing name
        // in a non-const Json::Value adds that name.
        Json::Value entry = e < table.size() ? table[e] : Json::Value(Json::objectValue);
        CheckKeys(entry, {"values", "lists"}, key);
        for (Json::ArrayIndex j = 0; j < 4; ++j) {
            // Each slot's value stands directly before its own list; the four values are not
            // grouped together.
            kx9peer::PutU16(out, static_cast<uint32_t>(entry["values"].isArray() && j < entry["values"].size()
                                                           ? TableValue(entry["values"][j], key)
                                                           : 0));
            Json::Value list = entry["lists"].isArray() && j < entry["lists"].size() ? entry["lists"][j]
                                                                                     : Json::Value(Json::arrayValue);
            if (!list.isArray() || list.size() > 0xFFFF) Fail(key + ": a list must be a list of u16");
            kx9peer::PutU16(out, list.size());
            // List members go through TableValue too, so they may be numbers or "hsl" texts just
            // like the slot values.
            for (const auto& v : list) kx9peer::PutU16(out, TableValue(v, key));
        }
    }
}

// Like the other Record functions, this gives the fields without the closing 0, which
// EncodeStartupRecord adds. In the lines below, the comma operator keeps opcode and operand under
// one condition and in that order.
Bytes Record1(const Json::Value& r) {
    CheckKeys(r, {"value1", "value10"}, "record 1");
    Bytes out;
    if (r.isMember("value1")) out.push_back(1), kx9peer::PutU16(out, IntIn(r["value1"], "value1", 0, 0xFFFF));
    if (r.isMember("value10")) out.push_back(10), kx9peer::PutU16(out, IntIn(r["value10"], "value10", 0, 0xFFFF));
    return out;
}

Bytes Record4(const Json::Value& r) {
    CheckKeys(r, {"value1"}, "record 4");
    Bytes out;
    if (r.isMember("value1")) out.push_back(1), kx9peer::PutU16(out, IntIn(r["value1"], "value1", 0, 0xFFFF));
    return out;
}

// Opcode 1 carries both ids, so giving either key writes both and the missing one becomes -1. With
// "first" 5 alone the result is 01 00 05 7F FF.
Bytes Record12(const Json::Value& r) {
    CheckKeys(r, {"first", "second"}, "record 12");
    Bytes out;
    if (r.isMember("first") || r.isMember("second")) {
        out.push_back(1);
        PutBigSmart(out, r.isMember("first") ? Int(r["first"], "first") : -1, "first");
        PutBigSmart(out, r.isMember("second") ? Int(r["second"], "second") : -1, "second");
    }
    return out;
}

Bytes Record6(const Json::Value& r) {
    CheckKeys(r, {"kinds", "value3", "value4", "list5", "list6", "kindOffsets"}, "record 6");
    Bytes out;
    if (r.isMember("kinds")) out.push_back(1), PutByteList(out, r["kinds"], "kinds");
    if (r.isMember("value3")) out.push_back(3), out.push_back(IntIn(r["value3"], "value3", 0, 255));
    if (r.isMember("value4")) out.push_back(4), out.push_back(IntIn(r["value4"], "value4", 0, 255));
    if (r.isMember("list5")) out.push_back(5), PutByteList(out, r["list5"], "list5");
    if (r.isMember("list6")) out.push_back(6), PutByteList(out, r["list6"], "list6");
    if (r.isMember("kindOffsets")) {
        // One byte per kind, each the offset plus one.
        const Json::Value& offsets = r["kindOffsets"];
        // No count is written with opcode 7, so a reader has to take the length from the kinds
        // list. When "kinds" is missing its size is 0, and a non-empty list of offsets is refused.
        if (!offsets.isArray() || offsets.size() != r["kinds"].size())
            Fail("kindOffsets: needs one entry per entry of kinds");
        out.push_back(7);
        // Adding one lets -1 fit an unsigned byte: the offsets -1, 0 and 254 become 0, 1 and 255.
        for (const auto& v : offsets) out.push_back(static_cast<uint8_t>(IntIn(v, "kindOffsets", -1, 254) + 1));
    }
    return out;
}

Bytes Record10(const Json::Value& r) {
    CheckKeys(r, {"value1", "colour2", "colour3", "byte4", "byte5", "value6", "colour7", "table"}, "record 10");
    Bytes out;
    // Takes the full unsigned 32-bit range, so a colour with a high top byte must be given as a
    // positive number. The colour argument decides whether the bytes are rotated before writing.
    auto u32 = [&](const char* key, int op, bool colour) {
        if (!r.isMember(key)) return;
        uint32_t v = static_cast<uint32_t>(IntIn(r[key], key, 0, 0xFFFFFFFFll));
        out.push_back(op);
        // The decoder turns the top byte into the bottom one.
        kx9peer::PutU32(out, colour ? RotateRight8(v) : v);
    };
    u32("value1", 1, false);
    u32("colour2", 2, true);
    u32("colour3", 3, true);
    if (r.isMember("byte4")) out.push_back(4), out.push_back(IntIn(r["byte4"], "byte4", 0, 255));
    if (r.isMember("byte5")) out.push_back(5), out.push_back(IntIn(r["byte5"], "byte5", 0, 255));
    u32("value6", 6, false);
    u32("colour7", 7, true);
    if (r.isMember("table")) {
        const Json::Value& t = r["table"];
        if (!t.isArray() || t.size() > 3) Fail("table: expected up to 3 rows");
        for (Json::ArrayIndex row = 0; row < t.size(); ++row) {
            if (!t[row].isArray() || t[row].size() > 5) Fail("table: a row holds up to 5 columns");
            for (Json::ArrayIndex col = 0; col < t[row].size(); ++col) {
                // A null keeps the place of a column without writing it, so that later columns
                // keep their opcodes.
                if (t[row][col].isNull()) continue;
                // The opcode itself carries the position: rows step by 1 and columns by 8 from
                // 100. Row 2, column 4 gives 100 + 2 + 32 = 134, the highest possible, and with at
                // most three rows no two cells share an opcode.
                out.push_back(static_cast<uint8_t>(100 + row + (col << 3)));
                kx9peer::PutU16(out, IntIn(t[row][col], "table", 0, 0xFFFF));
            }
        }
    }
    return out;
}

Bytes Record3(const Json::Value& r) {
    CheckKeys(r,
              {"pairCount", "pairs", "value2", "flag4", "value5", "value6", "table7", "flag8", "value9", "flag10",
               "value11", "value12", "value13", "value14", "value15", "flag16", "value17", "value18", "value19",
               "value20", "value21", "ids22", "table23"},
              "record 3");
    Bytes out;
    auto byteOp = [&](const char* key, int op) {
        if (r.isMember(key)) out.push_back(op), out.push_back(IntIn(r[key], key, 0, 255));
    };
    // setsTo is the value the opcode stands for. Giving the opposite value is accepted but adds no
    // bytes: flag4 appears in the file when it is false, flag16 when it is true.
    auto flagOp = [&](const char* key, int op, bool setsTo) {
        if (r.isMember(key)) {
            if (!r[key].isBool()) Fail(std::string(key) + ": expected true or false");
            // The opcode only ever moves the flag away from its default.
            if (r[key].asBool() == setsTo) out.push_back(op);
        }
    };
    // The pair count goes first: opcode 1 reads as many pairs as it says.
    int64_t pairCount = -1;
    if (r.isMember("pairCount")) pairCount = IntIn(r["pairCount"], "pairCount", 0, 255);
    // Four pairs is the number assumed without opcode 3, so a count is worked out from the list
    // only when its length differs. Three pairs give 03 03, then 01 and twelve bytes of values.
    if (r.isMember("pairs") && pairCount < 0 && r["pairs"].size() != 4) pairCount = r["pairs"].size();
    if (pairCount >= 0) out.push_back(3), out.push_back(static_cast<uint8_t>(pairCount));
    if (r.isMember("pairs")) {
        const Json::Value& pairs = r["pairs"];
        // A count of 0, like no count at all, asks for four pairs here. An empty list of pairs is
        // therefore refused.
        size_t expected = pairCount > 0 ? static_cast<size_t>(pairCount) : 4;
        if (!pairs.isArray() || pairs.size() != expected)
            Fail("pairs: needs " + std::to_string(expected) + " pairs");
        out.push_back(1);
        for (const auto& p : pairs) {
            if (!p.isArray() || p.size() != 2) Fail("pairs: each pair is [first, second]");
            // The cast to 16 bits keeps the two's complement form, so -1 is written as FF FF.
            kx9peer::PutU16(out, static_cast<uint16_t>(IntIn(p[0], "pairs", -32768, 32767)));
            kx9peer::PutU16(out, static_cast<uint16_t>(IntIn(p[1], "pairs", -32768, 32767)));
        }
    }
    if (r.isMember("value2")) out.push_back(2), PutBigSmart(out, Int(r["value2"], "value2"), "value2");
    flagOp("flag4", 4, false);
    if (r.isMember("value5")) out.push_back(5), PutU24(out, IntIn(r["value5"], "value5", 0, 0xFFFFFF));
    if (r.isMember("value6")) out.push_back(6), PutU24(out, IntIn(r["value6"], "value6", 0, 0xFFFFFF));
    if (r.isMember("table7")) out.push_back(7), PutTable(out, r["table7"], "table7");
    flagOp("flag8", 8, false);
    byteOp("value9", 9);
    flagOp("flag10", 10, false);
    byteOp("value11", 11);
    if (r.isMember("value12")) {
        const Json::Value& v = r["value12"];
        if (!v.isArray() || v.size() != 2) Fail("value12: expected [a, b]");
        out.push_back(12);
        kx9peer::PutU16(out, IntIn(v[0], "value12", 0, 0xFFFF));
        kx9peer::PutU16(out, IntIn(v[1], "value12", 0, 0xFFFF));
    }
    byteOp("value13", 13);
    byteOp("value14", 14);
    byteOp("value15", 15);
    flagOp("flag16", 16, true);
    for (int op = 17; op <= 19; ++op) {
        std::string key = "value" + std::to_string(op);
        if (r.isMember(key)) out.push_back(op), kx9peer::PutU32(out, IntIn(r[key], key, 0, 0xFFFFFFFFll));
    }
    if (r.isMember("value20")) {
        const Json::Value& v = r["value20"];
        if (!v.isArray() || v.size() != 2) Fail("value20: expected [u16, byte]");
        out.push_back(20);
        kx9peer::PutU16(out, IntIn(v[0], "value20", 0, 0xFFFF));
        out.push_back(IntIn(v[1], "value20", 0, 255));
    }
    byteOp("value21", 21);
    if (r.isMember("ids22")) {
        const Json::Value& v = r["ids22"];
        CheckKeys(v, {"a", "signed", "b"}, "ids22");
        out.push_back(22);
        // Opcode 22 has no counts: six ids, two signed bytes and seven ids are written every time.
        // Missing ids become -1 and missing bytes 0, so with nothing given the operand is 12 + 2 +
        // 14 = 28 bytes.
        for (Json::ArrayIndex i = 0; i < 6; ++i)
            PutBigSmart(out, i < v["a"].size() ? Int(v["a"][i], "ids22.a") : -1, "ids22.a");
        for (Json::ArrayIndex i = 0; i < 2; ++i)
            out.push_back(static_cast<uint8_t>(i < v["signed"].size() ? IntIn(v["signed"][i], "ids22.signed", -128, 127)
                                                                      : 0));
        for (Json::ArrayIndex i = 0; i < 7; ++i)
            PutBigSmart(out, i < v["b"].size() ? Int(v["b"][i], "ids22.b") : -1, "ids22.b");
    }
    if (r.isMember("table23")) out.push_back(23), PutTable(out, r["table23"], "table23");
    return out;
}

// A missing list is written as an empty one, a single 0 byte, because the count is part of the
// layout and cannot be left out.
void PutKeys(Bytes& out, const Json::Value& keys, const std::string& key) {
    if (!keys.isNull() && !keys.isArray()) Fail(key + ": expected a list of key codes");
    PutByteList(out, keys.isNull() ? Json::Value(Json::arrayValue) : keys, key);
}

Bytes Record7(const Json::Value& r) {
    CheckKeys(r,
              {"binding1", "binding2", "binding3", "binding4", "heldKeys5", "heldKeys6", "heldKeys7", "discarded8",
               "discarded9", "discarded10", "flag11", "value12", "value13"},
              "record 7");
    Bytes out;
    for (int op = 1; op <= 4; ++op) {
        std::string key = "binding" + std::to_string(op);
        if (r.isMember(key)) out.push_back(op), PutInputBinding(out, r[key]);
    }
    for (int op = 5; op <= 7; ++op) {
        std::string key = "heldKeys" + std::to_string(op);
        if (r.isMember(key)) out.push_back(op), PutKeys(out, r[key], key);
    }
    // These opcodes carry an operand of the same form as the bindings of opcodes 1 to 4, so a
    // reader needs the whole binding to find the next opcode.
    for (int op = 8; op <= 10; ++op) {
        std::string key = "discarded" + std::to_string(op);
        if (r.isMember(key)) out.push_back(op), PutInputBinding(out, r[key]);
    }
    if (r.isMember("flag11") && r["flag11"].asBool()) out.push_back(11);
    if (r.isMember("value12")) out.push_back(12), kx9peer::PutU32(out, IntIn(r["value12"], "value12", 0, 0xFFFFFFFFll));
    if (r.isMember("value13")) out.push_back(13), kx9peer::PutU32(out, IntIn(r["value13"], "value13", 0, 0xFFFFFFFFll));
    return out;
}

Bytes Record9(const Json::Value& r) {
    CheckKeys(r, {"tables", "curves", "curveCount"}, "record 9");
    Bytes out;
    // Curves name tables, so the tables come first.
    if (r.isMember("tables")) {
        const Json::Value& t = r["tables"];
        CheckKeys(t, {"count", "replace"}, "tables");
        // The number of tables comes from the source, since "replace" may list just some of them.
        // Without "replace" the loop below does nothing and the end marker follows at once.
        out.push_back(2);
        out.push_back(IntIn(t["count"], "tables.count", 0, 255));
        if (t.isMember("replace") && !t["replace"].isObject())
            Fail("tables.replace: expected {\"<table>\": [thresholds]}");
        for (const auto& name : t["replace"].getMemberNames()) {
            int number = std::stoi(name);
            // 255 is not allowed as a table number because the byte 0xFF ends the list of
            // replacements.
            if (number < 0 || number > 254) Fail("tables.replace: table " + name + " is outside 0..254");
            const Json::Value& values = t["replace"][name];
            if (!values.isArray() || values.size() > 0xFFFF) Fail("tables.replace: expected a list of thresholds");
            out.push_back(static_cast<uint8_t>(number));
            kx9peer::PutU16(out, values.size());
            for (const auto& v : values) kx9peer::PutU32(out, IntIn(v, "tables.replace", 0, 0xFFFFFFFFll));
        }
        out.push_back(0xFF);
    }
    if (r.isMember("curves")) {
        const Json::Value& curves = r["curves"];
        if (!curves.isArray()) Fail("curves: expected a list");
        int64_t count = curves.size();
        if (r.isMember("curveCount")) count = IntIn(r["curveCount"], "curveCount", 0, 255);
        // The count may be larger than the list but not smaller, so slots can be declared without
        // a curve being written for them.
        if (count < curves.size()) Fail("curveCount: below the number of curves given");
        out.push_back(1);
        out.push_back(static_cast<uint8_t>(count));
        for (Json::ArrayIndex i = 0; i < curves.size(); ++i) {
            const Json::Value& c = curves[i];
            CheckKeys(c, {"slot", "levelLimit", "capped", "capLevel", "table", "levelBase", "last"}, "curve");
            // A curve without a slot takes its position in the list, so slots need naming only
            // where the two differ.
            out.push_back(IntIn(c.get("slot", Json::Value(i)), "slot", 0, 255));
            kx9peer::PutU16(out, IntIn(c["levelLimit"], "levelLimit", 0, 0xFFFF));
            // Bit 1 is a plain yes or no; bits 2, 4 and 8 each announce one optional byte, written
            // below in that same order. A capped curve with a table has flags 1 + 4 = 5 and one
            // byte between the flags and "last".
            uint8_t flags = (c.get("capped", false).asBool() ? 1 : 0) | (c.isMember("capLevel") ? 2 : 0) |
                            (c.isMember("table") ? 4 : 0) | (c.isMember("levelBase") ? 8 : 0);
            out.push_back(flags);
            if (flags & 2) out.push_back(IntIn(c["capLevel"], "capLevel", 0, 255));
            if (flags & 4) out.push_back(IntIn(c["table"], "table", 0, 255));
            if (flags & 8) out.push_back(static_cast<uint8_t>(IntIn(c["levelBase"], "levelBase", -128, 127)));
            out.push_back(IntIn(c.get("last", 0), "last", 0, 255));
        }
    }
    return out;
}

}  // namespace

Bytes EncodeFontMetrics(const Json::Value& font) {
    CheckKeys(font,
              {"format", "widths", "heights", "tops", "headerValues", "x", "y", "baseline", "metrics", "scale",
               "kerning"},
              "font");
    Bytes out;
    int64_t format = font.isMember("format") ? IntIn(font["format"], "format", 0, 255) : 0;
    const Json::Value& kerning = font["kerning"];
    out.push_back(static_cast<uint8_t>(format));
    out.push_back(kerning.isNull() ? 0 : 1);
    if (format != 0) return out;  // the decoder stops after the format byte
    // The heights are kept in a variable because the kerning profiles further down need them once
    // more as row counts.
    std::vector<int64_t> widths = GlyphValues(font, "widths", 255);
    std::vector<int64_t> heights = GlyphValues(font, "heights", 255);
    std::vector<int64_t> tops = GlyphValues(font, "tops", 255);
    for (auto v : widths) out.push_back(static_cast<uint8_t>(v));
    for (auto v : heights) out.push_back(static_cast<uint8_t>(v));
    for (auto v : tops) out.push_back(static_cast<uint8_t>(v));
    const Json::Value& header = font["headerValues"];
    kx9peer::PutU16(out, header.isArray() && header.size() > 0 ? IntIn(header[0], "headerValues", 0, 0xFFFF) : 0);
    kx9peer::PutU16(out, header.isArray() && header.size() > 1 ? IntIn(header[1], "headerValues", 0, 0xFFFF) : 0);
    for (auto v : GlyphValues(font, "x", 0xFFFF)) kx9peer::PutU16(out, static_cast<uint32_t>(v));
    for (auto v : GlyphValues(font, "y", 0xFFFF)) kx9peer::PutU16(out, static_cast<uint32_t>(v));
    // The second byte of the file tells which of the two forms stands here, one baseline byte or
    // both sets of profiles. Without kerning the whole file has a fixed length: 2 + 768 + 4 + 1024
    // + 1 + 4 + 1 = 1804 bytes.
    if (kerning.isNull()) {
        out.push_back(font.isMember("baseline") ? IntIn(font["baseline"], "baseline", 0, 255) : 0);
    } else {
        CheckKeys(kerning, {"left", "right"}, "kerning");
        PutProfiles(out, kerning["left"], heights, "kerning.left");
        PutProfiles(out, kerning["right"], heights, "kerning.right");
    }
    const Json::Value& metrics = font["metrics"];
    for (Json::ArrayIndex i = 0; i < 4; ++i)
        out.push_back(metrics.isArray() && i < metrics.size() ? IntIn(metrics[i], "metrics", 0, 255) : 0);
    // An unset scale is written as 1, unlike the other optional header numbers, which fall back to
    // 0.
    out.push_back(font.isMember("scale") ? IntIn(font["scale"], "scale", 0, 255) : 1);
    return out;
}

Bytes EncodeStartupRecord(int32_t group, const Json::Value& record) {
    Bytes out;
    switch (group) {
        case 1: out = Record1(record); break;
        case 3: out = Record3(record); break;
        case 4: out = Record4(record); break;
        case 6: out = Record6(record); break;
        case 7: out = Record7(record); break;
        case 9: out = Record9(record); break;
        case 10: out = Record10(record); break;
        case 12: out = Record12(record); break;
        default: Fail("group " + std::to_string(group) + " of archive 28 holds no start-up record");
    }
    // The end marker is added here once for every group. A record without fields is therefore the
    // single byte 0.
    out.push_back(0);
    return out;
}

// The kind byte fixes which operands follow. For kind 0, "a" is signed and defaults to -1; for
// kind 1 the same key is unsigned and defaults to 0. A kind above 2 is written as the kind byte
// alone.
void PutInputBinding(Bytes& out, const Json::Value& binding) {
    CheckKeys(binding, {"kind", "a", "b", "keys"}, "binding");
    int64_t kind = IntIn(binding["kind"], "kind", 0, 255);
    out.push_back(static_cast<uint8_t>(kind));
    if (kind == 0) {
        out.push_back(static_cast<uint8_t>(IntIn(binding.get("a", -1), "a", -128, 127)));
        out.push_back(IntIn(binding.get("b", 0), "b", 0, 255));
        PutKeys(out, binding["keys"], "keys");
    } else if (kind == 1) {
        out.push_back(IntIn(binding.get("a", 0), "a", 0, 255));
        out.push_back(IntIn(binding.get("b", 0), "b", 0, 255));
    } else if (kind == 2) {
        PutKeys(out, binding["keys"], "keys");
    }
}

// The type name doubles as the key in error messages, since the name of the field is not known
// here.
void PutField(Bytes& out, const std::string& type, const Json::Value& value) {
    if (type == "u8") {
        out.push_back(static_cast<uint8_t>(IntIn(value, type, 0, 255)));
    } else if (type == "i8") {
        out.push_back(static_cast<uint8_t>(IntIn(value, type, -128, 127)));
    } else if (type == "u16") {
        kx9peer::PutU16(out, IntIn(value, type, 0, 0xFFFF));
    } else if (type == "i16") {
        kx9peer::PutU16(out, static_cast<uint16_t>(IntIn(value, type, -32768, 32767)));
    } else if (type == "u24") {
        PutU24(out, IntIn(value, type, 0, 0xFFFFFF));
    } else if (type == "u32") {
        kx9peer::PutU32(out, IntIn(value, type, 0, 0xFFFFFFFFll));
    } else if (type == "i32") {
        kx9peer::PutU32(out, static_cast<uint32_t>(IntIn(value, type, INT32_MIN, INT32_MAX)));
    } else if (type == "u64") {
        if (!value.isIntegral()) Fail("u64: expected an integer");
        // Read as unsigned so that values above the signed 64-bit range survive; the high half
        // goes out first.
        uint64_t v = value.asUInt64();
        kx9peer::PutU32(out, static_cast<uint32_t>(v >> 32));
        kx9peer::PutU32(out, static_cast<uint32_t>(v));
    } else if (type == "smart") {
        int64_t v = IntIn(value, type, 0, 32767);
        // Values below 128 take one byte. Larger ones take two with the top bit set, which is how
        // a reader tells them apart: 200 becomes 80 C8. The limit of 32767 leaves that bit free.
        if (v < 128)
            out.push_back(static_cast<uint8_t>(v));
        else
            kx9peer::PutU16(out, static_cast<uint32_t>(v) | 0x8000u);
    } else if (type == "bigsmart") {
        PutBigSmart(out, Int(value, type), type);
    } else if (type == "string") {
        // Windows-1252 on file; the source keeps to ASCII, which is the same.
        if (!value.isString()) Fail("string: expected text");
        for (unsigned char c : value.asString()) {
            // A zero byte would end the text early for a reader, since the text is stored without
            // a length and closed by 0.
            if (c == 0 || c >= 0x80) Fail("string: only ASCII text without zero bytes is written");
            out.push_back(c);
        }
        out.push_back(0);
    } else if (type == "hex") {
        if (!value.isString() || value.asString().size() % 2 != 0) Fail("hex: expected an even number of digits");
        const std::string s = value.asString();
        for (size_t i = 0; i < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    } else {
        Fail("unknown field type \"" + type + "\"");
    }
}

Bytes EncodeOpcodeStream(const Json::Value& opcodes) {
    if (!opcodes.isArray()) Fail("opcodes: expected a list");
    Bytes out;
    for (const auto& entry : opcodes) {
        CheckKeys(entry, {"op", "fields"}, "opcode");
        // Opcode 0 is refused because it would end the stream before the entries that follow it.
        out.push_back(static_cast<uint8_t>(IntIn(entry["op"], "op", 1, 255)));
        // An entry without "fields" iterates over nothing, which leaves the opcode alone, as a
        // flag needs. Whether the operands suit the opcode is up to the source.
        for (const auto& field : entry["fields"]) {
            if (!field.isArray() || field.size() != 2 || !field[0].isString())
                Fail("fields: each field is [type, value]");
            PutField(out, field[0].asString(), field[1]);
        }
    }
    out.push_back(0);
    return out;
}

}  // namespace kel::gamedata
