// Interface groups from outside: the files of one group of the interface
// archive must decode or fail the group cleanly through the cache, and a
// decoded group must be a tree: every linked child under a container of the
// group, no component reachable twice, no loop.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "ui/component_factory.h"
#include "ui/container_component.h"
#include "ui/interface_cache.h"

namespace {

// Input: files one after the other, each a big-endian u16 length and that
// many bytes; a length past the end takes what is left.
std::vector<std::vector<kel::ByteBuffer>> SplitFiles(const uint8_t* data, size_t size) {
    std::vector<std::vector<kel::ByteBuffer>> table(1);
    size_t at = 0;
    while (at + 2 <= size && table[0].size() < 64) {
        size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at) length = size - at;
        kel::ByteBuffer file(length);
        if (length != 0) file.WriteBytes(data + at, length);
        file.SetPosition(0);
        table[0].push_back(std::move(file));
        at += length;
    }
    return table;
}

void Walk(const kel::InterfaceComponent& component, std::set<const kel::InterfaceComponent*>& seen, int depth) {
    if (!seen.insert(&component).second || depth > 64) __builtin_trap();
    if (const auto* holder = dynamic_cast<const kel::ScrollableComponent*>(&component))
        for (const kel::ComponentEntry& child : holder->staticChildren) {
            if (!child.component || child.component->parentIndex != component.componentIndex) __builtin_trap();
            Walk(*child.component, seen, depth + 1);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        // The damaged-group log lines would only slow the run down.
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)ready;
    const auto table = SplitFiles(data, size);
    kel::InterfaceCache cache(&table, kel::MakeComponentFactory(nullptr));
    kel::LoadStatus status = kel::LoadStatus::kNotYet;
    const kel::InterfaceGroupRef& group = cache.GetGroup(status, 0, 0);
    if ((status == kel::LoadStatus::kReady) != static_cast<bool>(group)) __builtin_trap();
    if (!group) return 0;
    std::set<const kel::InterfaceComponent*> seen;
    for (const kel::ComponentEntry& root : group->roots) Walk(*root.component, seen, 0);
    for (const kel::ComponentEntry& entry : group->components) {
        if (!entry.component) continue;
        // Every scroll read is clamped into its range.
        if (entry.component->GetScrollX() < 0 || entry.component->GetScrollY() < 0) __builtin_trap();
    }
    return 0;
}
