// Pictures from the game's web server for graphic components: one record per
// component fetches "<base>/img/image_<id>.png" once, vets the answer (content
// type, size, PNG header) and decodes it into a texture once. A picture that
// fails stays failed: nothing is fetched or decoded again for that record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "asset/image/web_image_decoder.h"
#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "gl/textures/texture.h"
#include "platform/http/http_request.h"

namespace kel {


// Where web pictures come from: the game server's base address and whether
// the client runs against a local environment (where plain http to
// 127.0.0.1 is allowed).
struct WebImageSource {
    std::string baseUrl;
    bool localEnvironment = false;
};

// Whether the client may fetch from `url`: https anywhere, plain http only to
// 127.0.0.1 in a local environment.
bool WebImageUrlAllowed(std::string_view url, bool localEnvironment);

// A GL_TEXTURE_2D of the pixels; `formatFlags` 0x20 is 8-bit RGBA, the only
// form made here. The empty handle when the device refuses it.
SharedRef<Texture2D> MakeSharedTexture(int32_t width, int32_t height, const uint8_t* pixels, int32_t levelCount,
                                       uint64_t byteSize, uint32_t formatFlags);

// Main thread only; the request itself runs on a thread-pool worker and is
// only polled here.
struct WebImageRecord {
    explicit WebImageRecord(int32_t id) : imageId(id) {}
    // A transfer still running stops at its next progress step.
    ~WebImageRecord();
    WebImageRecord(const WebImageRecord&) = delete;
    WebImageRecord& operator=(const WebImageRecord&) = delete;

    // One step: starts the request, or takes its answer. Ready once the
    // texture exists; not yet while fetching (and on the call that makes the
    // texture); failed for a refused address, a failed transfer or a picture
    // that is not a qualifying PNG, from then on without new work.
    LoadStatus Poll(const WebImageSource& source);

    int32_t imageId;
    SharedRef<HttpRequest> request;
    SharedRef<Texture2D> texture;
    uint8_t failed = 0;
    // How often the body was decoded; a failed picture is decoded at most once.
    int32_t decodeCount = 0;
};

// Destroys the owned request, if any, and leaves the slot empty.
void DestroyHttpRequest(SharedRef<HttpRequest>& slot);

}  // namespace kel
