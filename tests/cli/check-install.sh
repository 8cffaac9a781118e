#!/usr/bin/env bash
# `cmake --install` puts the program, its gzipped manual page, its bash completion and its
# copyright and changelog under the prefix, nothing else, and the installed program runs.
# Usage: check-install.sh CMAKE BUILD_DIR PAGE COMPLETION VERSION
set -euo pipefail
cmake=$1 build=$2 page=$3 completion=$4 version=$5
fail() { echo "check-install: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 \
  || fail "cmake --install failed:"$'\n'"$(cat "$tmp/install.log")"

installed=$(cd "$prefix" && find . -type f | sort)
expected=$'./bin/qts-decoder\n./share/bash-completion/completions/qts-decoder
./share/doc/qts-decoder/changelog.gz\n./share/doc/qts-decoder/copyright\n./share/man/man1/qts-decoder.1.gz'
[ "$installed" = "$expected" ] || fail "installed:"$'\n'"$installed"$'\n'"expected:"$'\n'"$expected"

[ -x "$prefix/bin/qts-decoder" ] || fail "bin/qts-decoder is not executable"
gzip -dc "$prefix/share/man/man1/qts-decoder.1.gz" | cmp -s - "$page" \
  || fail "the installed manual page is not docs/qts-decoder.1"
cmp -s "$prefix/share/bash-completion/completions/qts-decoder" "$completion" \
  || fail "the installed completion is not completion/qts-decoder.bash"
out=$("$prefix/bin/qts-decoder" --version) || fail "the installed program failed"
[ "$out" = "qts-decoder $version" ] || fail "the installed program says: $out"
