#!/usr/bin/env bash
# The conversion's data path against the system's own tools, on the same 1 GiB CP866 text
# file warm in the page cache: qts_datapath (channels and block translator, as the run
# moves the data), cat, dd, tr set up as the same map, and iconv. Then the peak memory of
# qts_datapath. The file and the results stay in $QTS_DATA_PATH_DIR (build/data-path).
#
#   bench/data-path.sh [RUNS]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${QTS_DATA_PATH_DIR:-$repo/build/data-path}
runs=${1:-10}
size_mib=1024

"$repo/scripts/ensure-deps"
cmake --preset release >/dev/null
cmake --build --preset release --target qts_datapath >/dev/null
tool=$repo/build/release/bench/qts_datapath

mkdir -p "$dir"
src=$dir/source-cp866.txt
if [ "$(stat -c %s "$src" 2>/dev/null || echo 0)" -ne $((size_mib << 20)) ]; then
    echo "Making a ${size_mib} MiB CP866 text in $src" >&2
    # Letters, digits and ASCII punctuation only, so that iconv takes every byte.
    printf '%s\r\n' \
        'Съешь же ещё этих мягких французских булок, да выпей чаю. ЭХ, ЖИРНЫЕ ЦЫПЛЯТА!' \
        'В чащах юга жил бы цитрус? Да, но фальшивый экземпляр! 1234567890 (текст, N5).' \
        'Широкая электрификация южных губерний даст мощный толчок подъёму сельского' \
        'хозяйства; Ёлка, Щука, Юла, Ящик, Ъ и Ь: 66 букв от А до Я и от а до я.' \
        | iconv -f UTF-8 -t CP866 >"$dir/seed"
    while [ "$(stat -c %s "$dir/seed")" -lt $((1 << 20)) ]; do
        cat "$dir/seed" "$dir/seed" >"$dir/seed2" && mv "$dir/seed2" "$dir/seed"
    done
    head -c $((1 << 20)) "$dir/seed" >"$dir/chunk" && rm "$dir/seed"
    for _ in $(seq "$size_mib"); do cat "$dir/chunk"; done >"$src"
    rm "$dir/chunk"
fi

mapfile -t sets < <("$tool" --tr-sets 1)
qts_cmd="$tool 1 $src $dir/out-qts"
cat_cmd="cat $src > $dir/out-cat"
tr_cmd="tr '${sets[0]}' '${sets[1]}' < $src > $dir/out-tr"
iconv_cmd="iconv -f CP866 -t CP1251 $src > $dir/out-iconv"
# cat copies inside the kernel (copy_file_range) where it can, which no converter can do;
# dd moves the bytes through user space with read and write, as the data path must.
dd_cmd="dd if=$src of=$dir/out-dd bs=256K status=none"

# The same bytes from all three converters, or the comparison means nothing.
cat "$src" >/dev/null
sh -c "$qts_cmd" && sh -c "$tr_cmd" && sh -c "$iconv_cmd"
cmp "$dir/out-qts" "$dir/out-tr"
cmp "$dir/out-qts" "$dir/out-iconv"
cmp -s "$src" "$dir/out-qts" && { echo "qts_datapath changed nothing" >&2; exit 1; }
rm -f "$dir"/out-*

# Each target is removed before its run, so every command writes a new file.
hyperfine --warmup 1 --runs "$runs" --prepare "rm -f $dir/out-*" \
    --export-csv "$dir/results.csv" --export-markdown "$dir/results.md" \
    -n qts_datapath "$qts_cmd" -n cat "$cat_cmd" -n dd "$dd_cmd" -n tr "$tr_cmd" \
    -n iconv "$iconv_cmd"

# Ratios of the medians, which a busy machine disturbs less than the means.
awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) column[$i] = i; next }
    { t[$1] = $column["median"] }
    END {
        printf "median: qts_datapath %.3f s, cat %.3f s, dd %.3f s, tr %.3f s, iconv %.3f s\n",
            t["qts_datapath"], t["cat"], t["dd"], t["tr"], t["iconv"]
        printf "qts_datapath / cat: %.2fx (goal <= 1.05)\n", t["qts_datapath"] / t["cat"]
        printf "qts_datapath / dd:  %.2fx\n", t["qts_datapath"] / t["dd"]
        printf "tr / qts_datapath:  %.2fx (goal >= 2.5)\n", t["tr"] / t["qts_datapath"]
        printf "iconv / qts_datapath: %.2fx\n", t["iconv"] / t["qts_datapath"]
    }' "$dir/results.csv"

rm -f "$dir"/out-*
peak_kib=$(/usr/bin/time -f %M "$tool" 1 "$src" "$dir/out-qts" 2>&1 >/dev/null | tail -1)
rm -f "$dir"/out-*
awk -v k="$peak_kib" 'BEGIN { printf "qts_datapath peak RSS: %.1f MiB (goal < 16)\n", k / 1024 }'
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
