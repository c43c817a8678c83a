# The scripts' common preamble (sourced, not run). build_tree DIR [CMAKE_ARGUMENT...] [-- TARGET...]
# installs the Debian packages that are missing, configures the build tree DIR with the given
# arguments and builds the targets named after "--" (everything when none is named), one
# compiler a core.

VELLUMIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

build_tree() {
  local dir="$1" arguments=() targets=()
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    arguments+=("$1")
    shift
  done
  if [ $# -gt 0 ]; then shift; fi
  targets=("$@")
  local jobs
  jobs="$(nproc)"
  bash "$VELLUMIN_ROOT/scripts/setup.sh"
  cmake -S "$VELLUMIN_ROOT" -B "$dir" "${arguments[@]}" >/dev/null
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
  else
    cmake --build "$dir" -j"$jobs"
  fi
}
