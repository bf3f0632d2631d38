#!/usr/bin/env python3
"""Checks each bundled program's needed libraries against a list.

    check_needed.py [--sanitized] <list> <name>=<program> ...

Reads the program's dynamic section (readelf -d, its NEEDED entries) and
compares it with the program's line in the list, "<name>: <library> ...",
each library named without its version (libavcodec for libavcodec.so.59).
A library the program needs that its line lacks fails the check, as does a
library its line names that the program no longer needs (so the list stays
what the programs load), and a program the list does not name. The
sanitizers' runtimes, which a sanitized build adds to every program, are
left out of the comparison.

The list holds for the plain build, the one users run. In a sanitized build
(--sanitized) code compiles at -O1 and fewer calls are inlined or dropped,
so a program may also name a library that one of its listed libraries
loads anyway, or the shared kits' own TOML library; any other library fails
there too, so a codec, the drawing libraries or the web server never reach a
program that does not call them.
"""
import re
import subprocess
import sys

SANITIZER_RUNTIMES = re.compile(r"^lib(asan|ubsan|tsan|lsan)\.so")


def read_list(path):
    wanted = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, sep, libs = line.partition(":")
            if not sep:
                sys.exit(f"{path}:{number}: expected '<program>: <library> ...'")
            wanted[name.strip()] = set(libs.split())
    return wanted


# Linked by the shared kits themselves (common/): a sanitized build may name
# it in any program.
KIT_LIBRARIES = {"libtomlplusplus"}


def base_name(lib):
    return re.sub(r"\.so(\..*)?$", "", lib)


def loaded_by(program, listed):
    """The libraries that the program's listed libraries load themselves."""
    paths = {}
    for line in subprocess.run(["ldd", program], check=True, capture_output=True, text=True).stdout.splitlines():
        m = re.match(r"\s*(\S+) => (/\S+)", line)
        if m:
            paths[base_name(m.group(1))] = m.group(2)
    found = set()
    for lib in listed:
        if lib not in paths:
            continue
        out = subprocess.run(["ldd", paths[lib]], capture_output=True, text=True).stdout
        found |= {base_name(m) for m in re.findall(r"^\s*(\S+) => ", out, re.M)}
    return found


def needed(program):
    out = subprocess.run(["readelf", "-d", program], check=True, capture_output=True, text=True).stdout
    libs = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)
    # Named without the version (libavcodec.so.59 is libavcodec), so the list
    # holds across a library's new release.
    return {base_name(lib) for lib in libs if not SANITIZER_RUNTIMES.match(lib)}


def main():
    args = [a for a in sys.argv[1:] if a != "--sanitized"]
    sanitized = len(args) < len(sys.argv) - 1
    wanted = read_list(args[0])
    failures = []
    for arg in args[1:]:
        name, _, program = arg.partition("=")
        have = needed(program)
        if name not in wanted:
            failures.append(f"{name}: not in the list; it needs {' '.join(sorted(have))}")
            continue
        extra, gone = have - wanted[name], wanted[name] - have
        if sanitized and extra:
            extra -= KIT_LIBRARIES | loaded_by(program, wanted[name])
        if extra:
            failures.append(f"{name}: needs {' '.join(sorted(extra))}, which its line does not allow")
        if gone:
            failures.append(f"{name}: no longer needs {' '.join(sorted(gone))}: take them off its line")
        if not extra and not gone:
            print(f"{name}: {len(have)} libraries, as listed")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
