// The web picture record's steps. The mends over the plain fetch-and-decode:
// an address that is not https (or local plain http) is refused with a log
// line, the body is capped by the request before it arrives, the PNG header's
// size is checked before libpng sees the pixels, and a picture that fails is
// remembered so no later frame decodes it again.
#include "asset/image/web_image.h"

#include <cstdio>

#include "cache/image/image.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "gl/textures/texture_format.h"

namespace kel {

namespace {

}  // namespace

bool WebImageUrlAllowed(std::string_view url, bool localEnvironment) {
    constexpr std::string_view kSecure = "https://";
    constexpr std::string_view kPlainLocal = "http://127.0.0.1";
    if (url.substr(0, kSecure.size()) == kSecure && url.size() > kSecure.size()) return true;
    if (!localEnvironment || url.substr(0, kPlainLocal.size()) != kPlainLocal) return false;
    // The host must end there: "http://127.0.0.1.example" is another host.
    const std::string_view rest = url.substr(kPlainLocal.size());
    return rest.empty() || rest[0] == ':' || rest[0] == '/';
}

SharedRef<Texture2D> MakeSharedTexture(int32_t width, int32_t height, const uint8_t* pixels, int32_t levelCount,
                                       uint64_t byteSize, uint32_t formatFlags) {
    if (formatFlags != 0x20 || levelCount != 1 || width <= 0 || height <= 0 ||
        byteSize != uint64_t(width) * uint64_t(height) * 4)
        return SharedRef<Texture2D>();
    SharedRef<Texture2D> texture = MakeShared<Texture2D>();
    try {
        if (!texture->CreateRgba8(uint32_t(width), uint32_t(height), false, true, false))
            return SharedRef<Texture2D>();
        texture->UpdateSubImage(0, 0, 0, uint32_t(width), uint32_t(height), TextureFormat::RGBA8, pixels);
    } catch (...) {
        // The handle goes with this scope; nothing escapes the draw.
        return SharedRef<Texture2D>();
    }
    return texture;
}

void DestroyHttpRequest(SharedRef<HttpRequest>& slot) {
    if (slot) slot->Cancel();
    slot = SharedRef<HttpRequest>();
}

WebImageRecord::~WebImageRecord() { DestroyHttpRequest(request); }

LoadStatus WebImageRecord::Poll(const WebImageSource& source) {
    if (texture) return LoadStatus::kReady;
    if (failed != 0) return LoadStatus::kFailed;
    if (!request) {
        char path[48];
        std::snprintf(path, sizeof path, "/img/image_%d.png", imageId);
        const std::string url = source.baseUrl + path;
        if (!WebImageUrlAllowed(url, source.localEnvironment)) {
            Logger::Instance().Log("web image %d: refused %s (pictures are fetched over https only)", imageId,
                                   url.c_str());
            failed = 1;
            return LoadStatus::kFailed;
        }
        request = HttpRequest::Create();
        request->maxResponseBytes = kWebImageMaxBytes;
        request->Start(url.c_str(), "");
    }
    const uint32_t state = request->State();
    if (state == kHttpFailed) {
        Logger::Instance().Log("web image %d: fetch failed: %s", imageId, request->errorText.CStr());
        failed = 1;
        DestroyHttpRequest(request);
        return LoadStatus::kFailed;
    }
    if (state != kHttpDone) return LoadStatus::kNotYet;
    Image image;
    bool decoded = false;
    if (request->contentType.EqualsCString("image/png") && request->response) {
        ++decodeCount;
        decoded = DecodeWebImage(request->response->bytes, request->responseLength, image);
    }
    if (decoded) texture = MakeSharedTexture(image.width, image.height, image.pixels, 1, image.ByteCount(), 0x20);
    DestroyHttpRequest(request);
    if (!texture) {
        Logger::Instance().Log("web image %d: the answer is not a usable PNG picture; it is not asked for again",
                               imageId);
        failed = 1;
        return LoadStatus::kFailed;
    }
    // Drawn from the next call on.
    return LoadStatus::kNotYet;
}

}  // namespace kel
