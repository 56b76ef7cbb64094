#!/usr/bin/env bash
# scripts/check-includes.sh over small planted trees: each forbidden include is reported with its
# file and line and fails the check; the allowed ones pass. Covers the layers, the sub-families'
# allow-lists and the terminal application's floors.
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
# Sub-families: a listed pair, the family's entry header, the family's top over its sub-families.
plant src/trading/strategy/a.cpp '#include "trading/flybrain/b.hpp"' '#include "trading/trading.hpp"'
plant src/trading/subcommands.cpp '#include "trading/pump/b.hpp"'
plant src/social/chan/a.cpp '#include "social/chat/b.hpp"'
# The terminal application's floors: down and level are fine, the top over everything, and a test
# drives its floor through the ones above.
plant src/tui/panels/a.cpp '#include "tui/state/b.hpp"' '#include "tui/ui/c.hpp"' '#include "tui/panels/d.hpp"'
plant src/tui/tui.cpp '#include "tui/app/startup.hpp"'
plant src/tui/state/a_test.cpp '#include "tui/keys/keys.hpp"'
out=$(bash "$check" "$tree" 2>&1) || fail "a clean tree was refused: $out"

# Forbidden, one of each kind.
plant src/protocol/farm/c.cpp '// a family reaching into another' '#include "protocol/vpool/b.hpp"'
plant src/core/c.cpp '#include "pool/args.hpp"'
plant src/pool/c.cpp '#include "mcp/tool_args.hpp"'
plant src/protocol/vpool/c.cpp '#include "protocol/market/b.hpp"'
plant src/trading/flybrain/c.cpp '#include "trading/strategy/b.hpp"'
plant src/social/names/c.cpp '#include "social/chan/b.hpp"'
plant src/agents/agent/c.cpp '#include "agents/ops/b.hpp"'
plant src/tui/state/c.hpp '#include "tui/state/b.hpp"' '#include "tui/panels/panel.hpp"'
plant src/tui/ui/c.cpp '#include "tui/tui.hpp"'
plant src/tui/extra/c.cpp '#include "tui/state/b.hpp"'
out=$(bash "$check" "$tree" 2>&1) && fail "planted includes passed"
for want in 'src/protocol/farm/c.cpp:2: family farm includes protocol/vpool/b.hpp' \
            'src/core/c.cpp:1: core includes pool/args.hpp' \
            'src/pool/c.cpp:1: pool includes mcp/tool_args.hpp' \
            'src/protocol/vpool/c.cpp:1: family vpool includes protocol/market/b.hpp' \
            'src/trading/flybrain/c.cpp:1: family flybrain includes trading/strategy/b.hpp' \
            'src/social/names/c.cpp:1: family names includes social/chan/b.hpp' \
            'src/agents/agent/c.cpp:1: family agent includes agents/ops/b.hpp' \
            'src/tui/state/c.hpp:2: tui floor state includes tui/panels/panel.hpp (a floor above it)' \
            'src/tui/ui/c.cpp:1: tui floor ui includes tui/tui.hpp (a floor above it)' \
            'src/tui/extra/c.cpp:1: tui floor of extra or state not in the floor list'; do
  grep -qF "$want" <<<"$out" || fail "missing: $want (got: $out)"
done
[ "$(wc -l <<<"$out")" -eq 10 ] || fail "expected 10 breaches, got: $out"
echo "ok"
