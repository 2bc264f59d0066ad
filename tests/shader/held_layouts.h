// Layouts held in the process-wide layout table for one test: the table
// points at them, so they leave it when the holder goes.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "gl/buffers/vertex_layout.h"
#include "shader/shader_program_cache.h"

namespace kel::test {

class HeldLayouts {
public:
    HeldLayouts() = default;
    HeldLayouts(std::initializer_list<const VertexLayout*> layouts) {
        for (const VertexLayout* layout : layouts) Add(*layout);
    }
    HeldLayouts(const HeldLayouts&) = delete;
    HeldLayouts& operator=(const HeldLayouts&) = delete;
    ~HeldLayouts() {
        for (const std::unique_ptr<VertexLayout>& layout : held_) RemoveVertexLayout(*layout);
    }
    void Add(const VertexLayout& layout) {
        held_.push_back(std::make_unique<VertexLayout>(layout));
        RegisterVertexLayout(*held_.back());
    }

private:
    std::vector<std::unique_ptr<VertexLayout>> held_;
};

}  // namespace kel::test
