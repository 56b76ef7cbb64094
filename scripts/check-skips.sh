#!/usr/bin/env bash
# The skipped tests of a run, from GoogleTest's XML results: lists each with its reason, and fails
# when one skipped without saying that this machine lacks something. CI runs every test; a test may
# skip only for a feature of the machine (tmux, bubblewrap, ::1, dropping to an unprivileged
# user...), and such a reason starts with "machine: ". Any other skip hides a test from CI, and so
# does a disabled one (DISABLED_, which GoogleTest reports as suppressed).
#
#   scripts/check-skips.sh [--records | --cases] RESULTS...
#
#   RESULTS    XML files, or folders of them (a shard's file is named <binary>-<shard>.xml)
#   --records  prints one line per skipped test instead, "marked|unmarked<TAB>binary<TAB>test<TAB>
#              where<TAB>reason", for scripts
#   --cases    prints one line per test case instead, "ran|skipped|suppressed<TAB>binary<TAB>test"
#              (ran: passed or failed; suppressed: disabled), for scripts; exits 0
#
# Each test binary's results (its shards' files together) are judged on their own: a binary none
# of whose cases ran (its files hold no case, or only disabled ones) tested nothing, and a shard's
# file without a case while its binary has more cases than the shard's number (GoogleTest deals
# the cases out to the shards in turn, so such a shard had one) lost its cases. Exits 1 when a test
# skipped without the mark, a test is disabled, a binary or a shard tested nothing as said, or the
# results hold no test case at all (no XML file where they were looked for, or none that ran or
# skipped a case: a wrong folder, or a run that tested nothing); 0 otherwise.
set -uo pipefail

records_only=0
cases_only=0
case ${1:-} in
  --records) records_only=1; shift ;;
  --cases) cases_only=1; shift ;;
esac
files=()
for r in "$@"; do
  if [ -d "$r" ]; then
    for f in "$r"/*.xml; do [ -f "$f" ] && files+=("$f"); done
  elif [ -f "$r" ]; then
    files+=("$r")
  fi
done

# One record per case, "kind<TAB>binary<TAB>test<TAB>where<TAB>reason", kind being ran, skipped
# or suppressed (where and reason only for a skipped case). A case's line carries its name, suite
# and result; a skipped case's first <skipped> element's message is "file:line", a newline, then
# the reason given to GTEST_SKIP.
cases() {
  local f binary
  for f in "$@"; do
    binary=$(basename "$f" .xml)
    binary=${binary%-[0-9]*}
    awk -v binary="$binary" '
      function attr(line, key,   v) {
        if (!match(line, " " key "=\"[^\"]*\"")) return ""
        v = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
        return v
      }
      function unescape(s) {
        gsub(/&#x0A;/, "\n", s); gsub(/&#x09;/, " ", s); gsub(/&#x0D;/, "", s)
        gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
        gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
        return s
      }
      function skip(where, reason) {
        mark = substr(reason, 1, 9) == "machine: " ? "marked" : "unmarked"
        printf "skipped\t%s\t%s\t%s\t%s\t%s\n", binary, test, where, reason, mark
        pending = 0
      }
      /<testcase / {
        if (pending) skip("", "")
        result = attr($0, "result")
        test = attr($0, "classname") "." attr($0, "name")
        if (result == "skipped") {
          pending = 1
          where = attr($0, "file")
          sub(/.*\//, "", where)
          where = where ":" attr($0, "line")
        } else if (result == "suppressed" || attr($0, "status") == "notrun") {
          where = attr($0, "file")
          sub(/.*\//, "", where)
          printf "suppressed\t%s\t%s\t%s:%s\t\n", binary, test, where, attr($0, "line")
        } else {
          printf "ran\t%s\t%s\t\t\n", binary, test
        }
        next
      }
      pending && /<skipped message="/ {
        message = unescape(attr($0, "message"))
        nl = index(message, "\n")
        where = nl ? substr(message, 1, nl - 1) : message
        reason = nl ? substr(message, nl + 1) : ""
        gsub(/[\n\t]+/, " ", reason)
        sub(/^ +/, "", reason); sub(/ +$/, "", reason)
        sub(/.*\//, "", where)
        skip(where, reason)
      }
      pending && /<\/testcase>/ { skip(where, "") }
      END { if (pending) skip(where, "") }
    ' "$f"
  done
}

if [ $cases_only = 1 ]; then
  [ ${#files[@]} -gt 0 ] && cases "${files[@]}" | cut -f 1-3
  exit 0
fi

# No case at all is no evidence that nothing skipped: it is a run that tested nothing.
total=0
for f in "${files[@]}"; do
  total=$((total + $(grep -c '<testcase ' "$f")))
done
if [ "$total" -eq 0 ]; then
  echo "check-skips: no test results in $* (no GoogleTest XML file there holds a test case)" >&2
  exit 1
fi

every=$(cases "${files[@]}")

# Each binary's results on their own: what a binary's files hold beside another binary's is no
# evidence that it ran. A case ran when it passed, failed or skipped; a disabled one did not.
counts=$(awk -F '\t' '{ all[$2]++; if ($1 != "suppressed") ran[$2]++ }
  END { for (b in all) printf "%s\t%d\t%d\n", b, all[b], ran[b] }' <<<"$every")
empty=""
for f in "${files[@]}"; do
  name=$(basename "$f" .xml)
  binary=${name%-[0-9]*}
  shard=${name#"$binary"}
  shard=${shard#-}
  read -r held ran < <(awk -F '\t' -v b="$binary" '$1 == b { print $2, $3 }' <<<"$counts")
  held=${held:-0}
  ran=${ran:-0}
  if [ "$ran" -eq 0 ]; then
    if [ "$held" -gt 0 ]; then
      empty+="  $binary: only disabled cases, none ran"$'\n'
    else
      empty+="  $binary: no test case in its results"$'\n'
    fi
  elif [ -n "$shard" ] && [ "$ran" -gt "$shard" ] &&
    [ "$(grep '<testcase ' "$f" | grep -vc 'result="suppressed"')" -eq 0 ]; then
    empty+="  $binary: shard $shard holds no case, though its binary ran $ran"$'\n'
  fi
done
empty=$(sort -u <<<"$empty" | sed '/^$/d')

all=$(awk -F '\t' '$1 == "skipped" { printf "%s\t%s\t%s\t%s\t%s\n", $6, $2, $3, $4, $5 }' \
  <<<"$every" | sort -t $'\t' -k2,3)
disabled=$(awk -F '\t' '$1 == "suppressed" { printf "  %s %s (%s)\n", $2, $3, $4 }' <<<"$every" |
  sort)
if [ $records_only = 1 ]; then
  [ -n "$all" ] && printf '%s\n' "$all"
  [ -z "$empty" ] && [ -z "$disabled" ] && ! grep -q '^unmarked' <<<"$all"
  exit
fi

failed=0
if [ -z "$all" ]; then
  echo "skipped tests: none"
else
  echo "skipped tests: $(grep -c . <<<"$all")"
  awk -F '\t' '{ printf "  %s %s (%s): %s\n", $2, $3, $4, ($5 == "" ? "(no reason given)" : $5) }' \
    <<<"$all"
  unmarked=$(grep '^unmarked' <<<"$all")
  if [ -n "$unmarked" ]; then
    failed=1
    echo
    echo "check-skips: $(grep -c . <<<"$unmarked") test(s) skipped without \"machine: \" at the" \
      "start of the reason; CI runs every test, and a test may skip only where the machine lacks a" \
      "feature:"
    awk -F '\t' '{ printf "  %s %s (%s)\n", $2, $3, $4 }' <<<"$unmarked"
  fi
fi
if [ -n "$disabled" ]; then
  failed=1
  echo
  echo "check-skips: $(grep -c . <<<"$disabled") test(s) disabled (DISABLED_); CI runs every test:"
  printf '%s\n' "$disabled"
fi
if [ -n "$empty" ]; then
  failed=1
  echo
  echo "check-skips: test binaries whose results show no case run:"
  printf '%s\n' "$empty"
fi
exit $failed
