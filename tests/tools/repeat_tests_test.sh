#!/usr/bin/env bash
# scripts/repeat-tests.sh over planted test binaries: a group whose every run skipped every case
# tested nothing and fails the gate; one in which cases ran passes, whether or not others skipped
# for the machine. Only what a run's results show counts: a run that wrote no results (an early end
# with exit status 0), results without a case or with fewer cases than the binary lists, and a
# disabled case each fail the gate with their reason.
#
#   tests/tools/repeat_tests_test.sh GATE_BINARY
#
#   GATE_BINARY  the build's repeat_gate_binary (tests/tools/gate_binary.cpp)
set -uo pipefail
gate=$(cd "$(dirname "$0")/../.." && pwd)/scripts/repeat-tests.sh
planted=${1:?the repeat_gate_binary of the build is needed}
[ -x "$planted" ] || { echo "FAIL: $planted is not built" >&2; exit 1; }
planted=$(cd "$(dirname "$planted")" && pwd)/$(basename "$planted")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The agents-sandbox group's binary: its cases as CASES says, "ran" or "skipped" each, written to
# GoogleTest's XML results and its log as GoogleTest 1.12 writes them, and listed as LISTED says
# (by default as CASES does); CASES=unwritten ends it with exit status 0 and no results.
cat >"$tree/agents_tests" <<'BINARY'
#!/usr/bin/env bash
for a in "$@"; do
  if [ "$a" = --gtest_list_tests ]; then
    echo "ShellSandboxTest."
    i=0
    for c in ${LISTED-$CASES}; do
      i=$((i + 1))
      echo "  Case$i"
    done
    exit 0
  fi
done
echo "[==========] 2 tests from 1 test suite ran."
[ "$CASES" = unwritten ] && exit 0
out=${GTEST_OUTPUT#xml:}
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<testsuites tests="2" name="AllTests">'
  echo '  <testsuite name="ShellSandboxTest" tests="2">'
  i=0
  for c in $CASES; do
    i=$((i + 1))
    if [ "$c" = ran ]; then
      echo "    <testcase name=\"Case$i\" file=\"x_test.cpp\" line=\"$i\" status=\"run\" result=\"completed\" time=\"0.\" classname=\"ShellSandboxTest\" />"
    else
      echo "    <testcase name=\"Case$i\" file=\"x_test.cpp\" line=\"$i\" status=\"run\" result=\"skipped\" time=\"0.\" classname=\"ShellSandboxTest\">"
      echo "      <skipped message=\"x_test.cpp:$i&#x0A;machine: bwrap is not installed\"><![CDATA[x]]></skipped>"
      echo "    </testcase>"
    fi
  done
  echo '  </testsuite>'
  echo '</testsuites>'
} >"$out"
BINARY
chmod +x "$tree/agents_tests"

# The same group's binary as a real GoogleTest binary, its cases as PLANT says.
mkdir -p "$tree/real"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$planted" >"$tree/real/agents_tests"
chmod +x "$tree/real/agents_tests"

# RUNS runs of the group (2 by default).
run() { CASES=$1 bash "$gate" -n "${RUNS:-2}" -j 2 --load 0 --only agents-sandbox "$tree" 2>&1; }
run_real() {
  PLANT=$1 bash "$gate" -n "${RUNS:-2}" -j 2 --load 0 --only agents-sandbox "$tree/real" 2>&1
}

out=$(run "skipped skipped") && fail "a group that ran nothing passed: $out"
grep -qx '      no case ran in any run: the group tested nothing' <<<"$out" || fail "unsaid: $out"
grep -qx '0 passed, 2 failed, 0 skipped' <<<"$out" || fail "count: $out"

out=$(run "ran skipped") || fail "a group whose cases ran failed: $out"
grep -qx '0 passed, 0 failed, 2 skipped' <<<"$out" || fail "count: $out"
grep -q 'tested nothing' <<<"$out" && fail "a group that ran was said to test nothing: $out"

out=$(run "ran ran") || fail "a group that passed failed: $out"
grep -qx '2 passed, 0 failed, 0 skipped' <<<"$out" || fail "count: $out"

out=$(run_real pass) || fail "a real binary whose cases passed failed: $out"
grep -qx '2 passed, 0 failed, 0 skipped' <<<"$out" || fail "count: $out"

# A run of each of these fails, and says why in its line and in the group's count.
export RUNS=1
for row in "shell|unwritten|ran ran|(no-results)" \
           "shell||ran ran|(2-of-2-listed-cases-without-a-result)" \
           "shell|ran|ran ran|(1-of-2-listed-cases-without-a-result)" \
           "real|exit-early||(no-results)" \
           "real|disabled||(disabled)ShellSandboxTest.DISABLED_Confines" \
           "real|one-disabled||(disabled)ShellSandboxTest.DISABLED_Hides"; do
  IFS='|' read -r kind cases listed reason <<<"$row"
  if [ "$kind" = real ]; then
    out=$(run_real "$cases")
  else
    out=$(LISTED=$listed run "$cases")
  fi
  rc=$?
  [ $rc -eq 1 ] || fail "$kind '$cases' gave exit status $rc: $out"
  grep -qx '0 passed, 1 failed, 0 skipped' <<<"$out" || fail "$kind '$cases': count: $out"
  grep '^FAIL agents-sandbox run 1: ' <<<"$out" | grep -qF " $reason " ||
    fail "$kind '$cases': the run's line lacks $reason: $out"
  grep -qxF "        1 x $reason" <<<"$out" || fail "$kind '$cases': the count lacks $reason: $out"
  # The case after the early end never ran, so it did not fail either.
  grep -q 'FailsAfterIt' <<<"$out" && fail "$kind '$cases': a case that never ran was named: $out"
done
echo "ok"
