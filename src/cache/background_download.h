// Not built yet: the background download of archives.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

namespace kel {

// Main thread only.
class BackgroundDownload {
public:
    virtual ~BackgroundDownload() = default;
};

}  // namespace kel
