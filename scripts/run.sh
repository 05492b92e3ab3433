#!/usr/bin/env bash
# Sets up the machine, builds Plumbrook and the demo title, then plays it the
# way a player does: prepare the data folder (once; again after a rebuild),
# then play. Extra arguments go to the runtime.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"

build/release/plumbrook --prepare

# No display: draw offscreen and keep every 30th frame as a picture instead.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${SDL_VIDEO_DRIVER:-}" ]; then
  export SDL_VIDEO_DRIVER=offscreen
  frames=$PWD/build/release/frames
  mkdir -p "$frames"
  echo "run: no display: drawing offscreen; every 30th frame is written to $frames"
  set -- --dump "$frames" --dump-every 30 "$@"
fi
exec build/release/plumbrook "$@"
