// Bytes as upper-case hex pairs between single spaces ("01 7F FF"): the form in
// which the byte-level tests compare buffers and print the ones that differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kel::test {

inline std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char hex[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", p[i]);
        s += hex;
    }
    return s;
}

}  // namespace kel::test
