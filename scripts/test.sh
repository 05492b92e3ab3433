#!/usr/bin/env bash
# Sets up the machine, builds Plumbrook and runs the whole test suite: the
# release build, then the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
for config in release asan; do
  case $config in
    release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DPLUMBROOK_SANITIZE=ON -DPLUMBROOK_BENCH=OFF) ;;
  esac
  echo "== $config"
  cmake -S . -B "build/$config" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "build/$config" -j "$jobs"
  ctest --test-dir "build/$config" --output-on-failure -j "$jobs" --timeout 600
done
