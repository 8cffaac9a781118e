#!/usr/bin/env bash
# The whole program as a user runs it: qts-decoder (release build) in a pseudo-terminal on
# a 1 GiB CP866 text warm in the page cache, timed from the F1 typed at the menu to its exit
# (bench/tools/program-driver.py), side by side with cat, dd (the user-space floor: cat
# copies inside the kernel where it can) and qts_datapath (the data path alone), in
# interleaved rounds in shuffled order, for a new target and an existing one
# (bench/tools/rounds.py): min / median / max and the ratio to cat. Then tr set up as the
# same map and iconv in fewer rounds, the program's peak memory, and the CPU it uses while
# the menu waits. The file and the results stay in $QTS_PROGRAM_BENCH_DIR
# (build/program-bench).
#
#   bench/program-bench.sh [--busy] [ROUNDS [SIZE_MIB]]
#
# QTS_BENCH_BASELINE=DIR adds DIR/qts-decoder and DIR/qts_datapath (another build, copied
# there, say main's) to the same rounds as qts-decoder-baseline and qts_datapath-baseline, so
# that a change is measured beside what it changes under the same load.
#
# ROUNDS defaults to 10, SIZE_MIB (the text's size) to 1024. --busy (or QTS_BENCH_BUSY=1)
# times the same rounds on a busy machine: one CPU burner per CPU at the same priority
# (bench/busy-machine.sh), started before the first timed round and ended after the last, and
# however the bench ends.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/busy-machine.sh"
busy=$(busy_mode "${1:-}")
[ "$busy" = 0 ] || shift
dir=${QTS_PROGRAM_BENCH_DIR:-$repo/build/program-bench}
rounds=${1:-10}
size_mib=${2:-1024}
idle_seconds=5

"$repo/scripts/ensure-deps"
cmake --preset release >/dev/null
cmake --build --preset release --target qts-decoder qts_datapath >/dev/null
program=$repo/build/release/qts-decoder
driver=$repo/bench/tools/program-driver.py
rounds_py=$repo/bench/tools/rounds.py

mkdir -p "$dir"
src=$dir/source-cp866-${size_mib}M.txt
"$repo/bench/make-cp866-text.sh" "$src" "$size_mib"
# On disk before anything is timed: a freshly written source adds its dirty pages to a run.
sync "$src"
[ "$(stat -c %s "$dir/existing" 2>/dev/null || echo 0)" -eq "$(stat -c %s "$src")" ] ||
    head -c "$(stat -c %s "$src")" /dev/zero >"$dir/existing"
sync "$dir/existing"

datapath=$repo/build/release/bench/qts_datapath
mapfile -t sets < <("$datapath" --tr-sets 1)
cat_cmd="cat $src > $dir/out-cat"
dd_cmd="dd if=$src of=$dir/out-dd bs=256K conv=notrunc status=none"
tr_to_stdout="tr '${sets[0]}' '${sets[1]}' < $src"
iconv_to_stdout="iconv -f CP866 -t CP1251 $src"
tr_cmd="$tr_to_stdout > $dir/out-tr"
iconv_cmd="$iconv_to_stdout > $dir/out-iconv"
datapath_cmd="$datapath 1 $src $dir/out-qts_datapath"
program_cmd="python3 $driver time $program $dir $(basename "$src") out-qts-decoder --runs 1 --warmup 0 --keep-target"
baseline=()
if [ -n "${QTS_BENCH_BASELINE:-}" ]; then
    base=$(cd "$QTS_BENCH_BASELINE" && pwd)
    baseline=("qts-decoder-baseline=python3 $driver time $base/qts-decoder $dir $(basename "$src") out-qts-decoder-baseline --runs 1 --warmup 0 --keep-target"
              "qts_datapath-baseline=$base/qts_datapath 1 $src $dir/out-qts_datapath-baseline")
fi

# The program must give the bytes its peers give, or the comparison means nothing. The peers'
# bytes are compared as they come, so that one result at a time lies on the disk.
cat "$src" >/dev/null
python3 "$driver" time "$program" "$dir" "$(basename "$src")" out-qts --runs 1 --warmup 0 \
    >"$dir/program.txt"
sh -c "$tr_to_stdout" | cmp - "$dir/out-qts"
sh -c "$iconv_to_stdout" | cmp - "$dir/out-qts"
rm -f "$dir"/out-*

echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
[ "$busy" = 0 ] || start_burners
python3 "$rounds_py" "$dir" "$rounds" "cat=$cat_cmd" "qts-decoder=$program_cmd" \
    "qts_datapath=$datapath_cmd" "dd=$dd_cmd" "${baseline[@]}" | tee "$dir/results.txt"
python3 "$rounds_py" "$dir" 3 "cat=$cat_cmd" "tr=$tr_cmd" "iconv=$iconv_cmd" |
    tee "$dir/peers.txt"
stop_burners

echo "The menu left waiting for ${idle_seconds} s:"
python3 "$driver" idle "$program" "$dir" "$(basename "$src")" out-qts --seconds "$idle_seconds" \
    | tee "$dir/idle.txt"
rm -f "$dir"/out-*

# What GNU time itself adds to a peak it reports: the resident size of a program that
# does nothing.
floor_kib=$(/usr/bin/time -f %M true 2>&1 | tail -1)
value_of() { awk -v key="$1" '$1 == key { print $2 }' "$2"; }
awk -v peak="$(value_of peak_kib "$dir/program.txt")" -v floor="$floor_kib" \
    -v idle="$(value_of idle_cpu_s "$dir/idle.txt")" -v idle_s="$idle_seconds" 'BEGIN {
        printf "qts-decoder peak RSS: %.1f MiB (goal < 16; GNU time alone shows %.1f MiB)\n",
            peak / 1024, floor / 1024
        printf "CPU while the menu waits %d s: %.2f s (goal ~0)\n", idle_s, idle
    }'
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)$([ "$busy" = 0 ] || echo ", the burners' included")"
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
