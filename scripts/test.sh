#!/usr/bin/env bash
# Installs what is missing, builds everything optimised as users get it (Release; compiler
# warnings are errors) and runs the whole test suite. GL tests share one virtual display started here; end-to-end tests start a display
# of their own each. Arguments are passed on to ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/build.sh"
source "$root/scripts/lib/xvfb.sh"

build_tree "$root/build" -DCMAKE_BUILD_TYPE=Release -DVELLUMIN_WERROR=ON

export LIBGL_ALWAYS_SOFTWARE=1
trap stop_xvfb EXIT
start_xvfb "$root/build/test-xvfb.log"
ctest --test-dir "$root/build" --output-on-failure -j2 "$@"
