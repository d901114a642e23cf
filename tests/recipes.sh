#!/usr/bin/env bash
# The guide's recipes and the examples print through Ghostscript without an
# error, and VELK.DOC quotes every recipe file as it is.
set -u
velk=$1
top=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/interpreter.sh"
failed=0
guide=$(cat "$top/VELK.DOC")

prints() {  # prints NAME: standard input through velk and gs, without an error
  local error
  if error=$("$velk" | postscript_error -); then
    echo "FAIL $1: $error"
    failed=1
    return 1
  fi
}

for recipe in "$top"/examples/recipes/*.txt; do
  name=examples/recipes/$(basename "$recipe")
  block=$(sed 's/^/    /' "$recipe")
  if [[ $guide != *"$block"* ]]; then
    echo "FAIL $name: VELK.DOC does not quote it as it is"
    failed=1
    continue
  fi
  # The same conversion from caret notation that the guide shows.
  sed 's/\^\^/\x1e/g; s/\^L/\f/g' "$recipe" | prints "$name" && echo "ok   $name"
done
for example in "$top"/examples/*.*; do
  name=examples/$(basename "$example")
  prints "$name" <"$example" && echo "ok   $name"
done
exit $failed
