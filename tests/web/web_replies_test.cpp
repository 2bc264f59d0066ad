// The web reply decoders and the token grant block, against bytes typed by
// hand: cut texts, a missing trailer, code-page conversion.
#include "web/web_replies.h"

#include <gtest/gtest.h>

#include <string>

#include "core/diag/kel_exception.h"

namespace kel {
namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(WebReplies, InitiateAndPollReadTextsTheJsonWay) {
    String login, polling, token;
    struct Case {
        std::string body;
        bool ok;
        const char* login;
        const char* polling;
    } cases[] = {
        {R"({"loginCode":"L","pollingCode":"P"})", true, "L", "P"},
        {R"({"loginCode":7,"pollingCode":false})", true, "7", "false"},
        {R"({"loginCode":null})", true, "", ""},
        {"", true, "", ""},
        {"{\"loginCode\":\"L\"", true, "", ""},  // cut short: not JSON at all
        {R"([1,2])", false, "", ""},             // not an object
        {R"({"loginCode":{}})", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(DecodeInitiateReply(Bytes(c.body), c.body.size(), login, polling), c.ok);
        EXPECT_STREQ(login.CStr(), c.login);
        EXPECT_STREQ(polling.CStr(), c.polling);
    }
    const std::string poll = R"({"otlToken":"T-1"})";
    EXPECT_TRUE(DecodePollReply(Bytes(poll), poll.size(), token));
    EXPECT_STREQ(token.CStr(), "T-1");
}

TEST(WebReplies, TokenReplyRangeAndTypes) {
    TokenReply reply;
    const std::string big = R"({"access_token":"a","expires_in":18446744073709551615})";
    EXPECT_FALSE(DecodeTokenReply(Bytes(big), big.size(), reply)) << "outside the 64-bit range";
    EXPECT_STREQ(reply.accessToken.CStr(), "");
    const std::string negative = R"({"access_token":"a","expires_in":-5})";
    EXPECT_TRUE(DecodeTokenReply(Bytes(negative), negative.size(), reply));
    EXPECT_EQ(reply.expiresInSeconds, -5);
}

// Hand-typed: "gt\0", "tk\0", "\0", "s\xE9\0", "N\x80me\0", then 8 bytes.
const std::string kGrant = std::string("gt\0tk\0\0s\xE9\0N\x80me\0", 15) + std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

TEST(TokenGrantBlock, ReadsFiveTextsAndTheTrailer) {
    TokenGrant grant;
    DecodeTokenGrant(Bytes(kGrant), kGrant.size(), grant);
    EXPECT_STREQ(grant.grantType.CStr(), "gt");
    EXPECT_STREQ(grant.token.CStr(), "tk");
    EXPECT_STREQ(grant.redirectTo.CStr(), "");
    EXPECT_STREQ(grant.signature.CStr(), "s\xC3\xA9");
    EXPECT_STREQ(grant.displayName.CStr(), "N\xE2\x82\xACme");
    EXPECT_EQ(grant.trailer, 0x0102030405060708ull);
}

TEST(TokenGrantBlock, EveryCutIsRefusedWithItsPlace) {
    for (size_t length = 0; length < kGrant.size(); ++length) {
        SCOPED_TRACE(length);
        TokenGrant grant;
        try {
            DecodeTokenGrant(Bytes(kGrant), length, grant);
            ADD_FAILURE() << "a block cut to " << length << " bytes was read";
        } catch (const KelException& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("token grant"), std::string::npos) << what;
            EXPECT_NE(what.find("offset"), std::string::npos) << what;
        }
    }
}

}  // namespace
}  // namespace kel
