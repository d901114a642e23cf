#!/usr/bin/env bash
# Golden documents: for each tests/golden/NAME.args (one argument a line) and
# NAME.in, velk must write exactly NAME.ps.  With --update, writes NAME.ps
# from the built velk instead, for a reviewer to read in the diff.
set -u
velk=$1
update=${2:-}
dir=$(dirname "$0")/golden
failed=0
for args_file in "$dir"/*.args; do
  name=${args_file%.args}
  mapfile -t arguments <"$args_file"
  if [ "$update" = --update ]; then
    "$velk" "${arguments[@]}" <"$name.in" >"$name.ps"
    continue
  fi
  if ! "$velk" "${arguments[@]}" <"$name.in" | cmp -s - "$name.ps"; then
    echo "golden $(basename "$name"): output differs from $name.ps:"
    "$velk" "${arguments[@]}" <"$name.in" | diff "$name.ps" - | head -20
    failed=1
  fi
done
[ $failed = 0 ] && echo "golden: all documents as expected"
exit $failed
