#include "web/account_appeal_reply.h"

#include <cstring>

#include "core/crypto/xtea.h"
#include "core/text/string.h"
#include "core/text/text_conversion.h"

namespace kel {

int32_t AppealRefusal(const uint8_t* bytes, size_t length) {
    static const struct {
        const char* word;
        int32_t outcome;
    } kWords[] = {
        {"OFFLINE", 4}, {"WRONG", 7}, {"RELOAD", 3}, {"Not permitted for social network accounts.", 6}};
    for (const auto& w : kWords)
        if (length == std::strlen(w.word) && std::memcmp(bytes, w.word, length) == 0) return w.outcome;
    return 0;
}

std::string DecodeAppealPage(uint8_t* bytes, size_t length, const uint32_t key[4]) {
    if (length == 0) return {};
    XteaDecrypt(bytes, length, key);
    size_t end = 0;
    while (end < length && bytes[end] != 0) ++end;
    String page;
    Cp1252ToUtf8String(bytes, end, page);
    return std::string(page.CStr(), page.Length());
}

}  // namespace kel
