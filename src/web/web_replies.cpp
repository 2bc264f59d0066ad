// Web reply decoders on JsonCpp. The library's conversions throw on a type
// they cannot read; each decoder turns that into a failed reply.
#include "web/web_replies.h"

#include <json/json.h>

#include <memory>

#include "core/diag/kel_exception.h"
#include "core/text/text_conversion.h"

namespace kel {

namespace {

// The root of a JSON body; null when the body is not JSON at all.
Json::Value ParseRoot(const uint8_t* bytes, size_t length) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    const char* text = reinterpret_cast<const char*>(bytes);
    if (length == 0 || !reader->parse(text, text + length, &root, nullptr)) return Json::Value();
    return root;
}

// A member read as text; null and missing give empty text.
void ReadText(const Json::Value& root, const char* name, String& out) {
    const std::string text = root[name].asString();
    out.AssignRange(text.data(), text.data() + text.size());
}

}  // namespace

bool DecodeTokenReply(const uint8_t* bytes, size_t length, TokenReply& out) {
    out.accessToken.AssignCString("");
    out.refreshToken.AssignCString("");
    out.expiresInSeconds = 0;
    try {
        const Json::Value root = ParseRoot(bytes, length);
        ReadText(root, "access_token", out.accessToken);
        ReadText(root, "refresh_token", out.refreshToken);
        out.expiresInSeconds = root["expires_in"].asInt64();
    } catch (const Json::Exception&) {
        out.accessToken.AssignCString("");
        out.refreshToken.AssignCString("");
        out.expiresInSeconds = 0;
        return false;
    }
    return true;
}

void DecodePlaySessionReply(const uint8_t* bytes, size_t length, String& sessionText) {
    if (length == 0) {
        sessionText.AssignCString("");
        return;
    }
    Cp1252ToUtf8String(bytes, length, sessionText);
}

bool DecodeInitiateReply(const uint8_t* bytes, size_t length, String& loginCode, String& pollingCode) {
    try {
        const Json::Value root = ParseRoot(bytes, length);
        ReadText(root, "loginCode", loginCode);
        ReadText(root, "pollingCode", pollingCode);
    } catch (const Json::Exception&) {
        loginCode.AssignCString("");
        pollingCode.AssignCString("");
        return false;
    }
    return true;
}

bool DecodePollReply(const uint8_t* bytes, size_t length, String& token) {
    try {
        const Json::Value root = ParseRoot(bytes, length);
        ReadText(root, "otlToken", token);
    } catch (const Json::Exception&) {
        token.AssignCString("");
        return false;
    }
    return true;
}

void DecodeTokenGrant(const uint8_t* bytes, size_t length, TokenGrant& out) {
    String* texts[] = {&out.grantType, &out.token, &out.redirectTo, &out.signature, &out.displayName};
    size_t at = 0;
    for (size_t i = 0; i < 5; ++i) {
        size_t end = at;
        while (end < length && bytes[end] != 0) ++end;
        if (end >= length)
            KEL_THROW("token grant: text %zu at offset %zu has no terminator within %zu bytes", i + 1, at, length);
        if (end == at)
            texts[i]->AssignCString("");
        else
            Cp1252ToUtf8String(bytes + at, end - at, *texts[i]);
        at = end + 1;
    }
    if (length - at < 8)
        KEL_THROW("token grant: the 64-bit value at offset %zu is cut short (%zu bytes left)", at, length - at);
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value = (value << 8) | bytes[at + i];
    out.trailer = value;
}

}  // namespace kel
