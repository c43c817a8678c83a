#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks and prints their figures: the viewer's frame
# against a minimal GL frame, sprites sized to the data against 4-pixel sprites, the scene load
# against a bare XML parse, and the importer.
# Scenes are generated once into build/bench-data (about 200 MB for the largest).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target frame_bench sprite_bench load_bench import_bench make_scene

export LIBGL_ALWAYS_SOFTWARE=1
data="$PWD/build/bench-data"
mkdir -p "$data"
run() { xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" "$@"; }

echo "machine: $(nproc) cores, $(uname -r), $(date -u +%Y-%m-%d)"
run build/bench/frame_bench "$data"
echo
run build/bench/sprite_bench "$data"
echo
run build/bench/load_bench "$data"
echo
build/bench/import_bench 1000000 "$data"
