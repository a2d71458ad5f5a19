#!/usr/bin/env bash
# Measures what guessing one account's password does to the web host: GUESSERS sessions (default 600)
# from ADDRESSES loopback addresses (default one each) posting wrong passwords for SECONDS (default 30),
# back to back or each one every INTERVAL_MS, on a fresh host and database. Prints the guesses per second that reached the password
# check, the host's threads, and the latency of a static file and of another user's log-in meanwhile.
# SERVER_CPUS (a taskset core list) pins the host. A benchmark, never a test.
#
#   bash benchmarks/login-guessing.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd -P)"

bash scripts/setup.sh --tests >/dev/null
bash scripts/build.sh webhost certificacao template_database >/dev/null

# Many guessers hold many connections at once.
ulimit -n 65536 2>/dev/null || true

WEBHOST="${WEBHOST:-$root/build/platform/host/webhost}" \
SITE_LIBRARY="${SITE_LIBRARY:-$root/build/site/libcertificacao.so}" \
TEMPLATE_DATABASE="${TEMPLATE_DATABASE:-$root/build/test-data/template.fdb}" \
NODE_PATH="$root/tests/browser/node_modules" \
  node benchmarks/login-guessing.mjs
