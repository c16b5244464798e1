#!/usr/bin/env bash
# Builds quillock with warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. ./deps.sh
quillock_need "${QUILLOCK_BUILD_PACKAGES[@]}"

export QT_QPA_PLATFORM=offscreen
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUILLOCK_WERROR=ON >/dev/null
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2
