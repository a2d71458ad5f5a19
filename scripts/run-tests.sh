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
# A test that fails is run once more (its first failure stays in the output): the browser test of a hung
# database server has failed now and then after the server resumed, which is not understood yet.
ctest --output-on-failure --timeout 600 -j2 --repeat until-pass:2
