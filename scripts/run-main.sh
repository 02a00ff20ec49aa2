#!/usr/bin/env bash
# The main job: builds the tavidrel command (installing missing packages)
# and the one-day sample dump when it is not there yet (the script
# samples/one-day.tvs run live on the emulated printer and recorded), reports
# it as plain text and shows the first lines of the detail tape.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target tavidrel_cli >/dev/null
# The sample dumps are rebuilt only when their scripts or their maker changed.
cmake --build build/release -j "$(nproc)" --target sample_dumps >/dev/null

out=build/samples
mkdir -p "$out"
cp build/release/samples/one-day.mfd "$out/one-day.mfd"
dump=$out/one-day.mfd

tavidrel=$PWD/build/release/cli/tavidrel
(cd "$out" && "$tavidrel" txt one-day.mfd one-day.txt)
echo "detail tape of $dump ($out/one-day.txt), first lines:"
if [ -s "$out/one-day.txt" ]; then
  head -n 40 "$out/one-day.txt" | iconv -f CP1252 -t UTF-8 | tr -d '\r'
else
  echo "(the report is empty: no replayed command printed anything)"
fi
echo
echo "log of the walk ($out/Tavidrel.log):"
iconv -f CP1252 -t UTF-8 "$out/Tavidrel.log" | tr -d '\r' | sed '/^$/d'
