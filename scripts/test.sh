#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite. GL tests share one
# virtual display started here (kept from resetting between clients, which would refuse the
# connections that arrive meanwhile); end-to-end tests start a display of their own each.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMIN_WERROR=ON
cmake --build build -j2

export LIBGL_ALWAYS_SOFTWARE=1
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
  ctest --test-dir build --output-on-failure -j2 "$@"
