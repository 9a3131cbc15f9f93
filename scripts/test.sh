#!/usr/bin/env bash
# Sets up, builds and runs every test. CMAKE_BUILD_PARALLEL_LEVEL limits the
# build's parallel jobs and CTEST_PARALLEL_LEVEL the tests run at once; both
# default to every core.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --label-exclude 'fuzz|vu-long'
