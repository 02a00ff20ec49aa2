#!/usr/bin/env bash
# Builds the tavidrel command (installing missing packages) and runs the main
# job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target tavidrel_cli >/dev/null
build/release/cli/tavidrel version
