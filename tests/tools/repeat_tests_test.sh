#!/usr/bin/env bash
# scripts/repeat-tests.sh over a planted test binary: a group whose every run skipped every case
# tested nothing and fails the gate; one in which cases ran passes, whether or not others skipped
# for the machine.
set -uo pipefail
gate=$(cd "$(dirname "$0")/../.." && pwd)/scripts/repeat-tests.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The agents-sandbox group's binary: its cases as CASES says, "ran" or "skipped" each, written to
# GoogleTest's XML results and its log as GoogleTest 1.12 writes them.
cat >"$tree/agents_tests" <<'BINARY'
#!/usr/bin/env bash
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
echo "[==========] 2 tests from 1 test suite ran."
BINARY
chmod +x "$tree/agents_tests"

run() { CASES=$1 bash "$gate" -n 2 -j 2 --load 0 --only agents-sandbox "$tree" 2>&1; }

out=$(run "skipped skipped") && fail "a group that ran nothing passed: $out"
grep -qx '      no case ran in any run: the group tested nothing' <<<"$out" || fail "unsaid: $out"
grep -qx '0 passed, 2 failed, 0 skipped' <<<"$out" || fail "count: $out"

out=$(run "ran skipped") || fail "a group whose cases ran failed: $out"
grep -qx '0 passed, 0 failed, 2 skipped' <<<"$out" || fail "count: $out"
grep -q 'tested nothing' <<<"$out" && fail "a group that ran was said to test nothing: $out"

out=$(run "ran ran") || fail "a group that passed failed: $out"
grep -qx '2 passed, 0 failed, 0 skipped' <<<"$out" || fail "count: $out"
echo "ok"
