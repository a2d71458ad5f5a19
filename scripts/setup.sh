#!/usr/bin/env bash
# Installs what the site and its tests need, from Debian packages and npm. Idempotent.
#   --cluster  also what the site as in production needs (scripts/run-cluster.sh)
#   --tests    also what the tests need
#   --fuzz     also what the fuzz targets need (clang 14 with libFuzzer and the sanitizers' runtimes)
set -euo pipefail
cd "$(dirname "$0")/.."

cluster=false
tests=false
fuzz=false
for option in "$@"; do
  case "$option" in
    --cluster) cluster=true ;;
    --tests) tests=true ;;
    --fuzz) fuzz=true ;;
    *) echo "uso: setup.sh [--cluster] [--tests] [--fuzz]" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config
  libpoco-dev libboost1.74-dev libjemalloc-dev libfmt-dev libgtest-dev libgmock-dev libqrencode-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  imagemagick fonts-dejavu-core ca-certificates
)
# The site as in production (scripts/run-cluster.sh): a Firebird server, nginx with TLS in front,
# curl for the restore check.
cluster_packages=(firebird3.0-server nginx openssl curl)
if $cluster; then
  packages+=("${cluster_packages[@]}")
fi
if $tests; then
  # systemd for systemd-analyze, which checks the units; openssl also makes the mail tests' certificates.
  packages+=("${cluster_packages[@]}" systemd python3-aiosmtpd chromium iproute2)
  # Node.js may come from elsewhere with its own npm; Debian's only when there is none.
  command -v npm >/dev/null || packages+=(nodejs npm)
fi
if $fuzz; then
  # llvm-14 brings llvm-symbolizer, for stack traces with names and lines.
  packages+=(clang-14 libclang-rt-14-dev llvm-14)
fi

bash scripts/install-packages.sh "${packages[@]}"

if $tests && [ -f tests/browser/package.json ]; then
  if [ ! -d tests/browser/node_modules ] || [ tests/browser/package-lock.json -nt tests/browser/node_modules ]; then
    (cd tests/browser && npm ci --no-audit --no-fund)
  fi
fi
