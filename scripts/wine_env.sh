# Sourced by scripts/test.sh: a display and a Wine of the tests' own for the
# Windows build. Starts Xvfb on a free display and a persistent wineserver on a
# cached prefix (made once: about 7 s), exports DISPLAY, WINEPREFIX and
# WINEDEBUG, and stops both again when the sourcing shell exits.
cache="${XDG_CACHE_HOME:-$HOME/.cache}/plumbrook"
# No debugger for a crash: winedbg would hold a crashed test until its timeout.
export WINEPREFIX="$cache/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
display_file=$(mktemp)
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "wine: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$display_file")"
rm -f "$display_file"
wine_stop() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap wine_stop EXIT
if [ ! -f "$WINEPREFIX/.complete" ]; then
  rm -rf "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  # Without a window manager, destroying a managed window stalls for 2 s.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.complete"
fi
# One server for every test, detached from ctest's pipes; a warm-up run loads it.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
echo "wine: display $DISPLAY, prefix $WINEPREFIX"
