#!/usr/bin/env bash
# The first log-in after the web host starts, through the host: a fresh host and database each round
# (ROUNDS, default 5), the login page, THINK_MS (default 300) to type, the log-in. With
# FIREBIRD_TEST_SERVER and FIREBIRD_TEST_PASSWORD set (scripts/firebird-server.sh) the database is on that
# server. A benchmark, never a test.
#
#   bash benchmarks/first-login.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd -P)"

bash scripts/setup.sh --tests >/dev/null
bash scripts/build.sh webhost certificacao scramble-password template_database >/dev/null

WEBHOST="$root/build/platform/host/webhost" \
SITE_LIBRARY="$root/build/site/libcertificacao.so" \
SCRAMBLE_PASSWORD="$root/build/scramble-password" \
TEMPLATE_DATABASE="$root/build/test-data/template.fdb" \
NODE_PATH="$root/tests/browser/node_modules" \
  node benchmarks/first-login.mjs
