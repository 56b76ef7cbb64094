#!/usr/bin/env bash
# scripts/check-skips.sh over planted GoogleTest results: skips marked as needing the machine are
# listed with their reasons and pass; a skip without the mark, or without any reason, fails and is
# named with its binary, test and place; no results at all (a wrong folder, files without a case)
# fail, and so does a binary that ran no case beside one that did, a disabled case, and a shard
# left without the case its binary had for it.
set -uo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-skips.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# plant FILE CASE... where CASE is "suite|name|reason" (a skipped case; reason "-" for none),
# "suite|name" (a case that passed) or "!suite|name" (a disabled case), written as GoogleTest 1.12
# writes them.
plant() {
  local file=$tree/$1
  shift
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<testsuites tests="1" failures="0" disabled="0" errors="0" time="0." name="AllTests">'
    local c suite name reason
    for c in "$@"; do
      IFS='|' read -r suite name reason <<<"$c"
      echo "  <testsuite name=\"${suite#!}\" tests=\"1\" failures=\"0\" disabled=\"0\" skipped=\"0\">"
      if [ "${suite#!}" != "$suite" ]; then
        suite=${suite#!}
        echo "    <testcase name=\"$name\" file=\"/src/x/${suite}_test.cpp\" line=\"10\" status=\"notrun\" result=\"suppressed\" time=\"0.\" timestamp=\"2026-01-01T00:00:00.000\" classname=\"$suite\" />"
      elif [ -z "$reason" ]; then
        echo "    <testcase name=\"$name\" file=\"/src/x/${suite}_test.cpp\" line=\"10\" status=\"run\" result=\"completed\" time=\"0.\" timestamp=\"2026-01-01T00:00:00.000\" classname=\"$suite\" />"
      else
        [ "$reason" = - ] && reason=
        echo "    <testcase name=\"$name\" file=\"/src/x/${suite}_test.cpp\" line=\"10\" status=\"run\" result=\"skipped\" time=\"0.\" timestamp=\"2026-01-01T00:00:00.000\" classname=\"$suite\">"
        echo "      <skipped message=\"/src/x/${suite}_test.cpp:12&#x0A;$reason\"><![CDATA[/src/x/${suite}_test.cpp:12"
        echo "$reason]]></skipped>"
        echo "    </testcase>"
      fi
      echo "  </testsuite>"
    done
    echo '</testsuites>'
  } >"$file"
}

mkdir -p "$tree/clean" "$tree/dirty"
plant clean/tui_tests-0.xml 'KeysInTmux|Enter|machine: tmux is not installed' 'Keys|Plain'
plant clean/core_tests-3.xml 'Ipv6|Loopback|machine: this machine has no ::1 &amp; no &quot;v6&quot;'
plant clean/app_tests-0.xml 'App|Runs'

out=$(bash "$check" "$tree/clean" 2>&1) || fail "marked skips were refused: $out"
for want in 'skipped tests: 2' \
            '  core_tests Ipv6.Loopback (Ipv6_test.cpp:12): machine: this machine has no ::1 & no "v6"' \
            '  tui_tests KeysInTmux.Enter (KeysInTmux_test.cpp:12): machine: tmux is not installed'; do
  grep -qxF "$want" <<<"$out" || fail "missing: $want (got: $out)"
done
grep -q 'Plain\|App.Runs' <<<"$out" && fail "a case that ran was listed: $out"

out=$(bash "$check" "$tree/clean/app_tests-0.xml" 2>&1) || fail "no skip was refused: $out"
[ "$out" = "skipped tests: none" ] || fail "no skip: got $out"
# plant_empty FILE: results without a case, as a run whose filter matched nothing writes them.
plant_empty() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="0" name="AllTests">\n</testsuites>\n' \
    >"$tree/$1"
}
mkdir -p "$tree/empty"
plant_empty empty/core_tests-0.xml
for nothing in "$tree/none" "$tree/clean/none.xml" "$tree/empty" "$tree/empty/core_tests-0.xml"; do
  out=$(bash "$check" "$nothing" 2>&1) && fail "no results passed ($nothing): $out"
  grep -q '^check-skips: no test results in ' <<<"$out" || fail "no results, unsaid: $out"
  bash "$check" --records "$nothing" >/dev/null 2>&1 && fail "--records passed no results: $nothing"
done

plant dirty/cli_tests-5.xml 'WalletStoreCli|Unsaved|root writes into read-only folders' \
  'Keys|Tmux|machine: tmux is not installed' 'Bare|NoReason|-' 'Half|Marked|machines: x machine: y'
out=$(bash "$check" "$tree/clean" "$tree/dirty/cli_tests-5.xml" 2>&1) &&
  fail "unmarked skips passed: $out"
for want in 'skipped tests: 6' \
            '  cli_tests Bare.NoReason (Bare_test.cpp:12): (no reason given)' \
            'check-skips: 3 test(s) skipped without "machine: " at the start of the reason; CI runs every test, and a test may skip only where the machine lacks a feature:' \
            '  cli_tests WalletStoreCli.Unsaved (WalletStoreCli_test.cpp:12)' \
            '  cli_tests Bare.NoReason (Bare_test.cpp:12)' \
            '  cli_tests Half.Marked (Half_test.cpp:12)'; do
  grep -qxF "$want" <<<"$out" || fail "missing: $want (got: $out)"
done
[ "$(grep -c '^  cli_tests Keys.Tmux' <<<"$out")" = 1 ] || fail "a marked skip was refused: $out"

out=$(bash "$check" --records "$tree/dirty" 2>&1) && fail "--records passed unmarked skips: $out"
grep -qxF "$(printf 'marked\tcli_tests\tKeys.Tmux\tKeys_test.cpp:12\tmachine: tmux is not installed')" \
  <<<"$out" || fail "--records: $out"
grep -qxF "$(printf 'unmarked\tcli_tests\tBare.NoReason\tBare_test.cpp:12\t')" <<<"$out" ||
  fail "--records: $out"
# Each binary is judged on its own results: one that ran nothing fails beside one that ran, and so
# does one whose cases are all disabled, or that holds a disabled case.
mkdir -p "$tree/half" "$tree/disabled" "$tree/mixed"
plant half/app_tests-0.xml 'App|Runs' 'Keys|Tmux|machine: tmux is not installed'
plant_empty half/tui_tests-0.xml
plant disabled/agents_tests-0.xml '!ShellSandboxTest|DISABLED_Confines' '!Bash|DISABLED_Runs'
plant mixed/core_tests-0.xml 'Core|Runs' '!Core|DISABLED_Later'
for row in "half|  tui_tests: no test case in its results" \
           "disabled|  agents_tests: only disabled cases, none ran" \
           "mixed|  core_tests Core.DISABLED_Later (Core_test.cpp:10)"; do
  IFS='|' read -r folder want <<<"$row"
  out=$(bash "$check" "$tree/$folder" 2>&1) && fail "$folder passed: $out"
  grep -qxF "$want" <<<"$out" || fail "$folder: missing: $want (got: $out)"
  bash "$check" --records "$tree/$folder" >/dev/null 2>&1 && fail "--records passed $folder"
done
out=$(bash "$check" "$tree/half" 2>&1)
grep -qxF 'check-skips: test binaries whose results show no case run:' <<<"$out" || fail "half: $out"
grep -q 'app_tests:' <<<"$out" && fail "a binary that ran was named: $out"
out=$(bash "$check" "$tree/disabled" 2>&1)
grep -qxF 'check-skips: 2 test(s) disabled (DISABLED_); CI runs every test:' <<<"$out" ||
  fail "disabled: $out"
grep -qxF '  agents_tests ShellSandboxTest.DISABLED_Confines (ShellSandboxTest_test.cpp:10)' \
  <<<"$out" || fail "disabled: $out"

# Shards: GoogleTest deals a binary's cases out in turn, so a shard whose number is below the
# binary's count of cases had one; a shard past it has none of its own.
mkdir -p "$tree/shards" "$tree/few"
plant shards/cli_tests-0.xml 'Cli|A' 'Cli|D'
plant shards/cli_tests-1.xml 'Cli|B'
plant_empty shards/cli_tests-2.xml
plant shards/cli_tests-3.xml 'Cli|C'
out=$(bash "$check" "$tree/shards" 2>&1) && fail "an empty shard passed: $out"
grep -qxF '  cli_tests: shard 2 holds no case, though its binary ran 4' <<<"$out" || fail "shards: $out"
plant few/app_tests-0.xml 'App|Only'
plant_empty few/app_tests-1.xml
plant_empty few/app_tests-2.xml
out=$(bash "$check" "$tree/few" 2>&1) || fail "shards past a binary's cases failed: $out"
[ "$out" = "skipped tests: none" ] || fail "few: $out"
echo "ok"
