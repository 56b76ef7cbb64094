#!/usr/bin/env bash
# The one-way rule of the layers, checked on every #include "..." of src/: src/app knows every
# family; the families know core (and what their own rows below allow); core knows no family; a
# protocol family includes another family only where the allow-list names that pair. Run by
# `make test` (CTest entry include_rules). Prints each breach as file:line: include, and exits 1 when
# there is one.
#
#   scripts/check-includes.sh [ROOT]     ROOT defaults to the repository
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

# What each layer may include besides itself and core. Test files beside the code may also include
# the test fixtures of tests/ (support/, cli/), which are outside src/.
declare -A allowed=(
  [core]="site"
  [site]=""
  [pool]=""
  [protocol]="pool"
  [mcp]="pool protocol"
  [trading]="pool protocol"
  [social]="pool"
  [agents]="trading pool"
  [tui]="mcp social agents trading protocol pool"
  [app]="tui mcp social agents trading protocol pool site"
)
# Protocol families that use another family, each for a reason of its Parts.
protocol_pairs=" wallet>farm wallet>orderbook balance>wallet market>vpool "

status=0
while IFS= read -r file; do
  rel=${file#src/}
  layer=${rel%%/*}
  family=""
  if [ "$layer" = protocol ]; then
    family=${rel#protocol/}
    family=${family%%/*}
    case "$family" in *.hpp | *.cpp) family="" ;; esac
  fi
  while IFS=: read -r line target; do
    target=${target#*\"}
    target=${target%%\"*}
    to=${target%%/*}
    [ "$to" = "$target" ] && continue  # a file of the same folder
    [ "$to" = core ] && continue
    if [[ "$file" == *_test.cpp || "$file" == *_fixture.hpp ]] && [ -d "tests/$to" ]; then
      continue
    fi
    if [ "$to" = "$layer" ]; then
      [ "$layer" != protocol ] && continue
      other=${target#protocol/}
      other=${other%%/*}
      case "$other" in *.hpp) continue ;; esac  # protocol/protocol.hpp, the entry points
      [ -z "$family" ] || [ "$other" = "$family" ] && continue
      [[ "$protocol_pairs" == *" $family>$other "* ]] && continue
      echo "$file:$line: family $family includes $target (not in the allow-list)" >&2
      status=1
      continue
    fi
    if [[ " ${allowed[$layer]-} " != *" $to "* ]]; then
      echo "$file:$line: $layer includes $target" >&2
      status=1
    fi
  done < <(grep -n '^#include "' "$file")
done < <(find src -name '*.cpp' -o -name '*.hpp' | grep -v '^src/site/wasm/' | sort)

exit $status
