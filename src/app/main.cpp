// The program's entry point.
#include "app/program_entry.h"

int main(int argc, char** argv) {
    return kel::RunProgram(argc, argv);
}
