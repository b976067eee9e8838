#!/usr/bin/env bash
# Installs a finished build into a fresh prefix and proves that the package
# works from outside: a separate CMake project finds it with
# find_package(vidrask), builds and runs; the installed program splits the
# AVI file that this outside program made; and, where pkg-config exists, the
# same program builds from the flags of vidrask.pc alone.
#
# Usage: run_package_test.sh BUILD_DIR CONSUMER_SOURCE_DIR CONFIG CMAKE CXX
#                            GENERATOR LIBDIR INCLUDEDIR BINDIR MANDIR VERSION
set -euo pipefail

build_dir=$1
consumer_source=$2
config=$3
cmake_command=$4
cxx=$5
generator=$6
libdir=$7
includedir=$8
bindir=$9
mandir=${10}
version=${11}

work=$(mktemp -d "${TMPDIR:-/tmp}/vidrask-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "package test: $*" >&2
  exit 1
}

step() {
  echo "== $*"
}

step "install into a fresh prefix"
config_args=()
if [[ -n "$config" ]]; then
  config_args=(--config "$config")
fi
"$cmake_command" --install "$build_dir" --prefix "$prefix" "${config_args[@]}"

step "installed files"
for file in \
    "$bindir/vidrask" \
    "$includedir/vidrask/bmp.h" "$includedir/vidrask/avi.h" \
    "$includedir/vidrask/cli.h" "$includedir/vidrask/driver.h" \
    "$libdir/libvidrask_lib.a" \
    "$libdir/cmake/vidrask/vidraskConfig.cmake" \
    "$libdir/cmake/vidrask/vidraskConfigVersion.cmake" \
    "$libdir/cmake/vidrask/vidraskTargets.cmake" \
    "$libdir/pkgconfig/vidrask.pc" \
    "$mandir/man1/vidrask.1.gz"; do
  [[ -f "$prefix/$file" ]] || fail "missing $file"
done
[[ -x "$prefix/$bindir/vidrask" ]] || fail "$bindir/vidrask is not executable"

step "configure and build the outside project with find_package(vidrask)"
"$cmake_command" -S "$consumer_source" -B "$work/consumer-build" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
found_dir=$(sed -n 's/^vidrask_DIR:[A-Z]*=//p' "$work/consumer-build/CMakeCache.txt")
[[ "$found_dir" == "$prefix/"* ]] || fail "find_package took vidrask from '$found_dir', not from $prefix"
"$cmake_command" --build "$work/consumer-build" "${config_args[@]}"
consumer=$(find "$work/consumer-build" -type f -name consumer -perm -u+x -print -quit)
[[ -n "$consumer" ]] || fail "the outside project built no program"

step "run the outside program"
mkdir "$work/run"
"$consumer" "$work/run" || fail "the outside program exited with status $?"

step "the installed program splits the outside program's AVI file"
(
  cd "$work/run"
  "$prefix/$bindir/vidrask" -fic clip.avi -foc frame000.bmp
) || fail "the installed vidrask exited with status $?"
[[ -f "$work/run/frame000.bmp" ]] || fail "no frame000.bmp"
# Frame 1 holds the same picture as picture.bmp, so its file is the same.
cmp "$work/run/frame001.bmp" "$work/run/picture.bmp" || fail "frame001.bmp differs from picture.bmp"
[[ ! -e "$work/run/frame002.bmp" ]] || fail "more files than frames"

if command -v pkg-config >/dev/null 2>&1; then
  step "build the same program from the flags of vidrask.pc"
  export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
  pc_version=$(pkg-config --modversion vidrask)
  [[ "$pc_version" == "$version" ]] || fail "vidrask.pc gives version $pc_version, not $version"
  read -r -a pc_flags <<<"$(pkg-config --cflags --libs vidrask)"
  "$cxx" -std=c++17 -Wall -Wextra "$consumer_source/main.cpp" "${pc_flags[@]}" \
    -o "$work/consumer-pc"
  mkdir "$work/run-pc"
  "$work/consumer-pc" "$work/run-pc" || fail "the pkg-config build exited with status $?"
elif [[ -n "${VIDRASK_CI:-}" ]]; then
  fail "pkg-config is not installed (a missing test tool fails in CI)"
else
  step "pkg-config not installed: its check is skipped"
fi

echo "package test: passed"
