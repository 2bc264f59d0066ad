// Vertex layout set-up: offsets, strides and stream count from the element list.
#include "gfx/gl/buffers/vertex_layout.h"

#include <cassert>
#include <cstring>

#include "core/text/fnv1_hash.h"
#include "gfx/gl/device/gl_format_tables.h"

namespace kel {

namespace {

// The program's FNV-1 step over one byte.
uint32_t Step(uint32_t hash, uint8_t byte) {
    // FNV-1 multiplies first and xors afterwards; swapping the two steps would give FNV-1a and
    // different hashes.
    return (hash * kFnv1Prime) ^ byte;
}

// Takes the low byte first by shifting, so the hash does not depend on the machine's byte order.
uint32_t Mix(uint32_t hash, uint32_t value) {
    for (int i = 0; i < 4; ++i) hash = Step(hash, static_cast<uint8_t>(value >> (8 * i)));
    return hash;
}

}  // namespace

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

// Packs each stream's elements in list order: the stride built up so far is the next element's
// offset. Elements of 12 and 4 bytes in one stream get offsets 0 and 12 and leave a stride of 16.
// Calling it again replaces the earlier list.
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
        // A change of stream starts a new run, which resets that stream's stride and adds one to
        // the count. The elements of one stream therefore have to stand together in the list.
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

// Offsets and strides stay out of the hash because they follow from the streams and formats. A
// name goes in by its characters, not its address, so equal lists at different addresses hash
// alike.
uint32_t VertexLayout::Hash() const {
    uint32_t hash = Mix(kFnv1OffsetBasis, ElementCount());
    for (const VertexElement& e : elements) {
        hash = Mix(hash, static_cast<uint32_t>(e.stream));
        if (e.name != nullptr)
            for (const char* c = e.name; *c != '\0'; ++c) hash = Step(hash, static_cast<uint8_t>(*c));
        hash = Mix(hash, e.format);
        hash = Mix(hash, e.normalised ? 1u : 0u);
        hash = Mix(hash, e.semantic);
        hash = Mix(hash, e.semanticIndex);
    }
    return hash;
}

// An element takes one location per column, so a matrix moves the later ones along. With columns
// 1, 4 and 1 the locations are 0, 1 and 5, and an index equal to the element count gives the
// total, 6.
uint32_t VertexLayout::AttributeLocation(uint32_t i) const {
    uint32_t location = 0;
    for (uint32_t j = 0; j < i && j < ElementCount(); ++j) location += VertexFormatTable[elements[j].format].columns;
    return location;
}

uint32_t VertexLayout::LocationCount() const {
    return AttributeLocation(ElementCount());
}

}  // namespace kel
