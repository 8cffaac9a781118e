#!/usr/bin/env bash
# The command line beside its peers on the same 1 GiB CP866 text (and its UTF-8 form),
# warm in the page cache, in interleaved rounds (each round runs every command once, in a
# shuffled order), printing min, median and max seconds and the ratios of the medians:
#   8-bit to 8-bit file to file against cat in > out, as a filter against cat in the same
#   pipeline, to and from UTF-8 against iconv and uconv (and to UTF-8 against cat writing
#   the UTF-8 result, its bound), -i over FILES files of 4 KiB
#   against a shell loop of iconv and against enconv, and the peak memory.
# Outputs are removed before each command and not timed; so are the small files, made anew;
# then everything dirty is written out (sync), so no command pays for another's writes.
#
#   bench/cli-bench.sh [--busy] [ROUNDS [SIZE_MIB [FILES]]]
#
# ROUNDS defaults to 5, SIZE_MIB (the text's size) to 1024, FILES (the small files of -i) to
# 10000. --busy (or QTS_BENCH_BUSY=1) times the same rounds on a busy machine: one CPU burner
# per CPU at the same priority (bench/busy-machine.sh), started before the first round and
# ended after the last, and however the bench ends.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/bench/busy-machine.sh"
busy=$(busy_mode "${1:-}")
[ "$busy" = 0 ] || shift
dir=${QTS_CLI_BENCH_DIR:-$repo/build/cli-bench}
rounds=${1:-5}
size_mib=${2:-1024}
files=${3:-10000}

"$repo/scripts/ensure-deps"
cmake --preset release >/dev/null
cmake --build --preset release --target qts-decoder >/dev/null
qts=$repo/build/release/qts-decoder

mkdir -p "$dir"
src=$dir/source-cp866-${size_mib}M.txt
srcu=$dir/source-utf8-${size_mib}M.txt
"$repo/bench/make-cp866-text.sh" "$src" "$size_mib"
[ -s "$srcu" ] || iconv -f CP866 -t UTF-8 "$src" >"$srcu"
sync "$src" "$srcu"
out=$dir/out
small=$dir/small

# The same bytes as iconv, or the comparison means nothing.
"$qts" -f cp866 -t utf-8 "$src" | cmp - "$srcu"
"$qts" -f utf-8 -t cp866 "$srcu" | cmp - "$src"
"$qts" -f cp866 -t cp1251 "$src" | cmp - <(iconv -f CP866 -t CP1251 "$src")

make_small() {
    rm -rf "$small" && mkdir -p "$small"
    head -c 4096 "$src" >"$dir/seed"
    (cd "$small" && for i in $(seq "$files"); do cp "$dir/seed" "f$i.txt"; done)
}

declare -A cmd prep
add() { cmd[$1]=$2; prep[$1]=${3:-"rm -f $out"}; }
add qts-file    "$qts -f cp866 -t cp1251 -o $out $src"
add cat-file    "cat $src > $out"
add qts-filter  "$qts -f cp866 -t cp1251 < $src | cat > /dev/null" true
add cat-filter  "cat < $src | cat > /dev/null" true
add qts-to8     "$qts -f cp866 -t utf-8 $src > $out"
# Writing the UTF-8 result alone, 1.7 times the source: the bound of any conversion to it.
add cat-utf8    "cat $srcu > $out"
add iconv-to8   "iconv -f CP866 -t UTF-8 $src > $out"
add uconv-to8   "uconv -f cp866 -t utf-8 $src > $out"
add qts-from8   "$qts -f utf-8 -t cp866 $srcu > $out"
add iconv-from8 "iconv -f UTF-8 -t CP866 $srcu > $out"
add uconv-from8 "uconv -f utf-8 -t cp866 $srcu > $out"
add qts-i       "$qts -f cp866 -t cp1251 -i $small/*" make_small
add iconv-loop  "for f in $small/*; do iconv -f CP866 -t CP1251 \"\$f\" > \"\$f.t\" && mv \"\$f.t\" \"\$f\"; done" make_small
add enconv-i    "enconv -L russian -x CP1251 $small/*" make_small

# How busy the machine was: the load average before the first round and after the last.
load() { echo "$1: load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"; }
load_before=$(load "before the rounds")
[ "$busy" = 0 ] || start_burners

names=("${!cmd[@]}")
results=$dir/times.txt
: >"$results"
cat "$src" "$srcu" >/dev/null
for round in $(seq "$rounds"); do
    for name in $(printf '%s\n' "${names[@]}" | shuf); do
        eval "${prep[$name]}"
        # No run pays for the dirty pages of the one before it.
        sync
        start=$(date +%s.%N)
        bash -c "${cmd[$name]}"
        end=$(date +%s.%N)
        echo "$name $(echo "$end - $start" | bc)" >>"$results"
    done
    echo "round $round of $rounds done" >&2
done
load_during=$(load "after the rounds")
stop_burners
rm -rf "$out" "$small" "$dir/seed"
echo "$load_before"
echo "$load_during$([ "$busy" = 0 ] || echo ", with $(nproc) CPU burners")"

python3 - "$results" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    name, t = line.split()
    times.setdefault(name, []).append(float(t))
med = {n: statistics.median(v) for n, v in times.items()}
for n in sorted(times):
    v = times[n]
    print(f"{n:12} min {min(v):7.3f}  median {med[n]:7.3f}  max {max(v):7.3f} s")
def ratio(a, b, goal):
    print(f"{a} / {b}: {med[a] / med[b]:.2f}x  ({goal})")
ratio("qts-file", "cat-file", "goal <= 1.05")
ratio("qts-filter", "cat-filter", "goal <= 1.05")
ratio("iconv-to8", "qts-to8", "goal >= 10")
ratio("uconv-to8", "qts-to8", "goal >= 3")
ratio("qts-to8", "cat-utf8", "writing the result alone: 1")
ratio("iconv-from8", "qts-from8", "goal >= 10")
ratio("uconv-from8", "qts-from8", "goal >= 3")
ratio("iconv-loop", "qts-i", "goal >= 20")
ratio("enconv-i", "qts-i", "goal > 1")
PY

for args in "-f cp866 -t cp1251 $src" "-f cp866 -t utf-8 $src" "-f utf-8 -t cp866 $srcu"; do
    peak=$(/usr/bin/time -f %M "$qts" $args 2>&1 >/dev/null | tail -1)
    echo "peak memory, qts-decoder $args: $((peak / 1024)).$(((peak % 1024) * 10 / 1024)) MiB (goal < 16)"
done
