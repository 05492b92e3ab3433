#!/usr/bin/env bash
# Sets up the machine, builds Plumbrook and the demo title, and runs the
# runtime on the demo title. Extra arguments go to the runtime.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"

game=build/release/demo/game
exec build/release/plumbrook "$game/disc" --symbols "$game/symbols.tsv" "$@"
