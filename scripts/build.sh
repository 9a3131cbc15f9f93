#!/usr/bin/env bash
# Configures ./build when it has no CMake cache yet, then builds everything
# into it; the build itself configures again whenever a CMake file changed.
# It runs a job per core unless CMAKE_BUILD_PARALLEL_LEVEL says how many.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build
