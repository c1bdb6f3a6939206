#!/usr/bin/env python3
"""Checks that every #include of the tree follows the layering.

Layers only include themselves and the layers below them; the engine's sub-folders are its
implementation and only the engine, its white-box tests, benchmarks and fuzz targets reach them;
nothing below the front ends includes Qt, GLib, GIO or D-Bus. Exit status 1 lists each violation
as file:line.
"""
import argparse
import pathlib
import re
import sys

# What each folder may include, besides the standard library and system headers. The order is the
# layering: platform -> crypto -> engine -> history -> sfx/shellext -> app.
BELOW = {
    "platform": [],
    "crypto": ["platform"],
    "engine": ["crypto", "platform"],
    "history": ["engine", "crypto", "platform"],
    "sfx": ["engine", "crypto", "platform"],
    # The file-manager menu starts the program; it never opens an archive itself.
    "shellext": ["platform"],
    "app/core": ["sfx", "history", "engine", "crypto", "platform"],
}
# The desktop keyring sits beside the front ends: the program gives it to the core.
FRONT_ENDS = ["app/cli", "app/qt", "app/dbus", "app/keyring"]
for front_end in FRONT_ENDS:
    BELOW[front_end] = ["app/core"] + BELOW["app/core"]
# The program picks the front end a start asks for; it includes their entry points, no toolkit.
BELOW["app/program"] = FRONT_ENDS + BELOW["app/cli"]

# Folders whose code may reach the engine's internal headers.
ENGINE_INTERNALS_ALLOWED = ("engine/", "tests/engine/", "bench/", "fuzz/")

# Toolkit and bus headers, allowed only in the front ends that need them and in the
# file-manager modules (shellext/<file manager>/) and their host tests, whose extension APIs are
# GObject-based.
TOOLKIT = re.compile(r"^(Q[A-Za-z]+|Qt[A-Za-z]*/.*|q[a-z]+\.h|glib.*|gio/.*|gobject/.*|gtk/.*|"
                     r"dbus/.*|systemd/sd-bus\.h|libsecret/.*|libnautilus-extension/.*|"
                     r"libcaja-extension/.*|libnemo-extension/.*|thunarx/.*)$")
TOOLKIT_ALLOWED = ("app/qt/", "app/dbus/", "app/keyring/", "tests/app/qt/", "tests/app/dbus/",
                   "tests/app/keyring/", "tests/shellext/modules/", "bench/window_")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = ("*.h", "*.hpp", "*.cpp", "*.cc")


def layer_of(path):
    """The layer a project header or source belongs to, or None for a non-layer path."""
    for front_end in FRONT_ENDS + ["app/core", "app/program"]:
        if path.startswith(front_end + "/"):
            return front_end
    top = path.split("/", 1)[0]
    return top if top in BELOW else None


def check_file(root, rel):
    problems = []
    own_layer = layer_of(rel)
    if rel.startswith("tests/"):
        # A test may use its own layer and everything below it.
        own_layer = layer_of(rel[len("tests/"):])
    is_shellext_module = rel.startswith("shellext/") and rel.count("/") >= 2
    text = (root / rel).read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        kind, target = match.groups()
        where = f"{rel}:{number}"
        if TOOLKIT.match(target) and not (rel.startswith(TOOLKIT_ALLOWED) or is_shellext_module):
            problems.append(f"{where}: toolkit or bus header <{target}> below the front ends")
            continue
        if kind != '"':
            continue
        target_layer = layer_of(target)
        if target_layer is None:
            continue
        parts = target.split("/")
        if (target.startswith("engine/") and len(parts) > 2
                and not rel.startswith(ENGINE_INTERNALS_ALLOWED)):
            problems.append(f"{where}: engine-internal header {target}")
        if own_layer is None or target_layer == own_layer:
            continue
        if target_layer not in BELOW[own_layer]:
            problems.append(f"{where}: {own_layer} must not include {target}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=pathlib.Path(__file__).resolve().parent.parent,
                        type=pathlib.Path, help="the source tree (default: this checkout)")
    args = parser.parse_args()
    root = args.root.resolve()
    files = []
    for folder in list(dict.fromkeys(p.split("/")[0] for p in BELOW)) + ["tests", "bench",
                                                                          "fuzz", "tools"]:
        base = root / folder
        if base.is_dir():
            for pattern in SOURCES:
                files.extend(p.relative_to(root).as_posix() for p in base.rglob(pattern))
    problems = []
    for rel in sorted(set(files)):
        problems.extend(check_file(root, rel))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} layering violation(s)", file=sys.stderr)
        return 1
    print(f"layering: {len(set(files))} files checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
