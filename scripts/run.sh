#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the built-in bench
# (or on the bench file named by DRIVECRAFTS_BENCH).  Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target drivecrafts
exec build/app/drivecrafts "$@"
