#!/usr/bin/env bash
# The conversion's data path against the system's own tools, on the same 1 GiB CP866 text
# file warm in the page cache: qts_datapath (the data path's workers, as the run drives
# them), cat, dd; then, in fewer rounds, tr set up as the same map and iconv. Interleaved
# rounds in shuffled order, for a new target and an existing one (bench/tools/rounds.py),
# min / median / max and the ratio to cat. Then the peak memory of qts_datapath. The file
# and the results stay in $QTS_DATA_PATH_DIR (build/data-path). qts_datapath runs three
# ways in the same rounds: the workers writing ahead and the main flow taking each block in
# order (qts_datapath, as the interactive run, with WORKERS workers: as the run has them,
# one per CPU the process may use, at most four), block after block written in order as the
# main flow confirms them (qts_ordered, 2 workers, as the command line into UTF-8), and in
# ranges, each of as many workers as the CPUs it may use converting its own part
# (qts_ranges, as the command line between single-byte pages). SIZE_MIB: the file's size
# (1024); another size has a folder of its own. --busy (or QTS_BENCH_BUSY=1) times the
# rounds beside one CPU burner per CPU (bench/busy-machine.sh).
#
#   bench/data-path.sh [--busy] [ROUNDS [WORKERS [SIZE_MIB]]]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/busy-machine.sh"
busy=$(busy_mode "${1:-}")
[ "$busy" = 0 ] || shift
dir=${QTS_DATA_PATH_DIR:-$repo/build/data-path}
rounds=${1:-10}
workers=${2:-}
size_mib=${3:-1024}

"$repo/scripts/ensure-deps"
cmake --preset release >/dev/null
cmake --build --preset release --target qts_datapath >/dev/null
tool=$repo/build/release/bench/qts_datapath
rounds_py=$repo/bench/tools/rounds.py

[ "$size_mib" = 1024 ] || dir=$dir/${size_mib}M
mkdir -p "$dir"
src=$dir/source-cp866.txt
"$repo/bench/make-cp866-text.sh" "$src" "$size_mib"
# On disk before anything is timed: a freshly written source adds its dirty pages to a run.
sync "$src"
[ "$(stat -c %s "$dir/existing" 2>/dev/null || echo 0)" -eq "$(stat -c %s "$src")" ] ||
    head -c "$(stat -c %s "$src")" /dev/zero >"$dir/existing"
sync "$dir/existing"

mapfile -t sets < <("$tool" --tr-sets 1)
# cat copies inside the kernel (copy_file_range) where it can, which no converter can do;
# dd moves the bytes through user space with read and write, as the data path must.
qts_cmd="$tool 1 $src $dir/out-qts_datapath $workers"
ordered_cmd="$tool --ordered 1 $src $dir/out-qts_ordered 2"
ranges_cmd="$tool --ranges 1 $src $dir/out-qts_ranges cpus"
cat_cmd="cat $src > $dir/out-cat"
dd_cmd="dd if=$src of=$dir/out-dd bs=256K conv=notrunc status=none"
tr_cmd="tr '${sets[0]}' '${sets[1]}' < $src > $dir/out-tr"
iconv_cmd="iconv -f CP866 -t CP1251 $src > $dir/out-iconv"

# The same bytes from all three converters, or the comparison means nothing.
cat "$src" >/dev/null
sh -c "$qts_cmd" && sh -c "$ordered_cmd" && sh -c "$ranges_cmd" && sh -c "$tr_cmd" &&
    sh -c "$iconv_cmd"
cmp "$dir/out-qts_datapath" "$dir/out-tr"
cmp "$dir/out-qts_ordered" "$dir/out-tr"
cmp "$dir/out-qts_ranges" "$dir/out-tr"
cmp "$dir/out-qts_datapath" "$dir/out-iconv"
cmp -s "$src" "$dir/out-qts_datapath" && { echo "qts_datapath changed nothing" >&2; exit 1; }
rm -f "$dir"/out-*

echo "Load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
[ "$busy" = 0 ] || start_burners
python3 "$rounds_py" "$dir" "$rounds" "cat=$cat_cmd" "qts_datapath=$qts_cmd" \
    "qts_ordered=$ordered_cmd" "qts_ranges=$ranges_cmd" "dd=$dd_cmd" |
    tee "$dir/results.txt"
[ "$busy" = 0 ] || { echo "Load with the burners: $(cut -d' ' -f1-3 /proc/loadavg)"; stop_burners; }
python3 "$rounds_py" "$dir" 3 "cat=$cat_cmd" "tr=$tr_cmd" "iconv=$iconv_cmd" |
    tee "$dir/peers.txt"

rm -f "$dir"/out-*
peak_kib=$(/usr/bin/time -f %M "$tool" 1 "$src" "$dir/out-qts" ${workers:+"$workers"} 2>&1 >/dev/null | tail -1)
rm -f "$dir"/out-*
awk -v k="$peak_kib" 'BEGIN { printf "qts_datapath peak RSS: %.1f MiB (goal < 16)\n", k / 1024 }'
echo "Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
