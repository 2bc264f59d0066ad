// Models built straight from their files on the main thread, for the scene
// and entity code: the file is asked of the cache with priority 1 and the
// model is built once it is there; until then the caller hears "not yet"
// and asks again on a later frame.
#pragma once

#include <cstdint>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class ArchiveTable;
class Kx9Client;
class Model;
class Renderer;

// Where model files come from; tests answer from memory.
class ModelFileSource {
public:
    static constexpr uint32_t kModelArchive = 47;

    virtual ~ModelFileSource() = default;
    // File 0 of group `modelId` of the model archive.
    virtual LoadStatus RequestModelFile(SharedRef<ByteBuffer>& out, int32_t modelId) = 0;
};

class Kx9ModelFileSource final : public ModelFileSource {
public:
    Kx9ModelFileSource(Kx9Client& client, ArchiveTable& table) : client_(client), table_(table) {}
    LoadStatus RequestModelFile(SharedRef<ByteBuffer>& out, int32_t modelId) override;

private:
    Kx9Client& client_;
    ArchiveTable& table_;
};

// Builds model `modelId` into `model` (a model from the pool when it is
// empty; an existing model still in state 0 is built from its first source
// id). Not yet while the renderer's materials or the file are not there;
// failed when the file is missing or does not decode. Main thread.
LoadStatus BuildModelInPlace(Renderer& renderer, ModelFileSource& source, int32_t modelId,
                             SharedRef<Model>& model);

}  // namespace kel
