#!/usr/bin/env python3
"""Runs the example blocks of README.md against a built bundle.

    run_examples.py <bundle> [<README.md>]

An example block is a fenced block whose info string is `sh example`. Its
lines that start with "$ " are commands, run in order by one bash with
`set -o pipefail`, the first that exits non-zero ending the block; every other line is a key line of their output (standard
output and standard error together), and the key lines must appear in that
order, each as a part of one output line. A line "..." stands for lines left
out and is not checked. Each block runs twice in a fresh working folder, with
VELMORA_BUNDLE naming the bundle and R its helpers' folder (as the README has
the reader set them), VELMORA_NO_BROWSER=1 and a time limit: HOME, TMPDIR and
XDG_RUNTIME_DIR name fresh folders beside it, and VELMORA_SUPPORT_DIR names
one too in the first run and is unset in the second, as in a fresh shell. A
block sets its own folders under the working one, so those folders must stay
empty. A block fails when a command exits non-zero, the time runs out, a key
line is missing or it wrote into one of those folders; the failure names the
block by its first command after the folders' set-up, its line in the README
and the run.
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
SETUP = ("export HOME=", 'mkdir -p -m 700 "$HOME"')
RUNS = (("VELMORA_SUPPORT_DIR set", True), ("VELMORA_SUPPORT_DIR unset", False))


class Block:
    def __init__(self, line):
        self.line = line  # of the opening fence, 1-based
        self.commands = []
        self.keys = []

    def name(self):
        # The folders' set-up that opens every block names none of them.
        own = [c for c in self.commands if not c.startswith(SETUP)] or self.commands
        first = own[0] if own else "(no command)"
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


def written(folders):
    """What is inside the folders a block must leave alone."""
    found = []
    for folder in folders:
        found += sorted(str(p) for p in folder.rglob("*"))
    return found


def run(block, bundle, support_set):
    top = tempfile.mkdtemp(prefix="velmora-readme-")
    try:
        home, support, runtime, temporary, work = (pathlib.Path(top) / n
                                                   for n in ("home", "support", "run", "tmp", "work"))
        for folder in (home, support, runtime, temporary, work):
            folder.mkdir(mode=0o700)
        env = dict(os.environ)
        for variable in ("VELMORA_SIM_DESKTOP", "VELMORA_SIM_CONTROL", "VELMORA_SYSTEM_ROOT", "QUARN_BS_NAME",
                         "VELMORA_SUPPORT_DIR", "VELMORA_BAR_GUARD_SOCK", "XDG_CONFIG_HOME"):
            env.pop(variable, None)
        env.update(HOME=str(home), XDG_RUNTIME_DIR=str(runtime), TMPDIR=str(temporary),
                   VELMORA_BUNDLE=str(bundle), R=str(bundle / "Contents/Resources/resources"),
                   VELMORA_NO_BROWSER="1")
        if support_set:
            env["VELMORA_SUPPORT_DIR"] = str(support)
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
        outside = written((home, support, runtime, temporary))
        if outside:
            return "wrote outside its folder: " + ", ".join(outside[:10]), text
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
    failed = set()
    for block in blocks:
        if not block.commands:
            print(f"FAIL {block.name()}: no command")
            failed.add(block.line)
            continue
        for label, support_set in RUNS:
            fault, output = run(block, bundle, support_set)
            if fault is None:
                print(f"ok   {block.name()} ({label})")
                continue
            failed.add(block.line)
            print(f"FAIL {block.name()} ({label}): {fault}")
            for line in output.splitlines()[-40:]:
                print(f"     | {line}")
    print(f"{len(blocks) - len(failed)} of {len(blocks)} example blocks passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
