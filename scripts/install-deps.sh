#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, and nothing that is already there.
# Safe to run again and again: every step checks first.
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(
  g++ cmake ninja-build make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev nlohmann-json3-dev libfmt-dev libsecp256k1-dev libidn2-dev
  curl nodejs clang lld bubblewrap universal-ctags
  chromium tmux
)

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm comes with some Node.js builds and separately with others.
if ! command -v npm >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
fi

# The local Solana node used by the tests and the demo.
if [ -f tests/localnet/package-lock.json ]; then
  stamp=tests/localnet/node_modules/.installed-lock
  if [ ! -f "$stamp" ] || ! cmp -s tests/localnet/package-lock.json "$stamp"; then
    echo "install-deps: installing the local node's packages" >&2
    (cd tests/localnet && npm ci --no-audit --no-fund --loglevel=error)
    cp tests/localnet/package-lock.json "$stamp"
  fi
fi
