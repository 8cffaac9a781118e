#!/usr/bin/env bash
# CPack makes one Debian package whose fields are right and whose dependencies dpkg-shlibdeps
# found, with the files Debian asks for, that lintian passes without an error or a warning;
# unpacked into a temporary root, its program runs.
# Usage: check-package.sh CPACK CPACK_CONFIG VERSION
set -euo pipefail
cpack=$1 config=$2 version=$3
fail() { echo "check-package: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps file readelf ldd lintian; do
  command -v "$tool" >/dev/null || { echo "check-package: $tool is missing, skipped"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$cpack" --config "$config" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 \
  || fail "cpack failed:"$'\n'"$(cat "$tmp/cpack.log")"
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = qts-decoder ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Maintainer)" = "QTS-Decoder developers <developers@qts-decoder.invalid>" ] \
  || fail "Maintainer: $(field Maintainer)"
dpkg -x "$deb" "$tmp/root"
program=$tmp/root/usr/bin/qts-decoder

# Every shared library the program loads directly must come from a package in Depends: libc6
# always, libasound2 as soon as the program plays its tone through ALSA.
depends=$(field Depends)
owner() { # the package that installed a library, also across the /lib -> /usr/lib merge
  local path=$1
  { dpkg -S "$path" || dpkg -S "${path/#\/usr\/lib\//\/lib\/}" || dpkg -S "/usr$path"; } \
    2>/dev/null | head -n 1 | cut -d: -f1
}
packages=(libc6)
for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path=$(ldd "$program" | awk -v so="$soname" '$1 == so { print $3 }')
  package=$(owner "$path")
  [ -n "$package" ] || fail "no package owns $soname ($path)"
  packages+=("$package")
done
depended=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
for package in "${packages[@]}"; do
  grep -Fxq "$package" <<<"$depended" || fail "Depends lacks $package: $depends"
done
for file in usr/share/man/man1/qts-decoder.1.gz usr/share/bash-completion/completions/qts-decoder \
            usr/share/doc/qts-decoder/copyright usr/share/doc/qts-decoder/changelog.gz; do
  [ -f "$tmp/root/$file" ] || fail "no /$file in the package"
done
# The changelog's newest entry is the packaged version.
newest=$(gzip -dc "$tmp/root/usr/share/doc/qts-decoder/changelog.gz" | sed -n '1s/^qts-decoder (\([^)]*\)).*/\1/p')
[ "$newest" = "$version" ] || fail "the changelog's newest entry is for ${newest:-no version}, not $version"
lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 \
  || fail "lintian finds fault with the package:"$'\n'"$(cat "$tmp/lintian.log")"
out=$("$program" --version) || fail "the packaged program failed"
[ "$out" = "qts-decoder $version" ] || fail "the packaged program says: $out"
