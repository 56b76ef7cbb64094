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
# Each run is one process of a group's binary with the group's GoogleTest filter, in a folder of
# its own, TREE/repeat-tests/<the gate's process id>/<group>.<run>/, which is its working folder and
# holds its log and results; gates started at once on one tree keep apart, and a gate removes only
# the folders of gates that have ended. Prints one line per run that failed or skipped a case (with
# the cases and its log), then per group its runs, failures and skips and each failed or skipped
# case with its count, and a closing "N passed, N failed, N skipped" over all runs. A run passes
# only on what it shows it ran: it wrote its results, they hold every case the binary lists for the
# group's filter (--gtest_list_tests, asked once a group), and each of those ran and passed or
# skipped saying that the machine lacks something (scripts/check-skips.sh). A run without results
# (an early end, even with exit status 0), with fewer cases than listed, with a disabled case, or
# that ran no case, fails with its reason in place of a case's name: (no-results),
# (N-of-M-listed-cases-without-a-result), (N-cases-not-listed), (disabled)<case>, (no-case-ran),
# (no-case-list), (hung), (exit-<status>), <case>(skipped-not-for-the-machine). A group in which
# no case ran in any run (each skipped, or none ran) tested nothing: its runs count as failed. Exits
# 1 when any run failed. The folders of runs that failed or skipped stay; the others are removed.
# A run is its group whole: a sharding environment the gate was started in is dropped, for the
# runs and their list alike.
set -uo pipefail
cd "$(dirname "$0")/.."
unset GTEST_TOTAL_SHARDS GTEST_SHARD_INDEX GTEST_SHARD_STATUS_FILE

# The groups: name, test binary, GoogleTest filter, and for a binary whose program uses a fixed
# port the lock its runs take turns on (as CTest's resource lock has them do). The tmux group takes
# every suite named *InTmux (and the harness's own tests), so a new terminal test joins it by its
# name; the others list the suites that measure time or wait for a thread, a child, a socket, a
# lock, a local node, a stand-in peer or a browser. A binary's suites are split by what they wait
# on, so that its groups run side by side.
groups=(
  "tmux tui_tests *InTmux*:TmuxHarness.*"
  "tui-timing tui_tests TuiRunLoop.*:InputLoop.*:TuiKeysTest.*:TuiBackgroundThreads.*:TuiMainInProcess.*:PollThreadTest.*:LiveThreadTest.*:LiveProgramSubscription.*:RelayLive.*:RelayBackOff.*:AdvisorChatWorker.*:AdvisorMonitor.*:AdvisorThreads.*:LlmChatRoad.*:TuiEventQueue.*:EventLogRings.*"
  "core-timing core_tests RunChild.*:StartedChild.*:ThreadStopScope.*:HttpServer.*:NetDeadline.*:TlsStream.*:FakeCurl.*:RealCurl.*:FakeCurlRequest.*:CurlRequestService.*:ServiceStandIn.ResetClosesStalledConnections:CurlStreamFailure.*:WalletLockWait.*:RegularFileTest.*:SecretInput.*"
  "send-engine core_tests SendEngineTest*:*SendEngineScenario*"
  "agents-timing agents_tests LocalToolsTest.*:SecretAttacksTest.Interrupted*:SecretFiles.*:TreeWalk.*:ToolPaths.*:AgentLoopTest.*:OpsWatch.*"
  "agents-secrets agents_tests SecretAttacksTest.NoSecretReachesTheModel"
  "agents-sandbox agents_tests ShellSandboxTest.*"
  "agents-tasks agents_tests VerificationTest.*:TaskLeftoversTest.*"
  "social-timing social_tests BoardReads.*:ChatEncryption.*:ChanWalletsTest.*"
  "board-create social_tests BoardCreate*"
  "trading-timing trading_tests StrategyAgent*"
  "cli-wallet-locks cli_tests WalletLockCli.*"
  "cli-wallet-store cli_tests WalletStoreCli.*"
  "cli-rpc cli_tests RpcTransportCli.*:SendInterruptCli.*"
  "cli-relay cli_tests RelayEnds.*"
  "cli-chan cli_tests ChanCli.*:PeerFieldsCli.*"
  "cli-servebin cli_tests ServebinCommand.*:ConfigCommand.*"
  "pump-cli cli_tests PumpCli*"
  "sitetest sitetest_tests * port9377"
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

tree=$(cd "$tree" && pwd)
top=$tree/repeat-tests
mkdir -p "$top"
# The folders of gates that have ended go; those of gates still running stay.
for d in "$top"/*/; do
  d=${d%/}
  case ${d##*/} in
    *[!0-9]*) ;;
    *) kill -0 "${d##*/}" 2>/dev/null || rm -rf "$d" ;;
  esac
done
out=$top/$$
rm -rf "$out"
mkdir -p "$out"
# A fixed port is the machine's: the gates of every tree take turns on it.
locks=/tmp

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

# The cases a group's binary lists for its filter, "Suite.Name" a line, sorted, in
# lists/<group>.listed; that file is missing when the binary could not list them.
lists=$out/lists
list_cases() {
  local name=$1 binary=$2 filter=$3
  mkdir -p "$lists"
  (cd "$lists" && timeout -k 10 120 "$tree/$binary" --gtest_filter="$filter" --gtest_list_tests) \
    >"$lists/$name.listing" 2>"$lists/$name.listing-errors" || return
  # A suite's line ends with '.', its cases' lines follow indented; each may end in a comment
  # ("  # GetParam() = ...").
  awk '/^[^ ]/ { suite = $1; next } /^  [^ ]/ { print suite $1 }' "$lists/$name.listing" |
    sort -u >"$lists/$name.listed"
}

# One run: the group's binary with its filter, in its own folder; writes its log, its results and
# the names of its failed and skipped cases, and the reasons a run that shows no failed case
# failed.
# Under timeout the run also gets the default signal dispositions, which a run started from a
# background job may lack (SIGINT ignored), and several tests send SIGINT.
run_one() {
  local name=$1 binary=$2 filter=$3 i=$4 lock=$5
  local dir=$out/$name.$i
  local log=$dir/log
  local listed=$lists/$name.listed
  local rc=0
  local turn=()
  mkdir -p "$dir"
  [ -n "$lock" ] && turn=(flock "$locks/vmr-repeat-tests.$lock.lock")
  (cd "$dir" && GTEST_BRIEF=1 GTEST_OUTPUT=xml:"$dir/results.xml" "${turn[@]}" \
    timeout -k 10 "$run_limit" "$tree/$binary" --gtest_filter="$filter") >"$log" 2>&1 || rc=$?
  sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\).*/\1/p' "$log" |
    sort -u >"$dir/failed"
  # A run that ended without naming a failed case: it crashed, or hung past the limit.
  if [ $rc -ne 0 ] && [ ! -s "$dir/failed" ]; then
    if [ $rc -eq 124 ]; then echo "(hung)" >"$dir/failed"; else echo "(exit-$rc)" >"$dir/failed"; fi
  fi
  # A filter that matches nothing tests nothing.
  if [ $rc -eq 0 ] && grep -q '^\[==========\] 0 tests from' "$log"; then
    echo "(no-case-ran)" >>"$dir/failed"
  fi
  # Only what the results show counts: every listed case ran or skipped there, none disabled.
  bash scripts/check-skips.sh --cases "$dir/results.xml" >"$dir/cases"
  if [ ! -f "$dir/results.xml" ]; then
    echo "(no-results)" >>"$dir/failed"
  elif [ ! -f "$listed" ]; then
    echo "(no-case-list)" >>"$dir/failed"
  else
    cut -f 3 "$dir/cases" | sort -u >"$dir/shown"
    local without extra
    without=$(comm -23 "$listed" "$dir/shown" | grep -c .)
    extra=$(comm -13 "$listed" "$dir/shown" | grep -c .)
    awk -F '\t' '$1 == "suppressed" { print "(disabled)" $3 }' "$dir/cases" >>"$dir/failed"
    [ "$without" -gt 0 ] &&
      echo "($without-of-$(grep -c . "$listed")-listed-cases-without-a-result)" >>"$dir/failed"
    [ "$extra" -gt 0 ] && echo "($extra-cases-not-listed)" >>"$dir/failed"
  fi
  # The cases that ran (not skipped), for the group's count.
  grep -c '^ran' "$dir/cases" >"$dir/ran"
  # Skipped cases, by name; one whose reason is not the machine's fails the run.
  bash scripts/check-skips.sh --records "$dir/results.xml" 2>/dev/null | cut -f 1,3 >"$dir/skips"
  cut -f 2 "$dir/skips" >"$dir/skipped"
  sed -n 's/^unmarked\t\(.*\)/\1(skipped-not-for-the-machine)/p' "$dir/skips" >>"$dir/failed"
  if [ -s "$dir/failed" ]; then
    echo "FAIL $name run $i: $(tr '\n' ' ' <"$dir/failed")($log)"
  elif [ -s "$dir/skipped" ]; then
    echo "SKIP $name run $i: $(tr '\n' ' ' <"$dir/skipped")($log)"
  else
    rm -rf "$dir"
  fi
}

for g in "${chosen[@]}"; do
  read -r name binary filter lock <<<"$g"
  list_cases "$name" "$binary" "$filter"
done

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
skipped=0
for g in "${chosen[@]}"; do
  read -r name binary filter <<<"$g"
  bad=0
  skips=0
  ran=0  # runs in which some case ran: a run that passed, or one that kept its folder and says so
  for ((i = 1; i <= runs; ++i)); do
    if [ -s "$out/$name.$i/failed" ]; then
      bad=$((bad + 1))
    elif [ -s "$out/$name.$i/skipped" ]; then
      skips=$((skips + 1))
    fi
    cases=$(cat "$out/$name.$i/ran" 2>/dev/null)
    if [ ! -d "$out/$name.$i" ] || [ "${cases:-0}" -gt 0 ]; then
      ran=$((ran + 1))
    fi
  done
  nothing_ran=0
  if [ $ran -eq 0 ]; then
    nothing_ran=1
    bad=$runs
    skips=0
  fi
  passed=$((passed + runs - bad - skips))
  failed=$((failed + bad))
  skipped=$((skipped + skips))
  printf "  %-16s %s: %d runs, %d failed, %d skipped\n" "$name" "$binary" "$runs" "$bad" "$skips"
  [ $nothing_ran = 1 ] && echo "      no case ran in any run: the group tested nothing"
  cat "$out/$name".*/failed 2>/dev/null | sort | uniq -c | sort -rn |
    awk '{ printf "      %3d x %s\n", $1, $2 }'
  cat "$out/$name".*/skipped 2>/dev/null | sort | uniq -c | sort -rn |
    awk '{ printf "      %3d x %s (skipped)\n", $1, $2 }'
done
# The gate's folder goes when it keeps nothing; the lists stay with the runs' folders.
[ -z "$(find "$out" -mindepth 1 -maxdepth 1 ! -name lists)" ] && rm -rf "$lists"
rmdir "$out" 2>/dev/null || echo "the logs of the runs that failed or skipped: $out"
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
