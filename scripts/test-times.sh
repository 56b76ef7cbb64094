#!/usr/bin/env bash
# Where the time of the last `make test` went: the build's and the test phase's wall times (written
# by the Makefile), the summed time of the CTest entries, the number of GoogleTest cases run, and the
# slowest entries and cases. Reads only files of the test build tree; runs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/test}
phases=$tree/phase-times
log=$tree/Testing/Temporary/LastTest.log

if [ ! -f "$log" ]; then
  echo "test-times: no test run recorded in $tree (run make test first)" >&2
  exit 1
fi

if [ -f "$phases" ]; then
  awk '
    { t[$1] = $2 }
    END {
      if ("build_start" in t && "tests_start" in t)
        printf "build (wall)        %8.1f s\n", t["tests_start"] - t["build_start"]
      if ("tests_start" in t && "tests_end" in t)
        printf "tests (wall)        %8.1f s\n", t["tests_end"] - t["tests_start"]
      if ("build_start" in t && "tests_end" in t)
        printf "make test (wall)    %8.1f s\n", t["tests_end"] - t["build_start"]
      if ("jobs" in t) printf "jobs                %8d\n", t["jobs"]
      if ("test_jobs" in t) printf "test entries at once%8d\n", t["test_jobs"]
    }' "$phases"
fi

# One CTest entry is one process: a test binary, or a shard of one.
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3 }
  /^Test time = / { printf "%s %s\n", $4, name }
' "$log" >"$tree/entry-times"
# Every GoogleTest case that ran, with its own time, from the shards' result files.
results=$tree/gtest-results
: >"$tree/case-times"
if [ -d "$results" ]; then
  cat "$results"/*.xml 2>/dev/null | awk '
    /<testcase / {
      name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
      suite = $0; sub(/.*classname="/, "", suite); sub(/".*/, "", suite)
      t = $0; sub(/.* time="/, "", t); sub(/".*/, "", t)
      result = $0; sub(/.* result="/, "", result); sub(/".*/, "", result)
      if ($0 ~ / status="notrun"/) next
      printf "%s %s.%s %s\n", t, suite, name, result
    }
    /<failure / { failed++ }
    END { if (failed) printf "failures %d\n", failed > "/dev/stderr" }
  ' >"$tree/case-times"
fi
awk '{ s += $1 } END { printf "tests (summed)      %8.1f s over %d entries\n", s, NR }' "$tree/entry-times"
awk '{ s += $1 } $3 == "skipped" { k++ } END {
  printf "cases               %8d (%.1f s summed as the cases report it; %d skipped)\n", NR, s, k
}' "$tree/case-times"
echo
echo "slowest entries:"
sort -rn "$tree/entry-times" | head -25 | awk '{ printf "  %8.2f s  %s\n", $1, $2 }'
echo
echo "slowest cases:"
sort -rn "$tree/case-times" | head -25 | awk '{ printf "  %8.2f s  %s\n", $1, $2 }'
