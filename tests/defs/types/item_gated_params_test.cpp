// A gated item outside the members' world loses the parameters whose
// definitions are gated, keeps the others, and keeps every parameter inside
// that world; a parameter without a definition stops the walk, so it and the
// ones after it stay.
#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>

#include "defs/types/item_definition.h"
#include "defs/types/param_definition.h"
#include "defs/types/type_lists.h"
#include "gamedata/definition_encoders.h"
#include "record_fixture.h"

namespace kel {
namespace {

types_test::Bytes Item(const std::string& json) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::istringstream in(json);
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errors)) << errors;
    return gamedata::EncodeDefinitionRecord("item", v);
}

struct Case {
    const char* what;
    uint8_t worldFlag;
    const char* item;
    std::vector<int32_t> kept;  // empty: the map is dropped
};

TEST(ItemGatedParams, GatedParametersLeaveWithTheGatedContent) {
    // Parameters 1 and 4 are gated, 2 is not, 3 has no definition.
    const auto gate = [](int32_t id) { return id == 1 || id == 4 ? 1 : id == 2 ? 0 : -1; };
    const Case cases[] = {
        {"gated item, world flag clear", 0, R"({"gated": true, "params": {"1": 5, "2": 6}})", {2}},
        {"only a gated parameter", 0, R"({"gated": true, "params": {"1": 5}})", {}},
        {"a parameter not there yet stays", 0, R"({"gated": true, "params": {"1": 5, "3": 7}})", {3}},
        {"the walk stops at it", 0, R"({"gated": true, "params": {"1": 5, "3": 7, "4": 8}})", {3, 4}},
        {"item that is not gated", 0, R"({"params": {"1": 5, "2": 6}})", {1, 2}},
        {"world flag set", 1, R"({"gated": true, "params": {"1": 5, "2": 6}})", {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        types_test::RecordFixture fixture(10, {{1, Item(c.item)}}, c.worldFlag);
        static_cast<ItemDefinitionList&>(*fixture.list).paramGate = gate;
        LoadStatus status = LoadStatus::kNotYet;
        const ItemDefinition* item = fixture.Get<ItemDefinition>(1, &status);
        ASSERT_EQ(status, LoadStatus::kReady);
        ASSERT_NE(item, nullptr);
        std::vector<int32_t> kept;
        if (item->Params())
            for (const ParamEntry& e : item->Params()->Entries()) kept.push_back(e.paramId);
        EXPECT_EQ(kept, c.kept);
        if (c.kept.empty()) {
            EXPECT_FALSE(item->Params()) << "an emptied map is released";
        }
    }
}

TEST(ItemGatedParams, TheGateOfAParameterFollowsItsDefinition) {
    ParamDefinition flagged(nullptr, 1);
    ParamDefinition kept(nullptr, 2);
    kept.gated = 0;  // what opcode 4 clears
    struct GateCase {
        const char* what;
        bool registryReady;
        const ParamDefinition* param;
        int gate;
    };
    const GateCase cases[] = {
        {"flagged definition", true, &flagged, 1},
        {"definition with opcode 4", true, &kept, 0},
        // Not there yet and none at all alike: the walk stops.
        {"no definition", true, nullptr, -1},
        {"registry not ready", false, &flagged, -1},
    };
    for (const GateCase& c : cases)
        EXPECT_EQ(ItemDefinitionList::ParamGateOf(c.registryReady, c.param), c.gate) << c.what;
}

}  // namespace
}  // namespace kel
