#!/usr/bin/env python3
"""What the program cache and the shipped shader list do for the demo title's start.

Three starts each, in game folders of their own under a scratch folder, with
Mesa's own shader cache in a fresh folder for every cold start:
  a. empty caches, no shader list;
  b. empty caches, the shipped shader list laid in as the setup does;
  c. warm caches: the binary cache and Mesa's cache of an earlier start;
  d. the binary cache warm, Mesa's cache empty.
Per start: the time from process start to the first presented frame and the
longest time between two presents in the first 10 s (a preloaded wrapper of
SDL_GL_SwapWindow notes each present on the monotonic clock); the programs
linked, linked in the background and taken from the binary cache (the
runtime's closing and shader-list lines), so that linked on the render thread
is linked less those the background linked; and the longest program lookup
and frame the TOVRIK_PERF lines report. Prints each start and the medians.

  scripts/program_figures.py [--build build/release] [--runs 3] [--seconds 12]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
bool SDL_GL_SwapWindow(void* window) {
    static bool (*real)(void*);
    static FILE* out;
    if (!real) real = (bool (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    bool r = real(window);
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    if (!out) out = fopen(getenv("PROGRAM_FIGURES_PRESENTS"), "w");
    if (out) {
        fprintf(out, "%lld\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
        fflush(out);
    }
    return r;
}
"""

CLOSING = re.compile(r"video: \d+ frames, \d+ presents, \d+ draws, (\d+) programs \((\d+) linked, (\d+) from the shader cache\)")
BACKGROUND = re.compile(r"video: shader list: (\d+) of (\d+) programs linked in the background in ([\d.]+) s")
LOOKUP = re.compile(r"video: program \d+ (.+) in ([\d.]+) ms")
PERF = re.compile(r"perf: [\d.]+ fps; frame ([\d.]+) ms")


def game_folder(build, where, shipped_list):
    game = os.path.join(build, "demo", "game")
    os.makedirs(where)
    for part in ("disc", "fonts"):
        shutil.copytree(os.path.join(game, part), os.path.join(where, part))
    for part in ("plumbrook.dll", "symbols.tsv"):
        shutil.copy(os.path.join(game, part), where)
    if shipped_list:
        os.makedirs(os.path.join(where, "cache"))
        shutil.copy(os.path.join(game, "shaderlist.txt"), os.path.join(where, "cache", "shaderlist.txt"))


def start(build, shim, game, mesa, seconds):
    presents = os.path.join(game, "presents.txt")
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PLUMBROOK_DEMO_STAY="1",
               PLUMBROOK_DEMO_SOUND="0", TOVRIK_PERF="1", MESA_SHADER_CACHE_DISABLE="false",
               MESA_SHADER_CACHE_DIR=mesa, LD_PRELOAD=shim, PROGRAM_FIGURES_PRESENTS=presents)
    t0 = time.monotonic_ns()
    r = subprocess.run([os.path.join(build, "plumbrook"), os.path.join(game, "disc"), "--symbols",
                        os.path.join(game, "symbols.tsv"), "--no-card", "--windowed", "--quit-after", str(seconds)],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.exit(f"program_figures: the runtime ended with {r.returncode}:\n{r.stderr}")
    with open(presents) as f:
        times = [int(line) for line in f if line.strip()]
    first = (times[0] - t0) / 1e6
    early = [t for t in times if t - t0 <= 10_000_000_000]
    gaps = [(b - a) / 1e6 for a, b in zip(early, early[1:])]
    programs, linked, cached = map(int, CLOSING.search(r.stderr).groups())
    bg = BACKGROUND.search(r.stderr)
    background = int(bg.group(1)) if bg else 0
    lookups = [float(m.group(2)) for m in LOOKUP.finditer(r.stderr)]
    frames = [float(m.group(1)) for m in PERF.finditer(r.stderr)]
    return {
        "first present ms": first,
        "longest frame ms": max(gaps) if gaps else 0.0,
        "programs": programs,
        "linked": linked,
        "linked in the background": background,
        "linked on the render thread": linked - background,
        "from the binary cache": cached,
        "lookups of 20 ms or more": len(lookups),
        "longest lookup ms": max(lookups) if lookups else 0.0,
        "worst perf frame ms": max(frames[:10]) if frames else 0.0,
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=12)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    scratch = tempfile.mkdtemp(prefix="program_figures.")
    shim = os.path.join(scratch, "presents.so")
    with open(os.path.join(scratch, "presents.c"), "w") as f:
        f.write(SHIM)
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", shim, os.path.join(scratch, "presents.c"), "-ldl"],
                   check=True)

    results = {}
    for mode, title in (("a", "empty caches, no shader list"), ("b", "empty caches, the shipped shader list"),
                        ("c", "warm caches"), ("d", "the binary cache warm, Mesa's cache empty")):
        runs = []
        warm = os.path.join(scratch, f"{mode}-warm")
        if mode in "cd":
            game_folder(build, warm, False)
            start(build, shim, warm, os.path.join(warm, "mesa"), args.seconds)  # fills both caches
        for i in range(args.runs):
            if mode in "ab":
                game = os.path.join(scratch, f"{mode}{i}")
                game_folder(build, game, mode == "b")
                mesa = os.path.join(game, "mesa")
            else:
                game = warm
                mesa = os.path.join(warm, "mesa") if mode == "c" else os.path.join(scratch, f"{mode}{i}-mesa")
            r = start(build, shim, game, mesa, args.seconds)
            print(f"{mode} run {i + 1}: " + ", ".join(f"{k} {v:.1f}" if isinstance(v, float) else f"{k} {v}"
                                                    for k, v in r.items()), flush=True)
            runs.append(r)
        results[mode] = (title, {k: statistics.median(r[k] for r in runs) for k in runs[0]})
    print()
    for mode, (title, med) in results.items():
        print(f"{mode}. {title} (median of {args.runs}): " +
              ", ".join(f"{k} {v:.1f}" if isinstance(v, float) else f"{k} {v}" for k, v in med.items()))
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
