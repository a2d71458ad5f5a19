#!/usr/bin/env bash
# Installs what the site and its tests need, from Debian packages and npm. Idempotent.
#   --tests  also what the tests need
#   --fuzz   also what the fuzz targets need (clang 14 with libFuzzer and the sanitizers' runtimes)
set -euo pipefail
cd "$(dirname "$0")/.."

tests=false
fuzz=false
for option in "$@"; do
  case "$option" in
    --tests) tests=true ;;
    --fuzz) fuzz=true ;;
    *) echo "uso: setup.sh [--tests] [--fuzz]" >&2; exit 2 ;;
  esac
done

packages=(
  build-essential cmake ninja-build pkg-config
  libpoco-dev libboost1.74-dev libjemalloc-dev libfmt-dev libgtest-dev libgmock-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  imagemagick fonts-dejavu-core
)
if $tests; then
  packages+=(firebird3.0-server python3-aiosmtpd chromium iproute2)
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
