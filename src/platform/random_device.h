// The process-wide handle on "/dev/random" that the start-up opens once for
// the program's random needs. It stays open until the process ends.
#pragma once

namespace kel {

class RandomDevice {
public:
    // The process-wide device, made on the first call; any thread.
    static RandomDevice& EnsureCreated();
    // The open descriptor, or -1 when "/dev/random" could not be opened.
    int Descriptor() const { return fd_; }

    RandomDevice(const RandomDevice&) = delete;
    RandomDevice& operator=(const RandomDevice&) = delete;

private:
    RandomDevice();
    ~RandomDevice();

    int fd_ = -1;
};

}  // namespace kel
