#!/usr/bin/env bash
# Detection's work grows linearly with its sample: for each file given, repeated to 16 KiB
# and to eight times that, the instructions detectEncoding executes (callgrind counts
# them, the same on every run) may grow at most 10 times, where a quadratic cost would grow
# 64 times. Without valgrind the check is skipped (77).
# usage: detection-work.sh WORKLOAD FILE...
set -euo pipefail
workload=$1
shift
command -v valgrind >/dev/null || { echo "valgrind is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
small=16384 large=$((8 * 16384))

instructions() { # FILE SIZE
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" \
           --toggle-collect='qts::detectEncoding*' "$workload" "$1" "$2" >/dev/null 2>"$tmp/log" ||
    { cat "$tmp/log" >&2; exit 1; }
  sed -n 's/^summary: *//p' "$tmp/out"
}

status=0
for file in "$@"; do
  a=$(instructions "$file" $small)
  b=$(instructions "$file" $large)
  if [ -z "$a" ] || [ "$a" -eq 0 ]; then
    echo "$(basename "$file"): no instructions counted" >&2
    exit 1
  fi
  echo "$(basename "$file"): $a instructions for $small bytes, $b for $large"
  if [ "$b" -gt $((a * 10)) ]; then
    echo "$(basename "$file"): detection's work grows faster than its sample" >&2
    status=1
  fi
done
exit $status
