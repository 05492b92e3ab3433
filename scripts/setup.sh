#!/usr/bin/env bash
# Installs everything Plumbrook needs to build, run and test on Debian 12.
# Idempotent: when nothing is missing it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libpng-dev libstb-dev libfreetype-dev fonts-dejavu-core fonts-open-sans fonts-roboto-unhinted
  libgl-dev libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0 mesa-utils xvfb xdotool
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxfixes-dev libxss-dev
  libxkbcommon-dev libpulse-dev libasound2-dev libudev-dev libdbus-1-dev libdrm-dev libgbm-dev
  libunwind-dev binutils python3
  clang libclang-rt-14-dev llvm
)

sudo_() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_ env DEBIAN_FRONTEND=noninteractive apt-get update -q
  sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# SDL 3 is not packaged for Debian 12: build it from Debian 13's source package into a
# cached prefix outside the work tree, so that every clone reuses it.
cache="${XDG_CACHE_HOME:-$HOME/.cache}/plumbrook"
mkdir -p "$cache"
have=$(for d in "$cache"/sdl3-*/; do [ -f "$d.complete" ] && echo "${d%/}"; done | sort -V | tail -n 1 || true)
if [ -z "$have" ]; then
  work="$cache/sdl3-src"
  rm -rf "$work"
  mkdir -p "$work/sources" "$work/lists/partial" "$work/archives/partial"
  # A private apt configuration, so the machine's own apt state is untouched.
  src=/etc/apt/sources.list.d/debian.sources
  uris=$(awk '/^URIs:/{print $2; exit}' "$src")
  signed=$(awk '/^Signed-By:/{print $2; exit}' "$src")
  cat >"$work/sources/trixie-src.sources" <<SRC
Types: deb-src
URIs: $uris
Suites: trixie
Components: main
Signed-By: $signed
SRC
  aptopts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/sources"
           -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work"
           -o Debug::NoLocking=1)
  apt-get "${aptopts[@]}" update -q
  (cd "$work" && apt-get "${aptopts[@]}" source --download-only libsdl3)
  orig=$(ls "$work"/libsdl3_*.orig.tar.* | head -n 1)
  # libsdl3_3.2.10+ds.orig.tar.xz -> 3.2.10
  version=$(basename "$orig" | sed -E 's/^libsdl3_([0-9.]+).*/\1/')
  mkdir -p "$work/tree"
  tar -xf "$orig" -C "$work/tree" --strip-components=1
  prefix="$cache/sdl3-$version"
  cmake -S "$work/tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF \
    -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF -DSDL_WAYLAND=OFF -DSDL_VULKAN=OFF -DSDL_GPU=OFF \
    -DSDL_RENDER_GPU=OFF -DSDL_INSTALL_TESTS=OFF >"$work/configure.log"
  cmake --build "$work/build"
  cmake --install "$work/build" >/dev/null
  touch "$prefix/.complete"
  rm -rf "$work"
  have="$prefix"
fi
echo "setup: SDL3 in $have"
