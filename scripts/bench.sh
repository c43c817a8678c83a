#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks and prints their figures: the viewer's frame
# against a minimal GL frame, sprites sized to the data against 4-pixel sprites, the viewer's
# load of 1 M and 10 M particles against a plain reading of the file and against TinyXML, and
# the importer, the point budget, eye-dome lighting, picking and Delete on surfaces of 1 M and
# 10 M points, and the point budget's floor on a 2 M-point folder, LAZ decoding (against
# laz-perf when LAZPERF_DIR names its source folder), LAS files of 10 M and 100 M points made
# COPC (their size against LAZ files of the same points, ours and laz-perf's), ranges read over
# HTTP from a local nginx behind the tests' proxy, COPC files of 1 M, 10 M and 100 M points
# streamed by view, a 100 M-point COPC file streamed over HTTP against the same file from the
# disk, and E57 reading (against libE57Format when LIBE57FORMAT_DIR names its source folder; it
# builds with Debian's libxerces-c-dev). Scenes and files are generated once into build/bench-data.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build.sh
source scripts/lib/xvfb.sh

build_tree build -DCMAKE_BUILD_TYPE=Release -- benchmarks

export LIBGL_ALWAYS_SOFTWARE=1
data="$PWD/build/bench-data"
mkdir -p "$data"
trap stop_xvfb EXIT
start_xvfb build/bench-xvfb.log

echo "machine: $(nproc) cores, $(uname -r), $(date -u +%Y-%m-%d)"
build/bench/frame_bench "$data"
echo
build/bench/sprite_bench "$data"
echo
build/bench/load_bench "$data"
echo
build/bench/import_bench 1000000 "$data"
echo
build/bench/view_bench "$data"
echo
build/bench/laz_bench "$data/laz" ${LAZPERF_DIR:+--lazperf "$LAZPERF_DIR"}
echo
# LAS to COPC at 10 M and 100 M points; the LAZ bench above built laz-perf's tool when asked.
build/bench/copc_bench "$data/copcwrite" ${LAZPERF_DIR:+--lazperf-tool "$data/laz/lazperf_tool"}
echo
build/bench/range_bench "$data"
echo
build/bench/stream_bench "$data/copc"
echo
build/bench/http_stream_bench "$data"
echo
build/bench/e57_bench "$data/e57" ${LIBE57FORMAT_DIR:+--libe57 "$LIBE57FORMAT_DIR"}
