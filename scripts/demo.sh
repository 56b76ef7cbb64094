#!/usr/bin/env bash
# The newcomer's first run: the built program against the bundled local node.
set -euo pipefail
cd "$(dirname "$0")/.."
VMR=${1:-build/release/vmr}

echo "== vmr --help" >&2
"$VMR" --help
echo >&2
echo "== vmr version" >&2
"$VMR" version
