#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a small C front end
# against it with pkg-config, as a front end links any Debian library, and
# again as a CMake project that finds the installed package; each program
# then reports a sample dump through the installed library. The installed
# command must run on the installed libraries alone, from any prefix.
#   check-install.sh BUILD_DIR SOURCE_DIR MAKE_SAMPLE_DUMP [EXTRA_CFLAGS]
# EXTRA_CFLAGS: what the program needs beyond pkg-config's flags when the
# library itself was built with the sanitizers.
set -euo pipefail
trap 'echo "check-install.sh: the check on line $LINENO failed" >&2' ERR
build=$1 source=$2 maker=$3 extra=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

pcdir=$(dirname "$(find "$prefix" -name tavidrel.pc | head -n1)")
libdir=$(PKG_CONFIG_PATH=$pcdir pkg-config --variable=libdir tavidrel)
test -f "$prefix/include/tavidrel.h"
test -x "$prefix/bin/tavidrel"
soname=$(readelf -d "$libdir/libtavidrel.so" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
test "$soname" = "libtavidrel.so.1"
test -e "$libdir/$soname"

# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Werror $extra -o "$work/report_client" "$source/tests/install/report_client.c" \
   $(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs tavidrel)
"$maker" "$work/sample.mfd" 1 5 >/dev/null
(cd "$work" && LD_LIBRARY_PATH=$libdir ./report_client sample.mfd sample.txt) > "$work/out"
test "$(sed -n 2p "$work/out")" = "TV-1000 FI"
test -f "$work/sample.txt"
# The CMake package: find_package(tavidrel CONFIG) and tavidrel::tavidrel.
cmake -S "$source/tests/install/cmake-client" -B "$work/cmake-client" -G Ninja \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$extra" \
      -DREPORT_CLIENT_SOURCE="$source/tests/install/report_client.c" >/dev/null
cmake --build "$work/cmake-client" >/dev/null
(cd "$work" && LD_LIBRARY_PATH=$libdir ./cmake-client/report_client sample.mfd cmake.txt) > "$work/cmake-out"
test "$(sed -n 2p "$work/cmake-out")" = "TV-1000 FI"
cmp "$work/sample.txt" "$work/cmake.txt"
# The licence goes with the library.
test -f "$(find "$prefix" -path '*/doc/*' -name LICENSE | head -n1)"
# The public library needs the private one, by a name that carries the full
# version, and finds it in tavidrel/ beside itself.
readelf -d "$libdir/$soname" > "$work/lib.dyn"
private=$(sed -n 's/.*(NEEDED).*\[\(libtavidrel-private-.*\.so\)\].*/\1/p' "$work/lib.dyn")
test "$private" = "libtavidrel-private-$(PKG_CONFIG_PATH=$pcdir pkg-config --modversion tavidrel).so"
test -f "$libdir/tavidrel/$private"
test "$(sed -n 's/.*(RUNPATH).*\[\(.*\)\].*/\1/p' "$work/lib.dyn")" = '$ORIGIN/tavidrel'
# A front end, built either way, needs the public library only.
for client in "$work/report_client" "$work/cmake-client/report_client"; do
  readelf -d "$client" > "$work/client.dyn"
  grep -q '(NEEDED).*\[libtavidrel\.so\.1\]' "$work/client.dyn"
  if grep -q 'libtavidrel-private' "$work/client.dyn"; then
    echo "$client needs the private library" >&2
    exit 1
  fi
done
# The command links the installed libraries instead of carrying its own copy
# of their code: it needs the public library, defines none of the library's
# functions, and its code is a small part of theirs.
command=$prefix/bin/tavidrel
readelf -d "$command" > "$work/command.dyn"
grep -q '(NEEDED).*\[libtavidrel\.so\.1\]' "$work/command.dyn"
grep -q "(NEEDED).*\\[$private\\]" "$work/command.dyn"
nm --defined-only "$command" > "$work/command.nm"
if grep -q -e 'OutlineDump' -e 'TaviGeraTxtTotal' -e 'Crc16Kermit' "$work/command.nm"; then
  echo "the command defines code of the library" >&2
  exit 1
fi
text() { size "$1" | awk 'NR == 2 { print $1 }'; }
test $(( $(text "$command") * 4 )) -lt $(( $(text "$libdir/$soname") + $(text "$libdir/tavidrel/$private") ))
# Installed, the command finds both libraries from its own place, without a
# search path, and they are the installed ones; it reports the sample as the
# front end did. Moved with its prefix, it still runs.
env -u LD_LIBRARY_PATH ldd "$command" > "$work/command.ldd"
resolved() { realpath "$(sed -n "s/^[[:space:]]*$1 => \([^ ]*\) .*/\1/p" "$work/command.ldd")"; }
test "$(resolved 'libtavidrel\.so\.1')" = "$(realpath "$libdir/$soname")"
test "$(resolved "$private")" = "$(realpath "$libdir/tavidrel/$private")"
(cd "$work" && env -u LD_LIBRARY_PATH "$command" txt sample.mfd command.txt)
cmp "$work/sample.txt" "$work/command.txt"
mv "$prefix" "$work/moved"
env -u LD_LIBRARY_PATH "$work/moved/bin/tavidrel" version >/dev/null
echo "installed library, header, pkg-config file and command work from $prefix, and moved"
