#!/usr/bin/env bash
# check_deb.sh CPACK BUILD VERSION LIBDIR LINTIAN
#
# Makes the Linux package of the build folder BUILD with CPack into a temp
# folder, checks its control fields (dpkg-deb -I) and its contents (the
# library under /usr/LIBDIR), runs lintian on it (LINTIAN, its path, or ""
# to leave that out), unpacks it (dpkg-deb -x) and runs the program from
# there on a sample video.
set -euo pipefail
cpack=$1
build=$(realpath "$2")
version=$3
libdir=$4
lintian=$5
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack could not make the package"
fi
# Debian's own name: package_version_architecture.deb.
deb=$work/out/vidrask_${version}_$(dpkg --print-architecture).deb
[ "$(ls "$work/out" | grep '\.deb$')" = "$(basename "$deb")" ] ||
  fail "not $(basename "$deb") alone in: $(ls "$work/out")"

dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local value
  value=$(field "$1")
  [ "$value" = "$2" ] || fail "control field $1 is '$value', not '$2'"
}
expect_field Package vidrask
expect_field Version "$version"
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Section graphics
expect_field Maintainer "vidrask <vidrask@localhost>"
# Each field is read whole before it is looked at: a reader that stops
# early would end dpkg-deb by SIGPIPE, which pipefail counts as a failure.
description=$(field Description)
[[ "${description%%$'\n'*}" == *'24-bit BMP'* ]] || fail "Description: $description"
depends=$(field Depends)
[[ "$depends" == *libc6* ]] || fail "Depends does not name libc6: '$depends'"

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/vidrask "usr/$libdir/libvidrask_lib.a" \
    usr/include/vidrask/bmp.h usr/include/vidrask/avi.h usr/include/vidrask/cli.h \
    usr/include/vidrask/driver.h "usr/$libdir/cmake/vidrask/vidraskConfig.cmake" \
    "usr/$libdir/cmake/vidrask/vidraskConfigVersion.cmake" "usr/$libdir/pkgconfig/vidrask.pc" \
    usr/share/man/man1/vidrask.1.gz usr/share/doc/vidrask/copyright \
    usr/share/doc/vidrask/changelog.gz; do
  [ -f "$work/root/$file" ] || fail "the package holds no /$file"
done
[ -x "$work/root/usr/bin/vidrask" ] || fail "/usr/bin/vidrask is not executable"
gzip -dc "$work/root/usr/share/man/man1/vidrask.1.gz" | cmp -s - "$here/../../man/vidrask.1" ||
  fail "/usr/share/man/man1/vidrask.1.gz is not the manual page"
grep -q '^Copyright: 2026 The vidrask developers$' "$work/root/usr/share/doc/vidrask/copyright" ||
  fail "the copyright file names no holder: $(cat "$work/root/usr/share/doc/vidrask/copyright")"
grep -q '^ Permission is hereby granted, free of charge' "$work/root/usr/share/doc/vidrask/copyright" ||
  fail "the copyright file holds no licence text"

# lintian: no error and no warning, but for the maintainer address, a
# placeholder (vidrask@localhost) until the project has a real one; and no
# note of missing hardening (hardening-*, shown among the notes, -I). The
# README names the two errors of the placeholder: both must still be there,
# as errors, or the README needs an update.
if [ -z "$lintian" ]; then
  echo "skipped: the lintian check (lintian is not installed)"
else
  "$lintian" -I --fail-on none "$deb" >"$work/lintian.txt" 2>&1 || fail "lintian did not run: $(cat "$work/lintian.txt")"
  cat "$work/lintian.txt"
  found=$(grep -E '^[EW]: |^I: vidrask: hardening-' "$work/lintian.txt" |
    grep -vE '^E: vidrask: (bogus-mail-host Maintainer vidrask@localhost$|bogus-mail-host-in-debian-changelog vidrask@localhost )' ||
    true)
  [ -z "$found" ] || fail "lintian: $found"
  for tag in bogus-mail-host bogus-mail-host-in-debian-changelog; do
    grep -qE "^E: vidrask: $tag (Maintainer )?vidrask@localhost" "$work/lintian.txt" ||
      fail "lintian gives no error $tag: the README's Packages section names it"
  done
fi

"$build/make_sample_avi" "$work/clip.avi" 6 4 3 >/dev/null
mkdir "$work/run"
status=0
(cd "$work/run" && "$work/root/usr/bin/vidrask" -fic ../clip.avi >../output.txt) || status=$?
[ "$status" = 0 ] || fail "the packaged program ended with status $status: $(cat "$work/output.txt")"
grep -qx 'Ulozeno snimku: 3' "$work/output.txt" || fail "no count line: $(cat "$work/output.txt")"
[ "$(ls "$work/run")" = "$(printf 'out000.bmp\nout001.bmp\nout002.bmp')" ] ||
  fail "files written: $(ls "$work/run")"
echo "ok: $(basename "$deb") holds the program, library, headers, CMake package, pkg-config file, manual, copyright and changelog; the program splits a sample video"
