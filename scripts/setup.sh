#!/usr/bin/env bash
# Installs what the site and its tests need, from Debian packages and npm. Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libpoco-dev libboost1.74-dev libjemalloc-dev libfmt-dev libgtest-dev libgmock-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  imagemagick fonts-dejavu-core ca-certificates
)
# The site as in production (scripts/run-cluster.sh): a Firebird server, nginx with TLS in front,
# curl for the restore check.
cluster_packages=(firebird3.0-server nginx openssl curl)
if [ "${1:-}" = "--cluster" ]; then
  packages+=("${cluster_packages[@]}")
fi
if [ "${1:-}" = "--tests" ]; then
  # systemd for systemd-analyze, which checks the units; openssl also makes the mail tests' certificates.
  packages+=("${cluster_packages[@]}" systemd python3-aiosmtpd chromium iproute2)
  # Node.js may come from elsewhere with its own npm; Debian's only when there is none.
  command -v npm >/dev/null || packages+=(nodejs npm)
fi

bash scripts/install-packages.sh "${packages[@]}"

if [ "${1:-}" = "--tests" ] && [ -f tests/browser/package.json ]; then
  if [ ! -d tests/browser/node_modules ] || [ tests/browser/package-lock.json -nt tests/browser/node_modules ]; then
    (cd tests/browser && npm ci --no-audit --no-fund)
  fi
fi
