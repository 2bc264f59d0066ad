// The launcher link's framing and message decoders: any bytes from the pipe
// either decode or are refused with a KelException, never read out of bounds.
// The reader cuts every frame of an input, but only the first two messages are
// decoded: the decoders keep no state between messages, and each refusal is a
// throw that costs tens of microseconds under the sanitizers, so an input of
// a hundred empty frames would spend its time unwinding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/diag/kel_exception.h"
#include "platform/launcher/launcher_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::LauncherFrameReader reader;
    // The first byte picks how the stream is cut into reads.
    size_t step = size ? (data[0] % 7) + 1 : 1;
    std::vector<uint8_t> frame;
    constexpr int kDecodedMessages = 2;
    int decoded = 0;
    for (size_t at = 0; at < size; at += step) {
        reader.Append(data + at, at + step <= size ? step : size - at);
        while (reader.Next(frame)) {
            if (decoded++ >= kDecodedMessages) continue;
            kel::ByteBuffer message(frame.size());
            if (!frame.empty()) message.WriteBytes(frame.data(), frame.size());
            message.SetPosition(0);
            try {
                kel::LauncherHeader header = kel::ReadLauncherHeader(message);
                if (header.opcode == kel::kLauncherHandshakeReply) {
                    kel::LauncherHandshake reply = kel::DecodeLauncherHandshake(message, header.version);
                    (void)reply;
                } else if (header.opcode == kel::kLauncherSetFolders) {
                    std::string cache, user;
                    kel::ReadLauncherFolders(message, cache, user);
                } else if (message.Remaining()) {
                    kel::ReadLauncherCString(message, "text");
                }
            } catch (const kel::KelException&) {
            }
        }
    }
    return 0;
}
