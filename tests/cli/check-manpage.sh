#!/usr/bin/env bash
# The manual page renders without a single warning, through groff and through man, shows its
# Russian texts, and names the version the build has.
# Usage: check-manpage.sh PAGE VERSION
set -euo pipefail
page=$1 version=$2
fail() { echo "check-manpage: $*" >&2; exit 1; }
for tool in groff man; do
  command -v "$tool" >/dev/null || { echo "check-manpage: $tool is missing, skipped"; exit 77; }
done

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns:"$'\n'"$warnings"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -l "$page" >"$tmp/page.txt" 2>"$tmp/warnings" \
  || fail "man failed: $(cat "$tmp/warnings")"
[ ! -s "$tmp/warnings" ] || fail "man warns:"$'\n'"$(cat "$tmp/warnings")"
grep -q 'Готово!' "$tmp/page.txt" || fail "the Russian texts do not render"

grep -q "^\.TH QTS-DECODER 1 .* \"qts-decoder $version\" " "$page" \
  || fail "the page does not name version $version"
