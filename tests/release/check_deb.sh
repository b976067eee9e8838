#!/usr/bin/env bash
# check_deb.sh CPACK BUILD VERSION
#
# Makes the Linux package of the build folder BUILD with CPack into a temp
# folder, checks its control fields (dpkg-deb -I) and its contents, unpacks
# it (dpkg-deb -x) and runs the program from there on a sample video.
set -euo pipefail
cpack=$1
build=$(realpath "$2")
version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask_deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack could not make the package"
fi
deb=$work/out/vidrask-$version-Linux.deb
[ -f "$deb" ] || fail "no $(basename "$deb") in: $(ls "$work/out")"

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
field Description | head -1 | grep -q '24-bit BMP' || fail "Description: $(field Description)"
field Depends | grep -q 'libc6' || fail "Depends does not name libc6: '$(field Depends)'"

dpkg-deb -x "$deb" "$work/root"
for file in usr/bin/vidrask usr/lib/libvidrask_lib.a \
    usr/include/vidrask/bmp.h usr/include/vidrask/avi.h usr/include/vidrask/cli.h \
    usr/include/vidrask/driver.h usr/lib/cmake/vidrask/vidraskConfig.cmake \
    usr/lib/cmake/vidrask/vidraskConfigVersion.cmake usr/lib/pkgconfig/vidrask.pc \
    usr/share/man/man1/vidrask.1; do
  [ -f "$work/root/$file" ] || fail "the package holds no /$file"
done
[ -x "$work/root/usr/bin/vidrask" ] || fail "/usr/bin/vidrask is not executable"

"$build/make_sample_avi" "$work/clip.avi" 6 4 3 >/dev/null
mkdir "$work/run"
status=0
(cd "$work/run" && "$work/root/usr/bin/vidrask" -fic ../clip.avi >../output.txt) || status=$?
[ "$status" = 0 ] || fail "the packaged program ended with status $status: $(cat "$work/output.txt")"
grep -qx 'Ulozeno snimku: 3' "$work/output.txt" || fail "no count line: $(cat "$work/output.txt")"
[ "$(ls "$work/run")" = "$(printf 'out000.bmp\nout001.bmp\nout002.bmp')" ] ||
  fail "files written: $(ls "$work/run")"
echo "ok: $(basename "$deb") holds the program, library, headers, CMake package, pkg-config file and manual; the program splits a sample video"
