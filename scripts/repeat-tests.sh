#!/usr/bin/env bash
# The repeat gate: runs the tests that wait in real time (the terminal application in tmux, and the
# tests that bound how long something takes or wait on another thread or process) many times over
# with other work on the machine, and tells how often each failed. A test that fails here fails at
# random in `make test` too; a change that touches these tests passes this before it lands.
#
#   scripts/repeat-tests.sh [-n RUNS] [-j PARALLEL] [--load N] [--only GROUP] [--list] [TREE]
#
#   -n RUNS      runs of each group (default 20)
#   -j PARALLEL  runs at once, of any groups (default: the number of cores, at least 2)
#   --load N     N busy loops run beside the tests for the whole time (default: one per core;
#                0 for none, when other work already loads the machine)
#   --only GROUP only this group (repeatable); --list prints the groups and exits
#   TREE         the test build tree (default build/test); its binaries must be built
#
# Each run is one process of a group's binary with the group's GoogleTest filter. Prints one line
# per run that failed (with the failed cases and its log), then per group its runs and failures and
# each failed case with its count, and a closing "N passed, N failed" over all runs. Exits 1 when
# any run failed. The logs of failed runs stay in TREE/repeat-tests/.
set -uo pipefail
cd "$(dirname "$0")/.."

# The groups: name, test binary, GoogleTest filter, and for a binary whose program uses a fixed
# port the lock its runs take turns on (as CTest's resource lock has them do). The tmux group takes
# every suite named *InTmux (and the harness's own tests), so a new terminal test joins it by its
# name; the others list the suites that measure time or wait for a thread, a child, a socket or a
# lock.
groups=(
  "tmux tui_tests *InTmux*:TmuxHarness.*"
  "tui-timing tui_tests TuiRunLoop.*:InputLoop.*:TuiKeysTest.*:TuiBackgroundThreads.*:TuiMainInProcess.*:PollThreadTest.*:LiveThreadTest.*:LiveProgramSubscription.*:RelayLive.*:RelayBackOff.*:AdvisorChatWorker.*:AdvisorMonitor.*:AdvisorThreads.*:LlmChatRoad.*:TuiEventQueue.*:EventLogRings.*"
  "core-timing core_tests RunChild.*:StartedChild.*:ThreadStopScope.*:HttpServer.*:NetDeadline.*:TlsStream.*:FakeCurl.*:RealCurl.*:FakeCurlRequest.*:CurlStreamFailure.*:WalletLockWait.*:RegularFileTest.*:SecretInput.*"
  "agents-timing agents_tests LocalToolsTest.*:SecretAttacksTest.Interrupted*:SecretFiles.*:TreeWalk.*:ToolPaths.*:AgentLoopTest.*:OpsWatch.*"
  "social-timing social_tests BoardReads.*:ChatEncryption.*:ChanWalletsTest.*"
  "trading-timing trading_tests StrategyAgent*"
  "cli-timing cli_tests WalletLockCli.*:WalletStoreCli.*:RpcTransportCli.*:SendInterruptCli.*:ServebinCommand.*:ConfigCommand.*:RelayEnds.*"
  "telegram-timing telegram_tests TelegramBotTest.* port8899"
)

runs=20
parallel=$(nproc 2>/dev/null || echo 2)
[ "$parallel" -lt 2 ] && parallel=2
load=$(nproc 2>/dev/null || echo 2)
only=()
tree=build/test
while [ $# -gt 0 ]; do
  case $1 in
    -n) runs=$2; shift 2 ;;
    -j) parallel=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --only) only+=("$2"); shift 2 ;;
    --list)
      for g in "${groups[@]}"; do echo "$g"; done
      exit 0
      ;;
    -h | --help)
      sed -n '2,/^set -uo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    -*)
      echo "repeat-tests: unknown option $1" >&2
      exit 2
      ;;
    *) tree=$1; shift ;;
  esac
done
case "$runs$parallel$load" in
  *[!0-9]*)
    echo "repeat-tests: -n, -j and --load take whole numbers" >&2
    exit 2
    ;;
esac

chosen=()
for g in "${groups[@]}"; do
  read -r name binary filter lock <<<"$g"
  if [ ${#only[@]} -gt 0 ]; then
    keep=0
    for o in "${only[@]}"; do [ "$o" = "$name" ] && keep=1; done
    [ $keep = 1 ] || continue
  fi
  if [ ! -x "$tree/$binary" ]; then
    echo "repeat-tests: $tree/$binary is not built (cmake --build $tree --target $binary)" >&2
    exit 2
  fi
  chosen+=("$g")
done
if [ ${#chosen[@]} -eq 0 ]; then
  echo "repeat-tests: no such group: ${only[*]} (--list shows them)" >&2
  exit 2
fi

out=$tree/repeat-tests
rm -rf "$out"
mkdir -p "$out"

# The other work: busy loops that end with this script.
loaders=()
stop_load() {
  [ ${#loaders[@]} -gt 0 ] && kill "${loaders[@]}" 2>/dev/null
  wait "${loaders[@]}" 2>/dev/null
  loaders=()
}
trap stop_load EXIT
trap 'stop_load; exit 130' INT TERM
for ((i = 0; i < load; ++i)); do
  (while :; do :; done) &
  loaders+=($!)
done

echo "repeat-tests: ${#chosen[@]} group(s) x $runs runs, $parallel at once, $load busy loop(s)"
started=$(date +%s)

# A run still going after this many seconds is ended and counted as hung.
run_limit=900

# One run: the group's binary with its filter; writes its log and the names of its failed cases.
# Under timeout the run also gets the default signal dispositions, which a run started from a
# background job may lack (SIGINT ignored), and several tests send SIGINT.
run_one() {
  local name=$1 binary=$2 filter=$3 i=$4 lock=$5
  local log=$out/$name.$i.log
  local rc=0
  local turn=()
  [ -n "$lock" ] && turn=(flock "$out/$lock.lock")
  GTEST_BRIEF=1 "${turn[@]}" timeout -k 10 "$run_limit" "$tree/$binary" --gtest_filter="$filter" \
    >"$log" 2>&1 || rc=$?
  sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\).*/\1/p' "$log" |
    sort -u >"$out/$name.$i.failed"
  # A run that ended without naming a failed case: it crashed, or hung past the limit.
  if [ $rc -ne 0 ] && [ ! -s "$out/$name.$i.failed" ]; then
    if [ $rc -eq 124 ]; then echo "(hung)" >"$out/$name.$i.failed"; else echo "(exit-$rc)" >"$out/$name.$i.failed"; fi
  fi
  if [ -s "$out/$name.$i.failed" ]; then
    echo "FAIL $name run $i: $(tr '\n' ' ' <"$out/$name.$i.failed")($log)"
  else
    rm -f "$log"
  fi
}

# Runs interleaved (run 1 of every group, then run 2, ...), so the groups load each other.
for ((i = 1; i <= runs; ++i)); do
  for g in "${chosen[@]}"; do
    read -r name binary filter lock <<<"$g"
    while [ "$(jobs -rp | wc -l)" -ge $((parallel + load)) ]; do wait -n; done
    run_one "$name" "$binary" "$filter" "$i" "$lock" &
  done
done
while [ "$(jobs -rp | wc -l)" -gt "$load" ]; do wait -n; done
stop_load

echo
printf "repeat-tests: %d s\n" $(($(date +%s) - started))
passed=0
failed=0
for g in "${chosen[@]}"; do
  read -r name binary filter <<<"$g"
  bad=0
  for ((i = 1; i <= runs; ++i)); do [ -s "$out/$name.$i.failed" ] && bad=$((bad + 1)); done
  passed=$((passed + runs - bad))
  failed=$((failed + bad))
  printf "  %-16s %s: %d runs, %d failed\n" "$name" "$binary" "$runs" "$bad"
  cat "$out/$name".*.failed 2>/dev/null | sort | uniq -c | sort -rn |
    awk '{ printf "      %3d x %s\n", $1, $2 }'
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
