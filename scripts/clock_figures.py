#!/usr/bin/env python3
"""The clock thread's figures on the demo title, from its own report.

Runs the built runtime twice without video:
  1. PLUMBROOK_DEMO_FIELDS=N: the demo prints each field's period while its
     1 ms decrementer is armed; the host CPU of the whole process is sampled
     from /proc while it waits for those retraces.
  2. PLUMBROOK_DEMO_STAY=idle: once the stages are done the guest idles with
     nothing due but the fields; CPU is sampled for 10 s.
Prints the period's mean and the 50th/99th percentile of its deviation from
the programmed period, and both CPU shares (100% = one core).

  scripts/clock_figures.py [--build build/release] [--fields 600]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def start(build, env_extra):
    game = os.path.join(build, "demo", "game")
    env = dict(os.environ, SDL_AUDIO_DRIVER="dummy", PLUMBROOK_DEMO_SOUND="0", **env_extra)
    return subprocess.Popen(
        [os.path.join(build, "plumbrook"), os.path.join(game, "disc"), "--symbols",
         os.path.join(game, "symbols.tsv"), "--no-video", "--no-card"],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def share(pid, seconds):
    t0, c0 = time.monotonic(), cpu_seconds(pid)
    time.sleep(seconds)
    return 100 * (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def fields_run(build, fields):
    p = start(build, {"PLUMBROOK_DEMO_FIELDS": str(fields)})
    periods, cpu = [], None
    for line in p.stdout:
        if line.startswith("demo: field ") and line.rstrip().endswith(" ns"):
            periods.append(int(line.split()[2]))
            # Sampled from the 60th field to the 360th, well inside the wait.
            if len(periods) == 60 and fields >= 400:
                t0, c0 = time.monotonic(), cpu_seconds(p.pid)
            if len(periods) == 360 and fields >= 400:
                cpu = 100 * (cpu_seconds(p.pid) - c0) / (time.monotonic() - t0)
        if line.startswith("demo: done"):
            break
    p.kill()
    p.wait()
    return periods, cpu


def idle_run(build, seconds):
    p = start(build, {"PLUMBROOK_DEMO_STAY": "idle"})
    for line in p.stdout:
        if line.startswith("demo: done"):
            break
    time.sleep(1)
    cpu = share(p.pid, seconds)
    p.kill()
    p.wait()
    return cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--fields", type=int, default=600)
    a = ap.parse_args()
    print(f"load average {os.getloadavg()[0]:.2f}")
    periods, cpu = fields_run(a.build, a.fields)
    if len(periods) < 2:
        sys.exit("no field periods in the demo's report")
    # The deviation is taken from the median period, which is the programmed
    # one whenever most fields are on time.
    ref = statistics.median(periods)
    dev = sorted(abs(p - ref) for p in periods)
    p99 = dev[min(len(dev) - 1, int(0.99 * len(dev)))]
    print(f"{len(periods)} fields: mean period {statistics.mean(periods):.1f} ns "
          f"(median {ref:.0f}), deviation median {statistics.median(dev) / 1000:.1f} us, "
          f"p99 {p99 / 1000:.1f} us, max {dev[-1] / 1000:.1f} us")
    if cpu is not None:
        print(f"CPU while waiting for retraces, 1 ms decrementer armed: {cpu:.1f}% of one core")
    print(f"CPU with the guest idle for 10 s: {idle_run(a.build, 10):.1f}% of one core")


if __name__ == "__main__":
    main()
