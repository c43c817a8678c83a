#!/usr/bin/env bash
# Runs the viewer on the sample scene under valgrind's memcheck on a virtual display for a
# short session (a pick with Delete, then Esc) and prints memcheck's
# summary. Exits non-zero when memcheck reports an invalid access or use of undefined memory;
# leaks are listed but not counted, since actors, prototypes and the loader live until the
# process ends by design. Takes a few minutes.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target vellumin vellumin-shot

work="$(mktemp -d)"
displayfile="$work/display"
log="$build/memcheck.log"
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$root/sample/." "$work/"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 300); do
  if grep -q '^[0-9][0-9]*$' "$displayfile"; then break; fi
  sleep 0.1
done
export DISPLAY=":$(head -n 1 "$displayfile")"
export LIBGL_ALWAYS_SOFTWARE=1

cd "$work"
valgrind --tool=memcheck --error-exitcode=3 --num-callers=30 --leak-check=full \
  --errors-for-leak-kinds=none \
  --suppressions="$root/scripts/memcheck.supp" --log-file="$log" \
  "$build/vellumin" >/dev/null 2>"$work/stderr.txt" &
viewer=$!

# Under memcheck the viewer is slow: give it time, pick with Delete, then quit.
"$build/tools/vellumin-shot" --title "Vellumin Data Viewer" --out "$work/before.png" \
  --wait-seconds 300 --delay-seconds 20 --then-key Delete
"$build/tools/vellumin-shot" --title "Vellumin Data Viewer" --out "$work/after.png" \
  --wait-seconds 60 --delay-seconds 10 --then-key Escape
status=0
wait "$viewer" || status=$?
grep -E "ERROR SUMMARY|definitely lost" "$log" || true
echo "memcheck: the viewer ended with status $status; the whole report is in $log"
exit "$status"
