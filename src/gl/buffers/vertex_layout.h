// How vertices lie in up to eight vertex streams: one element per shader
// attribute, each element's byte offset inside its stream's vertex and each
// stream's stride. Elements of one stream are consecutive and packed without
// gaps; attribute locations follow element order, a matrix element taking one
// location per column. Built once and then read; main thread.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"

namespace kel {

// Index into `VertexFormatTable` (gl_format_tables.h).
using VertexElementFormat = uint32_t;

// `VertexElement::semantic` values in use.
enum VertexSemantic : uint32_t {
    kSemanticPosition = 0,
    kSemanticTexCoord = 5,
    kSemanticColour = 10,
    kSemanticExtra = 14,  // blend weights, cascade index
    kSemanticNone = 15,   // keeps its slot and offset; its attribute is disabled
};

constexpr int kVertexStreamCount = 8;

struct VertexElement {
    int32_t stream = 0;          // 0..7; -1 only in tables never drawn with
    const char* name = nullptr;  // the shader attribute's name; not owned
    VertexElementFormat format = 0;
    bool normalised = false;
    uint32_t semantic = kSemanticPosition;
    uint32_t semanticIndex = 0;
};

struct VertexLayout {
    VertexLayout() = default;
    ~VertexLayout();
    VertexLayout(const VertexLayout& other);
    VertexLayout& operator=(const VertexLayout& other);

    // Copies the elements and works out offsets, strides and the stream count.
    void SetElements(const VertexElement* list, uint32_t count);

    // The layout's id: the id list hash over every element's fields (stream,
    // name text, format, normalised, semantic, semantic index).
    uint32_t Hash() const;

    uint32_t ElementCount() const { return static_cast<uint32_t>(elements.Size()); }
    // The first attribute location of element `i`.
    uint32_t AttributeLocation(uint32_t i) const;
    // Attribute locations the layout occupies (more than its elements when
    // it holds a matrix).
    uint32_t LocationCount() const;

    Vector<VertexElement> elements;
    Vector<uint32_t> offsets;
    uint32_t strides[kVertexStreamCount] = {};
    int32_t streamCount = 0;
};

// Byte size of one element of `format`, every column included.
uint32_t VertexFormatBytes(VertexElementFormat format);

}  // namespace kel
