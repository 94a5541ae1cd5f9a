#!/usr/bin/env bash
# Checks what a build installs and packs. The install tree (cmake --install)
# must hold the programs, the manual pages and the documentation folder; the
# Debian package (cpack -G DEB) must carry the same files and the right
# dependencies, pass lintian without an error, a warning or an info tag that
# is not overridden, and once unpacked with dpkg -x it must work: its mkboard
# lays out the sample board from its own documentation folder, and its
# kestra, started through a link in that board, answers the board's
# requests. Its manual pages must pass mandoc -Tlint without a message, and
# its systemd units systemd-analyze verify (where that tool is installed).
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
for tool in lintian mandoc; do
  command -v $tool >/dev/null || { echo "package_test: $tool is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done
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
  share/doc/kestra/kestra.path share/doc/kestra/kestra-failure@.service
  share/doc/kestra/kestra.cron share/doc/kestra/kestra.logrotate share/doc/kestra/README.md
  share/doc/kestra/jam.md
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
version_text=$(sed -n 's/.*kVersion = "\(.*\)".*/\1/p' "$source_dir/src/platform/version.h")
version=$(tr / '~' <<<"$version_text")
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
[ "$(readlink "$work/unpacked/usr/share/man/man1/kestra16.1.gz")" = kestra.1.gz ] ||
  fail "kestra16.1.gz is not a link to kestra.1.gz"
[ "$(zcat "$work/unpacked/usr/share/doc/kestra/changelog.gz" | head -n 1)" = \
  "kestra ($version) unstable; urgency=medium" ] || fail "the changelog's newest entry is not for $version"

# Lintian, with the overrides the package carries. It should not run as root:
# as root it reads the package as nobody where it can, and its warning about
# root is no finding.
as_user=()
if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null; then
  as_user=(runuser -u nobody --)
  mkdir -m 755 "$work/lintian"
  cp "$deb" "$work/lintian/"
  chmod 755 "$work"
  deb_for_lintian="$work/lintian/$(basename "$deb")"
else
  deb_for_lintian=$deb
fi
(cd / && "${as_user[@]}" lintian --display-info --fail-on error,warning,info "$deb_for_lintian") \
  >"$work/lintian.out" 2>&1 || fail "lintian:
$(cat "$work/lintian.out")"
! grep -v '^running with root privileges is not recommended!$' "$work/lintian.out" ||
  fail "lintian said the above"

# Every manual page as packaged: mandoc's lint has nothing to say, and the
# version in its heading is the program's.
for page in "$work/unpacked/usr/share/man/man1"/*.gz; do
  lint=$(mandoc -Tlint "$page" 2>&1) || true
  [ -z "$lint" ] || fail "mandoc -Tlint $(basename "$page"):
$lint"
  # grep reads the page whole (no -q): stopping early would break zcat's
  # pipe, and the pipeline would fail for a page that is right.
  zcat "$page" | grep "^\.TH .* \"KESTRA $version_text\"" >/dev/null ||
    fail "$(basename "$page") does not name version $version_text in its heading"
done

# The systemd examples as packaged, started on the packaged kestra (the
# board's link does not exist here) and on true where no tosser is installed.
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  for unit in kestra.service kestra.timer kestra.path kestra-failure@.service; do
    cp "$work/unpacked/usr/share/doc/kestra/$unit" "$work/units/"
  done
  tosser=/usr/bin/crashmail
  [ -x "$tosser" ] || tosser=$(command -v true)
  sed -i -e "s|^ExecStart=/srv/bbs/kestra\$|ExecStart=$work/unpacked/usr/bin/kestra|" \
         -e "s|=/usr/bin/crashmail |=$tosser |" "$work/units/kestra.service"
  grep -q "^ExecStart=$work/unpacked/usr/bin/kestra\$" "$work/units/kestra.service" ||
    fail "kestra.service does not start /srv/bbs/kestra"
  (cd "$work/units" && systemd-analyze verify kestra.service kestra.timer kestra.path \
    kestra-failure@.service) \
    >"$work/verify.out" 2>&1 || fail "systemd-analyze verify:
$(cat "$work/verify.out")"
  ! grep -q kestra "$work/verify.out" || fail "systemd-analyze verify said:
$(cat "$work/verify.out")"
  # The service's sandbox: an exposure of at most 4 of 10.
  exposure=$( (cd "$work/units" && systemd-analyze security --offline=true kestra.service 2>&1) |
    sed -n 's/.*Overall exposure level for kestra.service: \([0-9.]*\).*/\1/p')
  awk -v e="$exposure" 'BEGIN { exit !(e != "" && e + 0 <= 4.0) }' ||
    fail "systemd-analyze security rates kestra.service ${exposure:-(not rated)}, above 4"
else
  echo "package_test: systemd-analyze is not installed; the systemd units were not verified"
fi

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
