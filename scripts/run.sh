#!/usr/bin/env bash
# Installs what is missing, builds the viewer and the importer (every program the README names)
# and runs the viewer on the shipped sample folder.
# Without a display (DISPLAY unset) the viewer runs on a virtual display instead: after a few
# seconds a screenshot of its window is written, the viewer is ended with Esc, and the
# script says where the picture is.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
source "$root/scripts/lib/build.sh"
source "$root/scripts/lib/xvfb.sh"
title="Vellumin Data Viewer"

build_tree "$build" -DCMAKE_BUILD_TYPE=Release -- vellumin vellumin-import vellumin-makesample vellumin-shot

# The viewer finds its scene, shaders, sprite and resources in its working directory.
cd "$root/sample"

if [ -n "${DISPLAY:-}" ]; then
  exec "$build/vellumin"
fi

shot="$build/screenshot.png"
log="$build/viewer-stdout.log"
errlog="$build/viewer-stderr.log"
viewer=""

cleanup() {
  stop_process "$viewer"
  stop_xvfb
}
trap cleanup EXIT

if ! start_xvfb "$build/xvfb.log"; then
  echo "run: no virtual display" >&2
  exit 1
fi
echo "run: no DISPLAY; running the viewer on the virtual display $DISPLAY"
echo "run: the viewer's output goes to $log (a line per frame) and $errlog"

"$build/vellumin" >"$log" 2>"$errlog" &
viewer=$!

# Waits for the window, lets the scene render for a few seconds, saves it, then presses Esc.
shotstatus=0
"$build/tools/vellumin-shot" --title "$title" --out "$shot" \
  --wait-seconds 60 --delay-seconds 5 --then-key Escape || shotstatus=$?

for _ in $(seq 100); do
  if ! kill -0 "$viewer" 2>/dev/null; then break; fi
  sleep 0.1
done
if kill -0 "$viewer" 2>/dev/null; then
  echo "run: the viewer did not end on Esc; stopping it"
  kill "$viewer" 2>/dev/null || true
fi
viewerstatus=0
wait "$viewer" || viewerstatus=$?
viewer=""
echo "run: the viewer ended with status $viewerstatus"

if [ "$shotstatus" -ne 0 ]; then
  echo "run: no screenshot was taken (see $errlog)" >&2
  exit 1
fi
echo "run: screenshot of the viewer's window: $shot"
