#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOLINE_BUILD_TESTS=OFF \
  -DVANTOLINE_BUILD_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target VantolineStudio
exec ./build/VantolineStudio "$@"
