#!/usr/bin/env bash
# The whole program as a user runs it: qts-decoder (release build) in a pseudo-terminal on
# a 1 GiB CP866 text warm in the page cache, timed from the F1 typed at the menu to its exit,
# side by side with cat, dd (the user-space floor: cat copies inside the kernel where it
# can), tr set up as the same map, iconv, and qts_datapath (the run's block loop alone).
# Then the program's peak memory, and the CPU it uses while the menu waits. The file and
# the results stay in $QTS_PROGRAM_BENCH_DIR (build/program-bench).
#
#   bench/program-bench.sh [RUNS]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${QTS_PROGRAM_BENCH_DIR:-$repo/build/program-bench}
runs=${1:-10}
size_mib=1024
idle_seconds=5

"$repo/scripts/ensure-deps"
cmake --preset release >/dev/null
cmake --build --preset release --target qts-decoder qts_datapath >/dev/null
program=$repo/build/release/qts-decoder
driver=$repo/bench/tools/program-driver.py

mkdir -p "$dir"
src=$dir/source-cp866.txt
"$repo/bench/make-cp866-text.sh" "$src" "$size_mib"

datapath=$repo/build/release/bench/qts_datapath
mapfile -t sets < <("$datapath" --tr-sets 1)
cat_cmd="cat $src > $dir/out-cat"
dd_cmd="dd if=$src of=$dir/out-dd bs=256K status=none"
tr_cmd="tr '${sets[0]}' '${sets[1]}' < $src > $dir/out-tr"
iconv_cmd="iconv -f CP866 -t CP1251 $src > $dir/out-iconv"
datapath_cmd="$datapath 1 $src $dir/out-datapath"

# The program must give the bytes its peers give, or the comparison means nothing.
cat "$src" >/dev/null
sh -c "$tr_cmd" && sh -c "$iconv_cmd"
python3 "$driver" time "$program" "$dir" "$(basename "$src")" out-qts --runs 1 --warmup 0 \
    >/dev/null
cmp "$dir/out-qts" "$dir/out-tr"
cmp "$dir/out-qts" "$dir/out-iconv"
rm -f "$dir"/out-*

hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $dir/out-*" \
    --export-csv "$dir/peers.csv" --export-markdown "$dir/peers.md" \
    -n cat "$cat_cmd" -n dd "$dd_cmd" -n tr "$tr_cmd" -n iconv "$iconv_cmd" \
    -n qts_datapath "$datapath_cmd"
rm -f "$dir"/out-*

echo "qts-decoder in a pty, F1 to exit, $runs runs:"
python3 "$driver" time "$program" "$dir" "$(basename "$src")" out-qts --runs "$runs" \
    | tee "$dir/program.txt"
rm -f "$dir"/out-*

echo "The menu left waiting for ${idle_seconds} s:"
python3 "$driver" idle "$program" "$dir" "$(basename "$src")" out-qts --seconds "$idle_seconds" \
    | tee "$dir/idle.txt"
rm -f "$dir"/out-*

# What GNU time itself adds to a peak it reports: the resident size of a program that
# does nothing.
floor_kib=$(/usr/bin/time -f %M true 2>&1 | tail -1)

# Medians, which a busy machine disturbs less than the means.
median_of() {
    awk -F, -v name="$1" 'NR == 1 { for (i = 1; i <= NF; ++i) column[$i] = i; next }
        $1 == name { print $column["median"] }' "$dir/peers.csv"
}
value_of() { awk -v key="$1" '$1 == key { print $2 }' "$2"; }
awk -v q="$(value_of median_s "$dir/program.txt")" -v cat="$(median_of cat)" \
    -v dd="$(median_of dd)" -v tr="$(median_of tr)" -v iconv="$(median_of iconv)" \
    -v datapath="$(median_of qts_datapath)" \
    -v peak="$(value_of peak_kib "$dir/program.txt")" -v floor="$floor_kib" \
    -v idle="$(value_of idle_cpu_s "$dir/idle.txt")" -v idle_s="$idle_seconds" 'BEGIN {
        printf "median: qts-decoder %.3f s, cat %.3f s, dd %.3f s, tr %.3f s, iconv %.3f s, " \
            "qts_datapath %.3f s\n", q, cat, dd, tr, iconv, datapath
        printf "qts-decoder / cat:   %.2fx (goal <= 1.10)\n", q / cat
        printf "qts-decoder / dd:    %.2fx\n", q / dd
        printf "tr / qts-decoder:    %.2fx (goal > 1)\n", tr / q
        printf "iconv / qts-decoder: %.2fx (goal > 1)\n", iconv / q
        printf "qts-decoder / qts_datapath: %.2fx (what the program adds)\n", q / datapath
        printf "qts-decoder peak RSS: %.1f MiB (goal < 16; GNU time alone shows %.1f MiB)\n",
            peak / 1024, floor / 1024
        printf "CPU while the menu waits %d s: %.2f s (goal ~0)\n", idle_s, idle
    }'
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
