#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# (g++, build-asan/) and runs it as run-tests.sh does, on a private Firebird
# server (FIREBIRD_TEST_PORT, default 3051). The first memory or undefined-behaviour
# fault stops its test with a stack trace. Ends with CTest's summary.
set -euo pipefail
project="$(cd "$(dirname "$0")/.." && pwd -P)"
cd "$project"

bash scripts/setup.sh --tests
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON >/dev/null
ninja -C build-asan

# shellcheck source=lib/test-server.sh
source scripts/lib/test-server.sh
start_test_server

# Leaks are looked for at the end of each test process; what the Firebird client and its
# embedded engine keep to the end is suppressed, the site's own leaks are not. Thread-local
# storage is not searched for pointers: the engine's leaves LeakSanitizer a block it cannot read
# ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal error").
# Each report also goes to a file of its own, so that one from a process whose end no test
# looks at (a host the browser tests stop, say) fails the run too.
reports="$project/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:print_summary=1:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$project/tests/leak-suppressions.txt:print_suppressions=0:use_tls=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:print_summary=1:log_path=$reports/ubsan"

status=0
# As in run-tests.sh, a test that fails is run once more.
(cd build-asan && ctest --output-on-failure --timeout 900 -j2 --repeat until-pass:2) || status=$?
shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  echo "sanitizers: ${#found[@]} reports in $reports:"
  for report in "${found[@]}"; do
    echo "---- $report"
    head -n 60 "$report"
  done
  exit 1
fi
exit "$status"
