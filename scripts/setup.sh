#!/usr/bin/env bash
# Installs everything Plumbrook needs to build, run and test on Debian 12, and
# the libraries of its Windows build, cross-built with MinGW-w64.
# Idempotent: when nothing is missing it only checks and returns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

PACKAGES=(
  build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libpng-dev libstb-dev libfreetype-dev fonts-dejavu-core fonts-open-sans fonts-roboto-unhinted
  libgl-dev libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0 mesa-utils xvfb xdotool
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxfixes-dev libxss-dev
  libxkbcommon-dev libpulse-dev libasound2-dev libudev-dev libdbus-1-dev libdrm-dev libgbm-dev
  libunwind-dev binutils python3
  clang libclang-rt-14-dev llvm
  # The Windows build and running it.
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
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

cache="${XDG_CACHE_HOME:-$HOME/.cache}/plumbrook"
mkdir -p "$cache"

# Debian source packages through a private apt configuration, so the machine's
# own apt state is untouched: its deb-src lists are fetched once per setup run.
apt_dir="$cache/apt"
apt_ready=
aptopts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/sources"
         -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
         -o Debug::NoLocking=1)
# fetch_source PACKAGE/SUITE DIR: the package's .orig tarball unpacked into DIR;
# prints the upstream version.
fetch_source() {
  if [ -z "$apt_ready" ]; then
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local src=/etc/apt/sources.list.d/debian.sources uris signed
    uris=$(awk '/^URIs:/{print $2; exit}' "$src")
    signed=$(awk '/^Signed-By:/{print $2; exit}' "$src")
    cat >"$apt_dir/sources/plumbrook-src.sources" <<SRC
Types: deb-src
URIs: $uris
Suites: bookworm trixie
Components: main
Signed-By: $signed
SRC
    apt-get "${aptopts[@]}" update -q >&2
    apt_ready=1
  fi
  local name=${1%/*} dl="$2.dl" orig
  rm -rf "$dl" "$2"
  mkdir -p "$dl" "$2"
  (cd "$dl" && apt-get "${aptopts[@]}" source --download-only "$1" >&2)
  # The main tarball, not the extra components (name_VERSION.orig-PART.tar.*).
  orig=$(ls "$dl/${name}_"*.orig.tar.* | grep -v '\.orig-' | head -n 1)
  tar -xf "$orig" -C "$2" --strip-components=1
  rm -rf "$dl"
  # name_3.2.10+ds.orig.tar.xz -> 3.2.10
  basename "$orig" | sed -E "s/^${name}_([0-9]+(\.[0-9]+)*).*/\1/"
}
# complete DIR_GLOB: the newest complete prefix matching it, or nothing.
complete() {
  for d in $1; do [ -f "$d/.complete" ] && echo "$d"; done | sort -V | tail -n 1 || true
}

# SDL 3 is not packaged for Debian 12: build it from Debian 13's source package into a
# cached prefix outside the work tree, so that every clone reuses it.
SDL_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF
             -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF -DSDL_WAYLAND=OFF -DSDL_VULKAN=OFF -DSDL_GPU=OFF
             -DSDL_RENDER_GPU=OFF -DSDL_INSTALL_TESTS=OFF)
have=$(complete "$cache/sdl3-*")
if [ -z "$have" ]; then
  work="$cache/sdl3-src"
  version=$(fetch_source libsdl3/trixie "$work/tree")
  prefix="$cache/sdl3-$version"
  cmake -S "$work/tree" -B "$work/build" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" "${SDL_OPTIONS[@]}" \
    >"$work/configure.log"
  cmake --build "$work/build"
  cmake --install "$work/build" >/dev/null
  touch "$prefix/.complete"
  rm -rf "$work"
  have="$prefix"
fi
echo "setup: SDL3 in $have"

# The Windows build's libraries (zlib is Debian's own MinGW package), cross-built
# from the same Debian sources with
# cmake/mingw-w64.cmake into prefixes of their own under win64/ (the toolchain
# file finds every complete one there). All but SDL are static: the program
# folder holds Plumbrook.exe and SDL3.dll alone.
win="$cache/win64"
mkdir -p "$win"
toolchain="$root/cmake/mingw-w64.cmake"
# cross_build NAME PACKAGE/SUITE CMAKE_OPTIONS...
cross_build() {
  local name=$1 package=$2; shift 2
  local have work version prefix
  have=$(complete "$win/$name-*")
  if [ -z "$have" ]; then
    work="$win/$name-src"
    version=$(fetch_source "$package" "$work/tree")
    prefix="$win/$name-$version"
    echo "setup: cross-building $name $version for Windows"
    rm -rf "$prefix"
    cmake -S "$work/tree" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$work/configure.log"
    cmake --build "$work/build" >"$work/build.log"
    cmake --install "$work/build" >/dev/null
    touch "$prefix/.complete"
    rm -rf "$work"
    have="$prefix"
  fi
  echo "setup: Windows $name in $have"
}
cross_build sdl3 libsdl3/trixie "${SDL_OPTIONS[@]}" \
  -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=OFF -DSDL_RENDER_D3D12=OFF
cross_build libpng libpng1.6/bookworm -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DPNG_BUILD_ZLIB=OFF
cross_build freetype freetype/bookworm -DBUILD_SHARED_LIBS=OFF -DFT_REQUIRE_ZLIB=ON \
  -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
cross_build googletest googletest/bookworm -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
cross_build benchmark benchmark/bookworm -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF \
  -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON
