#!/usr/bin/env bash
# Measures the web host's resident memory under a flood of sessions that never log in, each posting
# once to open the company registration: SESSIONS of them (default 3000), from 1 address and from 24
# (ADDRESSES, a comma-separated list of cases), each case on a fresh host and database. A benchmark,
# never a test.
#
#   bash benchmarks/session-flood.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd -P)"

bash scripts/setup.sh --tests >/dev/null
bash scripts/build.sh webhost certificacao template_database >/dev/null

WEBHOST="$root/build/platform/host/webhost" \
SITE_LIBRARY="$root/build/site/libcertificacao.so" \
TEMPLATE_DATABASE="$root/build/test-data/template.fdb" \
NODE_PATH="$root/tests/browser/node_modules" \
  node benchmarks/session-flood.mjs
