#!/usr/bin/env bash
# The main job: builds the library and the tavidrel command into build/release
# (installing missing packages; `cmake --install build/release` works
# afterwards) and the one-day sample dump when it is not there yet (the
# script samples/one-day.tvs run live on the emulated printer and recorded),
# reports it as plain text beside the dump and shows the first lines of the
# detail tape and the walk's log.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target tavidrel tavidrel_cli >/dev/null
# The sample dumps are rebuilt only when their scripts or their maker changed.
cmake --build build/release -j "$(nproc)" --target sample_dumps >/dev/null

out=build/release/samples
dump=$out/one-day.mfd

tavidrel=$PWD/build/release/cli/tavidrel
# Status 3 (an empty report) still shows the log; any other failure ends here.
status=0
(cd "$out" && "$tavidrel" txt one-day.mfd one-day.txt) || status=$?
if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then exit "$status"; fi
echo "detail tape of $dump ($out/one-day.txt), first lines:"
if [ -s "$out/one-day.txt" ]; then
  head -n 40 "$out/one-day.txt" | iconv -f CP1252 -t UTF-8 | tr -d '\r'
else
  echo "(the report is empty: no replayed command printed anything)"
fi
echo
echo "log of the walk ($out/Tavidrel.log):"
iconv -f CP1252 -t UTF-8 "$out/Tavidrel.log" | tr -d '\r' | sed '/^$/d'
exit "$status"
