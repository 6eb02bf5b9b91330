#!/usr/bin/env python3
"""Holds the tree to its layer table (scripts/layers.txt).

Every #include "..." of a C++ source must go to its own folder or to one the table allows its
folder; every folder of the tree must have a line; the table itself must not let an arrow run
back up (no cycle). With --links, the link table the build writes (link-table.txt in the build
folder) is followed to what each target links in the end, and a target the table forbids a
library must not reach it.

  scripts/check-layers.py [--root DIR] [--table FILE] [--links FILE]

Exit status 0 when the tree keeps the table, 1 with the list of what breaks it, 2 on a table
that cannot be read.
"""

import argparse
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".cpp", ".h")


class TableError(Exception):
    pass


def read_table(path):
    """The table: {folder: set of allowed entries, or None for "anything"}, and the link rules
    [(targets, forbidden libraries, line)]."""
    groups = {}
    allowed = {}
    never = []
    with open(path, encoding="utf-8") as f:
        lines = list(f)

    def expand(words, number):
        out = []
        for w in words:
            if w.startswith("@"):
                if w not in groups:
                    raise TableError(f"{path}:{number}: unknown group {w}")
                out.extend(groups[w])
            else:
                out.append(w.rstrip("/"))
        return out

    for number, raw in enumerate(lines, 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("@"):
            name, sep, rest = line.partition("=")
            if not sep:
                raise TableError(f"{path}:{number}: a group needs '='")
            groups.setdefault(name.strip(), []).extend(expand(rest.split(), number))
            continue
        head, sep, rest = line.partition(":")
        if not sep:
            raise TableError(f"{path}:{number}: expected 'folder: ...'")
        words = head.split()
        if words and words[0] == "never-link":
            targets = words[1:]
            libraries = rest.split()
            if not targets or not libraries:
                raise TableError(f"{path}:{number}: never-link needs targets and libraries")
            never.append((targets, libraries, number))
            continue
        if len(words) != 1:
            raise TableError(f"{path}:{number}: one folder per line")
        folder = words[0].rstrip("/")
        if folder in allowed:
            raise TableError(f"{path}:{number}: {folder} has a line already")
        entries = rest.split()
        if entries == ["*"]:
            allowed[folder] = None
        else:
            allowed[folder] = set(expand(entries, number))
    return allowed, never


def folder_of(path, folders):
    """The table folder a path of the tree belongs to (the longest one that holds it)."""
    parts = path.split("/")
    for n in range(len(parts), 0, -1):
        candidate = "/".join(parts[:n])
        if candidate in folders:
            return candidate
    return None


def find_cycle(allowed):
    """A cycle of the table's arrows between folders, as a list, or None."""
    graph = {}
    for folder, entries in allowed.items():
        if entries is None:
            continue
        targets = set()
        for e in entries:
            target = folder_of(e, allowed)
            if target and target != folder:
                targets.add(target)
        graph[folder] = targets
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def sources(root):
    """The C++ sources of the tree, relative to root: the files git knows, or every file when
    the root is not a git work tree (build folders and hidden folders left out)."""
    try:
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"],
                             capture_output=True, text=True, check=True).stdout.strip()
        if os.path.realpath(top) == os.path.realpath(root):
            listed = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True,
                                    text=True, check=True).stdout.split("\0")
            return sorted(f for f in listed if f.endswith(SOURCE_SUFFIXES)
                          and os.path.isfile(os.path.join(root, f)))
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for here, dirs, files in os.walk(root):
        rel = os.path.relpath(here, root)
        dirs[:] = sorted(d for d in dirs if not d.startswith(".")
                         and not (rel == "." and d.startswith("build")))
        for f in files:
            if f.endswith(SOURCE_SUFFIXES):
                found.append(os.path.normpath(os.path.join(rel, f)).replace(os.sep, "/"))
    return sorted(found)


def resolve(root, includer, name):
    """The path in the tree an include names: beside the including file when it is there, else
    from the root (where the build's include path starts)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(includer), name)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    return os.path.normpath(name).replace(os.sep, "/")


def check_includes(root, allowed):
    problems = []
    folders_without_line = {}
    for src in sources(root):
        folder = folder_of(src, allowed)
        if folder is None:
            folders_without_line.setdefault(os.path.dirname(src) or ".", src)
            continue
        entries = allowed[folder]
        with open(os.path.join(root, src), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, src, m.group(1))
                to = folder_of(target, allowed)
                if to is None or to == folder or entries is None:
                    continue
                if to in entries or target in entries:
                    continue
                problems.append(f"{src}:{number}: {folder}/ may not include {target} "
                                f"({to}/ is not below it in the layer table)")
    for d, example in sorted(folders_without_line.items()):
        problems.append(f"{example}: the folder {d}/ has no line in the layer table")
    return problems


def read_links(path):
    """{target: (own links, links passed on)} from the build's link table."""
    links = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 2:
                continue
            target, kind, items = fields[0], fields[1], [i for i in fields[2:] if i]
            own, passed = links.setdefault(target, ([], []))
            (own if kind == "LINK" else passed).extend(items)
    return links


def unwrap(item):
    """The library a link item names: generator expressions ($<LINK_ONLY:x>,
    $<LINK_LIBRARY:FEATURE,x>, $<$<CONFIG:C>:x>) are taken as linking x."""
    while item.startswith("$<") and item.endswith(">"):
        inner = item[2:-1]
        depth = 0
        cut = -1
        for i, c in enumerate(inner):
            if c == "<":
                depth += 1
            elif c == ">":
                depth -= 1
            elif c == ":" and depth == 0:
                cut = i
                break
        if cut < 0:
            return None
        head, item = inner[:cut], inner[cut + 1:]
        if head == "LINK_LIBRARY" and "," in item:
            item = item.split(",", 1)[1]
    return item or None


def check_links(links, never):
    problems = []
    for targets, libraries, number in never:
        for target in targets:
            if target not in links:
                problems.append(f"layers.txt:{number}: the build has no target {target}")
                continue
            # What the target links, then what each of those passes on, to the end.
            seen = {}
            pending = [(unwrap(i), target) for i in links[target][0] + links[target][1]]
            while pending:
                lib, via = pending.pop()
                if not lib or lib in seen:
                    continue
                seen[lib] = via
                if lib in links:
                    pending.extend((unwrap(i), lib) for i in links[lib][1])
            for lib in libraries:
                if lib in seen:
                    via = "" if seen[lib] == target else f" (through {seen[lib]})"
                    problems.append(f"{target} links {lib}{via}, which the layer table forbids")
    return problems


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=here)
    parser.add_argument("--table", default=None)
    parser.add_argument("--links", default=None)
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    table = args.table or os.path.join(root, "scripts", "layers.txt")
    try:
        allowed, never = read_table(table)
    except (OSError, TableError) as e:
        print(f"check-layers: {e}", file=sys.stderr)
        return 2
    problems = []
    cycle = find_cycle(allowed)
    if cycle:
        problems.append("the layer table lets an arrow run back up: " + " -> ".join(cycle))
    problems += check_includes(root, allowed)
    if args.links:
        try:
            problems += check_links(read_links(args.links), never)
        except OSError as e:
            problems.append(f"the link table cannot be read: {e}")
    if problems:
        print("check-layers: the tree breaks its layer table (scripts/layers.txt):",
              file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        return 1
    print(f"check-layers: {len(sources(root))} files keep the layer table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
