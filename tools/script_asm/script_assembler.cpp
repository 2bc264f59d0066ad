// Assembling and disassembling script files. Jumps and switch cases are
// relative: the instruction at p with distance d goes on at p + d + 1, so a
// label at index L is written as L - p - 1.
#include "script_asm/script_assembler.h"

#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "script_asm/script_opcodes.h"

namespace kel::scriptasm {
namespace {

// ---- Windows-1252 -------------------------------------------------------

// Code points of bytes 0x80..0x9F; 0 where the code page has no character.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::optional<uint8_t> Cp1252Byte(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == cp) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The quoted text form of file bytes: printable characters as UTF-8, the
// rest as escapes, so that assembling it gives the bytes back.
std::string QuoteCp1252(const uint8_t* p, size_t n) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out = "\"";
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = p[i];
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] == 0)) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
        }
    }
    return out + "\"";
}

// ---- Byte writing -------------------------------------------------------

void PutU8(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
}
void PutU16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void PutU32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void PutU64(Bytes& out, uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// ---- Text reading -------------------------------------------------------

struct Token {
    std::string text;
    bool quoted = false;  // a string literal, already unescaped to file bytes
};

struct Line {
    int number = 0;
    std::vector<Token> tokens;
};

[[noreturn]] void Fail(int line, const std::string& what) {
    throw AsmError("line " + std::to_string(line) + ": " + what);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a string literal starting after its opening quote; returns the
// Windows-1252 bytes and moves i past the closing quote.
std::string ReadLiteral(std::string_view s, size_t& i, int line) {
    std::string out;
    while (true) {
        if (i >= s.size()) Fail(line, "string without its closing quote");
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            return out;
        }
        if (c == '\\') {
            if (i + 1 >= s.size()) Fail(line, "a lone backslash ends the line");
            char e = s[i + 1];
            i += 2;
            if (e == 'n') out += '\n';
            else if (e == 't') out += '\t';
            else if (e == '"' || e == '\\') out += e;
            else if (e == 'x') {
                int hi = i < s.size() ? HexDigit(s[i]) : -1;
                int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
                if (hi < 0 || lo < 0) Fail(line, "\\x needs two hex digits");
                if (hi == 0 && lo == 0) Fail(line, "a string cannot hold byte 0 (it ends the string in the file)");
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else {
                Fail(line, std::string("unknown escape \\") + e);
            }
            continue;
        }
        // A UTF-8 sequence of up to three bytes; the file holds its code page byte.
        uint32_t cp = c;
        size_t extra = 0;
        if (c >= 0xF0) Fail(line, "a character beyond U+FFFF has no Windows-1252 byte");
        if (c >= 0xE0) cp = c & 0x0F, extra = 2;
        else if (c >= 0xC0) cp = c & 0x1F, extra = 1;
        else if (c >= 0x80) Fail(line, "the text is not UTF-8");
        if (extra > 0 && i + extra >= s.size()) Fail(line, "a UTF-8 sequence is cut short");
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) Fail(line, "the text is not UTF-8");
            cp = cp << 6 | (cc & 0x3F);
        }
        i += extra + 1;
        if (cp == 0) Fail(line, "a string cannot hold byte 0");
        auto b = (cp >= 0x80 && cp < 0xA0) ? std::nullopt : Cp1252Byte(cp);
        if (!b) Fail(line, "character U+" + std::to_string(cp) + " has no Windows-1252 byte; write it as \\xNN");
        out += static_cast<char>(*b);
    }
}

std::vector<Line> Tokenize(std::string_view text) {
    std::vector<Line> lines;
    int number = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view s = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        Line line;
        line.number = number;
        size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (c == ';') break;
            if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
                ++i;
                continue;
            }
            Token t;
            if (c == '"') {
                ++i;
                t.text = ReadLiteral(s, i, number);
                t.quoted = true;
            } else {
                size_t start = i;
                while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != ',' && s[i] != ';' &&
                       s[i] != '"')
                    ++i;
                t.text = std::string(s.substr(start, i - start));
            }
            line.tokens.push_back(std::move(t));
        }
        if (!line.tokens.empty()) lines.push_back(std::move(line));
        if (end == text.size()) break;
    }
    return lines;
}

std::optional<int64_t> ParseInteger(const std::string& s, int64_t lo, int64_t hi, bool unsignedWrap) {
    std::string_view v = s;
    bool negative = false;
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    if (v.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
    if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
    if (negative) {
        if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
        int64_t value = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
        if (value < lo) return std::nullopt;
        return value;
    }
    // Hex and large decimals may name the bit pattern of a negative value.
    if (unsignedWrap && hi == INT32_MAX && magnitude <= UINT32_MAX)
        return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(magnitude)));
    if (unsignedWrap && hi == INT64_MAX) return static_cast<int64_t>(magnitude);
    if (magnitude > static_cast<uint64_t>(hi)) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

int32_t Int32Of(const Token& t, int line, const char* what) {
    auto v = t.quoted ? std::nullopt : ParseInteger(t.text, INT32_MIN, INT32_MAX, true);
    if (!v) Fail(line, std::string(what) + ": expected a 32-bit number, got '" + t.text + "'");
    return static_cast<int32_t>(*v);
}

uint32_t RangedOf(const Token& t, int line, int64_t hi, const char* what) {
    auto v = t.quoted ? std::nullopt : ParseInteger(t.text, 0, hi, false);
    if (!v) Fail(line, std::string(what) + ": expected a number 0.." + std::to_string(hi) + ", got '" + t.text + "'");
    return static_cast<uint32_t>(*v);
}

bool IsNumber(const std::string& s) {
    return !s.empty() && (s[0] == '-' || s[0] == '+' || (s[0] >= '0' && s[0] <= '9'));
}

int LocalType(const Token& t, int line) {
    if (t.text == "int") return 0;
    if (t.text == "string") return 1;
    if (t.text == "long") return 2;
    Fail(line, "expected int, string or long, got '" + t.text + "'");
}

// ---- Assembling ---------------------------------------------------------

struct VarRef {
    uint32_t domain = 0;
    uint32_t id = 0;
};

struct PendingCase {
    int32_t value;
    Token target;
};

struct Table {
    std::vector<std::pair<int32_t, int32_t>> entries;  // in file order; a repeated case is kept
    std::vector<PendingCase> pending;                  // of an inline table, resolved once labels are known
    int user = -1;                                     // the instruction index of its inline switch
    int line = 0;
};

struct Instruction {
    uint16_t opcode;
    std::vector<Token> operands;
    int line;
};

class Assembler {
public:
    Bytes Run(std::string_view text) {
        for (const Line& line : Tokenize(text)) ReadLine(line);
        return Encode();
    }

private:
    std::string name_;
    std::vector<std::string> args_[3], locals_[3];
    std::optional<std::array<uint32_t, 6>> counts_;
    std::optional<uint32_t> count_;
    std::unordered_map<std::string, VarRef> vars_;
    std::unordered_map<std::string, uint32_t> varpbits_;
    std::unordered_map<std::string, int> labels_;
    std::vector<Table> tables_;
    std::vector<Instruction> code_;
    std::unordered_map<std::string, uint32_t> localIndex_[3];

    void ReadLine(const Line& line) {
        std::vector<Token> tokens = line.tokens;
        const int n = line.number;
        // Labels: "name:" at the start of a line, before an instruction or alone.
        while (!tokens.empty() && !tokens[0].quoted && tokens[0].text.size() > 1 && tokens[0].text.back() == ':' &&
               tokens[0].text[0] != '.') {
            std::string label = tokens[0].text.substr(0, tokens[0].text.size() - 1);
            if (IsNumber(label)) Fail(n, "a label cannot be a number");
            if (!labels_.emplace(label, static_cast<int>(code_.size())).second)
                Fail(n, "label '" + label + "' is defined twice");
            tokens.erase(tokens.begin());
        }
        if (tokens.empty()) return;
        const std::string& head = tokens[0].text;
        if (tokens[0].quoted) Fail(n, "a line cannot start with a string");
        if (head[0] == '.') return Directive(head, tokens, n);
        auto opcode = OpcodeOfName(head);
        if (!opcode) Fail(n, "unknown instruction '" + head + "'");
        Instruction ins{*opcode, std::vector<Token>(tokens.begin() + 1, tokens.end()), n};
        if (*opcode == kOpSwitch &&
            !(ins.operands.size() == 1 && !ins.operands[0].quoted && ins.operands[0].text.rfind('#', 0) == 0)) {
            Table table;
            table.line = n;
            table.user = static_cast<int>(code_.size());
            for (const Token& t : ins.operands) {
                size_t colon = t.text.find(':');
                if (t.quoted || colon == std::string::npos) Fail(n, "a switch case is written VALUE:target");
                Token target{t.text.substr(colon + 1), false};
                if (target.text.empty()) Fail(n, "a switch case is written VALUE:target");
                table.pending.push_back({Int32Of(Token{t.text.substr(0, colon)}, n, "case value"), target});
            }
            ins.operands = {Token{"#" + std::to_string(tables_.size())}};
            tables_.push_back(std::move(table));
        }
        code_.push_back(std::move(ins));
        if (code_.size() > 65536) Fail(n, "a script holds at most 65,536 instructions");
    }

    void Directive(const std::string& head, const std::vector<Token>& t, int n) {
        auto need = [&](size_t count) {
            if (t.size() != count + 1) Fail(n, head + " takes " + std::to_string(count) + " operand(s)");
        };
        if (head == ".name") {
            need(1);
            if (!t[1].quoted) Fail(n, ".name takes a quoted string");
            name_ = t[1].text;
        } else if (head == ".arg" || head == ".local") {
            need(2);
            const int type = LocalType(t[1], n);
            if (IsNumber(t[2].text) || t[2].quoted) Fail(n, "a local needs a name");
            for (int k = 0; k < 3; ++k)
                for (const auto* list : {&args_[k], &locals_[k]})
                    for (const auto& existing : *list)
                        if (existing == t[2].text) Fail(n, "local '" + t[2].text + "' is declared twice");
            (head == ".arg" ? args_ : locals_)[type].push_back(t[2].text);
        } else if (head == ".counts") {
            need(6);
            std::array<uint32_t, 6> c{};
            for (int k = 0; k < 6; ++k) c[k] = RangedOf(t[k + 1], n, 65535, ".counts");
            counts_ = c;
        } else if (head == ".count") {
            need(1);
            count_ = RangedOf(t[1], n, UINT32_MAX, ".count");
        } else if (head == ".var") {
            need(2);
            vars_[t[1].text] = ParseVar(t[2], n);
        } else if (head == ".varpbit") {
            need(2);
            varpbits_[t[1].text] = RangedOf(t[2], n, 65535, "varpbit id");
        } else if (head == ".table") {
            Table table;
            table.line = n;
            for (size_t k = 1; k < t.size(); ++k) {
                size_t colon = t[k].text.find(':');
                if (t[k].quoted || colon == std::string::npos) Fail(n, ".table entries are written VALUE:DISTANCE");
                table.entries.emplace_back(Int32Of(Token{t[k].text.substr(0, colon)}, n, "case value"),
                                           Int32Of(Token{t[k].text.substr(colon + 1)}, n, "distance"));
            }
            tables_.push_back(std::move(table));
        } else {
            Fail(n, "unknown directive " + head);
        }
    }

    VarRef ParseVar(const Token& t, int n) {
        size_t colon = t.text.find(':');
        if (t.quoted || colon == std::string::npos) Fail(n, "a variable is written DOMAIN:ID or by its .var name");
        return {RangedOf(Token{t.text.substr(0, colon)}, n, 255, "domain code"),
                RangedOf(Token{t.text.substr(colon + 1)}, n, 65535, "variable id")};
    }

    // The distance from instruction p to a label or a raw relative number.
    int32_t Distance(const Token& t, int p, int n) {
        if (IsNumber(t.text)) return Int32Of(t, n, "distance");
        auto it = labels_.find(t.text);
        if (it == labels_.end()) Fail(n, "unknown label '" + t.text + "'");
        return static_cast<int32_t>(it->second - p - 1);
    }

    uint32_t Local(int type, const Token& t, int n) {
        if (IsNumber(t.text)) return static_cast<uint32_t>(Int32Of(t, n, "local index"));
        auto it = localIndex_[type].find(t.text);
        if (it == localIndex_[type].end()) {
            static const char* const kTypes[] = {"int", "string", "long"};
            Fail(n, "no " + std::string(kTypes[type]) + " local called '" + t.text + "'");
        }
        return it->second;
    }

    // The operand byte that may follow a reference.
    uint32_t TrailingByte(const Instruction& ins, size_t at) {
        if (ins.operands.size() > at + 1) Fail(ins.line, "too many operands");
        return ins.operands.size() == at + 1 ? RangedOf(ins.operands[at], ins.line, 255, "operand byte") : 0;
    }

    void EncodeInstruction(Bytes& out, const Instruction& ins, int p) {
        const int n = ins.line;
        const auto& ops = ins.operands;
        PutU16(out, ins.opcode);
        auto atMost = [&](size_t count) {
            if (ops.size() > count) Fail(n, "too many operands");
        };
        auto need = [&](size_t count) {
            if (ops.size() != count) Fail(n, std::string(OpcodeName(ins.opcode).empty() ? "op" : OpcodeName(ins.opcode)) +
                                                 " takes " + std::to_string(count) + " operand(s)");
        };
        switch (OperandKindOf(ins.opcode)) {
            case OperandKind::Byte:
                atMost(1);
                PutU8(out, ops.empty() ? 0 : RangedOf(ops[0], n, 255, "operand"));
                return;
            case OperandKind::Int:
                atMost(1);
                PutU32(out, ops.empty() ? 0 : static_cast<uint32_t>(Int32Of(ops[0], n, "operand")));
                return;
            case OperandKind::Jump:
                need(1);
                PutU32(out, static_cast<uint32_t>(Distance(ops[0], p, n)));
                return;
            case OperandKind::IntLocal:
            case OperandKind::ValueLocal:
            case OperandKind::LongLocal: {
                need(1);
                const int type = OperandKindOf(ins.opcode) == OperandKind::IntLocal     ? 0
                                 : OperandKindOf(ins.opcode) == OperandKind::ValueLocal ? 1
                                                                                         : 2;
                PutU32(out, Local(type, ops[0], n));
                return;
            }
            case OperandKind::Switch: {
                need(1);
                auto index = ParseInteger(ops[0].text.substr(1), 0, INT32_MAX, true);
                if (ops[0].text[0] != '#' || !index) Fail(n, "Switch takes cases or #TABLE");
                PutU32(out, static_cast<uint32_t>(*index));
                return;
            }
            case OperandKind::Constant: {
                if (ops.size() != 2) Fail(n, "PushConstant takes int V, long V, string \"s\" or type T");
                const std::string& kind = ops[0].text;
                if (kind == "int") {
                    PutU8(out, 0);
                    PutU32(out, static_cast<uint32_t>(Int32Of(ops[1], n, "int constant")));
                } else if (kind == "long") {
                    auto v = ops[1].quoted ? std::nullopt : ParseInteger(ops[1].text, INT64_MIN, INT64_MAX, true);
                    if (!v) Fail(n, "long constant: expected a 64-bit number, got '" + ops[1].text + "'");
                    PutU8(out, 1);
                    PutU64(out, static_cast<uint64_t>(*v));
                } else if (kind == "string") {
                    if (!ops[1].quoted) Fail(n, "string constant: expected a quoted string");
                    PutU8(out, 2);
                    out.insert(out.end(), ops[1].text.begin(), ops[1].text.end());
                    PutU8(out, 0);
                } else if (kind == "type") {
                    uint32_t type = RangedOf(ops[1], n, 255, "type byte");
                    if (type <= 2) Fail(n, "type 0, 1 and 2 carry a value: write int, long or string");
                    PutU8(out, type);
                } else {
                    Fail(n, "PushConstant takes int, long, string or type, got '" + kind + "'");
                }
                return;
            }
            case OperandKind::Var: {
                if (ops.empty()) Fail(n, "a variable instruction takes DOMAIN:ID or a .var name");
                auto named = vars_.find(ops[0].text);
                VarRef ref = named != vars_.end() ? named->second : ParseVar(ops[0], n);
                PutU8(out, ref.domain);
                PutU16(out, ref.id);
                PutU8(out, TrailingByte(ins, 1));
                return;
            }
            case OperandKind::Varpbit: {
                if (ops.empty()) Fail(n, "a varpbit instruction takes an id or a .varpbit name");
                auto named = varpbits_.find(ops[0].text);
                PutU16(out, named != varpbits_.end() ? named->second : RangedOf(ops[0], n, 65535, "varpbit id"));
                PutU8(out, TrailingByte(ins, 1));
                return;
            }
            case OperandKind::Array: {
                if (ops.size() == 1) {
                    PutU32(out, static_cast<uint32_t>(Int32Of(ops[0], n, "operand")));
                    return;
                }
                need(2);
                uint32_t array = RangedOf(ops[0], n, 65535, "array number");
                uint32_t type = RangedOf(ops[1], n, 65535, "element type");
                PutU32(out, array << 16 | type);
                return;
            }
        }
    }

    Bytes Encode() {
        std::array<uint32_t, 6> counts{};
        for (int k = 0; k < 3; ++k) {
            uint32_t index = 0;
            for (const auto* list : {&args_[k], &locals_[k]})
                for (const auto& name : *list) localIndex_[k][name] = index++;
            counts[k] = index;
            counts[3 + k] = static_cast<uint32_t>(args_[k].size());
            if (index > 65535) throw AsmError("too many locals");
        }
        if (counts_) counts = *counts_;
        for (Table& table : tables_)
            for (const PendingCase& c : table.pending)
                table.entries.emplace_back(c.value, Distance(c.target, table.user, table.line));
        if (tables_.size() > 255) throw AsmError("a script holds at most 255 switch tables");

        Bytes out(name_.begin(), name_.end());
        PutU8(out, 0);
        for (size_t p = 0; p < code_.size(); ++p) EncodeInstruction(out, code_[p], static_cast<int>(p));

        PutU32(out, count_ ? *count_ : static_cast<uint32_t>(code_.size()));
        for (uint32_t c : counts) PutU16(out, c);
        const size_t blockStart = out.size();
        PutU8(out, static_cast<uint32_t>(tables_.size()));
        for (const Table& table : tables_) {
            if (table.entries.size() > 65535) Fail(table.line, "a switch table holds at most 65,535 cases");
            PutU16(out, static_cast<uint32_t>(table.entries.size()));
            for (auto [value, jump] : table.entries) {
                PutU32(out, static_cast<uint32_t>(value));
                PutU32(out, static_cast<uint32_t>(jump));
            }
        }
        const size_t blockLength = out.size() - blockStart;
        if (blockLength > 65535) throw AsmError("the switch tables exceed 65,535 bytes");
        PutU16(out, static_cast<uint32_t>(blockLength));
        return out;
    }
};

// ---- Disassembling ------------------------------------------------------

class Reader {
public:
    Reader(const Bytes& b, size_t pos, size_t end) : b_(b), pos_(pos), end_(end) {}
    size_t pos() const { return pos_; }
    uint32_t U8(const char* what) { return Take(1, what)[0]; }
    uint32_t U16(const char* what) {
        const uint8_t* p = Take(2, what);
        return uint32_t{p[0]} << 8 | p[1];
    }
    uint32_t U32(const char* what) {
        const uint8_t* p = Take(4, what);
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
    uint64_t U64(const char* what) {
        uint64_t hi = U32(what);
        return hi << 32 | U32(what);
    }
    std::string CString(const char* what) {
        const size_t start = pos_;
        while (pos_ < end_ && b_[pos_] != 0) ++pos_;
        if (pos_ >= end_) Short(what, start);
        std::string s(reinterpret_cast<const char*>(b_.data() + start), pos_ - start);
        ++pos_;
        return s;
    }

private:
    const Bytes& b_;
    size_t pos_, end_;

    [[noreturn]] void Short(const char* what, size_t at) {
        throw AsmError(std::string(what) + " at offset " + std::to_string(at) + " runs past its end");
    }
    const uint8_t* Take(size_t n, const char* what) {
        if (end_ - pos_ < n) Short(what, pos_);
        const uint8_t* p = b_.data() + pos_;
        pos_ += n;
        return p;
    }
};

struct Decoded {
    uint16_t opcode;
    int32_t operand = 0;
    uint32_t constantType = 0xFFFF;  // 1264 only
    int64_t longValue = 0;
    std::string text;
    uint32_t domain = 0, id = 0;
};

std::string Quote(const std::string& s) {
    return QuoteCp1252(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace

Bytes Assemble(std::string_view text) {
    return Assembler().Run(text);
}

std::string Disassemble(const Bytes& file) {
    const size_t size = file.size();
    if (size < 2) throw AsmError("a script file is at least 2 bytes long");
    const uint32_t blockLength = uint32_t{file[size - 2]} << 8 | file[size - 1];
    if (blockLength < 1 || blockLength + 18 > size)
        throw AsmError("switch block length " + std::to_string(blockLength) + " does not fit a file of " +
                       std::to_string(size) + " bytes");
    const size_t codeEnd = size - 18 - blockLength;

    Reader trailer(file, codeEnd, size - 2);
    const uint32_t count = trailer.U32("instruction count");
    uint32_t counts[6];
    for (auto& c : counts) c = trailer.U16("local counts");
    const uint32_t tableCount = trailer.U8("switch table count");
    std::vector<std::vector<std::pair<int32_t, int32_t>>> tables(tableCount);
    for (auto& table : tables) {
        const uint32_t entries = trailer.U16("switch table size");
        for (uint32_t k = 0; k < entries; ++k) {
            int32_t value = static_cast<int32_t>(trailer.U32("switch case"));
            table.emplace_back(value, static_cast<int32_t>(trailer.U32("switch case")));
        }
    }
    if (trailer.pos() != size - 2)
        throw AsmError("switch block holds " + std::to_string(size - 2 - trailer.pos()) + " bytes past its tables");

    Reader code(file, 0, codeEnd);
    const std::string name = code.CString("name");
    std::vector<Decoded> ins;
    while (code.pos() < codeEnd) {
        const size_t at = code.pos();
        Decoded d;
        d.opcode = static_cast<uint16_t>(code.U16("opcode"));
        if (d.opcode >= kOpcodeCount)
            throw AsmError("opcode " + std::to_string(d.opcode) + " at offset " + std::to_string(at) + " is above 1431");
        switch (OperandKindOf(d.opcode)) {
            case OperandKind::Constant:
                d.constantType = code.U8("constant type");
                if (d.constantType == 0) d.operand = static_cast<int32_t>(code.U32("int constant"));
                else if (d.constantType == 1) d.longValue = static_cast<int64_t>(code.U64("long constant"));
                else if (d.constantType == 2) d.text = code.CString("string constant");
                break;
            case OperandKind::Var:
                d.domain = code.U8("variable domain");
                d.id = code.U16("variable id");
                d.operand = static_cast<int32_t>(code.U8("operand"));
                break;
            case OperandKind::Varpbit:
                d.id = code.U16("varpbit id");
                d.operand = static_cast<int32_t>(code.U8("operand"));
                break;
            default:
                d.operand = HasIntOperand(d.opcode) ? static_cast<int32_t>(code.U32("operand"))
                                                     : static_cast<int32_t>(code.U8("operand"));
        }
        ins.push_back(std::move(d));
        if (ins.size() > 65536) throw AsmError("more than 65,536 instructions");
    }

    const int64_t n = static_cast<int64_t>(ins.size());
    auto targetOf = [&](int64_t p, int64_t distance) -> std::optional<int64_t> {
        int64_t t = p + distance + 1;
        if (t < 0 || t > n) return std::nullopt;
        return t;
    };
    // Tables are written inline when the k-th switch uses table k and no
    // other switch uses it, which is what the assembler makes of inline cases.
    std::vector<int64_t> switches;
    for (int64_t p = 0; p < n; ++p)
        if (ins[p].opcode == kOpSwitch) switches.push_back(p);
    bool inlineTables = switches.size() == tables.size();
    for (size_t k = 0; inlineTables && k < switches.size(); ++k)
        inlineTables = ins[switches[k]].operand == static_cast<int32_t>(k);

    std::set<int64_t> labels;
    for (int64_t p = 0; p < n; ++p) {
        if (OperandKindOf(ins[p].opcode) == OperandKind::Jump)
            if (auto t = targetOf(p, ins[p].operand)) labels.insert(*t);
    }
    if (inlineTables)
        for (size_t k = 0; k < switches.size(); ++k)
            for (auto [value, jump] : tables[k])
                if (auto t = targetOf(switches[k], jump)) labels.insert(*t);
    auto target = [&](int64_t p, int32_t distance) {
        auto t = targetOf(p, distance);
        return t && labels.count(*t) ? "L" + std::to_string(*t) : std::to_string(distance);
    };

    // Locals get names when the counts are a plain layout (arguments within
    // the locals); otherwise the counts are written as they stand.
    static const char kPrefix[3] = {'i', 's', 'l'};
    static const char* const kTypes[3] = {"int", "string", "long"};
    const bool named = counts[3] <= counts[0] && counts[4] <= counts[1] && counts[5] <= counts[2] &&
                       counts[0] + counts[1] + counts[2] <= 4096;
    auto local = [&](int type, int32_t index) {
        if (named && index >= 0 && static_cast<uint32_t>(index) < counts[type])
            return kPrefix[type] + std::to_string(index);
        return std::to_string(index);
    };

    std::string out = ".name " + Quote(name) + "\n";
    if (named) {
        for (int k = 0; k < 3; ++k)
            for (uint32_t i = 0; i < counts[k]; ++i)
                out += std::string(i < counts[3 + k] ? ".arg " : ".local ") + kTypes[k] + " " + kPrefix[k] +
                       std::to_string(i) + "\n";
    } else {
        out += ".counts";
        for (uint32_t c : counts) out += " " + std::to_string(c);
        out += "\n";
    }
    if (count != ins.size()) out += ".count " + std::to_string(count) + "\n";
    if (!inlineTables)
        for (const auto& table : tables) {
            out += ".table";
            for (auto [value, jump] : table) out += " " + std::to_string(value) + ":" + std::to_string(jump);
            out += "\n";
        }

    for (int64_t p = 0; p < n; ++p) {
        if (labels.count(p)) out += "L" + std::to_string(p) + ":\n";
        const Decoded& d = ins[p];
        std::string_view mnemonic = OpcodeName(d.opcode);
        std::string line = "    " + (mnemonic.empty() ? "op" + std::to_string(d.opcode) : std::string(mnemonic));
        switch (OperandKindOf(d.opcode)) {
            case OperandKind::Byte:
                if (d.operand != 0) line += " " + std::to_string(d.operand);
                break;
            case OperandKind::Int:
                line += " " + std::to_string(d.operand);
                break;
            case OperandKind::Jump:
                line += " " + target(p, d.operand);
                break;
            case OperandKind::IntLocal:
                line += " " + local(0, d.operand);
                break;
            case OperandKind::ValueLocal:
                line += " " + local(1, d.operand);
                break;
            case OperandKind::LongLocal:
                line += " " + local(2, d.operand);
                break;
            case OperandKind::Switch:
                if (inlineTables) {
                    for (auto [value, jump] : tables[static_cast<size_t>(d.operand)])
                        line += " " + std::to_string(value) + ":" + target(p, jump);
                } else {
                    line += " #" + std::to_string(static_cast<uint32_t>(d.operand));
                }
                break;
            case OperandKind::Constant:
                if (d.constantType == 0) line += " int " + std::to_string(d.operand);
                else if (d.constantType == 1) line += " long " + std::to_string(d.longValue);
                else if (d.constantType == 2) line += " string " + Quote(d.text);
                else line += " type " + std::to_string(d.constantType);
                break;
            case OperandKind::Var:
                line += " " + std::to_string(d.domain) + ":" + std::to_string(d.id);
                if (d.operand != 0) line += " " + std::to_string(d.operand);
                break;
            case OperandKind::Varpbit:
                line += " " + std::to_string(d.id);
                if (d.operand != 0) line += " " + std::to_string(d.operand);
                break;
            case OperandKind::Array: {
                const uint32_t raw = static_cast<uint32_t>(d.operand);
                line += " " + std::to_string(raw >> 16) + " " + std::to_string(raw & 0xFFFF);
                break;
            }
        }
        out += line + "\n";
    }
    if (labels.count(n)) out += "L" + std::to_string(n) + ":\n";
    return out;
}

}  // namespace kel::scriptasm
