#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The guide's recipes and the examples print through Ghostscript without an
# error, and VELK.DOC quotes every recipe file as it is.
set -u
velk=$1
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
# A stand-in for lp that keeps the job, and the built velk, first on PATH.
mkdir "$work/bin"
printf '#!/bin/sh\ncat >"$LP_JOB"\n' >"$work/bin/lp"
chmod +x "$work/bin/lp"
ln -s "$(cd "$(dirname "$velk")" && pwd)/$(basename "$velk")" "$work/bin/velk"
export PATH="$work/bin:$PATH" LP_JOB="$work/job.ps"
{
  printf 'Everyday notes\tcafé, “quoted”, 5 € and naïve\n'
  printf '%080d\n' 0
  printf 'a line of more than eighty columns, %s\n' "$(printf 'word %.0s' $(seq 1 30))"
  seq 1 100 | sed 's/^/line\t/'
} >"$work/notes.txt"
printf 'Wide notes %0150d\n' 0 >"$work/wide.txt"
printf 'Old notes caf\351 \374ber \251\n' >"$work/old.txt"

# job_shows TEXT: the job runs clean and its pages show TEXT
job_shows() {
  local error
  if error=$(postscript_error "$LP_JOB"); then
    echo "$error"
    return 1
  fi
  gs_run txtwrite "$LP_JOB" -sOutputFile=- 2>/dev/null | grep -q -F -- "$1" || { echo "no '$1' on the pages"; return 1; }
}

for tool in man:man-db col:bsdextrautils iconv:libc-bin fold:coreutils; do
  command -v "${tool%%:*}" >/dev/null || { echo "FAIL ${tool%%:*} not found (Debian package ${tool#*:})"; failed=1; }
done
# The README's everyday recipes, each line as it stands, the prologues from here.
recipes=$(awk '/^## Everyday text/ { f = 1 } f && /^```/ { if (n++) exit; next } f && n == 1' "$top/README.md")
[ -n "$recipes" ] || { echo "FAIL README: no everyday recipes"; failed=1; }
while IFS= read -r line; do
  [ -n "$line" ] || continue
  rm -f "$LP_JOB"
  (cd "$work" && bash -o pipefail -c "${line//\/usr\/local\/share\/velk/$top/prologues}") 2>"$work/err" ||
    { echo "FAIL README: $line: $(head -3 "$work/err")"; failed=1; continue; }
  case $line in
    *utf8* | *latin1*) want=café ;;
    man*) want=NAME ;;
    *wide*) want=Wide ;;
    *) want=Everyday ;;
  esac
  why=$(job_shows "$want") || { echo "FAIL README: $line: $why"; failed=1; continue; }
  if [[ $line == *page-numbers* ]]; then
    why=$(job_shows "- 2 -") || { echo "FAIL README: $line: $why"; failed=1; continue; }
  fi
  # 80 columns of 10-point Courier from L 36 fit A4's 595 points.
  if [[ $line == *"L 36"* && $line == *"80"* || $line == man* ]]; then
    wide=$(gs_run bbox "$LP_JOB" 2>&1 | awk '/^%%HiResBoundingBox/ && $4 > 595 { print $4 }' | head -1)
    [ -z "$wide" ] || { echo "FAIL README: $line: text reaches x $wide, past A4"; failed=1; continue; }
  fi
  echo "ok   README: $line"
done <<<"$recipes"

# The README's build-and-try commands as they stand: velk-print's, and
# velk's own chain of prologues: the README on A4 and on letter, no line cut
# (no ink past the margin) and every character read back as it is in the
# file (velk-print's header lines aside).
velk_print=$(dirname "$velk")/velk-print
blocks=$(awk '/^## Build and try it/ { f = 1 } /^### Everyday printing/ { f = 0 } f' "$top/README.md")
try=$(awk '/^```/ { if (n++ == 0) next; exit } n == 1' <<<"$blocks")
chain=$(grep -m1 '| ./build/velk > README.ps$' <<<"$blocks")
[[ $try == *"&& ./build/velk-print README.md -o README.ps" ]] ||
  { echo "FAIL README: the build-and-try command no longer makes README.ps: $try"; failed=1; }
[[ $chain == "cat prologues/"*" README.md | ./build/velk > README.ps" ]] ||
  { echo "FAIL README: no chain of velk's prologues that makes README.ps"; failed=1; }
squeezed_readme=$(tr -d ' \t\r\n\f' <"$top/README.md")
for paper in a4:595 letter:612; do
  # command | the right margin
  for row in "${try##*&& }|36" "$chain|54"; do
    make=${row%|*}
    margin=${row##*|}
    command=${make//.\/build\/velk-print/$velk_print}
    command=${command//.\/build\/velk /$velk }
    rm -f "$work/README.ps"
    (cd "$top" && PAPERSIZE=${paper%:*} bash -o pipefail -c "${command//README.ps/$work/README.ps}") 2>"$work/err" ||
      { echo "FAIL README: $make: $(head -3 "$work/err")"; failed=1; continue; }
    limit=$((${paper#*:} - margin))
    reach=$(gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE="${paper%:*}" -dFIXEDMEDIA -sDEVICE=bbox "$work/README.ps" 2>&1 |
      awk '/^%%HiResBoundingBox/ && $4 > m { m = $4 } END { print m + 0 }')
    text=$(gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE="${paper%:*}" -dFIXEDMEDIA -sDEVICE=txtwrite -sOutputFile=- \
      "$work/README.ps" 2>/dev/null | sed -E 's/\r$//; /^ *README\.md +[0-9-]+ [0-9:]+ +Page [0-9]+( of [0-9]+)? *$/d' | tr -d ' \t\r\n\f')
    if awk -v r="$reach" -v l="$limit" 'BEGIN { exit !(r <= l + 0.3) }' && [ "$text" = "$squeezed_readme" ]; then
      echo "ok   README: ${make%% *}'s document on ${paper%:*}: no line cut, every character as it is"
    else
      echo "FAIL README: $make on ${paper%:*}: ink to x $reach (limit $limit), text $([ "$text" = "$squeezed_readme" ] && echo as it is || echo differs)"
      failed=1
    fi
  done
done

# The title line recipe, a shell script, as the guide shows it.
recipe=$top/examples/recipes/title-line.sh
if [[ $guide != *"$(sed 's/^/    /' "$recipe")"* ]]; then
  echo "FAIL examples/recipes/title-line.sh: VELK.DOC does not quote it as it is"
  failed=1
else
  rm -f "$LP_JOB"
  (cd "$work" && bash "$recipe") 2>"$work/err"
  title="notes.txt   $(date +%Y-%m-%d)"
  titles=$(gs_run txtwrite "$LP_JOB" -sOutputFile=- 2>/dev/null | grep -c -F "$title")
  pages=$(gs_run bbox "$LP_JOB" 2>&1 | grep -c '^%%BoundingBox')
  if [ "$pages" -ge 2 ] && [ "$titles" = "$pages" ]; then
    echo "ok   examples/recipes/title-line.sh: the title on each of $pages pages"
  else
    echo "FAIL examples/recipes/title-line.sh: $titles titles on $pages pages $(head -2 "$work/err")"
    failed=1
  fi
fi

for example in "$top"/examples/*.*; do
  name=examples/$(basename "$example")
  prints "$name" <"$example" && echo "ok   $name"
done
exit $failed
