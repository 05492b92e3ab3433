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
exec build/release/plumbrook "$@"
