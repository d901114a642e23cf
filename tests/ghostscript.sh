#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# velk's documents run through a real PostScript interpreter (Ghostscript):
# one table of documents, each with what the interpreter must show.
set -u
velk=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/interpreter.sh"

# Inputs.
lines() { seq 1 "$1" | sed 's/^/line /'; }
printf 'The quick brown fox\njumps (over) the \\ lazy %% dog\n\n%s\n' 'a b  c' >"$work/plain.txt"
lines 5 >"$work/five.txt"
lines 6 >"$work/six.txt"
lines 7 >"$work/seven.txt"
{ lines 3; printf '\f'; lines 8; printf '\f\f'; lines 1; } >"$work/feeds.txt"
lines 10000 >"$work/long.txt"
: >"$work/empty.txt"
printf 'HHHH\n' >"$work/h.txt"
printf '\tH\n' >"$work/tab.txt"
printf 'ab\tH\n' >"$work/tab2.txt"
printf '\036 0.5 setgray \036MMMM\n\fMMMM\n' >"$work/gray.txt"
# Passages that end with no line end, before each kind of statement.
printf 'text\n\036 0.5 setgray\036\nmore\n' >"$work/passage-name.txt"
printf '\036 0.5 setgray\036\tx\n' >"$work/passage-tab.txt"
printf 'a\n\036 0 0 moveto\036\fb\n' >"$work/passage-name-feed.txt"
printf 'p1\n\036 %% note\036\fp2\n' >"$work/passage-comment-feed.txt"
printf '\036 %% note\036word\n' >"$work/passage-comment-text.txt"
printf 'word\n\036 %% note' >"$work/passage-comment-end.txt"
printf 'ab\036 %% c\036cd\n' >"$work/passage-literal.txt"
# Every byte value; 0x1E twice, an empty embedded passage.
for ((b = 0; b < 256; b++)); do
  printf "\\$(printf %03o "$b")"
  [ "$b" = 30 ] && printf '\036'
done >"$work/bytes.txt"

failed=0
fail() {
  echo "FAIL $name: $*"
  failed=1
  case_failed=1
}

# Pages that the settings imply: each segment between form feeds holds its
# line feeds at (T - B) / D + 1 a page, and ends on a page of its own.  The
# settings below keep clear of a line that falls exactly on B: whether it
# stays on its page depends on how the interpreter rounds currentpoint.
pages_implied() {  # pages_implied T B D FILE
  local per_page=$((($1 - $2) / $3 + 1))
  awk -v per="$per_page" 'BEGIN { RS = "\f"; pages = 0 }
    { pages += int(gsub(/\n/, "\n") / per) + 1 }
    END { if (NR == 0) pages = 1; print pages }' "$4"
}

near() {  # near GOT WANT: within one unit
  awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(d <= 1 && d >= -1) }'
}

# Checks, named in the table's last column:
#   pages=T,B,D  the page count matches what T, B and D imply
#   words        txtwrite gives back the input's words, line by line
#   box=x,y      the first page's text starts at x (left) and y (baseline)
#   onpaper      every page's text lies within the letter paper (or the page is empty)
#   half=FILE    the text's extent is half that of FILE in defaults
#   gray         page 1 prints 50% gray, page 2 black again
#   count=N      exactly N pages
#   shows=A_B    txtwrite gives back the words A B (underscores for spaces)
check() {
  local file=$1 input=$2 what=$3
  local boxes
  case $what in
    pages=*)
      IFS=, read -r t b d <<<"${what#pages=}"
      local want got
      want=$(pages_implied "$t" "$b" "$d" "$input")
      got=$(gs_run bbox "$file" 2>&1 | grep -c '^%%BoundingBox')
      [ "$got" = "$want" ] || fail "$got pages, the settings imply $want"
      ;;
    words)
      gs_run txtwrite "$file" -sOutputFile="$work/text" 2>/dev/null
      local squeeze='s/\r//; s/[[:space:]]+/ /g; s/^ //; s/ $//; /^$/d'
      if ! diff <(sed -E "$squeeze" "$input") <(sed -E "$squeeze" "$work/text") >"$work/diff"; then
        fail "the text differs: $(head -5 "$work/diff" | tr '\n' ' ')"
      fi
      ;;
    box=*)
      IFS=, read -r x y <<<"${what#box=}"
      read -r _ llx lly _ < <(gs_run bbox "$file" 2>&1 | grep -m1 '^%%HiResBoundingBox')
      near "$llx" "$x" && near "$lly" "$y" || fail "text starts at $llx $lly, not at $x $y"
      ;;
    onpaper)
      boxes=$(gs_run bbox "$file" 2>&1 | grep '^%%HiResBoundingBox')
      echo "$boxes" | awk '$2 $3 $4 $5 != "0.0000000.0000000.0000000.000000" &&
        ($4 <= $2 || $5 <= $3 || $2 < 0 || $3 < 0 || $4 > 612 || $5 > 792) { bad = 1 }
        END { exit bad }' || fail "text off the paper: $(echo "$boxes" | head -3 | tr '\n' ' ')"
      ;;
    half=*)
      local mine theirs
      mine=$(gs_run bbox "$file" 2>&1 | awk '/^%%HiRes/ { print $4 - $2, $5 - $3; exit }')
      "$velk" <"${what#half=}" >"$work/whole.ps"
      theirs=$(gs_run bbox "$work/whole.ps" 2>&1 | awk '/^%%HiRes/ { print $4 - $2, $5 - $3; exit }')
      read -r w h <<<"$mine"
      read -r W H <<<"$theirs"
      near "$(awk -v a="$w" 'BEGIN { print 2 * a }')" "$W" &&
        near "$(awk -v a="$h" 'BEGIN { print 2 * a }')" "$H" ||
        fail "text extent $mine, not half of $theirs"
      ;;
    count=*)
      local pages
      pages=$(gs_run bbox "$file" 2>&1 | grep -c '^%%BoundingBox')
      [ "$pages" = "${what#count=}" ] || fail "$pages pages, not ${what#count=}"
      ;;
    shows=*)
      local shown
      shown=$(gs_run txtwrite "$file" -sOutputFile=- 2>/dev/null | tr -s '[:space:]' ' ' | sed 's/^ //; s/ $//')
      [ "$shown" = "$(tr _ ' ' <<<"${what#shows=}")" ] || fail "shows '$shown'"
      ;;
    gray)
      gs_run pgmraw "$file" -r36 -dTextAlphaBits=1 -dGraphicsAlphaBits=1 \
        -sOutputFile="$work/page%d.pgm"
      local darkest=()
      for page in 1 2; do
        # The pixels are the last width x height bytes: 306 x 396 at 36 dpi.
        darkest+=("$(tail -c $((306 * 396)) "$work/page$page.pgm" | od -An -v -tu1 |
          tr -s ' ' '\n' | sed '/^$/d' | sort -n | head -1)")
      done
      [ "${darkest[0]}" = 127 ] && [ "${darkest[1]}" = 0 ] ||
        fail "darkest pixels ${darkest[*]}, not 127 (gray) then 0 (black)"
      ;;
  esac
}

# name | velk arguments | input | checks
cases=(
  "defaults||plain.txt|pages=720,54,12 words onpaper"
  "first line||h.txt|box=54.8,720"
  "empty input||empty.txt|pages=720,54,12"
  "every byte value||bytes.txt|pages=720,54,12"
  "many pages||long.txt|pages=720,54,12 onpaper"
  "form feeds|T 100 B 45 D 10|feeds.txt|pages=100,45,10"
  "lines short of a full page|T 100 B 45 D 10|five.txt|pages=100,45,10"
  "lines that fill a page|T 100 B 45 D 10|six.txt|pages=100,45,10"
  "one line more|T 100 B 45 D 10|seven.txt|pages=100,45,10"
  "margins and type|L 100 T 600 P 10 D 11|h.txt|box=100.6,600"
  "margins and type, text|L 100 T 600 P 10 D 11|plain.txt|words"
  "tab from the margin||tab.txt|box=110.8,720"
  "tab after text||tab2.txt|words"
  "tab columns of 100|L 20 C 100|tab.txt|box=120.8,720"
  "origin shift|X 0 -72|h.txt|box=54.8,648"
  "origin shift, text|X 0 -72|plain.txt|words onpaper"
  "rotation|R 5|plain.txt|words onpaper"
  "landscape|R 90 X 612 0 T 560|long.txt|pages=560,54,12 onpaper"
  "scale|S 0.5 0.5|h.txt|half=$work/h.txt box=27.4,360"
  "paper tray|N 2|long.txt|pages=720,54,12 words"
  "every set-up line|X 20 20 R 2 S 0.9 0.9 N 1|long.txt|pages=720,54,12 onpaper"
  "Helvetica|F Helvetica|plain.txt|words onpaper"
  "Times-Roman|F Times-Roman P 14 D 16|plain.txt|words onpaper"
  "embedded passage|P 48 D 50|gray.txt|gray"
  "passage ending in a name, then a line feed||passage-name.txt|count=1 shows=text_more"
  "passage ending in a name, then a tab||passage-tab.txt|count=1 shows=x"
  "passage ending in a name, then a form feed||passage-name-feed.txt|count=2 shows=a_b"
  "passage ending in a comment, then a form feed||passage-comment-feed.txt|count=2 shows=p1_p2"
  "passage ending in a comment, then text||passage-comment-text.txt|count=1 shows=word"
  "passage ending in a comment at the end||passage-comment-end.txt|count=1 shows=word"
  "passage inside a literal is text||passage-literal.txt|count=1 shows=ab_%_ccd"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name arguments input checks <<<"$row"
  read -r -a words <<<"$arguments"
  input=$work/$input
  "$velk" "${words[@]}" <"$input" >"$work/doc.ps"
  # Every document must run through without a PostScript error.
  if error=$(postscript_error "$work/doc.ps"); then
    fail "PostScript error: $error"
    continue
  fi
  case_failed=0
  for what in $checks; do
    check "$work/doc.ps" "$input" "$what"
  done
  [ $case_failed = 0 ] && echo "ok   $name"
done
exit $failed
