// The model file decoder's entry below `Model::LoadFromData`: the whole file
// at the reader's position into an empty model. Throws kel::KelException at
// the first damaged count or value; the caller drops what was decoded.
#pragma once

namespace kel {

class Model;
class ModelFileReader;

void DecodeModelFile(Model& model, ModelFileReader& reader);

}  // namespace kel
