// The packed shader file table that the build generates from the shader
// source folder (tools/shader_pack): per file id its path and its text, each
// as zero-terminated base64, the text a zlib stream. Built into the program;
// nothing is read from disk.
#pragma once

#include <cstdint>

namespace kel {

struct ShaderFileRecord {
    const char* path;
    const char* text;
};

extern const ShaderFileRecord kShaderFileRecords[];
extern const uint32_t kShaderFileRecordCount;

}  // namespace kel
