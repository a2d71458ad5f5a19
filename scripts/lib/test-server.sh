# shellcheck shell=bash
# A private Firebird server on loopback for the server variants of the tests (on
# FIREBIRD_TEST_PORT, default 3051): source this file, then
#   start_test_server
# exports FIREBIRD_TEST_SERVER and FIREBIRD_TEST_PASSWORD; the server stops when the script exits.

test_server_script="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)/firebird-server.sh"

start_test_server() {
  test_server_dir="$(mktemp -d /tmp/certificacao-fbserver.XXXXXX)"
  trap stop_test_server EXIT
  eval "$(bash "$test_server_script" start "$test_server_dir")"
}

stop_test_server() {
  bash "$test_server_script" stop "$test_server_dir" >/dev/null || true
  rm -rf "$test_server_dir"
}
