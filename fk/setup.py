"""The setup step for the demo title.

Run by the program folder's python/python (see the launcher's --prepare and
--check). It lays out the data folder the runtime plays from: orig/ (the
extracted disc), plumbrook.dll (the game module) and symbols.tsv. It finds what
it needs beside the program, as the build folder and the install lay it out:
tools/make_demo_disc (the disc builder), demo/game/plumbrook.dll (the demo
title's module) and demo/game/shaderlist.txt (the programs its play needs,
laid into cache/shaderlist.txt, the runtime's shader list, so that a first
start links them in the background before they are drawn).

PLUMBROOK_DEMO_DISC=wii lays out the demo's Wii disc instead of its GameCube
disc; the data folder is built again when the choice changes.

Output, one line each: "STEP text", "PROGRESS percent", "WRONG message" (the
chosen disc image is not usable), "ERROR message". Exit code 0 when the data
folder holds a built game.
"""

import argparse
import os
import shutil
import subprocess
import sys

PROGRAM = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DISC_BUILDER = os.path.join(PROGRAM, "tools", "make_demo_disc" + (".exe" if os.name == "nt" else ""))
MODULE = os.path.join(PROGRAM, "demo", "game", "plumbrook.dll")
SHADER_LIST = os.path.join(PROGRAM, "demo", "game", "shaderlist.txt")

# Which of the disc builder's two discs to lay out, and where the builder puts it.
WII = os.environ.get("PLUMBROOK_DEMO_DISC") == "wii"
BUILT_DISC = os.path.join("wii", "disc") if WII else "disc"

# What the runtime reads from the data folder, and the mark written last.
BUILT_FILES = ("orig/sys/boot.bin", "orig/sys/bi2.bin", "orig/sys/main.dol", "orig/sys/fst.bin",
               "plumbrook.dll", "symbols.tsv") + (("orig/ticket.bin", "orig/tmd.bin") if WII else ())
STAMP = ".built"

GAMECUBE_MAGIC = (0x1C, bytes.fromhex("C2339F3D"))
WII_MAGIC = (0x18, bytes.fromhex("5D1C9EA3"))


class SetupError(Exception):
    pass


def say(kind, text):
    print(f"{kind} {text}", flush=True)


def source_mark():
    """Names the module and disc builder this layout came from, so a rebuilt program builds again."""
    parts = []
    for path in (MODULE, DISC_BUILDER, SHADER_LIST):
        if path == SHADER_LIST and not os.path.isfile(path):
            continue
        st = os.stat(path)
        parts.append(f"{path}\t{st.st_size}\t{st.st_mtime_ns}")
    parts.append("wii" if WII else "gamecube")
    return "\n".join(parts) + "\n"


def is_built(data):
    if not all(os.path.isfile(os.path.join(data, f)) for f in BUILT_FILES):
        return False
    try:
        with open(os.path.join(data, STAMP), encoding="utf-8") as f:
            return f.read() == source_mark()
    except OSError:
        return False


def is_disc_image(path):
    try:
        with open(path, "rb") as f:
            head = f.read(0x20)
    except OSError:
        return False
    return any(head[at:at + 4] == magic for at, magic in (GAMECUBE_MAGIC, WII_MAGIC))


def lay_shader_list(data):
    """Adds the shipped list's lines to the runtime's shader list, keeping the lines it has."""
    if not os.path.isfile(SHADER_LIST):
        return
    target = os.path.join(data, "cache", "shaderlist.txt")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    have = set()
    if os.path.isfile(target):
        with open(target, "rb") as f:
            have = {line.rstrip(b"\r\n") for line in f}
    with open(SHADER_LIST, "rb") as f:
        new = [line.rstrip(b"\r\n") for line in f]
    new = [line for line in new if line and line not in have]
    if new:
        with open(target, "ab") as f:
            f.write(b"".join(line + b"\n" for line in new))


def build(data):
    for path in (DISC_BUILDER, MODULE):
        if not os.path.isfile(path):
            raise SetupError(f"{path} is missing: build the project first.")
    work = os.path.join(data, ".setup")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    say("STEP", "Building the disc")
    say("PROGRESS", "10")
    run = subprocess.run([DISC_BUILDER, work], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         stdin=subprocess.DEVNULL)
    sys.stdout.write(run.stdout.decode("utf-8", "replace"))
    if run.returncode != 0:
        raise SetupError(f"The disc builder failed (exit code {run.returncode}).")
    say("PROGRESS", "60")

    say("STEP", "Installing the game")
    shutil.copyfile(MODULE, os.path.join(work, "plumbrook.dll"))
    say("PROGRESS", "80")

    # The old layout goes only once the new one is complete.
    try:
        os.remove(os.path.join(data, STAMP))
    except FileNotFoundError:
        pass
    shutil.rmtree(os.path.join(data, "orig"), ignore_errors=True)
    os.replace(os.path.join(work, BUILT_DISC), os.path.join(data, "orig"))
    for name in ("plumbrook.dll", "symbols.tsv"):
        os.replace(os.path.join(work, name), os.path.join(data, name))
    shutil.rmtree(work, ignore_errors=True)
    lay_shader_list(data)
    with open(os.path.join(data, STAMP), "w", encoding="utf-8") as f:
        f.write(source_mark())
    say("PROGRESS", "100")


def main():
    parser = argparse.ArgumentParser(description="Lays out the demo title's data folder.")
    parser.add_argument("--data", required=True, help="the data folder")
    parser.add_argument("--check", action="store_true", help="exit 0 when the game is built")
    parser.add_argument("--force", action="store_true", help="build even when built")
    parser.add_argument("--iso", help="the disc image to build from")
    args = parser.parse_args()
    data = os.path.abspath(args.data)

    if args.check:
        return 0 if is_built(data) else 3

    try:
        if args.iso is not None:
            if not is_disc_image(args.iso):
                say("WRONG", f"{os.path.basename(args.iso)} is not a GameCube or Wii disc image.")
                return 2
            raise SetupError("This setup builds the demo title only: choose no disc image.")
        if not args.force and is_built(data):
            say("PROGRESS", "100")
            return 0
        os.makedirs(data, exist_ok=True)
        build(data)
    except (SetupError, OSError) as e:
        say("ERROR", str(e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
