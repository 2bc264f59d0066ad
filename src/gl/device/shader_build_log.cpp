// Composing compile and link failure listings with file ids and line numbers.
#include "gl/device/shader_build_log.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kel {

namespace {

// [begin, end) of each line; a final line without a line feed counts.
template <typename F>
void ForEachLine(const char* text, F&& visit) {
    // Visits lines up to the terminator; `end` points at the line feed or the terminator, so
    // neither is part of the range. "a\nb" and "a\nb\n" both give the lines "a" and "b", "\n\n"
    // gives two empty lines, and an empty text gives none.
    const char* at = text;
    while (*at != 0) {
        const char* end = std::strchr(at, '\n');
        if (end == nullptr) end = at + std::strlen(at);
        visit(at, end);
        // The last line ended at the terminator, and stepping over it would read past the text.
        if (*end == 0) break;
        at = end + 1;
    }
}

const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

// On a false return `p` and `value` are untouched, so a caller can try a number that may be
// absent. No sign is accepted; "12(3)" gives 12 and leaves `p` at the bracket.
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

// The number of the line after "#line L": L from GLSL 3.00 on, L + 1 before
// (the older versions count the marker's own line feed).
bool MarkerNamesNextLine(const char* text) {
    // A text without "#version" counts as an old one. The number ends at the first non-digit, so
    // "#version 330 core" gives 330 and true, "#version 120" gives false.
    const char* at = std::strstr(text, "#version");
    if (at == nullptr) return false;
    at += 8;
    while (*at == ' ' || *at == '\t') ++at;
    return std::atoi(at) >= 300;
}

// Each text line must add exactly one origin, marker lines included. AppendAnnotatedInfoLog uses
// one index for the origins and for its own list of line starts, so a missing or extra entry would
// shift every quote after it.
Vector<ShaderLineOrigin> ShaderLineOrigins(const char* text, const Vector<ShaderFileSpan>* map) {
    Vector<ShaderLineOrigin> origins;
    const bool markers = HasLineMarkers(text);
    const uint32_t markerOffset = MarkerNamesNextLine(text) ? 0 : 1;
    ShaderLineOrigin current;
    current.fileLine = 1;
    size_t spanIndex = 0;
    uint32_t textLine = 0;
    ForEachLine(text, [&](const char* b, const char* e) {
        ++textLine;
        if (markers) {
            // Before the first marker the driver counts text lines (file -1).
            long line = 0, source = 0;
            if (ParseLineMarker(b, e, line, source)) {
                origins.PushBack(ShaderLineOrigin{current.fileId, 0});  // no error sits on a marker
                current.fileLine = static_cast<uint32_t>(line) + markerOffset;
                if (source >= 0) current.fileId = static_cast<int32_t>(source);
            } else {
                origins.PushBack(current);
                ++current.fileLine;
            }
            return;
        }
        current = ShaderLineOrigin{};
        if (map != nullptr) {
            while (spanIndex < map->Size() && (*map)[spanIndex].firstTextLine <= textLine) ++spanIndex;
            if (spanIndex > 0) {
                const ShaderFileSpan& span = (*map)[spanIndex - 1];
                current.fileId = span.fileId;
                current.fileLine = span.firstFileLine + (textLine - span.firstTextLine);
            }
        }
        origins.PushBack(current);
    });
    return origins;
}

void AppendNumberedLines(String& out, const char* text) {
    uint32_t n = 0;
    ForEachLine(text, [&](const char* b, const char* e) {
        out.AppendFormat("Line %u: ", ++n);
        AppendRange(out, b, e);
        out.PushBack('\n');
    });
}

void AppendAnnotatedInfoLog(String& out, const char* infoLog, const char* text, const Vector<ShaderFileSpan>* map) {
    const bool markers = HasLineMarkers(text);
    const Vector<ShaderLineOrigin> origins = ShaderLineOrigins(text, map);
    Vector<const char*> starts;
    Vector<const char*> ends;
    ForEachLine(text, [&](const char* b, const char* e) {
        starts.PushBack(b);
        ends.PushBack(e);
    });
    // Writes one place, with the text line counted from 1 as in AppendNumberedLines, so that it
    // can be looked up in the full listing. The file part is left out for an unknown origin.
    auto quote = [&](size_t index) {
        const ShaderLineOrigin& o = origins[index];
        if (o.fileId >= 0) out.AppendFormat("file %d line %u, ", o.fileId, o.fileLine);
        out.AppendFormat("text line %zu: ", index + 1);
        AppendRange(out, SkipBlanks(starts[index], ends[index]), ends[index]);
    };
    ForEachLine(infoLog, [&](const char* b, const char* e) {
        AppendRange(out, b, e);
        long source = 0, line = 0;
        if (!ParseLogPlace(b, e, source, line)) {
            out.PushBack('\n');
            return;
        }
        Vector<size_t> places;
        if (markers) {
            // Drivers count in the markers' numbering; not all of them report
            // the marker's file number, so a line alone may fit several files.
            for (size_t i = 0; i < origins.Size(); ++i)
                if (origins[i].fileLine == static_cast<uint32_t>(line) && origins[i].fileId == source)
                    places.PushBack(i);
            // Then lines of files, then lines before the first marker.
            for (int pass = 0; pass < 2 && places.Empty(); ++pass)
                for (size_t i = 0; i < origins.Size(); ++i)
                    if (origins[i].fileLine == static_cast<uint32_t>(line) && (origins[i].fileId >= 0) == (pass == 0))
                        places.PushBack(i);
        } else if (line >= 1 && static_cast<size_t>(line) <= origins.Size()) {
            // Without markers the driver's number is a plain text line, counted from 1, while the
            // origins are indexed from 0.
            places.PushBack(static_cast<size_t>(line) - 1);
        }
        out.AppendCString("  [");
        // No text line fits the number, for example one past the end of the text, so the bare
        // number is shown.
        if (places.Empty()) out.AppendFormat("line %ld", line);
        for (size_t k = 0; k < places.Size(); ++k) {
            if (k > 0) out.AppendCString(" | ");
            quote(places[k]);
        }
        out.AppendCString("]\n");
    });
}

String ComposeCompileFailure(const char* stage, const char* text, const char* infoLog,
                             const Vector<ShaderFileSpan>* map) {
    String out;
    out.AppendFormat("Shader compile failed (%s shader):\n", stage);
    // The annotated log comes first, and its "text line N" refers to "Line N" in the listing below
    // it.
    AppendAnnotatedInfoLog(out, infoLog, text, map);
    out.PushBack('\n');
    AppendNumberedLines(out, text);
    return out;
}

String ComposeLinkFailure(const char* infoLog, const char* vertexText, const char* fragmentText) {
    String out;
    out.AppendCString("Program link failed:\n");
    // The link log goes in unchanged, without looking for places in it. An empty fragment text
    // leaves its heading with no lines below.
    out.AppendCString(infoLog);
    out.AppendCString("\n-----VS-----\n\n");
    AppendNumberedLines(out, vertexText);
    out.AppendCString("\n\n-----FS-----\n\n");
    AppendNumberedLines(out, fragmentText);
    return out;
}

}  // namespace kel
