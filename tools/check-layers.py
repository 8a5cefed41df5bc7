#!/usr/bin/env python3
"""Checks the layers of src/ against a build folder's compile_commands.json and the sources.

    tools/check-layers.py BUILD_FOLDER

Fails (exit status 1, one line per fault) when:
  - a file outside the GTK backend compiles with a GTK, GLib or WebKit include path, or includes
    such a header;
  - a file of src/ includes a header of a layer above its own, or of a sibling it does not stand
    on (the GTK backend is seen by nothing else);
  - a file of src/ compiles with the include root of such a layer, or with src/ itself on its
    include path (which would show every layer to every other);
  - a file outside src/config reads the build's constants (config/build_config.h), which the
    other layers take from the application context.

The build already makes most of these a compile error (each layer's include root holds only the
headers it may see, cmake/velko.cmake); this check also covers headers no build reads, and a
target whose include paths were widened by hand.

Exempt from the GTK rules, because they drive GTK and WebKit directly: the GTK backend itself
(src/platform/gtk), its tests (tests/unit/platform) and the bare-engine benchmark, the measuring
stick of the start-up benchmark (bench/bare_engine.cpp); and the end-to-end tests' dialog reader
(tests/e2e/dialog_reader), a program of its own that reads dialogs through the accessibility
bus's GLib library.
"""

import json
import os
import re
import shlex
import sys

# Each layer's folder under src/ and the folders it may include from: its own and those below
# it. The GTK backend stands on the platform interface; nothing else stands on the backend.
LAYERS = {
    "base": {"base"},
    "platform": {"platform", "base"},
    "platform/gtk": {"platform/gtk", "platform", "base"},
    "shell": {"shell", "platform", "base"},
    "services": {"services", "shell", "platform", "base"},
    "update_flow": {"update_flow", "services", "shell", "platform", "base"},
    "window": {"window", "update_flow", "services", "shell", "platform", "base"},
    "config": {"config", "window", "update_flow", "services", "shell", "platform", "base"},
    "main": {"main", "config", "window", "update_flow", "services", "shell", "platform", "base"},
}

# The include root of each layer's library (build folder, layers/<target>/).
ROOT_LAYER = {
    "velko_base": "base",
    "velko_platform": "platform",
    "velko_platform_gtk": "platform/gtk",
    "velko_shell": "shell",
    "velko_services": "services",
    "velko_update_flow": "update_flow",
    "velko_window": "window",
    "velko_config": "config",
    "velko_main": "main",
}

GTK_EXEMPT = ("src/platform/gtk/", "tests/unit/platform/", "bench/bare_engine.cpp", "tests/e2e/dialog_reader/")

# The build's constants: read by src/config alone (and by its tests and the benchmarks, which
# check the program against them).
BUILD_CONFIG_HEADER = "config/build_config.h"
BUILD_CONFIG_READERS = ("src/config/", "tests/unit/config/", "bench/")

# Include folders that pkg-config gives for GTK 3, GLib, WebKitGTK and libsoup, and the
# headers under them.
GTK_PATH = re.compile(
    r"/(gtk-[0-9.]+|gdk-pixbuf-[0-9.]+|glib-[0-9.]+|gio-unix-[0-9.]+|webkitgtk-[0-9.]+|"
    r"webkit2gtk-[0-9.]+|libsoup-[0-9.]+|javascriptcoregtk-[0-9.]+|atk-[0-9.]+|at-spi[^/]*|"
    r"pango-[0-9.]+|cairo|harfbuzz|sysprof-[0-9]+)(/|$)")
GTK_HEADER = re.compile(
    r"^(gtk|gdk|gdkx|gdk-pixbuf|glib|glib-object|glib-unix|gio|gobject|gmodule|webkit2|webkit|"
    r"webkitgtk|JavaScriptCore|jsc|libsoup|cairo|pango|atk)(/|\.h$|-)")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
SCANNED_FOLDERS = ("src", "tests", "bench", "demo")


def layer_of_source(rel):
    """The layer of a file under src/ (by its folder), or None for a file outside src/."""
    if not rel.startswith("src/"):
        return None
    parts = rel.split("/")[1:-1]
    if parts[:2] == ["platform", "gtk"]:
        return "platform/gtk"
    return parts[0] if parts else ""


def layer_of_include(path):
    """The layer folder an include of the form "folder/file.h" names."""
    parts = path.split("/")
    if parts[:2] == ["platform", "gtk"]:
        return "platform/gtk"
    return parts[0]


def include_dirs(command):
    args = shlex.split(command)
    dirs = []
    i = 0
    while i < len(args):
        arg = args[i]
        for flag in ("-I", "-isystem", "-iquote", "-idirafter"):
            if arg == flag and i + 1 < len(args):
                dirs.append(args[i + 1])
                i += 1
                break
            if arg.startswith(flag) and len(arg) > len(flag) and flag == "-I":
                dirs.append(arg[2:])
                break
        i += 1
    return dirs


def check_compile_commands(repo, build, faults):
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    src = os.path.join(repo, "src")
    layers_root = os.path.join(os.path.realpath(build), "layers")
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        rel = os.path.relpath(path, repo)
        if rel.startswith(".."):
            continue
        layer = layer_of_source(rel)
        gtk_dirs = []
        for d in include_dirs(entry.get("command") or " ".join(entry.get("arguments", []))):
            full = os.path.realpath(os.path.join(entry["directory"], d))
            if GTK_PATH.search(full) and not rel.startswith(GTK_EXEMPT):
                gtk_dirs.append(d)
            if full == src or full.startswith(src + os.sep):
                faults.append(f"{rel}: compiles with the source folder {d} on its include path; "
                              "a layer sees others only through their include roots")
            if layer is not None and os.path.dirname(full) == layers_root:
                seen = ROOT_LAYER.get(os.path.basename(full))
                if seen is None:
                    faults.append(f"{rel}: the include root {d} belongs to no known layer")
                elif layer in LAYERS and seen not in LAYERS[layer]:
                    faults.append(f"{rel}: a file of src/{layer} compiles with the include root of "
                                  f"src/{seen}, a layer it does not stand on")
        if gtk_dirs:
            more = f" and {len(gtk_dirs) - 1} more" if len(gtk_dirs) > 1 else ""
            faults.append(f"{rel}: compiles with the GTK/WebKit include path {gtk_dirs[0]}{more}")
    if not entries:
        faults.append(f"{build}/compile_commands.json lists no file")


def check_sources(repo, faults):
    for top in SCANNED_FOLDERS:
        for folder, _, files in os.walk(os.path.join(repo, top)):
            for name in files:
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, repo)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    check_include(rel, match.group(1), match.group(2), faults)


def check_include(rel, bracket, included, faults):
    if GTK_HEADER.search(included) and not rel.startswith(GTK_EXEMPT):
        faults.append(f"{rel}: includes the GTK/WebKit header {included}")
    if included == BUILD_CONFIG_HEADER and not rel.startswith(BUILD_CONFIG_READERS):
        faults.append(f"{rel}: reads the build's constants ({included}); take them from the "
                      "application context")
    layer = layer_of_source(rel)
    if layer is None or bracket != '"':
        return
    if ".." in included.split("/"):
        faults.append(f"{rel}: includes {included} by a relative path")
        return
    if "/" not in included or included.startswith("embedded/"):
        # A file of the same folder, or a header the build generates for the target that
        # embeds it (which only that target and the layers above it see).
        return
    target = layer_of_include(included)
    if target not in LAYERS:
        faults.append(f"{rel}: includes {included}, which is in no layer of src/")
    elif layer in LAYERS and target not in LAYERS[layer]:
        faults.append(f"{rel}: a file of src/{layer} includes {included} of src/{target}, "
                      "a layer it does not stand on")


def main(argv):
    if len(argv) != 2:
        print("usage: " + __doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    repo = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    check_compile_commands(repo, argv[1], faults)
    check_sources(repo, faults)
    for fault in faults:
        print(f"layer check: {fault}", file=sys.stderr)
    if faults:
        return 1
    print("layer check: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
