#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Documents that once stopped Ghostscript, or printed blank cells: each runs
# clean, and what it shows comes back; a prologue given twice changes
# nothing on the page.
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

on() {  # on PAPER DEVICE FILE [OPTIONS...]: within a time limit, which a loop would pass
  local paper=$1 device=$2 file=$3
  shift 3
  timeout 120 gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE="$paper" -dFIXEDMEDIA -sDEVICE="$device" "$@" "$file"
}
error_of() {  # error_of PAPER FILE: the first error line, or nothing
  local log
  log=$(on "$1" nullpage "$2" 2>&1) || { grep -m1 Error <<<"$log" || echo "gs failed: ${log:0:200}"; return; }
  grep -m1 Error <<<"$log"
}
shown() {  # shown PAPER FILE: the text on the pages, a line a line, spaces squeezed
  on "$1" txtwrite "$2" -sOutputFile=- 2>/dev/null | sed -E 's/\r$//; s/^ +//; s/ +$//; s/ +/ /g; /^$/d'
}
document() {  # document PROLOGUES SETTINGS INPUT: the document, into $work/d.ps
  local files=() p settings
  for p in $1; do files+=("$prologues/$p"); done
  read -r -a settings <<<"$2"
  { [ ${#files[@]} -gt 0 ] && cat "${files[@]}"; printf '%b' "$3"; } | "$velk" "${settings[@]}" >"$work/d.ps"
}

# prologues | settings | paper | input (printf %b) | what the page shows,
# lines joined by "/" (empty: only that it runs clean), or "copies:" and
# what readers copy out of the PDF (drawn characters among them)
long_e=$(python3 -c "print('é'*4000)")
fifty_two=$(printf '\\n%.0s' $(seq 52))
cases=(
  # Vietnamese and pinyin: an i under a mark, over one or two marks (a dotless i)
  "utf8||letter|Chị ỉ ǐ ḯ\n|"
  "utf8||letter|Bỉ|copies:Bỉ"
  # a combining mark over a base above U+00FF, and after a substitute byte
  "utf8||letter|а\xcc\x81 α\xcc\x81 е\xcc\x81 ž\xcc\x81 €\xcc\x81 ─\xcc\x81 █\xcc\x81 ▲\xcc\x81 ✓\xcc\x81 ←\xcc\x81 \x81\xcc\x81\n|"
  # planes 15 and 16, and the other astral planes: the substitute (their
  # text in a PDF is not checked: Ghostscript gives a glyph no Unicode value
  # above U+FFFF, and the readers guess)
  "utf8||letter|a\xf3\xb0\x80\x80b\xf4\x8f\xbf\xbfc\xf0\x9f\x98\x80d\n|"
  # the README's chain on long lines of Latin, after many blank lines
  "wrap utf8 page-numbers||letter|$long_e\n|"
  "wrap utf8 page-numbers||letter|$fifty_two$(python3 -c "print('a'*150+'é'*150)")\n|"
  "paper wrap utf8 page-numbers|P 10 D 11 L 36|a4|$(python3 -c "print(('Ж'*300+'\n')*40, end='')")|"
  # wrap with page numbers, turned and shifted: the number is no line of text
  "paper wrap utf8 page-numbers|R 180|letter|x\n|- 1 -/x"
  "paper wrap utf8 page-numbers|R 270|letter|x\n|"
  "paper wrap utf8 page-numbers|R -90|letter|x\n|"
  "paper wrap utf8 page-numbers|X 612 392|letter|x\n|"
  "paper wrap utf8 page-numbers|P 100|letter|x\n|x/- 1 -"
  # a symbol font, with a sequence cut short; its letters print as without utf8 (Greek)
  "utf8|F Symbol|letter|\xed\x98\n|"
  "utf8|F Symbol|letter|abc\n|αβχ"
  # the ends of the scales, with box drawing and wrap
  "utf8|S -0.01 100|letter|┌─┐╰╯\n|"
  "wrap utf8|R 270 S 0.01 2|letter|x\n|"
  "wrap utf8|S 100 100|letter|x┌\n|"
  "|S -0.01 100 R 180|letter|\x9f\n|"
  # a flat cell, a huge type, a font without a 0 or a question mark
  "utf8|D 0|letter|╰╭\n|"
  "utf8|D 0|letter|\xeb\x85\x84 日\n|"
  # a Greek capital that the table of names has none for, under marks
  "utf8||letter|\xe1\xbe\xab \xe1\xbe\xaf\n|"
  # a dashed box line, then a sequence that the string's end cuts
  "utf8||letter|\xe2\x94\x8a\xe2|"
  # spaces after a run, waiting when a header is drawn on the page their wrap starts
  "wrap utf8 header|T -5 S 100 0.179747|letter|\xff \xef|"
  "wrap utf8|P 32767|letter|ị\xcc\xa3╰▒\n|"
  "wrap utf8 page-numbers|F ZapfDingbats|letter|ab \xf0\x9f\x98\x80\n|"
  # a symbol the fonts do not draw prints the substitute, not an empty cell
  "utf8||letter|Status: ✅ done ❌ failed\n|copies:Status:✅done❌failed"
  # wrap fits what fits: the last character too, a wide one whole
  "paper wrap utf8||a4|$(python3 -c "print('A'*66+'é')")\n|$(python3 -c "print('A'*66+'é')")"
  "paper wrap utf8||a4|$(python3 -c "print('ж'*67)")\n|$(python3 -c "print('ж'*67)")"
  "paper wrap utf8||a4|$(python3 -c "print('ж'*68)")\n|$(python3 -c "print('ж'*66 + '/' + 'жж')")"
)
for row in "${cases[@]}"; do
  IFS='|' read -r names settings paper input want <<<"$row"
  name="${names// /+}${settings:+ with $settings}: '${input:0:40}'"
  document "$names" "$settings" "$input"
  if error=$(error_of "$paper" "$work/d.ps") && [ -n "$error" ]; then
    fail "$name: $error"
  elif [[ $want == copies:* ]]; then
    want=$(printf '%b' "${want#copies:}")
    got=$(copied "$work/d.ps" -sPAPERSIZE="$paper")
    [ "$got" = "$want" ] || fail "$name: copies out as '$got', not '$want'"
  elif [ -n "$want" ] && [ "$(shown "$paper" "$work/d.ps" | paste -sd/ | sed 's| /|/|g')" != "$want" ]; then
    fail "$name: shows '$(shown "$paper" "$work/d.ps" | paste -sd/)', not '$want'"
  fi
done
[ $failed = 0 ] && echo "ok   ${#cases[@]} documents that once failed run clean and show their text"

# A prologue given twice (an alias that adds one, a file that holds one):
# the pages are the same as with it once, to the pixel, and as fast.
raster() { on letter pgmraw "$1" -r40 -sOutputFile=- 2>/dev/null | md5sum; }
text=$(printf 'caf\303\251 \342\224\200 %s\n' $(seq 1 70); printf '\f%s\n' "$(python3 -c "print('x'*200)")")
for names in "paper" "wrap" "utf8" "latin1" "page-numbers" "header" "line-numbers" "two-up" "pages" \
  "paper wrap utf8 page-numbers" "two-up pages wrap utf8 header line-numbers"; do
  twice=""
  for p in $names; do twice+="$p $p "; done
  document "$names" "R 90 X 612 0" "$text"
  once=$(raster "$work/d.ps")
  document "$twice $names" "R 90 X 612 0" "$text"
  if error=$(error_of letter "$work/d.ps") && [ -n "$error" ]; then
    fail "${names// /+} three times: $error"
  elif [ "$(raster "$work/d.ps")" != "$once" ]; then
    fail "${names// /+} three times: the pages differ from those with it once"
  else
    echo "ok   ${names// /+} three times: the pages as with it once"
  fi
done
# Within what a printer holds: strings and the operand stack.
sources=()
for file in "$prologues"/*; do [[ $file == *.theme ]] || sources+=("$file"); done  # (the themes are highlight's)
if limits=$(python3 "$top/tests/level2_limits.py" "${sources[@]}"); then
  echo "ok   $limits" | sed "s|$prologues/||g"
else
  fail "$limits"
fi
exit $failed
