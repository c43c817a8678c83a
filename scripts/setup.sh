#!/usr/bin/env bash
# Installs, only when missing, every Debian package that the build, the viewer,
# the tools, the tests and the benchmarks need.
set -euo pipefail

packages=(
  g++ make cmake pkg-config
  clang libclang-rt-14-dev clang-format git
  freeglut3-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri
  libtinyxml-dev libfreeimage-dev liblzf-dev libpugixml-dev libproj-dev
  libx11-dev libxtst-dev
  libgtest-dev
  libcurl4-openssl-dev nginx-light openssl
  xvfb xauth
  valgrind
  # libE57Format, which the E57 benchmark builds from LIBE57FORMAT_DIR, reads XML with Xerces-C.
  libxerces-c-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
