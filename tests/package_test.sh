#!/usr/bin/env bash
# Checks what a build installs and packs. The install tree (cmake --install)
# must hold the programs, the manual pages and the documentation folder; the
# Debian package (cpack -G DEB) must carry the same files and the right
# dependencies, and once unpacked with dpkg -x it must work: its mkboard lays
# out the sample board from its own documentation folder, and its kestra,
# started through a link in that board, answers the board's requests.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

files=(
  bin/kestra bin/kestra16 bin/ftndump bin/mkboard
  share/man/man1/kestra.1.gz share/man/man1/kestra16.1.gz
  share/man/man1/ftndump.1.gz share/man/man1/mkboard.1.gz
  share/doc/kestra/copyright share/doc/kestra/changelog.gz
  share/doc/kestra/kestra.cfg share/doc/kestra/replyhdr.tpl share/doc/kestra/replyftr.tpl
  share/doc/kestra/board.txt share/doc/kestra/kestra.service share/doc/kestra/kestra.timer
  share/doc/kestra/kestra.cron share/doc/kestra/README.md
)

# The install tree.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in "${files[@]}"; do
  [ -f "$work/prefix/$file" ] || fail "cmake --install put no $file"
done
for program in kestra kestra16 ftndump mkboard; do
  [ -x "$work/prefix/bin/$program" ] || fail "bin/$program is not executable"
done

# The package.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
version=$(sed -n 's/.*kVersion = "\(.*\)".*/\1/p' "$(dirname "$0")/../src/platform/version.h" | tr / '~')
deb="$work/pack/kestra_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$work/pack")"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libgcc-s1; do
  [[ "$depends" == *"$library "* || "$depends" == *"$library" ]] || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = kestra ] || fail "the package is not named kestra"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "the package is not for amd64"
dpkg -x "$deb" "$work/unpacked"
for file in "${files[@]}"; do
  [ -f "$work/unpacked/usr/$file" ] || fail "the package has no /usr/$file"
done

# The packaged programs at work: a board laid out by the packaged mkboard
# from the packaged sample description, a link to the packaged kestra in it.
board="$work/board"
"$work/unpacked/usr/bin/mkboard" "$work/unpacked/usr/share/doc/kestra/board.txt" "$board" >/dev/null
ln -s "$work/unpacked/usr/bin/kestra" "$board/kestra"
check=$(cd "$board" && "$board/kestra" --check) || fail "kestra --check found: $check"
(cd "$board" && "$board/kestra" >"$work/run.out" 2>&1) || fail "the run failed: $(cat "$work/run.out")"
grep -q "^Reading config from $board/kestra.cfg\$" "$work/run.out" ||
  fail "the run did not read the configuration beside its link"
shopt -s nullglob
packets=("$board"/inbound/*.PKT)
[ ${#packets[@]} -eq 1 ] || fail "expected one packet in the board's inbound, found ${#packets[@]}"
replies=$("$work/unpacked/usr/bin/ftndump" "${packets[0]}" | grep -c '^Message ') || true
[ "$replies" -ge 1 ] || fail "the packet holds no reply"
