#!/usr/bin/env bash
# The bash completion, loaded into bash as bash-completion loads it, completes the options of
# the program and, after -f and -t, the names of its code pages.
# Usage: check-completion.sh PROGRAM COMPLETION
set -euo pipefail
program=$1 completion=$2
fail() { echo "check-completion: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
ln -s "$program" "$tmp/bin/qts-decoder"
export PATH="$tmp/bin:$PATH"

# shellcheck source=/dev/null
source "$completion"
registration=$(complete -p qts-decoder) || fail "the completion registers nothing for qts-decoder"
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$registration")
[ -n "$function" ] || fail "no completion function in: $registration"

# The answers, one a line, for a command line whose last word is being completed.
answers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" qts-decoder "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() { # expected answers (lines), then the words of the command line
  local want=$1 got
  shift
  got=$(answers "$@")
  [ "$got" = "$want" ] || fail "'$*' completes to:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
}

expect '--from-code=' qts-decoder --fr
expect '--detect' qts-decoder --det
expect $'--verbose\n--version' qts-decoder --ve
expect $'koi-8\nkoi8\nkoi8-r\nkoi8-ru\nkoi8-u\nkoi8r\nkoi8u' qts-decoder -f koi
expect $'KOI8-R\nKOI8-RU\nKOI8-U' qts-decoder -t KOI
expect $'mac\nmac-cyrillic\nmaccyrillic' qts-decoder -f mac
expect $'auto' qts-decoder -f au
expect '' qts-decoder -t au
expect $'win\nwindows-1251' qts-decoder --to-code = wi
expect $'--to-code=win\n--to-code=windows-1251' qts-decoder --to-code=wi
expect $'utf-16\nutf-16be\nutf-16le\nutf-8\nutf16\nutf16be\nutf16le\nutf8' qts-decoder --detect -v -t utf
expect $'UTF-16\nUTF-16BE\nUTF-16LE' qts-decoder -f UTF-1

# After -f, with nothing typed yet, the names of every code page are offered, and auto.
offered=$(answers qts-decoder -f '')
for name in CP866 cp866 dos 1251 windows-1251 KOI8-R koi8-r KOI8-U koi8u KOI8-RU ISO-8859-5 cyrillic \
    MAC-CYRILLIC x-mac-cyrillic CP1125 ibm1125 CP855 ibm855 UTF-8 utf8 UTF-16 utf16 UTF-16LE utf-16le \
    UTF-16BE utf16be auto; do
  grep -Fxq "$name" <<<"$offered" || fail "-f offers no $name:"$'\n'"$offered"
done

# Elsewhere a file name is completed.
touch "$tmp/source-cp866.txt"
expect "$tmp/source-cp866.txt" qts-decoder -f cp866 -t utf-8 "$tmp/sou"
