#!/usr/bin/env python3
"""Sorts a target's sources into unity groups that compile together.

A unity group is one translation unit, so two files whose namespace-scope
names meet (helpers in anonymous namespaces, same-named test cases, a macro
one file defines and another spells) must not share one. Each file's names
are read here, and files are placed first-fit into groups of at most
--batch files whose names do not meet. Reading is deliberately wary: a name
it is unsure of keeps two files apart, which costs only a little speed.

Usage: unity_groups.py --batch N --out FILE --root DIR --units DIR
                      [--include DIR]... [--tests DIR]...
                      @LIST  (lines: target=NAME for a test program or
                              library=NAME, then that target's sources)

A library's files define what its headers declare, so there a definition
meets a declaration freely unless it has internal linkage.
Writes one source file per group under --units, each including its files by
their paths under --root, and a CMake file that adds the groups to their
targets and keeps the grouped files from compiling on their own; a source
alone in its group is left out and compiles on its own.
"""
import argparse
import os
import pickle
import re
import sys

TOKEN = re.compile(r"[A-Za-z_]\w*|::|\d[\w.']*|\S")
KEYWORDS = {
    "alignas", "auto", "bool", "char", "class", "const", "consteval", "constexpr", "constinit",
    "decltype", "double", "enum", "explicit", "extern", "float", "friend", "inline", "int",
    "long", "mutable", "noexcept", "operator", "override", "final", "short", "signed",
    "static", "struct", "template", "thread_local", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "const_cast", "static_cast", "requires", "concept",
}
TEST_MACROS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P", "FRIEND_TEST"}


def strip(text):
    """The code without comments and literals, and the preprocessor lines apart."""
    out = []
    directives = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if at_line_start and c == "#":
            j = i
            line = []
            while j < n:
                k = text.find("\n", j)
                k = n if k < 0 else k
                line.append(text[j:k])
                if k > j and text[k - 1] == "\\":
                    j = k + 1
                    continue
                j = k
                break
            directives.append(" ".join(line))
            out.append("\n")
            i = j + 1
            at_line_start = True
            continue
        at_line_start = False
        if text.startswith("//", i):
            k = text.find("\n", i)
            i = n if k < 0 else k
            continue
        if text.startswith("/*", i):
            k = text.find("*/", i + 2)
            i = n if k < 0 else k + 2
            out.append(" ")
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i + m.end())
            i = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""')
            continue
        if c in "\"'":
            # A digit separator is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
            continue
        if c == "\n":
            at_line_start = True
        out.append(c)
        i += 1
    return "".join(out), directives


def skip_template_heads(tokens):
    """Drops `template <...>` prefixes and attributes from a declaration head."""
    out = []
    i = 0
    while i < len(tokens):
        if tokens[i] == "template" and i + 1 < len(tokens) and tokens[i + 1] == "<":
            depth = 0
            i += 1
            while i < len(tokens):
                if tokens[i] == "<":
                    depth += 1
                elif tokens[i] == ">":
                    depth -= 1
                    if depth == 0:
                        break
                elif tokens[i] == ">>":
                    depth -= 2
                    if depth <= 0:
                        break
                i += 1
            i += 1
            continue
        if tokens[i] == "[" and i + 1 < len(tokens) and tokens[i + 1] == "[":
            depth = 0
            while i < len(tokens):
                depth += tokens[i] == "["
                depth -= tokens[i] == "]"
                i += 1
                if depth == 0:
                    break
            continue
        out.append(tokens[i])
        i += 1
    return out


def depth0_index(tokens, wanted):
    depth = 0
    for i, t in enumerate(tokens):
        if depth == 0 and t in wanted:
            return i
        if t in ("(", "["):
            depth += 1
        elif t in (")", "]"):
            depth -= 1
    return -1


def name_before(tokens, end):
    """The unqualified identifier just before `end`, None when it is qualified."""
    j = end - 1
    while j >= 0 and tokens[j] in ("]",):
        # Array bounds: skip back to the matching '['.
        depth = 0
        while j >= 0:
            depth += tokens[j] == "]"
            depth -= tokens[j] == "["
            j -= 1
            if depth == 0:
                break
    if j < 0:
        return None
    if j >= 1 and tokens[j - 1] == "operator":
        return "operator" + tokens[j]
    if j >= 2 and tokens[j - 2] == "operator":
        return "operator" + tokens[j - 1] + tokens[j]
    t = tokens[j]
    if not re.match(r"[A-Za-z_]\w*$", t) or t in KEYWORDS:
        return None
    if j >= 1 and tokens[j - 1] == "::":
        return None
    return t


def declared(head, ends_with_brace):
    """(kind, name) pairs a namespace-scope statement declares; kinds are def,
    decl (a declaration without a body) and using:<target>."""
    head = skip_template_heads(head)
    if not head:
        return []
    first = head[0]
    if first in ("namespace", "static_assert", "extern") and not ends_with_brace:
        if first == "namespace" and "=" in head:
            # An alias may be repeated for the same namespace.
            return [("using:" + "".join(head[3:]), head[1])]
        return []
    if first == "using":
        if len(head) > 1 and head[1] == "namespace":
            return []
        eq = depth0_index(head, {"="})
        if eq > 0:
            return [("def", head[1])]
        target = "".join(head[1:])
        return [("using:" + target, head[-1])] if re.match(r"\w+$", head[-1]) else []
    if first == "typedef":
        name = name_before(head, len(head))
        return [("def", name)] if name else []
    if first in TEST_MACROS and len(head) >= 5:
        return [("def", f"{head[2]}_{head[4]}_Test")]
    if first.startswith("INSTANTIATE_") and len(head) >= 5:
        return [("def", f"{head[2]}_{head[4]}")]
    if first.startswith(("TYPED_TEST_SUITE", "REGISTER_TYPED_TEST", "GTEST_")):
        return [("def", "".join(head[2:3]) + "_" + first)]
    eq = depth0_index(head, {"="})
    paren = depth0_index(head, {"("})
    kinds = [i for i, t in enumerate(head) if t in ("class", "struct", "union", "enum")]
    if kinds and (paren < 0 or kinds[0] < paren) and (eq < 0 or kinds[0] < eq):
        k = kinds[0] + 1
        while k < len(head) and head[k] in ("class", "struct", "alignas", "final"):
            k += 1
        if k < len(head) and head[k] == "(":
            # alignas(...)
            depth = 0
            while k < len(head):
                depth += head[k] == "("
                depth -= head[k] == ")"
                k += 1
                if depth == 0:
                    break
        name = head[k] if k < len(head) and re.match(r"[A-Za-z_]\w*$", head[k]) else None
        if name and k + 1 < len(head) and head[k + 1] == "::":
            name = None
        body = ends_with_brace or any(t in (":", "{") for t in head[k + 1:])
        out = [("def" if body else "decl", name)] if name else []
        # `struct X {...} x;` also declares x: the caller passes the tail.
        return out
    if eq >= 0 and (paren < 0 or eq < paren):
        name = name_before(head, eq)
        return [("def", name)] if name else []
    if paren >= 0:
        name = name_before(head, paren)
        if not name:
            return []
        return [("def" if ends_with_brace else "decl", name)]
    brace_or_end = len(head)
    name = name_before(head, brace_or_end)
    return [("def", name)] if name else []


def read_names(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        code, directives = strip(f.read())
    names = []
    macros = set()
    alone = False
    for d in directives:
        m = re.match(r"\s*#\s*define\s+(\w+)", d)
        if m:
            macros.add(m.group(1))
        elif macros and re.match(r"\s*#\s*include", d):
            # A macro set for a header's sake: an earlier file of the group
            # may have read that header already.
            alone = True
    tokens = TOKEN.findall(code)
    idents = {t for t in tokens if re.match(r"[A-Za-z_]\w*$", t)}
    # Frames: "ns" for namespaces and extern blocks, "skip" for any other body.
    stack = []
    head = []
    tail_of = None
    pdepth = 0
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if stack and stack[-1][0] == "skip":
            if t == "{":
                stack[-1][1] += 1
            elif t == "}":
                stack[-1][1] -= 1
                if stack[-1][1] == 0:
                    kind = stack.pop()[2]
                    if kind == "continue":
                        # A class body or a braced initialiser: the statement
                        # runs on to its ';' (declarators after the body).
                        tail_of = True
                        head = ["}"]
                    else:
                        head = []
            i += 1
            continue
        if t in ("(", "["):
            pdepth += 1
        elif t in (")", "]"):
            pdepth = max(0, pdepth - 1)
        if pdepth > 0 or t in (")", "]"):
            # Braces inside parentheses: a default argument or a lambda.
            head.append(t)
        elif t == ";":
            internal = any(f[0] == "ns" and f[1] for f in stack) or "static" in skip_template_heads(head)[:1]
            if head[:2] == ["using", "namespace"]:
                # Would reach every later file of the group.
                alone = True
            if tail_of:
                # `} a, *b;` after a class body.
                for j, tok in enumerate(head):
                    if re.match(r"[A-Za-z_]\w*$", tok) and tok not in KEYWORDS and (
                            j + 1 == len(head) or head[j + 1] in (",", "=", "[", "{")):
                        names.append(("def", tok, internal))
                tail_of = None
            else:
                names += [(k, n, internal) for k, n in declared(head, False)]
            head = []
        elif t == "{":
            if tail_of:
                head.append(t)
                stack.append(["skip", 1, "continue"])
                i += 1
                continue
            stripped = skip_template_heads(head)
            if stripped[:1] == ["namespace"] or stripped[:1] == ["extern"] or stripped[:2] == ["inline", "namespace"]:
                # An anonymous namespace gives what it holds internal linkage.
                stack.append(["ns", stripped in (["namespace"], ["inline", "namespace"])])
                head = []
            else:
                internal = any(f[0] == "ns" and f[1] for f in stack) or "static" in stripped[:1]
                found = declared(head, True)
                names += [(k, n, internal) for k, n in found]
                eq = depth0_index(stripped, {"="})
                paren = depth0_index(stripped, {"("})
                is_type = any(x in ("class", "struct", "union", "enum") for x in stripped) and (
                    paren < 0 or any(x in ("class", "struct", "union", "enum") for x in stripped[:paren]))
                braced_init = not is_type and paren < 0
                cont = is_type or eq >= 0 or braced_init
                stack.append(["skip", 1, "continue" if cont else "end"])
                head = []
        elif t == "}":
            if stack:
                stack.pop()
            head = []
            tail_of = None
        else:
            head.append(t)
        i += 1
    return names, macros, idents, alone


INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')
parsed = {}


cache = {}


def parse(path):
    if path not in parsed:
        stamp = os.stat(path).st_mtime_ns
        hit = cache.get(path)
        parsed[path] = hit[1] if hit and hit[0] == stamp else read_names(path)
        cache[path] = (stamp, parsed[path])
    return parsed[path]


def read_file(path, include_dirs):
    """A source's names, each with the file it comes from: its own and those of
    the project headers it reaches. Two files that reach one header share its
    names without a clash."""
    names = {}
    macros = {}
    idents = set()
    alone = False
    seen = set()
    pending = [path]
    while pending:
        current = pending.pop()
        if current in seen:
            continue
        seen.add(current)
        own, own_macros, own_idents, own_alone = parse(current)
        for kind, name, internal in own:
            names.setdefault(name, set()).add((kind, current, internal))
        for macro in own_macros:
            macros.setdefault(macro, set()).add(current)
        if current == path:
            idents = own_idents
            alone = own_alone
        with open(current, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                for base in [os.path.dirname(current)] + include_dirs:
                    candidate = os.path.normpath(os.path.join(base, m.group(1)))
                    if os.path.isfile(candidate):
                        pending.append(candidate)
                        break
    return names, macros, idents, alone, seen


test_roots = []


def library_header(path):
    return path.endswith(".h") and not any(path.startswith(r) for r in test_roots)


def macro_meets(macros, seen_from, seen_to):
    """A macro one file defines that the other file, or a header only it
    reaches, spells: the group's later code would expand it."""
    if not macros:
        return False
    fresh = [parse(p)[2] for p in seen_to - seen_from]
    for macro, origins in macros.items():
        if origins <= seen_to:
            # The other file reads the same definition on its own.
            continue
        if any(macro in idents for idents in fresh):
            return True
    return False


def clashes(a, b, library):
    names_a, macros_a, _, alone_a, seen_a = a
    names_b, macros_b, _, alone_b, seen_b = b
    if alone_a or alone_b:
        return True
    if macro_meets(macros_a, seen_a, seen_b) or macro_meets(macros_b, seen_b, seen_a):
        return True
    for name, from_a in names_a.items():
        from_b = names_b.get(name)
        if not from_b:
            continue
        for kind, origin, internal in from_a:
            for k, o, inner in from_b:
                if o == origin:
                    continue
                # The libraries' headers agree with each other (they are
                # linked into one program); a test file's helpers and the
                # test folders' fixture headers need not.
                if library_header(origin) and library_header(o):
                    continue
                if kind == "decl" and k == "decl" and not (internal or inner):
                    continue
                if kind.startswith("using:") and k == kind:
                    continue
                # A library file defines what a header declares; only a name
                # of its own (anonymous namespace, static) may hide another.
                if library and not (internal or inner) and "decl" in (kind, k):
                    continue
                return True
    return False


def group(sources, batch, include_dirs, library):
    read = {s: read_file(s, include_dirs) for s in sources}
    groups = []
    for s in sources:
        for g in groups:
            if len(g) < batch and not any(clashes(read[s], read[o], library) for o in g):
                g.append(s)
                break
        else:
            groups.append([s])
    return groups


def write_if_changed(path, text):
    """Leaves an unchanged group's file alone, so that its object stays built."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(fromfile_prefix_chars="@")
    parser.add_argument("--batch", type=int, default=8)
    parser.add_argument("--out", required=True)
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--tests", action="append", default=[],
                        help="a folder whose headers are test fixtures")
    parser.add_argument("--root", required=True, help="the source root the groups include from")
    parser.add_argument("--units", required=True, help="where the groups' files are written")
    parser.add_argument("items", nargs="*", help="--target NAME followed by its sources")
    args, rest = parser.parse_known_args()
    test_roots.extend(os.path.normpath(t) + os.sep for t in args.tests)
    # What each file declares, kept beside the output while the file is unchanged.
    cache_path = args.out + ".names"
    # Kept only while this reader itself is unchanged.
    reader = os.stat(__file__).st_mtime_ns
    try:
        with open(cache_path, "rb") as f:
            kept = pickle.load(f)
        if kept.get("reader") == reader:
            cache.update(kept["names"])
    except (OSError, pickle.PickleError, EOFError, ValueError, KeyError, AttributeError):
        pass
    targets = []
    for item in args.items + rest:
        if item.startswith(("target=", "library=")):
            kind, _, name = item.partition("=")
            targets.append((name, [], kind == "library"))
        elif targets:
            targets[-1][1].append(item)
    root = os.path.normpath(args.root) + os.sep
    os.makedirs(args.units, exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as f:
        for name, sources, library in targets:
            for number, g in enumerate(group(sources, args.batch, args.include, library)):
                if len(g) < 2:
                    continue
                # Each file named from the source root, never by its absolute
                # path: a clone in another folder then preprocesses to the same
                # text, and the compiler cache's entries serve it too.
                lines = ["/* generated by cmake/unity_groups.py */\n"]
                for s in g:
                    if not s.startswith(root):
                        raise SystemExit(f"unity_groups.py: {s} lies outside {root}")
                    lines.append(f'#include "{s[len(root):]}"\n')
                unit = os.path.join(args.units, f"{name}_{number}.cxx")
                write_if_changed(unit, "".join(lines))
                f.write(f'target_sources({name} PRIVATE "{unit}")\n')
                for s in g:
                    f.write(f'set_source_files_properties("{s}" TARGET_DIRECTORY {name} PROPERTIES HEADER_FILE_ONLY ON)\n')
            # The groups' files are found from the source root by quoted
            # includes only. A grouped file is an included one to GCC, which
            # then warns of the file's own anonymous-namespace types in its
            # classes.
            f.write(f'target_compile_options({name} PRIVATE -iquote "{args.root}" '
                    f'$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)\n')
        # An edit of a header can make two files meet.
        for path in sorted(parsed):
            if path.endswith(".h"):
                f.write(f'set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "{path}")\n')
    with open(cache_path, "wb") as f:
        pickle.dump({"reader": reader, "names": cache}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
