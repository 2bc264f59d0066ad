// Not built yet: models and geometry. An empty model is all that its users
// need so far (the backdrop makes one); it holds and draws nothing.
#pragma once

namespace kel {

// Main thread only.
class Model {
public:
    Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
};

}  // namespace kel
