// The client variables kept on this computer, through the whole client: a
// script store's class-1 values are written to "vt-varc" in one run and read
// back whole by the next one started in the same home folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "app/app_script_client.h"
#include "app/app_test_support.h"
#include "app/client_session.h"
#include "app/myr_app.h"
#include "cache/kvstore_test_support.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/values/script_var_type.h"
#include "defs/types/var_definitions.h"

namespace kel {
namespace {

// Ids no other test of the suite keeps.
constexpr int32_t kLongId = 9101, kNegativeId = 9102;
constexpr int64_t kBig = int64_t{1} << 40, kNegative = -5'000'000'000;

std::unique_ptr<VarDefinition> KeptLong(int32_t id) {
    auto v = std::make_unique<VarDefinition>(nullptr, id);
    v->storageClass = 1;
    v->scriptType = ScriptVarType::FindById(110);
    return v;
}

// The client domain's store once its group has been read.
VarStore* LoadedStore(MyrApp& app) {
    ClientSession* session = app.interfaces.session.get();
    if (!session) return nullptr;
    if (!kvtest::PumpUntil([&] { return session->PersistentVars().loaded != 0; })) return nullptr;
    return app.Scripts()->VariableStorage(2);
}

TEST(KeptVariablesApp, ALongBeyondThirtyTwoBitsComesBackWholeInTheNextRun) {
    ThreadRegistry threads;
    {
        auto app = test::StartWithoutWindow(threads);
        ASSERT_TRUE(app);
        VarStore* store = LoadedStore(*app);
        ASSERT_NE(store, nullptr);
        ASSERT_NE(ScriptVarType::FindById(110), nullptr) << "the start-up builds the type catalogue";
        const auto big = KeptLong(kLongId), negative = KeptLong(kNegativeId);
        AnyValue value;
        value.Assign(kBig);
        value.SetDescriptor(&ValueTypeDescriptor::Long());
        store->Set(*big, value);
        value.Assign(kNegative);
        store->Set(*negative, value);
        app->Shutdown();
    }
    auto next = test::StartWithoutWindow(threads);
    ASSERT_TRUE(next);
    VarStore* store = LoadedStore(*next);
    ASSERT_NE(store, nullptr);
    for (const auto& [id, expected] : {std::pair{kLongId, kBig}, std::pair{kNegativeId, kNegative}}) {
        const AnyValue& found = store->Find(*KeptLong(id));
        ASSERT_EQ(found.TypeNumber(), AnyValueTypeId()) << "variable " << id << " came back as another kind";
        EXPECT_EQ(found.AsLong(), expected) << "variable " << id;
    }
}

}  // namespace
}  // namespace kel
