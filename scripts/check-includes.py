#!/usr/bin/env python3
"""Checks that the includes between the folders of src/ run one way.

Every product file may include the headers of its own folder and of the
folders listed for it below; a file of another folder only through a header.
The operating system is reached only through platform/win32.h, the one file
that names winsim/ and the SDK's headers. Prints each offending include as
"path:line: ..." and exits 1; exits 0 when every include holds.

    scripts/check-includes.py [--root DIR]    (DIR holds src/; default: this repository)
"""
import argparse
import os
import re
import sys

# Each folder of src/ and the folders it may include, in the one-way order:
# the driver calls the scanners, the scanners call trust, every folder calls
# log and platform, and platform only the operating system. What two folders
# share lives in the later one. A new folder of src/ takes its place here.
ALLOWED = {
    "driver": ("services", "threads", "hooks", "trust", "log", "platform"),
    "services": ("trust", "log", "platform"),
    "threads": ("log", "platform"),
    "hooks": ("log", "platform"),
    "trust": ("log", "platform"),
    "log": ("platform",),
    "platform": (),
}

# The door to the operating system, and what only it may include.
DOOR = "platform/win32.h"
OS_FOLDER = "winsim"

# Made by the build (cmake/Version.cmake), included without a folder.
GENERATED = ("karvelon_version.h",)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".cpp")


def check_file(src, relative, problems):
    folder = relative.split("/", 1)[0]
    allowed = ALLOWED[folder]
    with open(os.path.join(src, relative), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, target = match.groups()
            where = f"src/{relative}:{number}: "
            if bracket == "<":
                # Standard C++ headers carry no suffix; a ".h" one is the system's.
                if target.endswith(".h") and relative != DOOR:
                    problems.append(where + f"includes <{target}>: the system is reached only through {DOOR}")
                continue
            if "/" not in target:
                if target not in GENERATED:
                    problems.append(where + f'includes "{target}" without its folder')
                continue
            to = target.split("/", 1)[0]
            if to == OS_FOLDER:
                if relative != DOOR:
                    problems.append(where + f'includes "{target}": only {DOOR} includes {OS_FOLDER}/')
                continue
            if to == folder:
                continue
            if to not in ALLOWED:
                problems.append(where + f'includes "{target}": src/{to}/ is not a folder of the product')
            elif to not in allowed:
                may = ", ".join(f"{name}/" for name in allowed) or "no other folder"
                problems.append(where + f'includes "{target}": {folder}/ may include {may}')
            elif not target.endswith(".h"):
                problems.append(where + f'includes "{target}": another folder is used only through its headers')


def check(root):
    src = os.path.join(root, "src")
    problems = []
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder not in ALLOWED:
            problems.append(f"src/{folder}/: a folder without its place in the include order "
                            "(scripts/check-includes.py)")
            continue
        for directory, _, names in sorted(os.walk(os.path.join(src, folder))):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    relative = os.path.relpath(os.path.join(directory, name), src).replace(os.sep, "/")
                    check_file(src, relative, problems)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    problems = check(args.root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"includes: {len(problems)} against the one-way order of src/")
        return 1
    print("includes: every include of src/ runs one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
