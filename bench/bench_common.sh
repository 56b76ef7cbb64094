# Helpers of the command-level benchmarks (sourced). They expect $work, a scratch folder, and
# $work/peak_rss.so for peak_of.

# Waits until FILE is not empty, while PID lives.
wait_ready() { # file pid
  for _ in $(seq 1 6000); do
    [ -s "$1" ] && return 0
    kill -0 "$2" 2>/dev/null || { echo "bench: a helper server died" >&2; exit 1; }
    sleep 0.05
  done
  echo "bench: a helper server did not start" >&2
  exit 1
}

# Wall and CPU milliseconds (user + system of the processes it ran) of one run of a function.
timed_ms() {
  (
    start=$EPOCHREALTIME
    "$@"
    stop=$EPOCHREALTIME
    # Not in a pipe: a forked `times` would see no children.
    times >"$work/times"
    awk -v a="$start" -v b="$stop" '
      function sec(t, p) { split(t, p, "m"); sub("s", "", p[2]); return p[1] * 60 + p[2] }
      NR == 2 { printf "%.3f %.3f\n", (b - a) * 1000, (sec($1) + sec($2)) * 1000 }' "$work/times"
  )
}

mb() { awk -v k="$1" 'BEGIN { print k / 1024 }'; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# The median over three runs of the peak resident kilobytes of the process named NAME.
peak_of() { # name command...
  local name=$1 dir
  shift
  for _ in 1 2 3; do
    dir=$(mktemp -d -p "$work")
    VMR_PEAK_RSS_DIR=$dir LD_PRELOAD=$work/peak_rss.so "$@" >/dev/null 2>&1 || true
    cat "$dir"/* 2>/dev/null | awk -v n="$name" '$1 == n { print $2; exit }'
    rm -rf "$dir"
  done | median
}
