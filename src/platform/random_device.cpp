// The process-wide random device.
#include "platform/random_device.h"

#include <fcntl.h>
#include <unistd.h>

namespace kel {

RandomDevice::RandomDevice() {
    // A failed open is not an error here; a reader sees -1.
    fd_ = open("/dev/random", O_RDONLY | O_CLOEXEC);
}

RandomDevice::~RandomDevice() {
    if (fd_ >= 0) close(fd_);
}

RandomDevice& RandomDevice::EnsureCreated() {
    static RandomDevice device;
    return device;
}

}  // namespace kel
