#!/usr/bin/env bash
# Sets up, builds and lists what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
echo "Built:"
find build -maxdepth 4 -type f \( -name '*.a' -o -name '*.elf' -o -perm -u+x -name 'vorlane-*' \) -not -path '*/CMakeFiles/*' | sort
