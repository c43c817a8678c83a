#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang) in
# build-sanitize/ and runs the whole test suite under them, the viewer and tools the end-to-end
# tests start included: any report, a leak at exit among them, fails its test. Reports that
# come from Mesa's or the X libraries' own code are suppressed by scripts/sanitize.supp, which
# says why for each; none is about our code. Arguments are passed on to ctest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-sanitize"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVELLUMIN_SANITIZE=ON >/dev/null
cmake --build "$build" -j2

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize.supp:print_suppressions=0:exitcode=86"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LIBGL_ALWAYS_SOFTWARE=1
# Mesa unloads its driver before the leak check runs, which leaves the driver's allocations
# without a module name to suppress them by; preloading it into the tests keeps it mapped.
driver="/usr/lib/$(gcc -print-multiarch)/dri/swrast_dri.so"
preload=()
if [ -f "$driver" ]; then preload=(env "LD_PRELOAD=$driver"); fi
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
  "${preload[@]}" ctest --test-dir "$build" --output-on-failure -j2 "$@"
