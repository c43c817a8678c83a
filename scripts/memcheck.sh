#!/usr/bin/env bash
# Runs the viewer on the sample scene under valgrind's memcheck on a virtual display for a
# short session (a pick with Delete, then Esc) and prints memcheck's
# summary. Exits non-zero when memcheck reports an invalid access or use of undefined memory,
# or when the display or the session fails; leaks are listed but not counted, since actors,
# prototypes and the loader live until the process ends by design. Every process the script
# starts is ended before it exits. Takes a few minutes.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# A tree of its own with debug information, so that memcheck names files and lines.
build="$root/build-memcheck"
source "$root/scripts/lib/build.sh"
source "$root/scripts/lib/xvfb.sh"
build_tree "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- vellumin vellumin-shot

work="$(mktemp -d)"
log="$build/memcheck.log"
viewer=""
# Every process started here is ended before the script exits.
cleanup() {
  stop_process "$viewer"
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$root/sample/." "$work/"

if ! start_xvfb "$work/xvfb.log"; then
  echo "memcheck: no virtual display" >&2
  exit 1
fi
export LIBGL_ALWAYS_SOFTWARE=1

cd "$work"
valgrind --tool=memcheck --error-exitcode=3 --num-callers=30 --leak-check=full \
  --errors-for-leak-kinds=none \
  --suppressions="$root/scripts/memcheck.supp" --log-file="$log" \
  "$build/vellumin" >/dev/null 2>"$work/stderr.txt" &
viewer=$!

# Under memcheck the viewer is slow: give it time, pick with Delete, then quit.
if ! "$build/tools/vellumin-shot" --title "Vellumin Data Viewer" --out "$work/before.png" \
  --wait-seconds 300 --delay-seconds 20 --then-key Delete ||
  ! "$build/tools/vellumin-shot" --title "Vellumin Data Viewer" --out "$work/after.png" \
    --wait-seconds 60 --delay-seconds 10 --then-key Escape; then
  echo "memcheck: the session with the viewer failed; its standard error:" >&2
  cat "$work/stderr.txt" >&2
  exit 1
fi
for _ in $(seq 1200); do
  if ! kill -0 "$viewer" 2>/dev/null; then break; fi
  sleep 0.1
done
if kill -0 "$viewer" 2>/dev/null; then
  echo "memcheck: the viewer did not end within two minutes of Esc" >&2
  exit 1
fi
status=0
wait "$viewer" || status=$?
viewer=""
grep -E "ERROR SUMMARY|definitely lost" "$log" || true
echo "memcheck: the viewer ended with status $status; the whole report is in $log"
exit "$status"
