#!/usr/bin/env bash
# Builds everything as users and packagers build it, optimised (Release, -O3), with compiler
# warnings as errors, in build-release/. Arguments are passed on to cmake's configuration.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/build.sh"

build_tree "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DVELLUMIN_WERROR=ON "$@"
echo "release: built in $root/build-release"
