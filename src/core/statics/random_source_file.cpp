// Opening, reading and closing the random device descriptor.
#include "core/statics/random_source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kel {

RandomSourceFile::~RandomSourceFile() {
    Close();
}

bool RandomSourceFile::Open(const char* path) {
    Close();
    path_.AssignRange(path, path + std::strlen(path));
    descriptor_ = ::open(path, O_RDONLY | O_CLOEXEC);
    return descriptor_ != -1;
}

void RandomSourceFile::Close() {
    // A failed close is of no use to anyone at exit; the descriptor is gone
    // either way.
    if (descriptor_ != -1) ::close(descriptor_);
    descriptor_ = -1;
}

size_t RandomSourceFile::Read(void* out, size_t size) const {
    if (descriptor_ == -1) return 0;
    auto* bytes = static_cast<unsigned char*>(out);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(descriptor_, bytes + got, size - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return got;
}

}  // namespace kel
