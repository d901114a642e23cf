#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# velk-print through Ghostscript: 80 columns fit on every paper and way up,
# a grid gives its lines, the header names the file, its time and page on
# every page, two-up halves the sheets, page ranges print just those pages,
# line numbers, several files, hostile names; its outputs and its refusals.
# (Its default printer, lp, is tested in cups.sh, which has a cupsd.)
set -u
print=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/interpreter.sh"
if ! command -v pdftotext >/dev/null; then
  echo "print.sh: pdftotext not found (Debian package poppler-utils)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}
export TZ=UTC PAPERCONF=/dev/null
unset PAPERSIZE
cd "$work" || exit 1

page_count() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }
page_text() {  # page_text PDF N: its lines, spaces at the ends dropped
  pdftotext -layout -f "$2" -l "$2" "$1" - 2>/dev/null | tr -d '\f' | sed -E 's/^ +//; s/ +$//; /^$/d'
}
all_text() { pdftotext -layout "$1" - 2>/dev/null | tr -d '\f' | sed -E 's/^ +//; s/ +$//; /^$/d'; }
media() {  # media PDF: the first page as it is seen, WIDTHxHEIGHT (turned where it says so)
  pdfinfo "$1" 2>/dev/null | awk '/^Page size:/ { w = $3; h = $5 } /^Page rot:/ { r = $3 }
    END { if (r == 90 || r == 270) { t = w; w = h; h = t }; printf "%.0fx%.0f", w, h }'
}

# 200 lines of exactly 80 columns, each its number first and a bar last.
for ((i = 1; i <= 200; i++)); do printf '%03d%s|\n' $i "$(printf '%76s' '' | tr ' ' -)"; done >w80.txt
touch -d '2026-12-24 18:05' w80.txt

# options | paper | sheets | the sheet as seen (points)
# Every line comes back whole (its bar last), none wrapped.
fit_cases=(
  "|a4|4|595x842"
  "|letter|4|612x792"
  "-r|a4|6|842x595"
  "-r|letter|6|792x612"
  "-2|a4|2|842x595"
  "-2|letter|2|792x612"
  "-2 -n|a4|2|842x595"
  "--columns 132 -r|a4|5|842x595"
  "--no-header|a4|4|595x842"
)
for row in "${fit_cases[@]}"; do
  IFS='|' read -r options paper sheets size <<<"$row"
  read -r -a args <<<"$options"
  rm -f out.pdf
  if ! "$print" "${args[@]}" --paper "$paper" w80.txt -o out.pdf 2>err.txt; then
    fail "velk-print $options --paper $paper: $(cat err.txt)"
    continue
  fi
  problems=""
  [ "$(page_count out.pdf)" = "$sheets" ] || problems+=" $(page_count out.pdf) sheets, not $sheets;"
  [ "$(media out.pdf)" = "$size" ] || problems+=" paper $(media out.pdf), not $size;"
  whole=$(all_text out.pdf | grep -o -E '[0-9]{3}-{76}\|' | sort -u | wc -l)
  [ "$whole" = 200 ] || problems+=" $whole of 200 lines whole;"
  extra=$(all_text out.pdf | grep -v -E '[0-9]{3}-{76}\||Page [0-9]' | head -n 1)
  [ -z "$extra" ] || problems+=" a line of something else: '$extra';"
  [ -z "$problems" ] && echo "ok   80 columns fit: $options on $paper" ||
    fail "velk-print $options --paper $paper:$problems"
done

# The last columns: 80 fit, the 81st wraps (the wrap prologue's arrow is
# drawn, not a character: the line comes back in two parts).
printf '%080d\n%081d\n' 0 0 >edge.txt
"$print" --paper a4 --no-header edge.txt -o edge.pdf
lines=$(all_text edge.pdf | tr -d ' ' | grep -c .)
[ "$lines" = 3 ] && echo "ok   the 80th column fits, the 81st wraps" ||
  fail "80 and 81 columns: $lines lines: $(all_text edge.pdf)"
# Blanks at a line's end take no cells: 80 columns and spaces or a tab
# after them, or blanks alone, never wrap (a line's blanks before its
# text stay).
printf '%080d   \n%080d\t \n       \n  x\n' 0 0 >blanks.txt
"$print" --paper a4 --no-header blanks.txt -o blanks.pdf
got=$(pdftotext -layout blanks.pdf - | tr -d '\f' | grep -v '^$' | sed 's/ *$//' | tr '\n' '|')
[ "$got" = "$(printf '%080d|%080d|  x|' 0 0)" ] && echo "ok   blanks at a line's end take no cells" ||
  fail "blanks at a line's end: '$got'"

# A line printer's grid: 66 lines a page (and 132 columns).
for ((i = 1; i <= 140; i++)); do printf 'L%03d %0127d\n' $i 0; done >grid.txt
"$print" --paper a4 --grid 132x66 grid.txt -o grid.pdf
counts="$(page_text grid.pdf 1 | grep -c '^L') $(page_text grid.pdf 2 | grep -c '^L') $(page_text grid.pdf 3 | grep -c '^L')"
whole=$(all_text grid.pdf | grep -c -E '^L[0-9]{3} 0{127}$')
[ "$counts" = "66 66 8" ] && [ "$whole" = 140 ] && echo "ok   --grid 132x66: 66 lines a page, 132 columns" ||
  fail "--grid 132x66: lines a page '$counts', $whole of 140 whole"

# The header on every page: the name as given, the file's time, the page.
"$print" --paper letter w80.txt -o h.pdf
problems=""
for ((n = 1; n <= 4; n++)); do
  first=$(page_text h.pdf $n | head -n 1 | tr -s ' ')
  [ "$first" = "w80.txt 2026-12-24 18:05 Page $n of 4" ] || problems+=" page $n: '$first';"
done
[ -z "$problems" ] && echo "ok   the header: name, time and page on every page" || fail "header:$problems"
# A name too long for the header: its middle left out (… in its place),
# its end kept, at the text's own size.
long=$(printf 'a%.0s' $(seq 70))/$(printf 'b%.0s' $(seq 70))/$(printf 'c%.0s' $(seq 40)).txt
mkdir -p "$(dirname "$long")" && seq 3 >"$long"
height() { pdftotext -bbox long.pdf - | grep -m1 -F ">$1<" | sed -E 's/.*yMin="([0-9.]+)".*yMax="([0-9.]+)".*/\2 \1/' | awk '{ printf "%.1f", $1 - $2 }'; }
for way in "" -2; do
  "$print" $way --paper a4 "$long" -o long.pdf
  first=$(pdftotext -layout long.pdf - | head -n 1)
  [[ "$first" =~ ^a+…[abc/]*cccccccccc\.txt\ +[0-9-]+\ [0-9:]+\ +Page\ 1\ of\ 1 ]] && [ "$(height 'Page')" = "$(height 1)" ] &&
    echo "ok   a long name ${way:+($way) }shortened in its middle, at the text's size" ||
    fail "a long name $way: '$first', the header $(height Page) high, the text $(height 1)"
done
# Standard input, and --header.
date_now=$(date -u '+%Y-%m-%d')
"$print" -o - <w80.txt >stdin.ps && ps2pdf stdin.ps stdin.pdf 2>/dev/null
first=$(page_text stdin.pdf 1 | head -n 1 | tr -s ' ')
[[ "$first" == "(standard input) $date_now "*" Page 1 of 4" ]] && echo "ok   standard input's header (a file: its pages counted)" ||
  fail "standard input's header: '$first'"
# (from a pipe, read to its end before it prints: counted too)
cat w80.txt | "$print" -o - >stdin.ps && ps2pdf stdin.ps stdin.pdf 2>/dev/null
first=$(page_text stdin.pdf 2 | head -n 1 | tr -s ' ')
[[ "$first" == "(standard input) $date_now "*" Page 2 of 4" ]] && echo "ok   standard input's header from a pipe (read whole, its pages counted)" ||
  fail "standard input's header from a pipe: '$first'"
"$print" --header 'Café – naïve ) showpage (' w80.txt -o h.pdf
first=$(page_text h.pdf 2 | head -n 1 | tr -s ' ')
[ "$first" = "Café – naïve ) showpage ( 2026-12-24 18:05 Page 2 of 4" ] && echo "ok   --header: UTF-8, and no way out of its string" ||
  fail "--header: '$first'"

# Two-up keeps every line, in order, at half the sheets.
"$print" --paper a4 w80.txt -o one.pdf
"$print" --paper a4 -2 w80.txt -o two.pdf
[ "$(all_text one.pdf | grep -o -E '^[0-9]{3}-' | tr -d - | tr '\n' ' ')" = "$(seq -f %03g 1 200 | tr '\n' ' ')" ] ||
  fail "one-up lost lines"
kept=$(pdftotext -raw two.pdf - | tr -d "\f" | grep -o -E '^[0-9]{3}-' | tr -d - | tr '\n' ' ')
[ "$kept" = "$(seq -f %03g 1 200 | tr '\n' ' ')" ] && [ "$(page_count two.pdf)" = 2 ] &&
  echo "ok   two-up: half the sheets, every line in order" || fail "two-up: $(page_count two.pdf) sheets, lines '$kept'"

# The parts of a sheet hold a full page's lines where the paper has room
# for them (the leading less than 1.2 times the type, down to its ascent
# and descent): options | paper | lines a page at the least
seq -f 'line %g' 1 1000 >thousand.txt
full=""
for row in "-2|a4|66" "-2|letter|66" "-4|a4|65" "-4|letter|59" "--up 8|a4|65" "--up 8|letter|66"; do
  IFS='|' read -r way paper least <<<"$row"
  read -r -a args <<<"$way"
  "$print" "${args[@]}" --paper "$paper" thousand.txt -o full.pdf
  parts=$([ "$way" = -2 ] && echo 2 || { [ "$way" = -4 ] && echo 4 || echo 8; })
  got=$(($(pdftotext -raw -f 1 -l 1 full.pdf - | grep -c -x 'line [0-9]*') / parts))
  [ "$got" -ge "$least" ] || full+=" $way on $paper: $got lines a page, not $least;"
done
[ -z "$full" ] && echo "ok   -2, -4 and --up 8: full pages (66 lines of 80 columns two-up on A4 and letter)" ||
  fail "the parts of a sheet:$full"

# Page ranges: exactly the text of those pages, to a PDF and to PostScript.
for ((i = 1; i <= 300; i++)); do echo "line $i"; done >long.txt
"$print" --paper a4 long.txt -o all.pdf
raw() { pdftotext -raw -f "$2" -l "$3" "$1" - 2>/dev/null | tr -d '\f' | sed '/^$/d' | tr -s ' '; }
lines() { grep -x 'line [0-9]*' | sort; }
want=$( (raw all.pdf 2 3; raw all.pdf 5 5) | lines)
# (two-up's pages hold more lines: those of its own pages 2, 3 and 5)
"$print" --paper a4 -2 long.txt -o all2.pdf
per=$(($(raw all2.pdf 1 1 | grep -c -x 'line [0-9]*') / 2))
want2=$(seq 1 300 | awk -v per="$per" '{ page = int(($1 - 1) / per) + 1 } page == 2 || page == 3 || page == 5 { print "line " $1 }' | sort)
# pages | output | sheets
for row in "2-3,5|pdf|3" "2-3,5|ps|3" "2-3,5 -2|pdf|2"; do
  IFS='|' read -r pages kind sheets <<<"$row"
  read -r -a args <<<"$pages"
  "$print" --paper a4 --pages "${args[@]}" long.txt -o "sel.$kind"
  [ "$kind" = ps ] && ps2pdf -sPAPERSIZE=a4 sel.ps sel.pdf 2>/dev/null
  got=$(raw sel.pdf 1 9 | lines)
  [[ $pages == *-2 ]] && want=$want2
  [ "$got" = "$want" ] && [ "$(page_count sel.pdf)" = "$sheets" ] &&
    echo "ok   --pages $pages ($kind): just those pages" ||
    fail "--pages $pages ($kind): $(page_count sel.pdf) sheets; $(diff <(echo "$want") <(echo "$got") | head -5)"
done

# Line numbers: one per input line; a wrapped line's rest has none.
{ echo first; printf 'x%.0s' {1..120}; echo; printf '\tthird\n'; } >numbered.txt
"$print" --paper a4 -n --no-header numbered.txt -o n.pdf
got=$(page_text n.pdf 1 | tr -s ' ' | tr '\n' '/')
# (a wrapped line keeps its last cell for the wrap's arrow: 79 and 41)
want="1 first/2 $(printf 'x%.0s' {1..79})/$(printf 'x%.0s' {1..41})/3 third/"
[ "$got" = "$want" ] && echo "ok   line numbers, and none for a wrapped line's rest" || fail "line numbers: '$got'"

# Several files, one missing: each from a page 1 of its own; the status says so.
printf 'alpha\n' >a.txt
printf 'beta\n\f' >'b ) showpage (.txt'
printf 'gamma\n' >c.txt
touch -d '2026-12-24 18:05' a.txt 'b ) showpage (.txt' c.txt
mkdir folder
"$print" --paper a4 a.txt missing.txt 'b ) showpage (.txt' folder c.txt -o s.pdf 2>err.txt
status=$?
got=""
for ((n = 1; n <= $(page_count s.pdf); n++)); do got+="$(page_text s.pdf $n | tr -s ' ' | tr '\n' '/')|"; done
want="a.txt 2026-12-24 18:05 Page 1 of 1/alpha/|b ) showpage (.txt 2026-12-24 18:05 Page 1 of 1/beta/|c.txt 2026-12-24 18:05 Page 1 of 1/gamma/|"
[ $status = 1 ] && [ "$got" = "$want" ] &&
  [ "$(cat err.txt)" = $'velk-print: missing.txt: No such file or directory\nvelk-print: folder: Is a directory' ] &&
  echo "ok   several files, one missing, a folder, one with a hostile name and its own last form feed" ||
  fail "several files: status $status, pages '$got', stderr '$(cat err.txt)'"

# A 0x1E in a file prints (as U+241E, which velk writes in octal); with
# --passages its PostScript runs.
printf 'a\036(b) show\036c\n\036(d) show\036e\n' >rs.txt
"$print" --no-header rs.txt -o rs.ps
got=$(grep -c -F -e '(a\342\220\236\(b\) show\342\220\236c) show' -e '(\342\220\236\(d\) show\342\220\236e) show' rs.ps)
"$print" --no-header --passages rs.txt -o rs.pdf
ran=$(page_text rs.pdf 1 | tr '\n' /)
# (velk copies a passage inside a line into the line's string)
[ "$got" = 2 ] && [ "$ran" = "a(b) showc/de/" ] && echo "ok   0x1E prints, and --passages runs them" ||
  fail "0x1E: '$got'; with --passages: '$ran'"

# The paper: --paper, else PAPERSIZE, PAPERCONF, letter.
echo a4 >papersize
got="$(PAPERSIZE=a5 "$print" a.txt -o p.pdf && media p.pdf) $(PAPERCONF=$work/papersize "$print" a.txt -o p.pdf && media p.pdf)"
got+=" $("$print" a.txt -o p.pdf && media p.pdf) $(PAPERSIZE=a5 "$print" --paper Legal a.txt -o p.pdf && media p.pdf)"
[ "$got" = "420x595 595x842 612x792 612x1008" ] && echo "ok   the paper: --paper, PAPERSIZE, PAPERCONF, letter" ||
  fail "the paper: $got"

# PostScript on standard output, to a file, and no file left where Ghostscript fails.
"$print" a.txt -o - >o.ps && head -c 15 o.ps | grep -q '^%!PS-Adobe-2.0' && "$print" a.txt -o o2.ps && cmp -s o.ps o2.ps &&
  echo "ok   -o - and -o FILE.ps write the same PostScript" || fail "-o - and -o FILE.ps"
mkdir no-gs && ln -s "$(command -v true)" no-gs/true
PATH=$work/no-gs "$print" a.txt -o x.pdf 2>err.txt
status=$?
[ $status = 1 ] && [ ! -e x.pdf ] && grep -q "velk-print: cannot run gs: No such file or directory" err.txt &&
  echo "ok   no Ghostscript: status 1, the reason, no file" || fail "no Ghostscript: status $status, '$(cat err.txt)'"
printf '\036 1 0 div \036' >div.txt
"$print" --passages div.txt -o bad.pdf 2>err.txt
status=$?
[ $status = 1 ] && [ ! -e bad.pdf ] && grep -q "velk-print: gs failed with status 1" err.txt &&
  echo "ok   a PostScript error: status 1, Ghostscript's reason, no file" || fail "a PostScript error: status $status"
"$print" a.txt -o a.txt 2>err.txt
status=$?
[ $status = 1 ] && [ "$(cat a.txt)" = alpha ] && echo "ok   an input is not also the output" ||
  fail "input as output: status $status, '$(cat err.txt)'"

# The README's everyday jobs, each as it stands, with a stand-in for lp
# that keeps what it is given.
mkdir -p jobs/bin
# (velk-print hands lp the whole document as a file, its last argument)
printf '#!/bin/sh\nfor a; do f=$a; done\ncat "$f" >>"%s/jobs/printed"\necho "$*" >>"%s/jobs/lp-arguments"\n' "$work" "$work" >jobs/bin/lp
chmod +x jobs/bin/lp
for name in notes.txt main.c log.txt old.txt; do cp w80.txt "jobs/$name"; done
cp a.txt jobs/other.c
jobs=$(sed -n '/^### Everyday printing/,/^The type size/p' "$top/README.md" | grep -o '`velk-print [^`]*`' | tr -d '`')
[ "$(wc -l <<<"$jobs")" -ge 10 ] || fail "README: no table of everyday jobs"
ran=0
while read -r job; do
  rm -f jobs/printed jobs/*.pdf jobs/*.ps
  # (as the shell reads it: quotes, and *.c)
  (cd jobs && PATH=$work/jobs/bin:$PATH eval "\"\$print\" ${job#velk-print }" 2>"$work/err.txt")
  status=$?
  out=$(ls jobs/printed jobs/*.pdf jobs/*.ps 2>/dev/null | head -n 1)
  if [ $status != 0 ] || [ -z "$out" ] || ! head -c 4 "$out" | grep -q '^%!PS\|^%PDF'; then
    fail "README: $job: status $status, $(cat err.txt)"
  else
    ran=$((ran + 1))
  fi
done <<<"$jobs"
[ "$ran" = "$(wc -l <<<"$jobs")" ] && echo "ok   the README's $ran everyday jobs run as they stand"
grep -q -- '-d laser -t notes.txt' jobs/lp-arguments || fail "lp was not given -d laser: $(cat jobs/lp-arguments)"

# Refusals: status 2, one line and the hint, nothing written.
# arguments | the first line on stderr
refusals=(
  "--paper a44|velk-print: --paper a44: no such paper (a4, letter, legal, a3, a5 and the others of paperconf -a)"
  "--columns 0|velk-print: --columns 0: not a number of columns from 1 to 1000"
  "--columns 8x|velk-print: --columns 8x: not a number of columns from 1 to 1000"
  "--grid 132|velk-print: --grid 132: not COLUMNSxROWS, such as 132x66, each from 1 to 1000"
  "--pages 3-2|velk-print: --pages 3-2: not a list of pages, such as 2-3,7 or 5-"
  "--pages x|velk-print: --pages x: not a list of pages, such as 2-3,7 or 5-"
  "--font a(b|velk-print: --font a(b: not a PostScript font name (printable, no spaces or ()<>[]{}/%, at most 39)"
  "--encoding ebcdic|velk-print: --encoding ebcdic: iconv knows no such encoding (iconv -l lists them)"
  "--tab 0|velk-print: --tab 0: not a number of columns from 1 to 100"
  "--bogus|velk-print: no such option: --bogus"
  "-o|velk-print: option -o needs a value"
  "--columns 1000 --paper a10|velk-print: 1000 columns on a10 are too many: the type would be too small to print"
)
refused=0
for row in "${refusals[@]}"; do
  IFS='|' read -r arguments message <<<"$row"
  read -r -a args <<<"$arguments"
  rm -f r.pdf
  "$print" a.txt -o r.pdf "${args[@]}" >out.txt 2>err.txt
  status=$?
  [ $status = 2 ] && [ "$(head -n 1 err.txt)" = "$message" ] && [ ! -s out.txt ] && [ ! -e r.pdf ] ||
    { fail "velk-print $arguments: status $status, '$(head -n 1 err.txt)'"; refused=1; }
done
[ $refused = 0 ] && echo "ok   ${#refusals[@]} refusals"
"$print" --help | grep -q '^Usage: velk-print \[OPTION\]... \[FILE\]...$' && [ "$("$print" --version | head -n 1)" = "velk-print 2.2" ] &&
  echo "ok   --help and --version" || fail "--help or --version"
# Every option of the program in --help and in the manual, and the manual
# without a warning of man's.
man_text=$(MANWIDTH=200 man -l "$top/velk-print/velk-print.1" 2>/dev/null)
missing=""
for option in $(grep -o -E '^ *\{"[a-z-]+", (required|no)_argument' "$top/velk-print/options.cpp" | cut -d'"' -f2); do
  "$print" --help | grep -q -e "--$option\b" || missing+=" --$option (help)"
  grep -q -e "--$option\b" <<<"$man_text" || missing+=" --$option (manual)"
done
warnings=$(MANWIDTH=80 man --warnings -l "$top/velk-print/velk-print.1" 2>&1 >/dev/null)
[ -z "$missing" ] && [ -z "$warnings" ] &&
  echo "ok   every option in --help and in the manual, which man reads without a warning" ||
  fail "options missing:$missing; man's warnings: $warnings"
"$print" --help >/dev/full 2>err.txt
[ $? = 1 ] && [ "$(cat err.txt)" = "velk-print: write error: No space left on device" ] ||
  fail "--help into a full disk: '$(cat err.txt)'"

exit $failed
