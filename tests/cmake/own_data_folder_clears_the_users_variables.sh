#!/bin/sh
# own_data_folder_clears_the_users_variables.sh <own_data_folder.sh> <base folder> <source folder>
# Every variable the program's sources name (VORLANE_* and ZUNO_* names, and
# each name handed to a function that reads the environment), and SDL's
# sound driver, set in the user's shell, reaches no test: each is dropped or
# leads into the test's own home. Only TMPDIR goes through, the temporary
# folder the tests make their own folders in. A variable the test sets after
# the launcher reaches it.
set -eu
launcher=$1
base=$2
sources=$3
rm -rf "$base"
fail() {
  echo "own_data_folder.sh: $*" >&2
  exit 1
}
# The program's own code: every folder but the tests and any build folder.
program_sources() {
  find "$sources"/* -type d \( -name tests -o -exec test -e '{}/CMakeCache.txt' ';' \) -prune -o \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print
}
names=$(program_sources | xargs grep -ohE '"(VORLANE|ZUNO)_[A-Z0-9_]+"|[A-Za-z]*(getenv|Env|Environment)[A-Za-z]*\("[A-Z][A-Z0-9_]*"' |
  grep -oE '"[A-Z][A-Z0-9_]*"' | tr -d '"' | sort -u)
for expected in VORLANE_SETTINGS_PATH VORLANE_MC0_DIR HOME TEMP; do
  printf '%s\n' "$names" | grep -qx "$expected" || fail "the scan of $sources found no $expected"
done
names="$names SDL_AUDIODRIVER"
user_values=$(for name in $names; do printf '%s=set-by-the-user ' "$name"; done)
# Unquoted: one NAME=value word each.
seen=$(env $user_values sh "$launcher" "$base" env)
leaked=""
for name in $names; do
  [ "$name" = TMPDIR ] && continue
  if printf '%s\n' "$seen" | grep -qx "$name=set-by-the-user"; then leaked="$leaked $name"; fi
done
[ -z "$leaked" ] || fail "the user's value reaches the test:$leaked"
own=$(VORLANE_HEADLESS=set-by-the-user sh "$launcher" "$base" env VORLANE_HEADLESS=own sh -c 'echo "$VORLANE_HEADLESS"')
[ "$own" = own ] || fail "VORLANE_HEADLESS=own set after the launcher gives '$own'"
[ -z "$(ls "$base")" ] || fail "the tests left $(ls "$base")"
echo "none of the $(printf '%s\n' $names | wc -l) variables the program reads reaches a test from the user's shell"
