// The group-file-blob array: the one zero-filled array whose elements own heap
// bytes of their own, so every path that drops elements releases them first.
#include "core/containers/zero_array.h"

namespace kel {

GroupFileBlobs::~GroupFileBlobs() {
    Clear(count_, data_);
    count_ = 0;
}

void GroupFileBlobs::Clear(uint64_t count, GroupFileBlob*& data) {
    if (data == nullptr) return;
    for (uint64_t i = 0; i < count; ++i) {
        GroupFileBlob& blob = data[i];
        if (blob.size != 0 && blob.data != nullptr) MemFree(blob.data);
    }
    if (count != 0) MemFree(data);
    data = nullptr;
}

void GroupFileBlobs::Fill(uint64_t i, const uint8_t* bytes, uint64_t size) {
    assert(i < count_);
    GroupFileBlob& blob = data_[i];
    uint8_t* fresh = size == 0 ? nullptr : AllocateArrayElements<uint8_t, HeapArrayStorage>(size);
    if (size != 0) std::memcpy(fresh, bytes, size);
    if (blob.size != 0 && blob.data != nullptr) MemFree(blob.data);
    blob.size = size;
    blob.data = fresh;
}

void GroupFileBlobs::Resize(uint64_t n) {
    if (n == count_) {
        // Zeroing a blob means giving its bytes back.
        for (uint64_t i = 0; i < count_; ++i) {
            GroupFileBlob& blob = data_[i];
            if (blob.size != 0 && blob.data != nullptr) MemFree(blob.data);
            blob.size = 0;
            blob.data = nullptr;
        }
        return;
    }
    if (n == 0) {
        Clear(count_, data_);
        count_ = 0;
        return;
    }
    if (count_ != 0 && data_ != nullptr) return;
    GroupFileBlob* fresh = AllocateArrayElements<GroupFileBlob, HeapArrayStorage>(n);
    for (uint64_t i = 0; i < n; ++i) new (&fresh[i]) GroupFileBlob();
    Clear(count_, data_);
    count_ = n;
    data_ = fresh;
}

}  // namespace kel
