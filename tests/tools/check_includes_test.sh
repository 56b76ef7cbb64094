#!/usr/bin/env bash
# scripts/check-includes.sh over small planted trees: each forbidden include is reported with its
# file and line and fails the check; the allowed ones pass.
set -uo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-includes.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

plant() {  # plant FILE LINE...
  local file=$tree/$1
  shift
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}

# Allowed: own family, core, pool, the allow-listed pairs, app over everything, tests' fixtures.
plant src/core/a.cpp '#include "core/b.hpp"'
plant src/protocol/farm/a.cpp '#include "protocol/farm/b.hpp"' '#include "pool/args.hpp"'
plant src/protocol/wallet/a.cpp '#include "protocol/farm/b.hpp"'
plant src/protocol/market/a.cpp '#include "protocol/vpool/b.hpp"'
plant src/mcp/a.cpp '#include "protocol/vpool/b.hpp"'
plant src/app/a.cpp '#include "tui/tui.hpp"' '#include "protocol/protocol.hpp"'
mkdir -p "$tree/tests/cli"
plant src/mcp/a_test.cpp '#include "cli/orderbook_fixture.hpp"'
out=$(bash "$check" "$tree" 2>&1) || fail "a clean tree was refused: $out"

# Forbidden, one of each kind.
plant src/protocol/farm/c.cpp '// a family reaching into another' '#include "protocol/vpool/b.hpp"'
plant src/core/c.cpp '#include "pool/args.hpp"'
plant src/pool/c.cpp '#include "mcp/tool_args.hpp"'
plant src/protocol/vpool/c.cpp '#include "protocol/market/b.hpp"'
out=$(bash "$check" "$tree" 2>&1) && fail "planted includes passed"
for want in 'src/protocol/farm/c.cpp:2: family farm includes protocol/vpool/b.hpp' \
            'src/core/c.cpp:1: core includes pool/args.hpp' \
            'src/pool/c.cpp:1: pool includes mcp/tool_args.hpp' \
            'src/protocol/vpool/c.cpp:1: family vpool includes protocol/market/b.hpp'; do
  grep -qF "$want" <<<"$out" || fail "missing: $want (got: $out)"
done
[ "$(wc -l <<<"$out")" -eq 4 ] || fail "expected 4 breaches, got: $out"
echo "ok"
