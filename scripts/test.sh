#!/usr/bin/env bash
# Sets up the machine, builds Plumbrook and runs the whole test suite: the
# release build, the AddressSanitizer + UndefinedBehaviorSanitizer build, and
# the ThreadSanitizer build (all but the tests named below), then a short run
# of every fuzz target on its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
launcher=()
# ccache, where the machine has it, spares rebuilding unchanged objects.
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
for config in release asan tsan; do
  select=()
  case $config in
    release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DPLUMBROOK_SANITIZE=ON -DPLUMBROOK_BENCH=OFF) ;;
    tsan) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLUMBROOK_TSAN=ON -DPLUMBROOK_BENCH=OFF)
          export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
          # The whole suite, but for tests that cannot run under ThreadSanitizer by
          # their nature, each named with the reason:
          exclude=(
            # Holds the standard-error lock for good while a fault is reported;
            # ThreadSanitizer's _exit flushes standard error first, so the process
            # never ends.
            FaultReports.ReportDoesNotWaitForStdioLockHeldElsewhere
          )
          select=(-E "^($(IFS='|'; echo "${exclude[*]}"))\$") ;;
  esac
  echo "== $config"
  cmake -S . -B "build/$config" -G Ninja "${flags[@]}" "${launcher[@]}" >/dev/null
  cmake --build "build/$config" -j "$jobs"
  if ! ctest --test-dir "build/$config" --output-on-failure -j "$jobs" --timeout 600 "${select[@]}"; then
    # LeakSanitizer's tracer, which stops every thread to look for leaks as a
    # process exits, now and then crashes itself ("LeakSanitizer has
    # encountered a fatal error"), seen after a GL test had passed.
    # When that is every failure, those tests run again (up to three times);
    # anything else fails.
    temp=build/$config/Testing/Temporary
    failed=$(wc -l <"$temp/LastTestsFailed.log")
    tracer=$(grep -c "LeakSanitizer has encountered a fatal error" "$temp/LastTest.log" || true)
    [ "$failed" -gt 0 ] && [ "$tracer" -eq "$failed" ] || exit 1
    echo "== $config: $failed test(s) failed only by LeakSanitizer's tracer crashing; running them again"
    ctest --test-dir "build/$config" --output-on-failure --timeout 600 --rerun-failed --repeat until-pass:3
  fi
done

# The Windows build (MinGW-w64), its suite and the demo title under Wine. The
# build-time programs (fonts, buttons, disc) are the release build's own.
if compgen -G "platform/windows/*.cpp" >/dev/null; then
  echo "== windows"
  cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DPLUMBROOK_HOST_TOOLS="$PWD/build/release/tools" -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
    "${launcher[@]}" >/dev/null
  cmake --build build/windows -j "$jobs"
  (
    source scripts/wine_env.sh
    # SDL has no offscreen GL on Windows: a hidden window on Xvfb through Wine's GLX.
    export PLUMBROOK_TEST_VIDEO_DRIVER=windows SDL_AUDIO_DRIVER=dummy
    # The suite, but for tests that do not pass under Wine yet, each with its reason:
    exclude=(
      # Make symbolic links, which Wine does not.
      IosNand.PathsThatLeaveTheNandFolderAreRefused
      KestrunMain.DefaultPathsAreSiblingsOfTheDiscFolderAsGiven
      CardRun.TheDefaultImageSitsBesideADiscFolderGivenThroughALink
      # Limits the file size through /bin/sh's ulimit.
      CardRun.ASaveTheCardRefusesIsReportedAndCostsNoEarlierSave
      # Turns Mesa's shader cache off through the environment, which reaches the
      # Windows process but not the Unix side of Wine where Mesa reads it.
      DemoPrograms.WithoutProgramBinariesEveryStartLinksAndNothingIsWritten
      # A pointer move comes before the script's first: the window takes the mouse
      # in relative mode once it has the focus, and Wine on Xvfb reports a motion
      # there that no mouse made (the cursor's jump onto the window, it seems).
      DemoWii.TheScriptsRemoteAndClassicControllerReachTheGameThroughKpad
    )
    # Now and then (twice in about fifteen full runs here) Wine ends a test's process at once,
    # before the program's first line, with no output: such a test runs once more.
    ctest --test-dir build/windows --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2 \
      -E "^($(IFS='|'; echo "${exclude[*]}"))( .*)?\$"
    # The demo title end to end from Plumbrook.exe, with video, to its last line,
    # its picture dumped every 60 frames. (Standard output is in text mode there:
    # its lines end in CR LF.)
    frames=build/windows/frames
    rm -rf "$frames" && mkdir -p "$frames"
    out=$(timeout 300 wine build/windows/Plumbrook.exe build/windows/demo/game/disc --dump "Z:$PWD/$frames" \
      --dump-every 60 </dev/null 2>&1 | tr -d "\r") || {
      echo "$out" | tail -n 20; echo "windows: the demo title failed under Wine"; exit 1; }
    echo "$out" | grep -qx "demo: done" || { echo "$out" | tail -n 20; echo "windows: no \"demo: done\""; exit 1; }
    compgen -G "$frames/frame_*.png" >/dev/null || { echo "windows: the demo title dumped no frame"; exit 1; }
    echo "windows: the demo title ran to \"demo: done\" under Wine, $(ls "$frames" | wc -l) frames dumped to $frames"
    # The same from a disc folder whose path has letters outside ASCII (its game module,
    # card and shader cache beside it). Wine reads the command line in the locale's encoding.
    odd="build/windows/Données 日本"
    rm -rf "$odd" && mkdir -p "$odd" && cp -r build/windows/demo/game "$odd/"
    out=$(LC_ALL=C.UTF-8 timeout 300 wine build/windows/Plumbrook.exe "$odd/game/disc" </dev/null 2>&1 | tr -d "\r") || {
      echo "$out" | tail -n 20; echo "windows: the demo title failed from \"$odd\""; exit 1; }
    echo "$out" | grep -qx "demo: done" || { echo "$out" | tail -n 20; echo "windows: no \"demo: done\" from \"$odd\""; exit 1; }
    echo "windows: the demo title ran to \"demo: done\" from \"$odd\""
    # The player's entry point: the program folder as the install lays it out, the
    # python bridge in place of the Windows Python a release bundles (it runs the
    # machine's python3, which runs the native disc builder beside the Windows one).
    folder=build/windows/program
    rm -rf "$folder"
    cmake --install build/windows --prefix "$folder" >/dev/null
    mkdir -p "$folder/python"
    cp build/windows/tests/python.exe "$folder/python/python.exe"
    cp build/release/tools/make_demo_disc "$folder/tools/make_demo_disc"
    player() { timeout 300 wine "$folder/Plumbrook.exe" "$@" </dev/null 2>&1 | tr -d "\r"; }
    if player --check >/dev/null; then echo "windows: --check found a game before the setup"; exit 1; fi
    out=$(player --prepare) || { echo "$out" | tail -n 20; echo "windows: --prepare failed"; exit 1; }
    echo "$out" | tail -n 1 | grep -q "^progress 1 " || { echo "$out"; echo "windows: no last progress line"; exit 1; }
    player --check >/dev/null || { echo "windows: --check found no game after the setup"; exit 1; }
    out=$(player) || { echo "$out" | tail -n 20; echo "windows: play mode failed"; exit 1; }
    echo "$out" | grep -qx "demo: done" || { echo "$out" | tail -n 20; echo "windows: play mode without \"demo: done\""; exit 1; }
    echo "windows: the launcher prepared the data folder and played it under Wine"
    # The overlay's text in the faces the program folder ships (Windows has none of
    # Debian's font paths, though Wine would find them), read back from a frame dumped
    # with the menu open and the counter on.
    frames=build/windows/overlay_frames
    rm -rf "$frames" && mkdir -p "$frames"
    out=$(TOVRIK_OVERLAY=mi player --dump "Z:$PWD/$frames" --dump-every 60) || {
      echo "$out" | tail -n 20; echo "windows: play mode with the overlay failed"; exit 1; }
    faces="video: the overlay's text in Z:$PWD/$folder/fonts/OpenSans-Semibold.ttf and"
    faces+=" Z:$PWD/$folder/fonts/RobotoCondensed-Bold.ttf"
    echo "$out" | grep -qxF "$faces" || { echo "$out" | grep "^video: "; echo "windows: the overlay's faces are not the program folder's"; exit 1; }
    last=$(ls "$frames" | tail -n 1)
    [ -n "$last" ] && python3 scripts/overlay_text_check.py "$frames/$last" || {
      echo "windows: the overlay's text is not in the dumped frame ${last:-(none)}"; exit 1; }
    echo "windows: the overlay's text drawn in the program folder's faces, seen in $frames/$last"
  )
else
  echo "== windows: skipped (no platform/windows)"
fi

# Seconds per fuzz target; the long runs are scripts/fuzz.sh's job.
echo "== fuzz"
scripts/fuzz.sh -t "${PLUMBROOK_FUZZ_SECONDS:-5}" -j "$jobs"
