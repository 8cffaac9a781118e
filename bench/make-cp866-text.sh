#!/usr/bin/env bash
# Makes FILE a CP866 Russian text of SIZE_MIB MiB (lines of letters, digits and ASCII
# punctuation, CR LF ends), unless it already has that size.
# Every byte is one iconv takes, so the system's converters can run on it too.
#
#   bench/make-cp866-text.sh FILE SIZE_MIB
set -euo pipefail
src=$1
size_mib=$2
[ "$(stat -c %s "$src" 2>/dev/null || echo 0)" -eq $((size_mib << 20)) ] && exit 0
echo "Making a ${size_mib} MiB CP866 text in $src" >&2
dir=$(dirname "$src")
mkdir -p "$dir"
printf '%s\r\n' \
    'Съешь же ещё этих мягких французских булок, да выпей чаю. ЭХ, ЖИРНЫЕ ЦЫПЛЯТА!' \
    'В чащах юга жил бы цитрус? Да, но фальшивый экземпляр! 1234567890 (текст, N5).' \
    'Широкая электрификация южных губерний даст мощный толчок подъёму сельского' \
    'хозяйства; Ёлка, Щука, Юла, Ящик, Ъ и Ь: 66 букв от А до Я и от а до я.' \
    | iconv -f UTF-8 -t CP866 >"$src.seed"
while [ "$(stat -c %s "$src.seed")" -lt $((1 << 20)) ]; do
    cat "$src.seed" "$src.seed" >"$src.seed2" && mv "$src.seed2" "$src.seed"
done
head -c $((1 << 20)) "$src.seed" >"$src.chunk" && rm "$src.seed"
for _ in $(seq "$size_mib"); do cat "$src.chunk"; done >"$src"
rm "$src.chunk"
