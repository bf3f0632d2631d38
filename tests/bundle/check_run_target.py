#!/usr/bin/env python3
"""Checks what velmora_bundle, the target scripts/run builds, links.

    check_run_target.py [--page] <source dir> <cmake> <program>... -- <tool>...

Configures the source tree in a fresh build folder the way scripts/run does
and lists the executables the target's build commands link. Every program
named must be among them, and nothing else but the tools named (the build's
own generators): a test, fuzz harness or benchmark reached from the target
fails the check, with its name. --page: the target must build the page too
(the folder's own build found Node.js and ui/node_modules).
"""
import re
import shutil
import subprocess
import sys
import tempfile


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout


def executables(build):
    """Maps each executable's path in the build folder to its target's name."""
    found = {}
    for line in run(["ninja", "-C", build, "-t", "targets", "all"]).splitlines():
        path, _, rule = line.rpartition(": ")
        match = re.fullmatch(r"C(?:XX)?_EXECUTABLE_LINKER__(.+)_[A-Za-z]+", rule)
        if match:
            found[path] = match.group(1)
    return found


def main():
    args = sys.argv[1:]
    page = args[:1] == ["--page"]
    if page:
        args = args[1:]
    if len(args) < 3 or "--" not in args:
        sys.exit(__doc__)
    source, cmake = args[0], args[1]
    split = args.index("--")
    programs, tools = set(args[2:split]), set(args[split + 1 :])

    build = tempfile.mkdtemp(prefix="velmora-run-target-")
    try:
        run([cmake, "-S", source, "-B", build, "-G", "Ninja", "-DVELMORA_SANITIZE="])
        commands = run(["ninja", "-C", build, "-t", "commands", "velmora_bundle"])
        known = executables(build)
    finally:
        shutil.rmtree(build, ignore_errors=True)

    written = set(re.findall(r" -o (\S+)", commands))
    linked = {name for path, name in known.items() if path in written}
    print("velmora_bundle links:", " ".join(sorted(linked)))
    status = 0
    missing = programs - linked
    if missing:
        print("missing from velmora_bundle:", " ".join(sorted(missing)))
        status = 1
    extra = linked - programs - tools
    if extra:
        print("velmora_bundle builds executables that are no program of the bundle:", " ".join(sorted(extra)))
        status = 1
    if page and "build-page.mjs" not in commands:
        print("velmora_bundle does not build the page")
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
