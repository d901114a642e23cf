#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The wrap and paper prologues through Ghostscript, on letter and A4: long
# lines wrap within the paper and lose nothing, a cut line is marked, the
# pages come as for the same text folded by hand, and the text's top keeps
# its distance from the paper's top edge.
set -u
velk=$1
top=$(cd "$(dirname "$0")/.." && pwd)
prologues=$top/prologues
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/interpreter.sh"
if ! command -v pdftotext >/dev/null; then
  echo "wrap.sh: pdftotext not found (Debian package poppler-utils)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

on() {  # on PAPER DEVICE FILE [OPTIONS...]: Ghostscript on that paper, fixed
  local paper=$1 device=$2 file=$3
  shift 3
  gs -q -dNOPAUSE -dBATCH -dSAFER -sPAPERSIZE="$paper" -dFIXEDMEDIA -sDEVICE="$device" "$@" "$file"
}
box() { on "$1" bbox "$2" 2>&1 | awk '/^%%HiResBoundingBox/ { print $2, $3, $4, $5 }'; }
pages() { on "$1" bbox "$2" 2>&1 | grep -c '^%%BoundingBox'; }
text() { on "$1" txtwrite "$2" -sOutputFile=- 2>/dev/null | sed -E 's/\r$//'; }
lines_of() {  # lines_of PAPER FILE: the lines on the pages, through PDF, which reads turned pages
  ps2pdf -sPAPERSIZE="$1" -dFIXEDMEDIA "$2" "$work/t.pdf" 2>/dev/null &&
    pdftotext -layout "$work/t.pdf" - 2>/dev/null | tr -d '\f' | sed '/^ *$/d' | wc -l
}
squeezed() { tr -d ' \t\n\r\f'; }  # what is left of a text without its white space

# A line of N page widths: digits (so that every character can be checked),
# tabs, escapes, wide characters.
line() {  # line KIND N ACROSS: chunks up to N times ACROSS cells
  local cells=0 i=0 out=""
  while ((cells < $3 * $2)); do
    case $1 in
      digits) out+="$(printf '%09d ' $i)" cells=$((cells + 10)) ;;
      tabs) out+="$(printf '%05d\t' $i)" cells=$((cells + 7)) ;;
      escapes) out+="(a)\\b$(printf '%04d' $i) " cells=$((cells + 10)) ;;
      wide) out+="中文$(printf '%04d' $i)日本" cells=$((cells + 12)) ;;
    esac
    i=$((i + 10))
  done
  printf '%s\n' "$out"
}

declare -A width=([letter]=612 [a4]=595) height=([letter]=792 [a4]=842)
for paper in letter a4; do
  W=${width[$paper]} H=${height[$paper]}
  # settings | the limit's axis in the device (x, or y when turned) | the limit | cells across
  for turn in "|x|$((W - 54))|80" "R 90 X $W 0 T 560|y|$((H - 54))|110"; do
    IFS='|' read -r settings axis limit across <<<"$turn"
    for kind in digits tabs escapes wide; do
      for n in 1 2 5; do
        name="$paper${settings:+ $settings}: $kind, $n page widths"
        line "$kind" "$n" "$across" >"$work/in.txt"
        cat "$prologues/paper" "$prologues/wrap" "$prologues/utf8" "$work/in.txt" |
          "$velk" $settings >"$work/w.ps"
        if error=$(on "$paper" bbox "$work/w.ps" 2>&1 | grep -m1 Error); then
          fail "$name: $error"
          continue
        fi
        problems=""
        # Every character comes back, in order.  On a turned page txtwrite
        # gives each string as a line of its own, in no order, and it reads
        # the wide characters' glyphs twice (theirs, and the CJK font's in
        # them): those come back through pdftotext.
        # (pdftotext puts wide pieces out of order where a line is cut:
        # they are read by MuPDF, and on a turned page compared as a set.)
        if [ -z "$settings" ] && [ "$kind" != wide ]; then
          got=$(text "$paper" "$work/w.ps" | squeezed) want=$(squeezed <"$work/in.txt")
        elif [ "$kind" = wide ]; then
          ps2pdf -sPAPERSIZE="$paper" -dFIXEDMEDIA "$work/w.ps" "$work/t.pdf" 2>/dev/null
          got=$(mutool draw -F txt "$work/t.pdf" 2>/dev/null | squeezed) want=$(squeezed <"$work/in.txt")
          if [ -n "$settings" ]; then
            got=$(grep -o . <<<"$got" | sort | tr -d '\n') want=$(grep -o . <<<"$want" | sort | tr -d '\n')
          fi
        else
          ps2pdf -sPAPERSIZE="$paper" -dFIXEDMEDIA "$work/w.ps" "$work/t.pdf" 2>/dev/null
          got=$(pdftotext -layout "$work/t.pdf" - 2>/dev/null | squeezed) want=$(squeezed <"$work/in.txt")
        fi
        [ "$got" = "$want" ] || problems+=" the text read back differs;"
        # No ink past the limit.
        read -r x0 y0 x1 y1 <<<"$(box "$paper" "$work/w.ps")"
        reach=$([ "$axis" = x ] && echo "$x1" || echo "$y1")
        awk -v r="$reach" -v l="$limit" 'BEGIN { exit !(r <= l + 0.3) }' ||
          problems+=" ink reaches $reach, past the limit $limit;"
        # More lines than page widths.
        lines=$(lines_of "$paper" "$work/w.ps")
        [ "$lines" -gt "$n" ] || problems+=" $lines lines;"

        [ -z "$problems" ] && echo "ok   $name: $lines lines" || fail "$name:$problems"
      done
    done
  done

  # The arrow: a cut line of hyphens has ink as high as the arrow, a whole
  # line of them does not.
  for n in 1 2; do
    head -c $((n == 1 ? 60 : 200)) /dev/zero | tr '\0' - >"$work/in.txt"
    echo >>"$work/in.txt"
    cat "$prologues/wrap" "$work/in.txt" | "$velk" >"$work/w.ps"
    read -r x0 y0 x1 y1 <<<"$(box "$paper" "$work/w.ps")"
    high=$(awk -v a="$y1" 'BEGIN { print (a > 720 + 6) ? "yes" : "no" }')
    want=$([ $n = 2 ] && echo yes || echo no)
    [ "$high" = "$want" ] && echo "ok   $paper: a cut line is marked, a whole one not ($([ $n = 2 ] && echo cut || echo whole))" ||
      fail "$paper: the arrow on a $([ $n = 2 ] && echo cut || echo whole) line: ink up to $y1"
  done

  # Wrapped lines that cross the bottom limit: as many pages as the same text
  # folded by hand at the wrap's width, and with page numbers, right ones.
  for ((i = 0; i < 40; i++)); do line digits 2 80; done >"$work/in.txt"
  cat "$prologues/wrap" "$prologues/page-numbers" "$work/in.txt" | "$velk" >"$work/w.ps"
  columns=$(text "$paper" "$work/w.ps" | sed -E 's/^ +//' | head -n 1 | wc -L)
  fold -w "$columns" "$work/in.txt" | "$velk" >"$work/folded.ps"
  got=$(pages "$paper" "$work/w.ps")
  want=$(pages "$paper" "$work/folded.ps")
  numbers=$(text "$paper" "$work/w.ps" | grep -o -E '^ *- [0-9]+ - *$' | tr -d ' -' | tr '\n' ' ')
  if [ "$got" = "$want" ] && [ "$numbers" = "$(seq -s ' ' 1 "$want") " ]; then
    echo "ok   $paper: wrapped at $columns columns, $got pages as folded by hand, numbered"
  else
    fail "$paper: wrapped at $columns columns, $got pages (folded by hand: $want), numbers '$numbers'"
  fi

  # paper: the first line's ink top 64.5 points below the top edge (72 less
  # Courier's ascent at 12 points), as on letter without the prologue.
  printf 'First line\n' | cat "$prologues/paper" - | "$velk" >"$work/p.ps"
  read -r x0 y0 x1 y1 <<<"$(box "$paper" "$work/p.ps")"
  awk -v t="$y1" -v h="$H" 'BEGIN { exit !((h - t - 64.55)^2 < 0.1) }' &&
    echo "ok   $paper: paper puts the first line's top $(awk -v t="$y1" -v h="$H" 'BEGIN { printf "%.1f", h - t }') points below the edge" ||
    fail "$paper: paper puts the first line's top at $y1, on paper $H high"
done
# page-numbers: the number on the paper, and below the lowest line's
# descent where the settings leave room for it.  The text is empty lines,
# so that the number is the page's only ink.
# settings | the lowest baseline a line can have (none: no room is promised)
for row in "|54" "B 0|" "X -100 -100|" "P 72 D 72|72" "D 30|60" "R 90 X 612 0 T 560|"; do
  IFS='|' read -r settings lowest <<<"$row"
  head -c 100 /dev/zero | tr '\0' '\n' | cat "$prologues/page-numbers" - | "$velk" $settings >"$work/n.ps"
  read -r x0 y0 x1 y1 <<<"$(box letter "$work/n.ps")"
  size=$(awk -v s="$settings" 'BEGIN { n = split(s, w, " "); for (i = 1; i < n; i++) if (w[i] == "P") print w[i + 1]; }')
  descent=$(awk -v p="${size:-12}" 'BEGIN { print p * 0.25 }')
  if awk -v a="$x0" -v b="$y0" -v c="$x1" -v d="$y1" 'BEGIN { exit !(a >= 0 && b >= 0 && c <= 612 && d <= 792) }' &&
    { [ -z "$lowest" ] || awk -v d="$y1" -v l="$lowest" -v e="$descent" 'BEGIN { exit !(d <= l - e) }'; }; then
    echo "ok   page-numbers${settings:+ with $settings}: the number at $x0 $y0 $x1 $y1, on the paper${lowest:+, below the text}"
  else
    fail "page-numbers${settings:+ with $settings}: the number at $x0 $y0 $x1 $y1"
  fi
done
exit $failed
