#!/usr/bin/env bash
# Sets up, builds and runs every test: unit and page tests on the embedded
# engine, the database tests again on a Firebird server started here, the
# browser tests in Chromium. Ends with CTest's summary.
set -euo pipefail
project="$(cd "$(dirname "$0")/.." && pwd -P)"
cd "$project"

bash scripts/setup.sh --tests
bash scripts/build.sh

# A private Firebird server on loopback for the server variants of the tests.
server_dir="$(mktemp -d /tmp/certificacao-fbserver.XXXXXX)"
stop_server() {
  bash "$project/scripts/firebird-server.sh" stop "$server_dir" >/dev/null || true
  rm -rf "$server_dir"
}
trap stop_server EXIT
eval "$(bash scripts/firebird-server.sh start "$server_dir")"

cd build
ctest --output-on-failure --timeout 600 -j2
