#!/usr/bin/env python3
"""Packs the shader source folder into the C++ table the client decodes at
start-up: per file its path and its text, each as standard base64, the text
first stripped of comments and spare blanks and compressed as one zlib stream.
Ids are the positions of the paths in byte order. A missing include, an
include cycle or a file that is not ASCII stops the build."""

import argparse
import base64
import os
import sys
import zlib

PIECE = 96  # characters of base64 per string literal in the output


def fail(message):
    sys.stderr.write("pack_shaders: %s\n" % message)
    sys.exit(1)


def strip_text(text):
    """Drops // and /* */ comments, trims every line, folds runs of blanks
    into one and leaves out empty lines. Line breaks stay, so preprocessor
    lines keep to themselves."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            if j < 0:
                raise ValueError("a /* comment is not closed")
            # A block comment between two tokens still parts them.
            out.append("\n" if "\n" in text[i:j] else " ")
            i = j + 2
        else:
            out.append(text[i])
            i += 1
    lines = []
    for line in "".join(out).split("\n"):
        line = " ".join(line.replace("\t", " ").split())
        if line:
            lines.append(line + "\n")
    return "".join(lines)


def include_names(text):
    """The names of the text's #include directives in order, found the way the
    client's expansion finds them."""
    names = []
    at = 0
    while True:
        k = text.find("#include", at)
        if k < 0:
            return names
        q = text.find('"', k + 8)
        e = text.find('"', q + 1) if q >= 0 else -1
        if q < 0 or e < 0:
            raise ValueError("an #include has no quoted name")
        names.append(text[q + 1:e])
        at = e + 1


def literal_lines(encoded, indent):
    pieces = [encoded[k:k + PIECE] for k in range(0, len(encoded), PIECE)] or [""]
    return "\n".join(indent + '"' + p + '"' for p in pieces)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--in", dest="source", required=True, help="shader source folder")
    parser.add_argument("--out", required=True, help="C++ file to write")
    parser.add_argument("--level", type=int, default=9, help="zlib level, 0 to 9")
    parser.add_argument("--count", type=int, help="number of files the folder must hold")
    args = parser.parse_args()

    paths = []
    for folder, _, files in os.walk(args.source):
        for name in files:
            full = os.path.join(folder, name)
            paths.append(os.path.relpath(full, args.source).replace(os.sep, "/"))
    paths.sort(key=lambda p: p.encode("ascii", "replace"))
    if args.count is not None and len(paths) != args.count:
        fail("%s holds %d files, the client expects %d" % (args.source, len(paths), args.count))

    texts = {}
    for path in paths:
        try:
            path.encode("ascii")
            with open(os.path.join(args.source, path), "rb") as f:
                raw = f.read().decode("ascii")
            texts[path] = strip_text(raw.replace("\r\n", "\n"))
        except UnicodeError:
            fail("%s: not plain ASCII" % path)
        except ValueError as e:
            fail("%s: %s" % (path, e))

    includes = {}
    for path in paths:
        try:
            names = include_names(texts[path])
        except ValueError as e:
            fail("%s: %s" % (path, e))
        for name in names:
            if name not in texts:
                fail('%s: #include "%s" names no file of the folder' % (path, name))
        includes[path] = names

    # Depth-first walk; a path met again while still open closes a cycle.
    state = {}

    def visit(path, chain):
        if state.get(path) == "done":
            return
        if state.get(path) == "open":
            fail("include cycle: %s" % " -> ".join(chain[chain.index(path):] + [path]))
        state[path] = "open"
        for name in includes[path]:
            visit(name, chain + [path])
        state[path] = "done"

    for path in paths:
        visit(path, [])

    rows = []
    for fid, path in enumerate(paths):
        packed = zlib.compress(texts[path].encode("ascii"), args.level)
        rows.append("    // %d %s\n    {%s,\n%s},\n" % (
            fid, path,
            '"' + base64.b64encode(path.encode("ascii")).decode("ascii") + '"',
            literal_lines(base64.b64encode(packed).decode("ascii"), "     ")))

    out = ("// Generated from the shader source folder by tools/shader_pack; do not edit.\n"
           '#include "shader/shader_file_records.h"\n\n'
           "namespace kel {\n\n"
           "const ShaderFileRecord kShaderFileRecords[] = {\n"
           + "".join(rows) +
           "};\n\n"
           "const uint32_t kShaderFileRecordCount = %d;\n\n"
           "}  // namespace kel\n") % len(paths)
    tmp = args.out + ".tmp"
    with open(tmp, "w") as f:
        f.write(out)
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
