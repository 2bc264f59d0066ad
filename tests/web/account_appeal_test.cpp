// The account-appeal exchange against the loopback web services, whose own
// decoder takes the payload apart with the private key; the form encoder on
// hand-typed cases; and the page opened through a recording browser opener.
#include "web/account_appeal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/error_pages.h"
#include "web_test_util.h"
#include "webservices/account_appeal_peer.h"
#include "webservices/loopback_web_services.h"

namespace kel {
namespace {

using webservices::AccountAppealPeer;
using webservices::AppealPayload;
using webservices::LoopbackWebServices;
using webservices::Route;

TEST(UrlEncodeCp1252, KeepsTheUnreservedAndEscapesTheRestAsWindows1252) {
    struct Case {
        const char* text;
        // A UTF-8 sequence shrinks to one escaped byte: C3 A9 is E9 in the code page, hence %E9
        // and not two escapes. A space becomes a plus, so a real plus has to be escaped.
        const char* encoded;
    } cases[] = {
        {"a b+c", "a+b%2Bc"},         {"\xE2\x82\xAC", "%80"},  // the euro sign
        {"\xC3\xA9", "%E9"},                                    // e acute
        {"AZaz09*-._", "AZaz09*-._"}, {"q/=&%", "q%2F%3D%26%25"}, {"", ""},
    };
    for (const Case& c : cases) {
        const String out = UrlEncodeCp1252(c.text, std::strlen(c.text));
        // EXPECT_STREQ tells a null pointer from an empty string, so the empty case also needs
        // CStr to be non-null.
        EXPECT_STREQ(out.CStr(), c.encoded) << c.text;
    }
}

// Counting words in place of the random sources, so each field is known.
AppealRandomness Counting(uint32_t& secure, int32_t& shared) {
    // A call returns the current value and then raises it, so a start of 1000 yields 1000, 1001
    // and so on. The counters are captured by reference and must outlive the returned object.
    return {[&secure] { return secure++; }, [&shared] { return shared++; }};
}

TEST(AppealPayload, TheServicesFindEveryFieldWhereItBelongs) {
    const uint32_t key[4] = {0x11111111u, 0x22222222u, 0x0A0B0C0Du, 0xF1E2D3C4u};
    uint8_t uid[24];
    // Distinct bytes, A0 to B7, so a shifted or reordered copy would show.
    for (int i = 0; i < 24; ++i) uid[i] = static_cast<uint8_t>(0xA0 + i);
    const BigInt e = BigInt::FromText(kAccountAppealExponent, 10);
    const BigInt n = BigInt::FromText(kAccountAppealModulus, 10);
    struct Case {
        const char* name;
        const char* cp1252;
        // Counted after conversion to the code page, with the closing zero, and rounded up to 8.
        // The accented name is 4 + 1 = 5 and takes one block; the empty name is 0 + 1 and still
        // takes a whole one.
        size_t blockLength;
    } cases[] = {
        {"seven77", "seven77", 8},     // 7 code points and the zero: one block
        {"eight888", "eight888", 16},  // 8 code points: two
        {"Ren\xC3\xA9", "Ren\xE9", 8},
        {"", "", 8},
    };
    for (const Case& c : cases) {
        // Restarted for each name, so the same expected words hold for all of them.
        uint32_t secure = 1000;
        int32_t shared = 77;
        std::string payload;
        ASSERT_TRUE(BuildAppealPayload(c.name, key, uid, e, n, Counting(secure, shared), payload)) << c.name;
        AppealPayload decoded;
        std::string error;
        ASSERT_TRUE(webservices::DecodeAppealPayload(payload, decoded, error)) << c.name << ": " << error;
        EXPECT_EQ(decoded.name, c.cp1252);
        EXPECT_EQ(decoded.nameBlockLength, c.blockLength) << c.name;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(decoded.key[i], key[i]) << i;
        EXPECT_EQ(decoded.zeroWords[0], 0u);
        EXPECT_EQ(decoded.zeroWords[1], 0u);
        // Block 1 draws 1000-1007 around the key, block 2 1008-1012.
        const uint32_t first[8] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007};
        // Eight words and five make 13 draws from the secure source. A draw added, dropped or
        // moved shifts the values after it.
        const uint32_t second[5] = {1008, 1009, 1010, 1011, 1012};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(decoded.firstRandom[i], first[i]) << i;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(decoded.secondRandom[i], second[i]) << i;
        // The shared source counts separately from the secure one and is drawn four times in this
        // order, 77 to 80.
        EXPECT_EQ(decoded.sharedValues[0], 77u);
        EXPECT_EQ(decoded.sharedValues[1], 78u);
        EXPECT_EQ(decoded.sharedValues[2], 79u);
        EXPECT_EQ(decoded.sharedValue16, 80u);
        EXPECT_EQ(std::memcmp(decoded.deviceUid, uid, 24), 0);
    }
}

class AppealOpener final : public BrowserOpener {
public:
    int Run(const char* const* argv) override {
        // Copied, since the argument array belongs to the caller. Recording comes before the
        // status is returned, so a failed start leaves its address in urls too.
        urls.emplace_back(argv[1]);
        return status;
    }
    std::vector<std::string> urls;
    int status = 0;
};

class AccountAppealTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.SetResponder(Route::kAccountAppeal,
                              [this](const webservices::Request& r) { return peer.Respond(r); });
        appeal.servicesBase.AssignCString(services.BaseUrl().c_str());
        // The opening function is the real one; the recorder set below stands behind it, so the
        // path to the browser is exercised without starting one.
        appeal.openPage = [](const char* url) { return OpenUrlInBrowser(url); };
        for (int i = 0; i < 24; ++i) appeal.deviceUid[i] = static_cast<uint8_t>(i + 1);
        SetBrowserOpener(&opener);
    }
    // The opener is a member of the fixture, so the global pointer has to be cleared before the
    // fixture goes, or it would dangle.
    void TearDown() override { SetBrowserOpener(nullptr); }
    // Polls as the script command does, a tick between polls; the outcome.
    int32_t Run(const std::string& name) {
        // Matches no expected outcome, so a run that gives up before finishing cannot pass for
        // one.
        int32_t outcome = -99;
        bool done = false;
        // EXPECT, because the fatal ASSERT forms need a function that returns void.
        EXPECT_TRUE(test::TickUntil(
            [&] {
                // Polling stops at the outcome: once that is handed over, the same name starts a
                // new exchange, and one more poll would send further requests.
                if (!done) done = appeal.Poll(name, outcome);
                appeal.Tick();
            },
            [&] { return done; }));
        return outcome;
    }

    // Declared before services, so it is destroyed after the server whose responder calls it.
    AccountAppealPeer peer;
    LoopbackWebServices services;
    AccountAppealRequest appeal;
    AppealOpener opener;
};

TEST_F(AccountAppealTest, TheServicesPageOpensUnderTheExchangesKey) {
    EXPECT_EQ(Run("Ren\xC3\xA9 7"), AccountAppealRequest::kOpened);
    ASSERT_EQ(opener.urls, (std::vector<std::string>{peer.page}));
    EXPECT_EQ(peer.Faults(), std::vector<std::string>{});
    const std::vector<AppealPayload> payloads = peer.Payloads();
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0].name, "Ren\xE9 7");
    // SetUp fills the id with 1 to 24, so the last byte shows that the whole of it arrived.
    EXPECT_EQ(payloads[0].deviceUid[23], 24);
    EXPECT_EQ(services.Count(Route::kAccountAppeal), 2u) << "the challenge and the appeal";
    EXPECT_EQ(appeal.result, AccountAppealRequest::kIdle) << "the outcome was handed over once";
    EXPECT_TRUE(appeal.userName.empty());
    // Set to -1 so that the 0 expected below must have been written by Poll.
    int32_t outcome = -1;
    EXPECT_TRUE(appeal.Poll("", outcome));
    EXPECT_EQ(outcome, 0) << "idle with the empty name: 0 at once";
    EXPECT_EQ(services.Count(Route::kAccountAppeal), 2u) << "and nothing sent";
}

TEST_F(AccountAppealTest, RefusalsAndFailuresOpenNothing) {
    struct Case {
        const char* what;
        // Empty means the peer does not refuse. The last two cases then fail at the challenge and
        // at the browser, and share outcome 5.
        const char* refusal;
        bool shortChallenge;
        int status;  // the browser's exit status
        int32_t outcome;
    } cases[] = {
        {"WRONG", "WRONG", false, 0, 7},
        {"OFFLINE", "OFFLINE", false, 0, 4},
        {"RELOAD", "RELOAD", false, 0, 3},
        {"social accounts", "Not permitted for social network accounts.", false, 0, 6},
        {"a challenge of five bytes", "", true, 0, 5},
        {"a browser that did not start", "", false, 1, 5},
    };
    int n = 0;
    for (const Case& c : cases) {
        peer.refusal = c.refusal;
        peer.shortChallenge = c.shortChallenge;
        opener.status = c.status;
        opener.urls.clear();
        // A name of its own for each case, so none can be taken for a poll of the one before.
        EXPECT_EQ(Run("player" + std::to_string(n++)), c.outcome) << c.what;
        // With status 1 the opener has recorded the address before reporting failure, so urls is
        // not empty there.
        if (c.status == 0) {
            EXPECT_EQ(opener.urls, std::vector<std::string>{}) << c.what;
        }
    }
    EXPECT_EQ(peer.Faults(), std::vector<std::string>{});
}

TEST_F(AccountAppealTest, AReplyPastItsBoundFailsAndIsNotHeld) {
    // The reply is sealed, so its length is measured here; a tail of most - page then brings it to
    // exactly most bytes.
    const size_t page = webservices::SealAppealPage(peer.page, peer.challenge).size();
    const size_t most = AccountAppealRequest::kMaxReplyBytes;
    struct Case {
        const char* what;
        // Bytes added to each reply. The challenge itself has 8, so a tail of most - 8 totals
        // most, which is still accepted, and most - 7 is one over.
        size_t challengeTail, pageTail;
        int32_t outcome;
        // An overlong challenge ends the exchange before the appeal is sent, hence 0; an overlong
        // page reply comes after it, hence 1.
        size_t payloads;  // second requests the services saw
    } cases[] = {
        {"a challenge of the longest length", most - 8, 0, AccountAppealRequest::kOpened, 1},
        {"a challenge one byte longer", most - 7, 0, AccountAppealRequest::kFailed, 0},
        {"a page reply of the longest length", 0, most - page, AccountAppealRequest::kOpened, 1},
        {"a page reply one byte longer", 0, most - page + 1, AccountAppealRequest::kFailed, 1},
        {"a challenge of a megabyte", 1 << 20, 0, AccountAppealRequest::kFailed, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        peer.challengeTail = c.challengeTail;
        peer.pageTail = c.pageTail;
        opener.urls.clear();
        // The peer keeps the payloads of earlier cases, so the difference is what this case sent.
        const size_t before = peer.Payloads().size();
        EXPECT_EQ(Run("appellant" + std::to_string(n++)), c.outcome) << c.what;
        EXPECT_EQ(peer.Payloads().size() - before, c.payloads) << c.what;
        EXPECT_EQ(opener.urls.size(), c.outcome == AccountAppealRequest::kOpened ? 1u : 0u) << c.what;
    }
    EXPECT_EQ(peer.Faults(), std::vector<std::string>{});
}

TEST_F(AccountAppealTest, TheSameNameOnlyPollsAndAnUnreachableServiceFails) {
    int32_t outcome = -1;
    // The first poll starts the exchange and the second finds it running. The Run below uses the
    // same name and so collects that exchange, which leaves a single payload.
    EXPECT_FALSE(appeal.Poll("tester", outcome));
    EXPECT_FALSE(appeal.Poll("tester", outcome)) << "the same name while running only polls";
    EXPECT_EQ(Run("tester"), AccountAppealRequest::kOpened);
    EXPECT_EQ(peer.Payloads().size(), 1u) << "one exchange";
    EXPECT_EQ(Run("tester"), AccountAppealRequest::kOpened) << "after its outcome the same name starts anew";
    EXPECT_EQ(peer.Payloads().size(), 2u);

    // A loopback port with no test service behind it: the failure must still arrive as an outcome
    // and not leave Poll waiting.
    appeal.servicesBase.AssignCString("http://127.0.0.1:1/");
    EXPECT_EQ(Run("someone"), AccountAppealRequest::kFailed);
}

}  // namespace
}  // namespace kel
