#!/usr/bin/env bash
# The skipped tests of a run, from GoogleTest's XML results: lists each with its reason, and fails
# when one skipped without saying that this machine lacks something. CI runs every test; a test may
# skip only for a feature of the machine (tmux, bubblewrap, ::1, dropping to an unprivileged
# user...), and such a reason starts with "machine: ". Any other skip hides a test from CI.
#
#   scripts/check-skips.sh [--records] RESULTS...
#
#   RESULTS    XML files, or folders of them (a shard's file is named <binary>-<shard>.xml)
#   --records  prints one line per skipped test instead, "marked|unmarked<TAB>binary<TAB>test<TAB>
#              where<TAB>reason", for scripts
#
# Exits 1 when a test skipped without the mark, or when the results hold no test case at all (no
# XML file where they were looked for, or none that ran or skipped a case: a wrong folder, or a run
# that tested nothing); 0 otherwise.
set -uo pipefail

records_only=0
if [ "${1:-}" = "--records" ]; then
  records_only=1
  shift
fi
files=()
for r in "$@"; do
  if [ -d "$r" ]; then
    for f in "$r"/*.xml; do [ -f "$f" ] && files+=("$f"); done
  elif [ -f "$r" ]; then
    files+=("$r")
  fi
done

# One record per skipped case. A case's line carries its name and suite; its first <skipped>
# element's message is "file:line", a newline, then the reason given to GTEST_SKIP.
records() {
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
      /<testcase / {
        skipped = attr($0, "result") == "skipped"
        test = attr($0, "classname") "." attr($0, "name")
        seen = 0
        next
      }
      skipped && !seen && /<skipped message="/ {
        seen = 1
        message = unescape(attr($0, "message"))
        nl = index(message, "\n")
        where = nl ? substr(message, 1, nl - 1) : message
        reason = nl ? substr(message, nl + 1) : ""
        gsub(/[\n\t]+/, " ", reason)
        sub(/^ +/, "", reason); sub(/ +$/, "", reason)
        sub(/.*\//, "", where)
        mark = substr(reason, 1, 9) == "machine: " ? "marked" : "unmarked"
        printf "%s\t%s\t%s\t%s\t%s\n", mark, binary, test, where, reason
      }
    ' "$f"
  done
}

# No case at all is no evidence that nothing skipped: it is a run that tested nothing.
cases=0
for f in "${files[@]}"; do
  cases=$((cases + $(grep -c '<testcase ' "$f")))
done
if [ "$cases" -eq 0 ]; then
  echo "check-skips: no test results in $* (no GoogleTest XML file there holds a test case)" >&2
  exit 1
fi

all=$(records "${files[@]}" | sort -t $'\t' -k2,3)
if [ $records_only = 1 ]; then
  [ -n "$all" ] && printf '%s\n' "$all"
  ! grep -q '^unmarked' <<<"$all"
  exit
fi

if [ -z "$all" ]; then
  echo "skipped tests: none"
  exit 0
fi
echo "skipped tests: $(grep -c . <<<"$all")"
awk -F '\t' '{ printf "  %s %s (%s): %s\n", $2, $3, $4, ($5 == "" ? "(no reason given)" : $5) }' \
  <<<"$all"
unmarked=$(grep '^unmarked' <<<"$all")
[ -z "$unmarked" ] && exit 0
echo
echo "check-skips: $(grep -c . <<<"$unmarked") test(s) skipped without \"machine: \" at the start" \
  "of the reason; CI runs every test, and a test may skip only where the machine lacks a feature:"
awk -F '\t' '{ printf "  %s %s (%s)\n", $2, $3, $4 }' <<<"$unmarked"
exit 1
