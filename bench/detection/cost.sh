#!/usr/bin/env bash
# What detection costs beside the conversion, on the same 1 GiB CP866 text file warm in
# the page cache: `-f cp866` against `-f auto` (file to file), and `--detect` alone.
# Interleaved rounds; min, median and max wall time of each.
#
#   bench/detection/cost.sh [RUNS]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
dir=${QTS_DATA_PATH_DIR:-$repo/build/data-path}
runs=${1:-7}
"$repo/scripts/ensure-deps"
cmake --preset release >/dev/null
cmake --build --preset release --target qts-decoder -- -j6 >/dev/null
bin=$repo/build/release/qts-decoder
src=$dir/source-cp866.txt
"$repo/bench/make-cp866-text.sh" "$src" 1024
cat "$src" >/dev/null

names=("convert -f cp866" "convert -f auto" "--detect")
commands=("$bin -f cp866 -t cp1251 -o $dir/out-given $src"
          "$bin -f auto -t cp1251 -o $dir/out-auto $src"
          "$bin --detect $src")
sh -c "${commands[0]}" && sh -c "${commands[1]}" && cmp "$dir/out-given" "$dir/out-auto"
[ "$("$bin" --detect "$src")" = "$src: CP866" ]
results=$(mktemp)
trap 'rm -f "$results" "$dir"/out-given "$dir"/out-auto' EXIT
for ((round = 0; round < runs; round++)); do
    for i in "${!commands[@]}"; do
        rm -f "$dir"/out-given "$dir"/out-auto
        start=$(date +%s%N)
        sh -c "${commands[$i]}" >/dev/null
        end=$(date +%s%N)
        echo "$i $(((end - start) / 1000))" >>"$results"
    done
done
printf '%-20s %10s %10s %10s   (ms, %d rounds, 1 GiB)\n' command min median max "$runs"
for i in "${!commands[@]}"; do
    awk -v i="$i" -v name="${names[$i]}" '$1 == i { print $2 }' "$results" | sort -n |
        awk -v name="${names[$i]}" '{ t[NR] = $1 / 1000 }
            END { printf "%-20s %10.1f %10.1f %10.1f\n", name, t[1], t[int(NR / 2) + 1], t[NR] }'
done
