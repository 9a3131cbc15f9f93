#!/usr/bin/env bash
# Sets up, builds and runs the bundled demo (any arguments go to the program).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec ./build/vorlane-pellowmire-recomp "$@"
