#!/bin/sh
# `make test` runs every stage whatever the ones before it came to, and fails at its end naming each
# stage that failed: the Makefile's stage runner, in a copy of the Makefile with stand-in stages.
#
#   make_stages_test.sh <source folder>
set -u
src=$1
# Not the flags of a make that runs this test (a jobserver, -k, -n).
unset MAKEFLAGS MFLAGS MAKELEVEL
dir=$(mktemp -d "${TMPDIR:-/tmp}/kivo-make-stages.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cp "$src/Makefile" "$dir/Makefile"
cat >>"$dir/Makefile" <<'STAGES'
red-a: ; @echo red-a >>ran; exit 3
red-b: ; @echo red-b >>ran; false
green-a: ; @echo green-a >>ran
green-b: ; @echo green-b >>ran
STAGES

failures=0
# stages | the status wanted (0 or not) | the failed stages named at the end
check() {
  stages=$1 want=$2 named=$3
  rm -f "$dir/ran"
  out=$(make --no-print-directory -C "$dir" test-stages TEST_STAGES="$stages" 2>&1)
  status=$?
  ran=$(tr '\n' ' ' 2>/dev/null <"$dir/ran" | sed 's/ $//')
  verdict=ok
  if [ "$ran" != "$stages" ]; then verdict="ran [$ran]"; fi
  if [ "$want" = 0 ] && [ "$status" -ne 0 ]; then verdict="exit $status"; fi
  if [ "$want" != 0 ] && [ "$status" -eq 0 ]; then verdict="exit 0"; fi
  if [ -n "$named" ] && ! printf '%s\n' "$out" | grep -qx "make test: failed: $named"; then verdict="did not name [$named]"; fi
  if [ "$verdict" = ok ]; then
    echo "ok   [$stages]"
  else
    echo "FAIL [$stages]: $verdict"
    printf '%s\n' "$out"
    failures=$((failures + 1))
  fi
}

check "green-a green-b" 0 ""
check "red-a green-a green-b" 1 "red-a"
check "green-a red-a green-b red-b" 1 "red-a red-b"
check "green-a green-b red-b" 1 "red-b"
echo "$failures failure(s)"
[ "$failures" -eq 0 ]
