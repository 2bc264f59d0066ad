// The browser opener and the error page addresses.
#include "platform/error_pages.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kel {

namespace {

std::atomic<BrowserOpener*> gOpener{nullptr};

// Spaces, quotes, semicolons and bytes outside ASCII are not listed, so one of them anywhere
// refuses the whole URL; such characters have to arrive percent-encoded.
const char kAllowed[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789?&=,.%+-_#:/*";

}  // namespace

int SpawningOpener::Run(const char* const* argv) {
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] has to be a full path.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
    int status = 0;
    // Blocks the caller until the program exits. A signal can interrupt the wait, and without the
    // retry the child would stay unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BrowserOpener& CurrentBrowserOpener() {
    static SpawningOpener spawning;
    BrowserOpener* opener = gOpener.load(std::memory_order_acquire);
    return opener != nullptr ? *opener : spawning;
}

void SetBrowserOpener(BrowserOpener* opener) {
    gOpener.store(opener, std::memory_order_release);
}

bool IsOpenableUrl(const char* url) {
    if (url == nullptr) return false;
    if (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0) return false;
    for (const char* c = url; *c != 0; ++c)
        if (std::strchr(kAllowed, *c) == nullptr) return false;
    return true;
}

bool OpenUrlInBrowser(const char* url) {
    if (!IsOpenableUrl(url)) return false;
    const char* argv[] = {"/usr/bin/xdg-open", url, nullptr};
    return CurrentBrowserOpener().Run(argv) == 0;
}

String ErrorPageUrl(const char* base, const char* name) {
    String url;
    url.AppendFormat("%s/error_game_%s.ws", (base != nullptr && base[0] != 0) ? base : kBuiltinErrorPageBase,
                     name);
    return url;
}

bool OpenErrorPageInBrowser(const char* base, const char* name) {
    return OpenUrlInBrowser(ErrorPageUrl(base, name).CStr());
}

}  // namespace kel
