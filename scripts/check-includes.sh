#!/usr/bin/env bash
# The one-way rule of the layers, checked on every #include "..." of src/: src/app knows every
# family; the families know core (and what their own rows below allow); core knows no family.
# Inside a family, a sub-family (a folder of its own, such as protocol/farm or trading/pump)
# includes another only where the family's allow-list names that pair; the files at the family's
# top (its entry, e.g. trading/trading.hpp) may be included by all of its sub-families and may
# include them all. The terminal application's sub-folders stand on floors instead: each includes
# its own floor and those below it, never one above. Run by `make test` (CTest entry
# include_rules). Prints each breach as file:line: include, and exits 1 when there is one.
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
# Sub-families that use another of their family, each for a reason: the wallet shows farm stakes
# and order-book orders, balance reads the wallet's accounts, a binary market settles against a
# virtual pool; pump's VM routes are strategy programs and `strategy run` asks the flybrain
# predictor; the boards' room words run the chat rooms, whose login takes the chan wallets; ops
# asks the service with the coding agent's API key, and the agent runs its shell and file tools
# through its sandbox.
declare -A family_pairs=(
  [protocol]=" wallet>farm wallet>orderbook balance>wallet market>vpool "
  [trading]=" pump>strategy strategy>flybrain "
  [social]=" chan>chat chat>wallets "
  [agents]=" ops>agent agent>sandbox "
)
# The terminal application's floors, lowest first: the shared state and its records, the
# terminal, the loaders, the boards' feed, trading, the advisor, drawing helpers, the panels, the
# frame, the keys, start-up and the run loop; the files in src/tui itself stand above them all.
# Tests may drive their floor through the ones above it (keys, the frame), so the order binds the
# code, not the *_test.cpp files.
tui_floors=(state term data feed trade advisor ui panels view keys app)
declare -A tui_floor
for i in "${!tui_floors[@]}"; do tui_floor[${tui_floors[$i]}]=$i; done
tui_top=${#tui_floors[@]}

# Sets `sub` to the sub-family of `path` (relative to src/) inside its family; empty for a file at
# the family's top. No subshell: it runs once per include.
sub_family() {
  sub=${1#*/}
  case "$sub" in */*) sub=${sub%%/*} ;; *) sub="" ;; esac
}

status=0
# One grep over the tree (a process per file would cost the most), then each include line.
seen=""
while IFS=: read -r file line target; do
  if [ "$file" != "$seen" ]; then
    seen=$file
    rel=${file#src/}
    layer=${rel%%/*}
    sub_family "$rel"
    family=$sub
    is_test=0
    [[ "$file" == *_test.cpp ]] && is_test=1
  fi
  target=${target#*\"}
  target=${target%%\"*}
  to=${target%%/*}
  [ "$to" = "$target" ] && continue  # a file of the same folder
  [ "$to" = core ] && continue
  if [[ "$file" == *_test.cpp || "$file" == *_fixture.hpp ]] && [ -d "tests/$to" ]; then
    continue
  fi
  if [ "$to" = "$layer" ]; then
    sub_family "$target"
    other=$sub
    [ "$other" = "$family" ] && continue
    if [ "$layer" = tui ]; then
      ((is_test)) && continue
      from_floor=$tui_top to_floor=$tui_top
      [ -n "$family" ] && from_floor=${tui_floor[$family]-}
      [ -n "$other" ] && to_floor=${tui_floor[$other]-}
      if [ -z "$from_floor" ] || [ -z "$to_floor" ]; then
        echo "$file:$line: tui floor of ${family:-tui} or ${other:-tui} not in the floor list ($target)" >&2
        status=1
      elif ((to_floor > from_floor)); then
        echo "$file:$line: tui floor ${family:-tui} includes $target (a floor above it)" >&2
        status=1
      fi
      continue
    fi
    [ -n "${family_pairs[$layer]+x}" ] || continue
    [ -z "$family" ] || [ -z "$other" ] && continue  # the family's top and its entry headers
    [[ "${family_pairs[$layer]}" == *" $family>$other "* ]] && continue
    echo "$file:$line: family $family includes $target (not in the allow-list)" >&2
    status=1
    continue
  fi
  if [[ " ${allowed[$layer]-} " != *" $to "* ]]; then
    echo "$file:$line: $layer includes $target" >&2
    status=1
  fi
done < <(grep -rn --include='*.cpp' --include='*.hpp' '^#include "' src |
  grep -v '^src/site/wasm/' | sort -t: -k1,1 -k2,2n)

exit $status
