#!/usr/bin/env bash
# Makes docs/screenshot.png: a real conversion in a real terminal. Runs the release build of
# qts-decoder in xterm under Xvfb on a CP866 letter prepared in a temporary folder, types the
# two names and F1 as a user would, waits for the end of the run ("Готово!"), checks that the
# target is the letter in Windows-1251, and captures the terminal's window.
# Usage: scripts/screenshot.sh [PROGRAM [OUTPUT]]
#   PROGRAM defaults to build/release/qts-decoder (built first), OUTPUT to docs/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(xvfb xterm imagemagick xdotool fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
    "${missing[@]}"
fi

if [ $# -ge 1 ]; then
  program=$(realpath "$1")
else
  scripts/ensure-deps
  cmake --preset release >/dev/null
  cmake --build --preset release --target qts-decoder >/dev/null
  program=$PWD/build/release/qts-decoder
fi
output=$(realpath -m "${2:-docs/screenshot.png}")

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "screenshot: $*" >&2; exit 1; }

# The letter, written in DOS: CP866 with CR LF line ends.
iconv -f UTF-8 -t CP866 <<'LETTER' | sed 's/$/\r/' >"$work/letter.txt"
Дорогой друг!

Посылаю тебе письмо, набранное ещё в DOS, в кодировке CP866.
QTS-Decoder переведёт его в Windows-1251 одним нажатием F1.

С уважением,
Иван Петрович
LETTER

# Xvfb picks a free display and writes its number to the descriptor it is given.
mkfifo "$work/display"
exec {displayfd}<>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 -u "$displayfd" display || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$display

# The status file appears when the program has ended; -hold keeps its last screen shown.
LC_ALL=C.UTF-8 xterm -T qts-screenshot -geometry 80x25 -b 8 -fa 'DejaVu Sans Mono' -fs 12 \
  -bg black -fg '#aaaaaa' +sb -bc -hold \
  -e sh -c 'cd "$1" && "$2"; echo $? >"$1/status"' sh "$work" "$program" &
pids+=($!)
window=$(timeout 20 xdotool search --sync --name '^qts-screenshot$' | head -n 1) \
  || fail "the xterm window did not appear"
xdotool windowfocus --sync "$window"
sleep 2 # the program clears the screen and shows its first prompt

type_line() {
  xdotool type --delay 80 "$1"
  sleep 0.3
  xdotool key Return
  sleep 0.5
}
type_line letter.txt
type_line letter-win.txt
sleep 0.5
xdotool key F1

for _ in $(seq 300); do
  [ -s "$work/status" ] && break
  sleep 0.1
done
[ -s "$work/status" ] || fail "the program did not end"
[ "$(cat "$work/status")" = 0 ] || fail "the program ended with status $(cat "$work/status")"
iconv -f CP866 -t CP1251 "$work/letter.txt" | cmp -s - "$work/letter-win.txt" \
  || fail "the target is not the letter in Windows-1251"

sleep 1 # let xterm paint the last frame
mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "$output"
