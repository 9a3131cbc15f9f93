#!/usr/bin/env bash
# Every entry below <folder> with its type, mode, time of change, link target
# and, for files, checksum: two listings differ when anything in it changed.
set -euo pipefail
cd "$1"
find . -printf '%p %y %m %T@ %l\n' | LC_ALL=C sort
find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum
