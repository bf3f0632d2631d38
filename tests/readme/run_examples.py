#!/usr/bin/env python3
"""Runs the example blocks of README.md against a built bundle.

    run_examples.py <bundle> [<README.md>]

An example block is a fenced block whose info string is `sh example`. Its
lines that start with "$ " are commands, run in order by one bash with
`set -o pipefail`, the first that exits non-zero ending the block; every other line is a key line of their output (standard
output and standard error together), and the key lines must appear in that
order, each as a part of one output line. A line "..." stands for lines left
out and is not checked. Each block runs in a fresh temporary HOME, support
folder (VELMORA_SUPPORT_DIR), XDG_RUNTIME_DIR and working folder, with
VELMORA_BUNDLE naming the bundle and R its helpers' folder (as the README has
the reader set them), VELMORA_NO_BROWSER=1 and a time limit. A
block fails when a command exits non-zero, the time runs out or a key line
is missing; the failure names the block by its first command and its line
in the README.
"""
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile

TIME_LIMIT = 120  # seconds per block; sanitized programs start slowly
FAILED = "run_examples: command failed:"


class Block:
    def __init__(self, line):
        self.line = line  # of the opening fence, 1-based
        self.commands = []
        self.keys = []

    def name(self):
        first = self.commands[0] if self.commands else "(no command)"
        return f"README.md:{self.line}: {first}"


def blocks_of(text):
    found = []
    block = None
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.strip()
        if block is None:
            if stripped.startswith("```") and stripped[3:].split() == ["sh", "example"]:
                block = Block(number)
            continue
        if stripped.startswith("```"):
            found.append(block)
            block = None
        elif line.startswith("$ "):
            block.commands.append(line[2:])
        elif stripped and stripped != "...":
            block.keys.append(stripped)
    if block is not None:
        raise SystemExit(f"README.md:{block.line}: example block is not closed")
    return found


def run(block, bundle):
    top = tempfile.mkdtemp(prefix="velmora-readme-")
    try:
        home, support, runtime, work = (pathlib.Path(top) / n for n in ("home", "support", "run", "work"))
        for folder in (home, support, runtime, work):
            folder.mkdir(mode=0o700)
        env = dict(os.environ)
        for variable in ("VELMORA_SIM_DESKTOP", "VELMORA_SIM_CONTROL", "VELMORA_SYSTEM_ROOT", "QUARN_BS_NAME"):
            env.pop(variable, None)
        env.update(HOME=str(home), VELMORA_SUPPORT_DIR=str(support), XDG_RUNTIME_DIR=str(runtime),
                   VELMORA_BUNDLE=str(bundle), R=str(bundle / "Contents/Resources/resources"),
                   VELMORA_NO_BROWSER="1")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        # Each command's status is checked after it (a failure on the left of
        # "&&" would get past `set -e`), and the first failure ends the block.
        script = "set -o pipefail\n"
        for number, command in enumerate(block.commands):
            script += (f"{command}\n"
                       f"status=$?; if [ $status -ne 0 ]; then echo \"{FAILED} {number} $status\"; exit $status; fi\n")
        process = subprocess.Popen(["bash", "-c", script], cwd=work, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            output, _ = process.communicate(timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            output, _ = process.communicate()
            return f"did not finish within {TIME_LIMIT} s", output.decode(errors="replace")
        finally:
            # Whatever a block left running in the background ends with it.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        text = output.decode(errors="replace")
        for line in reversed(text.splitlines()):
            if line.startswith(FAILED + " "):
                number, status = line[len(FAILED):].split()
                return f"exit status {status} of: {block.commands[int(number)]}", text
        if process.returncode != 0:
            return f"exit status {process.returncode}", text
        lines = text.splitlines()
        at = 0
        for key in block.keys:
            while at < len(lines) and key not in lines[at]:
                at += 1
            if at == len(lines):
                return f"missing key line (in order): {key}", text
            at += 1
        return None, text
    finally:
        shutil.rmtree(top, ignore_errors=True)


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    bundle = pathlib.Path(argv[1]).resolve()
    readme = pathlib.Path(argv[2]) if len(argv) == 3 else pathlib.Path(__file__).resolve().parents[2] / "README.md"
    if not (bundle / "Contents/MacOS/velmora_ui").is_file():
        print(f"{bundle}: not a built bundle (no Contents/MacOS/velmora_ui)", file=sys.stderr)
        return 2
    blocks = blocks_of(readme.read_text(encoding="utf-8"))
    if not blocks:
        print(f"{readme}: no example blocks", file=sys.stderr)
        return 1
    failed = 0
    for block in blocks:
        if not block.commands:
            print(f"FAIL {block.name()}: no command")
            failed += 1
            continue
        fault, output = run(block, bundle)
        if fault is None:
            print(f"ok   {block.name()}")
            continue
        failed += 1
        print(f"FAIL {block.name()}: {fault}")
        for line in output.splitlines()[-40:]:
            print(f"     | {line}")
    print(f"{len(blocks) - failed} of {len(blocks)} example blocks passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
