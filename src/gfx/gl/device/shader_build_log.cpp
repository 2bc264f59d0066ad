// Composing compile and link failure listings with file ids and line numbers.
#include "gfx/gl/device/shader_build_log.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kel {

namespace {

// [begin, end) of each line; a final line without a line feed counts.
template <typename F>
void ForEachLine(const char* text, F&& visit) {
    // A line feed at the end of the text adds no empty line: "a\nb\n" gives two visits. A blank
    // line in the middle is visited with begin equal to end.
    const char* at = text;
    while (*at != 0) {
        const char* end = std::strchr(at, '\n');
        if (end == nullptr) end = at + std::strlen(at);
        visit(at, end);
        if (*end == 0) break;
        at = end + 1;
    }
}

const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

// Moves the caller's `p` past the digits, so parsing goes on from there. Without a digit at `p` it
// fails and leaves both `p` and `value` as they were.
bool ReadNumber(const char*& p, const char* end, long& value) {
    if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
    value = 0;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) value = value * 10 + (*p++ - '0');
    return true;
}

// "#line L" or "#line L S"; source is -1 when the marker names none.
bool ParseLineMarker(const char* p, const char* end, long& line, long& source) {
    p = SkipBlanks(p, end);
    if (p >= end || *p != '#') return false;
    p = SkipBlanks(p + 1, end);
    if (end - p < 4 || std::strncmp(p, "line", 4) != 0) return false;
    p += 4;
    // The blank is required, so a longer word such as "#lines" is not taken for a marker.
    if (p >= end || (*p != ' ' && *p != '\t')) return false;
    p = SkipBlanks(p, end);
    if (!ReadNumber(p, end, line)) return false;
    p = SkipBlanks(p, end);
    source = -1;
    long s = 0;
    if (ReadNumber(p, end, s)) source = s;
    return true;
}

// The place a driver's log line names: (source or file number, line).
bool ParseLogPlace(const char* p, const char* end, long& source, long& line) {
    p = SkipBlanks(p, end);
    if (end - p >= 6 && (std::strncmp(p, "ERROR:", 6) == 0)) p = SkipBlanks(p + 6, end);
    else if (end - p >= 8 && std::strncmp(p, "WARNING:", 8) == 0) p = SkipBlanks(p + 8, end);
    if (!ReadNumber(p, end, source)) return false;
    if (p < end && *p == ':') {  // Mesa "0:12(3):", AMD "0:12:"
        ++p;
        return ReadNumber(p, end, line);
    }
    if (p < end && *p == '(') {  // NVIDIA "0(12) :"
        ++p;
        return ReadNumber(p, end, line) && p < end && *p == ')';
    }
    return false;
}

void AppendRange(String& out, const char* first, const char* last) {
    out.AppendRange(first, last);
}

}  // namespace

bool HasLineMarkers(const char* text) {
    bool found = false;
    ForEachLine(text, [&](const char* b, const char* e) {
        long line = 0, source = 0;
        if (!found && ParseLineMarker(b, e, line, source) && source >= 0) found = true;
    });
    return found;
}

// Gives one origin per text line, so index i belongs to text line i + 1. Markers in the text win
// over `map`, which is then not looked at. Without either, each line keeps the default origin.
Vector<ShaderLineOrigin> ShaderLineOrigins(const char* text, const Vector<ShaderFileSpan>* map) {
    Vector<ShaderLineOrigin> origins;
    const bool markers = HasLineMarkers(text);
    ShaderLineOrigin current;
    size_t spanIndex = 0;
    uint32_t textLine = 0;
    ForEachLine(text, [&](const char* b, const char* e) {
        ++textLine;
        if (markers) {
            long line = 0, source = 0;
            if (ParseLineMarker(b, e, line, source)) {
                origins.PushBack(current);  // the marker line itself keeps the old place
                // The line after "#line L" is line L, as GLSL 3.30 and later count.
                current.fileLine = static_cast<uint32_t>(line);
                // A marker without a source number changes the line and stays in the current file.
                if (source >= 0) current.fileId = static_cast<int32_t>(source);
                return;
            }
            origins.PushBack(current);
            if (current.fileId >= 0) ++current.fileLine;
            return;
        }
        if (map != nullptr) {
            while (spanIndex < map->Size() && (*map)[spanIndex].firstTextLine <= textLine) {
                current.fileId = (*map)[spanIndex].fileId;
                current.fileLine = (*map)[spanIndex].firstFileLine;
                ++spanIndex;
            }
        }
        origins.PushBack(current);
        if (current.fileId >= 0) ++current.fileLine;
    });
    return origins;
}

// Numbers from 1, the same count as the "text line" in the annotated log, so a reader can go from
// a message to its place in the listing.
void AppendNumberedLines(String& out, const char* text) {
    uint32_t n = 0;
    ForEachLine(text, [&](const char* b, const char* e) {
        out.AppendFormat("Line %u: ", ++n);
        AppendRange(out, b, e);
        out.PushBack('\n');
    });
}

// Copies each log line and, where it names a place, adds a bracket with the file position and the
// quoted source line. Log lines without a place pass through unchanged.
void AppendAnnotatedInfoLog(String& out, const char* infoLog, const char* text, const Vector<ShaderFileSpan>* map) {
    const bool markers = HasLineMarkers(text);
    const Vector<ShaderLineOrigin> origins = ShaderLineOrigins(text, map);
    // Text lines, for quoting.
    Vector<const char*> starts;
    // Both vectors point into `text` and copy nothing. They come from the same line walk as
    // `origins`, so one index fits all three.
    Vector<const char*> ends;
    ForEachLine(text, [&](const char* b, const char* e) {
        starts.PushBack(b);
        ends.PushBack(e);
    });
    ForEachLine(infoLog, [&](const char* b, const char* e) {
        AppendRange(out, b, e);
        long source = 0, line = 0;
        if (ParseLogPlace(b, e, source, line)) {
            // With markers the driver counts in files; without, in the text.
            long textLine = 0;
            ShaderLineOrigin origin;
            if (markers) {
                origin.fileId = static_cast<int32_t>(source);
                origin.fileLine = static_cast<uint32_t>(line);
                // Searches backwards from file position to text line, and the first match is
                // quoted. If no line matches, textLine stays 0 and the bracket gives numbers
                // without a quote.
                for (size_t i = 0; i < origins.Size(); ++i)
                    if (origins[i].fileId == origin.fileId && origins[i].fileLine == origin.fileLine) {
                        textLine = static_cast<long>(i) + 1;
                        break;
                    }
            } else if (line >= 1 && static_cast<size_t>(line) <= origins.Size()) {
                textLine = line;
                origin = origins[static_cast<size_t>(line) - 1];
            }
            out.AppendCString("  [");
            if (origin.fileId >= 0) out.AppendFormat("file %d line %u, ", origin.fileId, origin.fileLine);
            if (textLine > 0) {
                out.AppendFormat("text line %ld: ", textLine);
                const char* lb = starts[static_cast<size_t>(textLine) - 1];
                const char* le = ends[static_cast<size_t>(textLine) - 1];
                lb = SkipBlanks(lb, le);
                AppendRange(out, lb, le);
            } else {
                out.AppendFormat("line %ld", line);
            }
            out.PushBack(']');
        }
        out.PushBack('\n');
    });
}

String ComposeCompileFailure(const char* stage, const char* text, const char* infoLog,
                             const Vector<ShaderFileSpan>* map) {
    String out;
    out.AppendFormat("Shader compile failed (%s shader):\n", stage);
    AppendAnnotatedInfoLog(out, infoLog, text, map);
    out.PushBack('\n');
    AppendNumberedLines(out, text);
    return out;
}

// The link log is copied as it is, without quoted lines, and both texts follow, each numbered from
// 1 on its own.
String ComposeLinkFailure(const char* infoLog, const char* vertexText, const char* fragmentText) {
    String out;
    out.AppendCString("Program link failed:\n");
    out.AppendCString(infoLog);
    out.AppendCString("\n-----VS-----\n\n");
    AppendNumberedLines(out, vertexText);
    out.AppendCString("\n\n-----FS-----\n\n");
    AppendNumberedLines(out, fragmentText);
    return out;
}

}  // namespace kel
