// Web pages in the desktop's browser: the opener that runs /usr/bin/xdg-open
// without a shell, the check a URL must pass first, and the addresses of the
// error pages the client opens before it stops.
#pragma once

#include "core/text/string.h"

namespace kel {

// Runs a program with an argument vector and returns its exit status (-1 when
// it could not run). Replaceable so tests can record what would run.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    // argv[0] is the program's path; the vector ends with a null pointer.
    virtual int Run(const char* const* argv) = 0;
};

// posix_spawn of the program itself: no shell ever reads the URL.
class SpawningOpener final : public BrowserOpener {
public:
    int Run(const char* const* argv) override;
};

// The opener OpenUrlInBrowser uses; the spawning one unless replaced. Set on
// the main thread (tests), read from any thread.
BrowserOpener& CurrentBrowserOpener();
void SetBrowserOpener(BrowserOpener* opener);  // null: the spawning one again

// True when `url` is an http or https address made only of the allowed
// characters, was handed to /usr/bin/xdg-open as its single argument, and the
// opener exited with status 0. Anything else runs nothing.
bool OpenUrlInBrowser(const char* url);
bool IsOpenableUrl(const char* url);

// Used when the launcher gives no web page base (parameter 28).
inline constexpr const char* kBuiltinErrorPageBase = "http://localhost";

// "<base>/error_game_<name>.ws"; the built-in base when `base` is empty.
String ErrorPageUrl(const char* base, const char* name);
// Opens that page; the result of OpenUrlInBrowser.
bool OpenErrorPageInBrowser(const char* base, const char* name);

}  // namespace kel
