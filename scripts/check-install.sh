#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a small C front end
# against it with pkg-config, as a front end links any Debian library; the
# program then reports a sample dump through the installed library.
#   check-install.sh BUILD_DIR SOURCE_DIR MAKE_SAMPLE_DUMP [EXTRA_CFLAGS]
# EXTRA_CFLAGS: what the program needs beyond pkg-config's flags when the
# library itself was built with the sanitizers.
set -euo pipefail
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
# The installed command answers too.
"$prefix/bin/tavidrel" version >/dev/null
echo "installed library, header, pkg-config file and command work from $prefix"
