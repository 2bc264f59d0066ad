// Vertex layout set-up: offsets, strides and stream count from the element list.
#include "gl/buffers/vertex_layout.h"

#include <cassert>
#include <cstring>

#include <vector>

#include "core/text/text_conversion.h"
#include "gl/device/gl_format_tables.h"

namespace kel {

uint32_t VertexFormatBytes(VertexElementFormat format) {
    assert(format < static_cast<uint32_t>(kVertexFormatCount));
    return VertexFormatTable[format].byteSize;
}

VertexLayout::~VertexLayout() {
    streamCount = 0;
    for (uint32_t& s : strides) s = 0;
}

VertexLayout::VertexLayout(const VertexLayout& other)
    : elements(other.elements), offsets(other.offsets), streamCount(other.streamCount) {
    std::memcpy(strides, other.strides, sizeof strides);
}

VertexLayout& VertexLayout::operator=(const VertexLayout& other) {
    if (this != &other) {
        elements = other.elements;
        offsets = other.offsets;
        std::memcpy(strides, other.strides, sizeof strides);
        streamCount = other.streamCount;
    }
    return *this;
}

void VertexLayout::SetElements(const VertexElement* list, uint32_t count) {
    elements = Vector<VertexElement>();
    offsets = Vector<uint32_t>();
    elements.Reserve(count);
    offsets.Reserve(count);
    streamCount = 0;
    int32_t previous = -1;
    bool first = true;
    for (uint32_t i = 0; i < count; ++i) {
        const VertexElement& e = list[i];
        elements.PushBack(e);
        if (e.stream < 0 || e.stream >= kVertexStreamCount) {
            // A table that is never drawn with: the element has no stream.
            offsets.PushBack(0);
            previous = e.stream;
            first = false;
            continue;
        }
        if (first || e.stream != previous) {
            strides[e.stream] = 0;
            ++streamCount;
        }
        offsets.PushBack(strides[e.stream]);
        strides[e.stream] += VertexFormatBytes(e.format);
        previous = e.stream;
        first = false;
    }
}

uint32_t VertexLayout::Hash() const {
    // The id list hash, one record an element, so a layout's id is the same
    // wherever its element list is hashed (registry, stored preload entries).
    std::vector<IdStringRecord> records;
    records.reserve(elements.Size());
    for (const VertexElement& e : elements)
        records.push_back({static_cast<uint32_t>(e.stream), e.name, e.format,
                           static_cast<uint8_t>(e.normalised ? 1 : 0), e.semantic, e.semanticIndex});
    return HashIdStringList(records.data(), records.size());
}

uint32_t VertexLayout::AttributeLocation(uint32_t i) const {
    uint32_t location = 0;
    for (uint32_t j = 0; j < i && j < ElementCount(); ++j)
        location += VertexFormatTable[elements[j].format].columns;
    return location;
}

uint32_t VertexLayout::LocationCount() const {
    return AttributeLocation(ElementCount());
}

}  // namespace kel
