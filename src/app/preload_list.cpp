// The sprite preload list's saved form, its read and write, and the build
// time the shader program cache stamps its own list with.
#include "app/preload_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kel {

SpritePreloadList::SpritePreloadList(MyrApp* app, StorageOwner& owner, ObjectIconList& icons)
    : app(app), ready(icons.preloaded), icons_(icons) {
    store_ = owner.OpenStore("ObjCache", false, false);
    if (!store_) return;
    link_ = std::make_shared<Link>(Link{this});
    std::shared_ptr<Link> link = link_;
    // A missing value leaves the list empty; nothing is reported.
    store_->QueueRead(
        "PreloadList",
        [link](const char* key, ByteArray value) {
            if (link->list != nullptr) link->list->OnRow(key, value);
        },
        [](const char*, int32_t, const char*) {});
}

SpritePreloadList::~SpritePreloadList() {
    Save();
    if (link_) link_->list = nullptr;
}

void SpritePreloadList::OnRow(const char*, const ByteArray& value) {
    const uint64_t length = value.Count();
    if (length < 4 || value[0] != kFormat || value[1] != kVersion) return;
    uint32_t n = static_cast<uint32_t>(value[2]) << 8 | value[3];
    // The count is checked against the bytes there are: only whole entries
    // inside the value are taken.
    const uint64_t whole = (length - 4) / 8;
    const uint64_t m = std::min<uint64_t>({n, kCapacity, whole});
    const uint8_t* p = value.Data() + 4;
    for (uint64_t i = 0; i < m; ++i, p += 8) {
        uint64_t key = 0;
        for (int b = 7; b >= 0; --b) key = key << 8 | p[b];
        // Keys recorded before the read stay; a listed key is not read twice.
        if (!icons_.Load(key)) break;
    }
}

ByteArray SpritePreloadList::Encode() const {
    const uint64_t count = std::min<uint64_t>(icons_.Count(), 0xFFFF);
    ByteArray bytes;
    bytes.Resize(4 + 8 * count);
    bytes[0] = kFormat;
    bytes[1] = kVersion;
    bytes[2] = static_cast<uint8_t>(count >> 8);
    bytes[3] = static_cast<uint8_t>(count);
    uint8_t* p = bytes.Data() + 4;
    for (uint64_t i = 0; i < count; ++i)
        for (int b = 0; b < 8; ++b) *p++ = static_cast<uint8_t>(icons_.KeyAt(uint32_t(i)) >> (8 * b));
    return bytes;
}

void SpritePreloadList::Save() {
    if (!store_) return;
    store_->QueueWrite(
        "PreloadList", Encode(), [](const char*) {}, [](const char*, int32_t, const char*) {});
}

time_t BuildTimestampFrom(const char* date, const char* time) {
    char month[16] = {};
    int day = 0, year = 0;
    if (std::sscanf(date, "%15s %d %d", month, &day, &year) != 3) return 0;
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* at = std::strlen(month) == 3 ? std::strstr(kMonths, month) : nullptr;
    if (at == nullptr || (at - kMonths) % 3 != 0) return 0;
    std::tm local{};
    local.tm_mon = static_cast<int>((at - kMonths) / 3);
    local.tm_mday = day;
    local.tm_year = year - 1900;
    if (std::sscanf(time, "%d:%d:%d", &local.tm_hour, &local.tm_min, &local.tm_sec) != 3) return 0;
    local.tm_isdst = 0;
    return std::mktime(&local);
}

}  // namespace kel
