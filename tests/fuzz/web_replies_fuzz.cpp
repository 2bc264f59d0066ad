// The web services' answers: the token reply, the play session and the
// one-time sign-in's initiate and poll replies. Any body either decodes or
// is refused as a failed reply; nothing throws past a decoder and nothing is
// read past the body. The first byte picks the decoder.
#include <cstddef>
#include <cstdint>

#include "core/text/string.h"
#include "web/web_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 4) {
        case 0: {
            kel::TokenReply reply;
            kel::DecodeTokenReply(body, length, reply);
            break;
        }
        case 1: {
            kel::String text;
            kel::DecodePlaySessionReply(body, length, text);
            break;
        }
        case 2: {
            kel::String login, polling;
            kel::DecodeInitiateReply(body, length, login, polling);
            break;
        }
        default: {
            kel::String token;
            kel::DecodePollReply(body, length, token);
            break;
        }
    }
    return 0;
}
