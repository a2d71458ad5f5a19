#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and page tests on the embedded
# engine, the database tests again on a Firebird server started here, the
# browser tests in Chromium. Ends with CTest's summary.
set -euo pipefail
project="$(cd "$(dirname "$0")/.." && pwd -P)"
cd "$project"

bash scripts/setup.sh --tests
bash scripts/build.sh

# shellcheck source=lib/test-server.sh
source scripts/lib/test-server.sh
start_test_server

cd build
ctest --output-on-failure --timeout 600 -j2
