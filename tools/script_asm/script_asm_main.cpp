// myr-script-asm: assembles the text form of a client script into its script
// file, or with -d disassembles a script file into text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "script_asm/script_assembler.h"

namespace {

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw kel::scriptasm::AsmError(std::string("cannot read ") + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const char* path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) throw kel::scriptasm::AsmError(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
    const bool disassemble = argc == 4 && std::string(argv[1]) == "-d";
    if (argc != 3 && !disassemble) {
        std::fprintf(stderr,
                     "usage: myr-script-asm SOURCE.myrs OUT      assemble a script\n"
                     "       myr-script-asm -d SCRIPTFILE OUT    write a script file's text form\n");
        return 2;
    }
    const char* in = argv[argc - 2];
    const char* out = argv[argc - 1];
    try {
        const std::string input = ReadAll(in);
        if (disassemble) {
            const std::string text = kel::scriptasm::Disassemble(kel::scriptasm::Bytes(input.begin(), input.end()));
            WriteAll(out, text.data(), text.size());
        } else {
            const kel::scriptasm::Bytes bytes = kel::scriptasm::Assemble(input);
            WriteAll(out, bytes.data(), bytes.size());
        }
    } catch (const kel::scriptasm::AsmError& e) {
        std::fprintf(stderr, "myr-script-asm: %s: %s\n", in, e.what());
        return 1;
    }
    return 0;
}
