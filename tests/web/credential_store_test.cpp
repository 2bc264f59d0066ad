// The credential store for real: the desktop's Secret Service on the session
// bus the suite runs under (a gnome-keyring unlocked with a test password).
// Store, look up, replace, remove; the move of values older clients left in
// settings groups; and nothing secret in the log.
#include "web/credential_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/text/string.h"
#include "core/text/text_conversion.h"
#include "web_test_util.h"

namespace kel {
namespace {

// Rot13 undoes itself (13 twice is the full 26 letters), so the tests use this one function both
// to write a value in its old form and as the decoder handed to MoveFromSettings.
std::string Rot13(const std::string& text) {
    String source, out;
    source.AssignRange(text.data(), text.data() + text.size());
    Rot13Copy(out, source);
    return std::string(out.CStr(), out.Length());
}

class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // missing bus.
        ASSERT_TRUE(CredentialStore::Reachable())
            << "no session bus: run the web suite through its CTest entry (it starts one with a keyring)";
        // Entries live in the keyring, not in the store object, so a name left by an earlier test
        // would still be found. The results are ignored because the names may well be absent.
        store.Remove("directlogin");
        store.Remove("31337");
    }
    CredentialStore store;
};

TEST_F(CredentialStoreTest, StoreLookUpReplaceAndRemove) {
    EXPECT_FALSE(store.Lookup("directlogin").has_value());
    ASSERT_TRUE(store.Store("directlogin", "first pässword"));
    EXPECT_EQ(store.Lookup("directlogin").value_or("(none)"), "first pässword");
    ASSERT_TRUE(store.Store("directlogin", "second"));
    EXPECT_EQ(store.Lookup("directlogin").value_or("(none)"), "second") << "a second store replaces";
    ASSERT_TRUE(store.Store("31337", "12"));
    EXPECT_EQ(store.Lookup("directlogin").value_or("(none)"), "second") << "names are kept apart";
    EXPECT_TRUE(store.Remove("directlogin"));
    EXPECT_FALSE(store.Lookup("directlogin").has_value());
    EXPECT_TRUE(store.Remove("directlogin")) << "removing what is gone is not an error";
    EXPECT_EQ(store.Lookup("31337").value_or("(none)"), "12");
}

TEST_F(CredentialStoreTest, TrustValuesAreDecimal32BitNumbers) {
    struct Case {
        // 4294967295 is the largest 32-bit number and 4294967296 is one past it, which must not
        // wrap to 0. A stored "0" reads as the value 0, which differs from no value.
        const char* stored;
        std::optional<uint32_t> read;
    } cases[] = {{"4294967295", 4294967295u},  {"0", 0u},
                 {"4294967296", std::nullopt}, {"12a", std::nullopt},
                 {"-1", std::nullopt},         {"", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(store.Store("31337", c.stored));
        EXPECT_EQ(store.LookupTrustValue(31337), c.read);
    }
    // The loop ends with an unreadable text still stored. Removing it makes the next lookup test a
    // missing entry instead.
    store.Remove("31337");
    EXPECT_EQ(store.LookupTrustValue(31337), std::nullopt);
}

TEST_F(CredentialStoreTest, TheOldDirectLoginPasswordMovesOutOfTheSettingsGroup) {
    test::CapturedLog log;
    test::MemoryStorageOwner owner;
    owner.store->rows["directlogin/username"] = "tester";
    owner.store->rows["directlogin/password"] = Rot13("Secret-7");
    {
        // The group's scope closes before the rows are checked, so the checks see what the owner
        // holds once the group is gone.
        SettingsGroup group;
        group.Open(owner, 1, "directlogin");
        EXPECT_TRUE(store.MoveFromSettings(group, "password", CredentialStore::kDirectLogin, Rot13));
        EXPECT_FALSE(store.MoveFromSettings(group, "password", CredentialStore::kDirectLogin, Rot13))
            << "moved once";
    }
    EXPECT_EQ(store.Lookup("directlogin").value_or("(none)"), "Secret-7");
    EXPECT_EQ(owner.store->rows.count("directlogin/password"), 0u) << "the key leaves the stored group";
    EXPECT_EQ(owner.store->rows["directlogin/username"], "tester");
    EXPECT_EQ(log.Text().find("Secret"), std::string::npos) << log.Text();
}

TEST_F(CredentialStoreTest, WithoutABusNothingMovesAndNothingIsFound) {
    ASSERT_TRUE(store.Store("directlogin", "kept"));
    // The value is copied into a string because the pointer from getenv may not survive the
    // unsetenv.
    const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    test::MemoryStorageOwner owner;
    owner.store->rows["directlogin/password"] = Rot13("Other");
    {
        SettingsGroup group;
        group.Open(owner, 1, "directlogin");
        EXPECT_FALSE(store.MoveFromSettings(group, "password", CredentialStore::kDirectLogin, Rot13));
    }
    EXPECT_FALSE(store.Lookup("directlogin").has_value());
    EXPECT_FALSE(store.Store("directlogin", "x"));
    // The environment belongs to the whole process, so later tests need the address back. The
    // checks since the unsetenv are EXPECTs, which do not return early, so a failed one still
    // reaches this line.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    EXPECT_EQ(owner.store->rows["directlogin/password"], Rot13("Other")) << "left where it was";
    EXPECT_EQ(store.Lookup("directlogin").value_or("(none)"), "kept");
}

}  // namespace
}  // namespace kel
