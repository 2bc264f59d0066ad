// Where this build's programs and the repository's test files lie. CMake
// writes each test program's values into a generated file of its own, so
// that no other file's compile holds a path of one clone's folder.
#pragma once

namespace kel::test_paths {

extern const char kToolsDir[];            // the peers' and the data builders' programs
extern const char kExitProbe[];           // the foundation's exit-order probe
extern const char kAnimationExitProbe[];  // the animation pools' exit probe
extern const char kClientProgram[];       // myrclient
extern const char kAppGoldenDir[];
extern const char kModelGoldenDir[];
extern const char kSceneGoldenDir[];
extern const char kFuzzCorpusDir[];
extern const char kPython[];
extern const char kShaderPacker[];

}  // namespace kel::test_paths
