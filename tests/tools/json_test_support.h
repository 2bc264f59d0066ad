// Helpers shared by the game-data builder's tests: JSON source text parsed as
// the builder reads it, and bytes shown as spaced hex for comparing with
// bytes typed by hand.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kel::gamedata::test {

inline Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
    return v;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) {
    std::ostringstream out;
    for (uint8_t b : bytes) out << std::hex << (b >> 4) << (b & 15) << ' ';
    return out.str();
}

}  // namespace kel::gamedata::test
