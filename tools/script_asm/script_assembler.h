// The readable text form of client scripts, assembled into the script file of
// archive 12 byte for byte and disassembled back. The writer and reader here
// are the project's own, kept apart from the client's script decoder so that
// each checks the other.
//
// Text form, one item a line, ';' starts a comment:
//   .name "text"              the name at the head of the file
//   .arg int|string|long N    an argument local called N (arguments come first)
//   .local int|string|long N  a further local called N
//   .counts a b c d e f       the six trailer counts as they stand (int, string,
//                             long locals, then int, string, long arguments)
//   .count N                  the trailer's instruction count, when it must
//                             differ from the instructions written
//   .var N DOMAIN:ID          a name for a variable reference
//   .varpbit N ID             a name for a varpbit reference
//   .table K:D ...            a switch table of raw relative jumps, numbered in
//                             the order tables appear (inline ones included)
//   label:                    the index of the next instruction
//   Mnemonic operand...       an instruction; opN names any opcode by number
// Operands: a label or a relative number for jumps and branches; a local's
// name or index; "Switch K:label ..." makes the next table, "Switch #T" names
// one; "PushConstant int V | long V | string "s" | type T"; "PushVar D:ID [b]"
// and "PushVarpbit ID [b]" (b the operand byte, 1 for the secondary context);
// "DefineArray ARRAY TYPE". Strings are UTF-8 in the text and Windows-1252 in
// the file; \" \\ \n \t and \xNN (a raw byte) are understood.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kel::scriptasm {

using Bytes = std::vector<uint8_t>;

// Thrown for text that does not assemble (with its line) or bytes that do not
// disassemble (with the offset).
class AsmError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The script file of the text.
Bytes Assemble(std::string_view text);

// The text of a script file; Assemble of it gives the same bytes.
std::string Disassemble(const Bytes& file);

}  // namespace kel::scriptasm
