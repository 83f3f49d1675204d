#!/usr/bin/env python3
"""Counts, per area, where the project keeps mutable state and where it calls the operating system.

Prints for each area (src/<area>, game/) the mutable namespace-scope variables, the mutable
class-static data members, the function-local statics, and the calls of the operating system's
file, process, environment, time and console functions made outside src/platform.

The sources are the project's files of the compile database (build/*/compile_commands.json) and
the headers beside them. The scan is textual but token-aware, not a compiler's: comments, string
and character literals and preprocessor lines are removed first, braces are tracked to know
whether a declaration sits in a namespace, a class or a function, and a call counts only when the
name is unqualified (or qualified by std:: or ::), is not a member call, and is not the name of a
lambda or function the same file declares. A variable is constant when it is constexpr or its
outermost type is const (`const char* const`, not `const char*`).

Usage: tools/state_count.py [--list] [--root SOURCE_DIR] [BUILD_DIR ...]
(default: this script's source tree, and every build/*/ in it with a database)
Prints only; it gates nothing.
"""

import glob
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What the operating system offers that only src/platform may call, by kind.
OS_CALLS = {
    "file": """open openat creat read write pread pwrite lseek close dup dup2 pipe fcntl fopen fdopen
        freopen fclose fread fwrite fgets fgetc ungetc fscanf setvbuf ferror feof fseek fseeko ftell
        ftello fflush fileno renameat2 link mkostemp ftruncate fsync opendir
        readdir closedir mkdir rmdir unlink remove rename stat lstat fstat access realpath getcwd
        chdir chmod mkdtemp mkstemp symlink readlink ifstream ofstream fstream filesystem""",
    "process": """posix_spawn posix_spawnp waitpid wait fork vfork execv execvp execve execl
        execlp kill system popen pclose getpid exit _exit _Exit quick_exit""",
    "environment": "getenv secure_getenv setenv unsetenv putenv environ",
    "time": """time clock clock_gettime gettimeofday localtime localtime_r gmtime gmtime_r mktime
        timegm usleep nanosleep sleep sleep_for sleep_until steady_clock system_clock
        high_resolution_clock""",
    "console": "printf fprintf vfprintf puts fputs putchar fputc perror isatty cout cerr clog",
}
OS_KIND = {name: kind for kind, names in OS_CALLS.items() for name in names.split()}
# Names used as types or namespaces rather than called: counted wherever they are named.
OS_NAMED = {"ifstream", "ofstream", "fstream", "filesystem", "steady_clock", "system_clock",
            "high_resolution_clock", "cout", "cerr", "clog", "environ"}

# Areas that keep their mutable state in one struct with one accessor (the world's WorldState).
STATE_AREAS = ["src/core", "src/data", "src/gfx", "src/lib", "src/platform", "src/script", "src/world"]

KEYWORDS_BEFORE_CALL = {"return", "else", "co_return", "throw", "case", "delete", "new", "do",
                        "co_await", "co_yield", "and", "or", "not"}

TOKEN = re.compile(r"""
    (?P<ws>\s+)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<op>::|->|\.\.\.|[{}()\[\];,.<>=*&~!?:+\-/%^|#])
""", re.X)


def strip(text):
    """The text with comments, literals and preprocessor lines blanked (newlines kept)."""
    out, i, n = [], 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#" or (line_start and c in " \t" and text[i:].lstrip(" \t").startswith("#")):
            # a preprocessor line, with its continuations
            j = i
            while j < n:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                if k > 0 and text[k - 1] == "\\":
                    j = k + 1
                    continue
                break
            out.append("\n" * text.count("\n", i, k))
            i = k
            continue
        if text.startswith("//", i):
            k = text.find("\n", i)
            i = n if k < 0 else k
            continue
        if text.startswith("/*", i):
            k = text.find("*/", i + 2)
            k = n if k < 0 else k + 2
            out.append("\n" * text.count("\n", i, k))
            i = k
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
            continue
        if c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator 1'000
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append('""' if c == '"' else "0")
            i = j + 1
            continue
        out.append(c)
        line_start = c == "\n" or (line_start and c in " \t")
        i += 1
    return "".join(out)


def tokens(text):
    line, out = 1, []
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind == "ws":
            line += m.group().count("\n")
            continue
        out.append((m.group(), line))
    return out


def call_arguments(words, open_at):
    """The argument token lists of the call whose '(' is words[open_at]."""
    args, cur, depth = [], [], 0
    for w in words[open_at + 1:]:
        if w in ("(", "[", "{"):
            depth += 1
        elif w in (")", "]", "}"):
            if depth == 0:
                break
            depth -= 1
        elif w == "," and depth == 0:
            args.append(cur)
            cur = []
            continue
        cur.append(w)
    if cur or args:
        args.append(cur)
    return args


def is_const(stmt):
    words = [t for t, _ in stmt]
    if "constexpr" in words:
        return True
    # the declarator part: up to the first '=' or '{' or '(' initializer
    head = []
    for t in words:
        if t in ("=", "{"):
            break
        head.append(t)
    if "*" in head:
        last_star = len(head) - 1 - head[::-1].index("*")
        return "const" in head[last_star:]
    return "const" in head


def is_function_decl(stmt):
    """True when a statement declares a function rather than an object."""
    words = [t for t, _ in stmt]
    if "operator" in words:
        return True
    for i, t in enumerate(words):
        if t in ("=", "{"):
            return False
        if t == "(":
            # a function pointer or reference: (*name) or (&name) or (Class::*name)
            if i + 1 < len(words) and words[i + 1] in ("*", "&"):
                return False
            if i + 3 < len(words) and words[i + 2] == "::" and words[i + 3] == "*":
                return False
            # Type name(args) with literal or expression arguments constructs an object
            inner = words[i + 1:]
            depth, args = 0, []
            for w in inner:
                if w == "(":
                    depth += 1
                elif w == ")":
                    if depth == 0:
                        break
                    depth -= 1
                args.append(w)
            if args and all(re.fullmatch(r"[\d.x'a-fA-FuUlL]+|\"\"|-|,|true|false|nullptr", a) for a in args):
                return False
            return True
    return False


class Counts:
    def __init__(self):
        self.globals, self.statics, self.locals, self.os, self.externs = [], [], [], [], []


def scan(path, rel, counts):
    with open(path, encoding="utf-8", errors="replace") as f:
        toks = tokens(strip(f.read()))
    words = [t for t, _ in toks]

    # names the file itself declares (lambdas, helpers, members): calls to them are its own
    declared = set()
    for i in range(1, len(words) - 1):
        name = words[i]
        if name in OS_KIND and words[i + 1] in ("(", "=", "{", ")", ",") and words[i - 1] not in KEYWORDS_BEFORE_CALL \
                and (re.fullmatch(r"[A-Za-z_]\w*", words[i - 1]) or words[i - 1] in ("*", "&", ">")) \
                and not (i >= 2 and words[i - 1] in ("std",)):
            declared.add(name)

    for i, name in enumerate(words):
        if name not in OS_KIND:
            continue
        prev = words[i - 1] if i else ""
        if prev in (".", "->"):
            continue
        qualified_std = prev == "::" and (i < 2 or words[i - 2] in ("std", "chrono", "this_thread") or
                                          not re.fullmatch(r"[A-Za-z_]\w*", words[i - 2]))
        if prev == "::" and not qualified_std:
            continue
        nxt = words[i + 1] if i + 1 < len(words) else ""
        if name in OS_NAMED:
            if name == "filesystem" and nxt != "::":
                continue
            if name == "environ" and prev == "char":
                continue
        else:
            if nxt != "(":
                continue
            if not qualified_std and name in declared:
                continue
            if re.fullmatch(r"[A-Za-z_]\w*", prev) and prev not in KEYWORDS_BEFORE_CALL:
                continue  # a declaration, not a call
            if prev in ("*", "&", ">") and i >= 2 and words[i - 2] not in (")", "]"):
                continue
        kind = OS_KIND[name]
        if name not in OS_NAMED:
            args = call_arguments(words, i + 1)
            if name == "remove" and len(args) != 1:
                continue  # std::remove(first, last, value) is the algorithm
            if name in ("fprintf", "vfprintf", "fputs", "fputc") and not \
                    any(w in ("stdout", "stderr") for a in args for w in a):
                kind = "file"  # to a file's stream
        counts.os.append((rel, toks[i][1], kind, name))

    # scopes: namespace, class, function, block (inside a function), init (braced initializer)
    stack = ["namespace"]
    saved = []
    stmt = []
    paren = 0

    def scope_of_brace(stmt):
        ws = [t for t, _ in stmt]
        if not ws:
            # at namespace or class scope only a constructor's body follows its last initializer
            return "block" if stack[-1] in ("function", "block") else "function"
        if stack[-1] in ("namespace", "class") and ")" in ws and ":" in ws[ws.index(")"):] \
                and re.fullmatch(r"[A-Za-z_]\w*|>", ws[-1]):
            return "init"  # a member initializer: Class::Class() : member_{...}
        if stack[-1] in ("function", "block"):
            if ws[-1] in ("=", "(", ",", "return", "[") or ws[-1] in ("{",):
                return "init"
            if ws[-1] in (")", "mutable", "noexcept", "const", "override") or ws[0] in ("struct", "class", "union"):
                return "block" if ws[0] not in ("struct", "class", "union", "enum") else "class"
            if re.fullmatch(r"[A-Za-z_]\w*", ws[-1]) and len(ws) > 1 and ws[0] not in ("else", "do", "try"):
                return "init"  # T name{...}
            return "block"
        if "namespace" in ws and "=" not in ws:
            return "namespace"
        if ws[0] == "extern" and len(ws) <= 2:
            return "namespace"  # extern "C" { }
        if "=" in ws or ws[-1] in (",", "(", "return"):
            return "init"
        if ws[0] in ("enum",):
            return "enum"
        if any(w in ("struct", "class", "union") for w in ws) and "(" not in ws:
            return "class"
        if ws[0] == "template" and any(w in ("struct", "class", "union") for w in ws[ws.index(">"):] if ">" in ws):
            return "class"
        if ws[-1] == ")" or "(" in ws:
            return "function"
        if re.fullmatch(r"[A-Za-z_]\w*", ws[-1]):
            return "init"  # T name{...} at namespace or class scope
        return "function"

    def finish(stmt, scope):
        ws = [t for t, _ in stmt]
        if not ws:
            return
        line = stmt[0][1]
        first = ws[0]
        defined_in_place = "}" in ws
        if defined_in_place and ws[0] in ("struct", "class", "union", "enum", "static", "inline", "thread_local"):
            # a type defined in place: an object only when a name follows its body
            after = ws[len(ws) - 1 - ws[::-1].index("}") + 1:]
            if not any(re.fullmatch(r"[A-Za-z_]\w*", w) for w in after):
                return
            stmt = [tok for tok in stmt if tok[0] not in ("{", "}")]
            ws = [t for t, _ in stmt]
        elif first in ("using", "typedef", "static_assert", "template", "friend", "namespace", "return",
                       "public", "private", "protected", "enum", "struct", "class", "union", "case",
                       "default", "goto", "break", "continue", "extern"):
            if not (first == "extern" and scope == "namespace"):
                return
        if scope == "namespace":
            if "extern" in ws[:3] and "=" not in ws:
                # a header's declaration of mutable state another file defines (a reference
                # names state that lives in a struct and is not counted)
                if rel.endswith(".h") and '"' not in ws and not ("(" in ws and is_function_decl(stmt)) \
                        and not is_const(stmt) and "&" not in ws:
                    counts.externs.append((rel, line, " ".join(ws)[:80]))
                return
            if ("struct" in ws or "class" in ws or "enum" in ws) and not defined_in_place and len(ws) <= 3:
                return  # forward declaration
            if "(" in ws and is_function_decl(stmt):
                return
            if "::" in ws[:ws.index("=")] if "=" in ws else False:
                # out-of-class definition of a static member: counted where it is declared
                name_part = ws[:ws.index("=")]
                if any(name_part[k] == "::" and k > 0 and name_part[k - 1] not in ("std",) for k in range(len(name_part))):
                    if not any(re.fullmatch(r"[a-z_]+", name_part[k - 1] or "") and name_part[k - 1] in ("std", "platform", "detail") for k in range(len(name_part)) if name_part[k] == "::"):
                        return
            if is_const(stmt):
                return
            if "=" in ws and ws.index("=") >= 2 and ws[ws.index("=") - 2] == "&":
                return  # a reference names state that lives (and is counted) elsewhere
            if not re.search(r"[A-Za-z_]", " ".join(ws)):
                return
            counts.globals.append((rel, line, " ".join(ws)[:80]))
        elif scope == "class":
            if "static" not in ws[:3] and "thread_local" not in ws[:3]:
                return
            if "(" in ws and is_function_decl(stmt):
                return
            if is_const(stmt):
                return
            counts.statics.append((rel, line, " ".join(ws)[:80]))
        elif scope in ("function", "block"):
            if first not in ("static", "thread_local"):
                return
            if "static" == first and "(" in ws and is_function_decl(stmt) and "=" not in ws:
                return
            if is_const(stmt):
                return
            counts.locals.append((rel, line, " ".join(ws)[:80]))

    for tok in toks:
        t = tok[0]
        if t == "(":
            paren += 1
        elif t == ")":
            paren -= 1
        if paren > 0 and t not in ("{", "}"):
            stmt.append(tok)
            continue
        if t == "{":
            kind = scope_of_brace(stmt)
            if kind == "init" or paren > 0:
                stack.append("init")
                stmt.append(tok)
            else:
                stack.append(kind)
                if kind in ("class", "enum"):
                    # the statement goes on after the body: `struct {...} name;`
                    stmt.append(tok)
                    saved.append(stmt)
                stmt = []
            continue
        if t == "}":
            kind = stack.pop() if len(stack) > 1 else "namespace"
            if kind == "init":
                stmt.append(tok)
            elif kind in ("class", "enum"):
                stmt = saved.pop()
                stmt.append(tok)
            else:
                stmt = []
            continue
        if t == ";" and paren == 0 and stack[-1] != "init":
            finish(stmt, stack[-1])
            stmt = []
            continue
        if t == ":" and stack[-1] == "class" and stmt and stmt[-1][0] in ("public", "private", "protected"):
            stmt = []
            continue
        stmt.append(tok)



def area_of(rel):
    parts = rel.split("/")
    if parts[0] in ("src", "game") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def sources(build_dirs):
    files = set()
    for d in build_dirs:
        db = os.path.join(d, "compile_commands.json")
        if not os.path.exists(db):
            continue
        with open(db) as f:
            for entry in json.load(f):
                path = os.path.normpath(os.path.join(entry.get("directory", ""), entry["file"]))
                rel = os.path.relpath(path, ROOT)
                # a stale database may still name a file that is gone
                if (rel.startswith("src/") or rel.startswith("game/")) and os.path.exists(path):
                    files.add(rel)
    for folder in {os.path.dirname(f) for f in files}:
        for h in glob.glob(os.path.join(ROOT, folder, "*.h")):
            files.add(os.path.relpath(h, ROOT))
    return sorted(files)


def main(argv):
    global ROOT
    listing = "--list" in argv
    if "--root" in argv:
        at = argv.index("--root")
        ROOT = os.path.abspath(argv[at + 1])
        argv = argv[:at] + argv[at + 2:]
    dirs = [a for a in argv if not a.startswith("--")] or glob.glob(os.path.join(ROOT, "build", "*"))
    files = sources(dirs)
    if not files:
        print("state_count: no compile database under build/ (configure a build first)")
        return 0
    per_area = {}
    for rel in files:
        c = per_area.setdefault(area_of(rel), Counts())
        scan(os.path.join(ROOT, rel), rel, c)

    print("Mutable state and OS calls per area (textual scan of %d files)" % len(files))
    print("%-14s %8s %8s %8s %8s %8s" % ("area", "globals", "statics", "locals", "os", "externs"))
    total = Counts()
    for area in sorted(per_area):
        c = per_area[area]
        print("%-14s %8d %8d %8d %8s %8d" % (area, len(c.globals), len(c.statics), len(c.locals),
                                               "-" if area == "src/platform" else len(c.os), len(c.externs)))
        total.globals += c.globals
        total.statics += c.statics
        total.locals += c.locals
        total.externs += c.externs
        if area != "src/platform":
            total.os += c.os
    print("%-14s %8d %8d %8d %8d %8d" % ("total", len(total.globals), len(total.statics), len(total.locals), len(total.os),
                                         len(total.externs)))
    kinds = {}
    for _, _, kind, _ in total.os:
        kinds[kind] = kinds.get(kind, 0) + 1
    print("OS calls outside src/platform by kind: " + (", ".join("%s %d" % kv for kv in sorted(kinds.items())) or "none"))
    # The areas whose state is kept in one struct each: what is left outside it.
    for area in STATE_AREAS:
        c = per_area.get(area)
        if c is None:
            continue
        left = len(c.globals) + len(c.externs)
        print("%s: %s" % (area, "no mutable namespace-scope global outside its state struct, no mutable extern in a header"
                          if left == 0 else "%d mutable namespace-scope globals and %d mutable externs in headers left"
                          % (len(c.globals), len(c.externs))))
    if listing:
        for title, rows in (("globals", total.globals), ("mutable externs in headers", total.externs), ("class statics", total.statics),
                            ("function-local statics", total.locals)):
            print("\n%s:" % title)
            for rel, line, text in rows:
                print("  %s:%d: %s" % (rel, line, text))
        print("\nOS calls:")
        for rel, line, kind, name in total.os:
            print("  %s:%d: %s %s" % (rel, line, kind, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
