// The text tests' view of a program string: its bytes as a std::string, 0
// bytes inside included, so gtest compares them and prints what differed.
#pragma once

#include <string>

#include "core/text/string.h"

namespace kel::test {

inline std::string Text(const StringBase& s) {
    return std::string(s.Begin(), s.Length());
}

}  // namespace kel::test
