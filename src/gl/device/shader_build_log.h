// The failure listings of shader compiles and program links. Shader texts are
// assembled from numbered embedded files, so a driver's line numbers are
// turned back into (file id, line in file) from the "#line" markers in the
// text or from a line map the assembler hands over, and the offending text
// line is quoted. Pure text work: any thread.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"
#include "core/text/string.h"

namespace kel {

// From text line `firstTextLine` (counted from 1) on, the text is file
// `fileId` starting at its line `firstFileLine`; holds until the next span.
struct ShaderFileSpan {
    uint32_t firstTextLine;
    int32_t fileId;
    uint32_t firstFileLine;
};

// Where one line of an assembled text came from; fileId -1 when unknown.
struct ShaderLineOrigin {
    int32_t fileId = -1;
    uint32_t fileLine = 0;
};

// The origin of every text line (index 0 is text line 1), from the "#line"
// markers of the text, else from `map` (which may be null or empty).
Vector<ShaderLineOrigin> ShaderLineOrigins(const char* text, const Vector<ShaderFileSpan>* map);

// True when the text has a "#line" directive naming a source number.
bool HasLineMarkers(const char* text);

// "Line N: text\n" for every line, numbered from 1.
void AppendNumberedLines(String& out, const char* text);

// The driver's info log, line by line; a line that names a place ("0:12(3):",
// "0(12) :", "ERROR: 0:12:") gets that place's file id, file line and the
// quoted text line appended.
void AppendAnnotatedInfoLog(String& out, const char* infoLog, const char* text, const Vector<ShaderFileSpan>* map);

// The whole listing of a failed compile of one stage ("vertex"/"fragment").
String ComposeCompileFailure(const char* stage, const char* text, const char* infoLog,
                             const Vector<ShaderFileSpan>* map);

// The whole listing of a failed link: the log, then both texts numbered.
String ComposeLinkFailure(const char* infoLog, const char* vertexText, const char* fragmentText);

}  // namespace kel
