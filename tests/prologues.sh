#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The prologues in prologues/ through Ghostscript: the characters that come
# back from the page, the pages and their numbers, and every combination with
# rotation and scale running clean.
set -u
velk=$1
top=$(cd "$(dirname "$0")/.." && pwd)
prologues=$top/prologues
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/interpreter.sh"
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

shown() {  # shown FILE: the text that txtwrite reads off the pages, one line a line
  gs_run txtwrite "$1" -sOutputFile=- 2>/dev/null | sed -E 's/\r$//; s/^ +//; s/ +$//; /^$/d'
}
first() {  # first FILE: the first page's box
  gs_run bbox "$1" 2>&1 | grep -m1 '^%%HiResBoundingBox' | cut -d' ' -f2-
}
pages() {  # pages FILE
  gs_run bbox "$1" 2>&1 | grep -c '^%%BoundingBox'
}

for file in utf8 latin1 page-numbers; do
  [ "$(head -c 1 "$prologues/$file" | od -An -tx1 | tr -d ' ')" = 1e ] &&
    [ "$(tail -c 1 "$prologues/$file" | od -An -tx1 | tr -d ' ')" = 1e ] ||
    fail "$file: does not begin and end with its 0x1E byte"
done

# UTF-8: input bytes (printf escapes) | what the page must show.  The font
# lacks U+4E2D and U+1F600; the rest are bytes that are no valid UTF-8, and
# sequences cut by a tab.
utf8_cases=(
  'caf\303\251 na\303\257ve \303\237 \303\270|café naïve ß ø'
  '\302\251 \302\275 \302\277 \303\227 \303\267|© ½ ¿ × ÷'
  '\304\201 \305\202 \305\223 \305\240 \305\276 \304\261|ā ł œ Š ž ı'
  '\342\200\234q\342\200\235 \342\200\230s\342\200\231 \342\200\223 \342\200\224|“q” ‘s’ – —'
  '\342\200\246 \342\200\242 \342\202\254 \342\200\260 \342\200\271\342\200\272|… • € ‰ ‹›'
  '\316\261\316\262\316\263 \320\226\320\270\320\262|αβγ Жив'
  "it's \`x\` a-b|it's \`x\` a-b"
  '\344\270\255 \360\237\230\200 x|? ? x'
  'a\377b \200 \300\257 \355\240\200 \364\220\200\200|a?b ? ?? ? ?'
  'cut \303|cut ?'
  'lead \303A|lead ?A'
)
for row in "${utf8_cases[@]}"; do
  input=${row%%|*}
  want=${row#*|}
  { cat "$prologues/utf8"; printf "$input\\n"; } | "$velk" >"$work/u.ps"
  if error=$(postscript_error "$work/u.ps"); then
    fail "utf8 '$input': $error"
  elif [ "$(shown "$work/u.ps")" != "$want" ]; then
    fail "utf8 '$input': shows '$(shown "$work/u.ps")', not '$want'"
  fi
done
# Cut by a tab: one substitute on each side of it, and the tab column kept.
{ cat "$prologues/utf8"; printf 'x\303\tx\251\n'; } | "$velk" >"$work/u.ps"
got=$(shown "$work/u.ps" | tr -s ' ')
[ "$got" = "x? x?" ] || fail "utf8, a sequence cut by a tab: shows '$got'"
[ $failed = 0 ] && echo "ok   utf8: ${#utf8_cases[@]} samples come back as their characters"

# Latin-1.
{ cat "$prologues/latin1"; printf 'caf\351 \374ber \337 \251 \275 \277 it'"'"'s `x` a-b\n'; } |
  "$velk" >"$work/l.ps"
got=$(shown "$work/l.ps")
[ "$got" = "café über ß © ½ ¿ it's \`x\` a-b" ] && echo "ok   latin1: Latin-1 comes back as itself" ||
  fail "latin1: shows '$got'"

# Three pages: one ended by the bottom limit, two by form feeds.
{ seq 1 70 | sed 's/^/line /'; printf '\fsecond\n\fthird\n'; } >"$work/three.txt"
# settings | prologues (from prologues/, in order)
combinations=(
  "|page-numbers"
  "|utf8"
  "|latin1"
  "|utf8 page-numbers"
  "|page-numbers utf8"
  "|latin1 page-numbers"
  "R 90 X 612 0 T 560|utf8"
  "S 0.5 0.5|latin1"
  "X 20 20 R 2 S 0.9 0.9|utf8"
  "R 90 X 612 0 T 560|utf8 page-numbers"
  "R 90 X 612 0 T 560|latin1 page-numbers"
  "S 0.5 0.5|utf8 page-numbers"
  "X 20 20 R 2 S 0.9 0.9 N 1|utf8 page-numbers"
  "P 10 D 11 L 36 C 48|page-numbers"
)
for row in "${combinations[@]}"; do
  IFS='|' read -r arguments names <<<"$row"
  read -r -a settings <<<"$arguments"
  name="${names// /+}${arguments:+ with $arguments}"
  files=()
  for p in $names; do files+=("$prologues/$p"); done
  "$velk" "${settings[@]}" <"$work/three.txt" >"$work/plain.ps"
  cat "${files[@]}" "$work/three.txt" | "$velk" "${settings[@]}" >"$work/with.ps"
  if error=$(postscript_error "$work/with.ps"); then
    fail "$name: $error"
    continue
  fi
  want=$(pages "$work/plain.ps")
  got=$(pages "$work/with.ps")
  [ "$got" = "$want" ] || { fail "$name: $got pages, $want without the prologues"; continue; }
  # The text as it is without them, the page numbers aside.
  diff <(shown "$work/plain.ps") <(shown "$work/with.ps" | grep -v -E '^- [0-9]+ -$') >/dev/null ||
    { fail "$name: the text differs from the text without the prologues"; continue; }
  if [[ $names == *page-numbers* ]]; then
    numbers=$(shown "$work/with.ps" | grep -o -E '^- [0-9]+ -$' | tr -d ' -' | tr '\n' ' ')
    [ "$numbers" = "$(seq -s ' ' 1 "$want") " ] || { fail "$name: page numbers '$numbers'"; continue; }
  fi
  # The first page keeps its place: rotation, shift and scale survive the
  # prologue's restore.  (Page numbers would widen the box.)
  if [[ $names != *page-numbers* ]]; then
    read -r a b c d <<<"$(first "$work/plain.ps")"
    read -r e f g h <<<"$(first "$work/with.ps")"
    awk -v a="$a" -v b="$b" -v e="$e" -v f="$f" 'BEGIN { exit !((a - e)^2 + (b - f)^2 < 4) }' ||
      { fail "$name: the first page's text starts at $e $f, not at $a $b"; continue; }
  fi
  echo "ok   $name: $got pages as without${numbers:+, numbered}"
  numbers=
done
exit $failed
