#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# velk-print's options of a print command, through Ghostscript: copies and
# sides in the page device, pages on a sheet in reading order, wrapping at
# words, "Page N of M" against the pages made, sizes, margins and lines of
# one's own, encodings, the settings files, and the messages of what
# cannot print (one line each).
set -u
print=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/interpreter.sh"
for tool in pdftotext iconv; do
  if ! command -v "$tool" >/dev/null; then
    echo "options.sh: $tool not found (Debian packages poppler-utils, libc-bin)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}
export TZ=UTC PAPERCONF=/dev/null PAPERSIZE=a4 XDG_CONFIG_HOME=$work/config HOME=$work
unset VELK_PRINT
cd "$work" || exit 1
mkdir config

page_count() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }
# the "Page N of M" of each page, one a line
headers() { pdftotext -layout "$1" - 2>/dev/null | grep -o -E 'Page [0-9]+( of [0-9]+)?'; }

seq 1 300 >numbers.txt
words="the quick brown fox jumps over the lazy dog and a well-known hyphenated word"
for i in $(seq 1 40); do printf '%s %s %s\n' "$words" "$words" "$words"; done >prose.txt
printf 'alpha\fbravo\fcharlie\fdelta\fecho\fforty\fgolf\fhotel\findia\n' >parts.txt
touch -d '2026-12-24 18:05' numbers.txt prose.txt parts.txt

# Copies and sides: in the page device of the PostScript (a duplex
# printer's device answers for them), and given to lp (in cups.sh).
# options | NumCopies Duplex Tumble
device_cases=(
  "|1 false false"
  "--copies 3|3 false false"
  "-# 2 --sides long|2 true false"
  "--sides short|1 true true"
  "--sides two-sided-long-edge|1 true false"
  "--sides one|1 false false"
)
for row in "${device_cases[@]}"; do
  IFS='|' read -r options want <<<"$row"
  read -r -a args <<<"$options"
  "$print" "${args[@]}" numbers.txt -o out.ps 2>err.txt || { fail "$options: $(cat err.txt)"; continue; }
  got=$(gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pxlmono -sOutputFile=/dev/null -c \
    '/showpage { currentpagedevice dup /NumCopies get dup null eq { pop 1 } if =only ( ) print dup /Duplex get =only ( ) print /Tumble get = quit } def' \
    -f out.ps 2>&1 | head -n 1)
  [ "$got" = "$want" ] && echo "ok   page device: ${options:-(none)}: $got" ||
    fail "page device: $options: '$got', not '$want'"
done

# With two sides each file starts on a front side: a blank back (no ink at
# all: no header, no rules between parts) where a file ends on a front, and
# with pages on a sheet its last sheet filled first.
# options | sheets | the blank sheets
printf 'one line\n' >one.txt
sides_cases=(
  "--sides long|19|8 18"
  "--sides short --pages 1-2|7|4"
  "--sides long -2|13|4 6 12"
  "|17|"
  "--sides one|17|"
)
for row in "${sides_cases[@]}"; do
  IFS='|' read -r options sheets blank <<<"$row"
  read -r -a args <<<"$options"
  "$print" "${args[@]}" numbers.txt one.txt parts.txt one.txt -o sides.pdf 2>err.txt || { fail "$options: $(cat err.txt)"; continue; }
  count=$(page_count sides.pdf)
  empty=$(gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox sides.pdf 2>&1 | grep '^%%BoundingBox' |
    awk '$0 == "%%BoundingBox: 0 0 0 0" { printf "%d ", NR }')
  [ "$count" = "$sheets" ] && [ "${empty% }" = "$blank" ] && echo "ok   ${options:-one side by default}: $sheets sheets, blank: ${blank:-none}" ||
    fail "${options:-(none)}: $count sheets, blank '${empty% }', not $sheets and '$blank'"
done

# Pages on a sheet: each page in its part, in reading order (along the
# lines, then down), and the sheets the pages need.
# options | sheets | the words of sheet 1 in reading order
up_cases=(
  "-2|5|alpha bravo"
  "-4|3|alpha bravo charlie delta"
  "--up 8|2|alpha bravo charlie delta echo forty golf hotel"
  "--up 4 -r|3|alpha bravo charlie delta"
  "--up 1|9|alpha"
)
for row in "${up_cases[@]}"; do
  IFS='|' read -r options sheets want <<<"$row"
  read -r -a args <<<"$options"
  "$print" "${args[@]}" parts.txt -o up.pdf 2>err.txt || { fail "$options: $(cat err.txt)"; continue; }
  # the words' places on sheet 1, as the sheet is seen (rows top to bottom, then left to right)
  order=$(pdftotext -f 1 -l 1 -bbox up.pdf - 2>/dev/null | python3 -c '
import re, sys
words = {"alpha", "bravo", "charlie", "delta", "echo", "forty", "golf", "hotel", "india"}
found = [(float(m[1]), float(m[0]), m[2]) for m in
         re.findall(r"xMin=\"([\d.]+)\" yMin=\"([\d.]+)\"[^>]*>([^<]+)<", sys.stdin.read()) if m[2] in words]
rows = []
for y, x, w in sorted(found):
    if rows and abs(rows[-1][0] - y) < 20: rows[-1][1].append((x, w))
    else: rows.append((y, [(x, w)]))
print(" ".join(w for _, row in rows for _, w in sorted(row)))')
  problems=""
  [ "$(page_count up.pdf)" = "$sheets" ] || problems+=" $(page_count up.pdf) sheets, not $sheets;"
  [ "$order" = "$want" ] || problems+=" sheet 1 reads '$order';"
  [ -z "$problems" ] && echo "ok   $options: $sheets sheets, sheet 1 in reading order" || fail "$options:$problems"
done

# Word wrap: no word is cut, every word prints once and in order, and no
# line passes the columns; char wrap cuts words.
"$print" --wrap=word prose.txt -o word.pdf 2>err.txt || fail "--wrap=word: $(cat err.txt)"
text=$(pdftotext -layout word.pdf - | tr -d '\f' | grep -v -E 'Page [0-9]+ of' | sed -E 's/^ +//; s/ +$//; /^$/d')
longest=$(awk '{ if (length > m) m = length } END { print m }' <<<"$text")
[ "$(tr -s ' \n' '\n\n' <<<"$text")" = "$(tr -s ' \n' '\n\n' <prose.txt)" ] && [ "$longest" -le 80 ] &&
  echo "ok   --wrap=word: whole words, in order, lines of at most 80 ($longest)" ||
  fail "--wrap=word: the words differ or a line has $longest characters"
# (CJK text breaks at any character: every one copied, in order)
printf '%s%s\n' "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。" \
  "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。" >cjk.txt
"$print" --wrap=word --no-header cjk.txt -o cjk.pdf 2>err.txt
[ "$(pdftotext cjk.pdf - | tr -d ' \n\f')" = "$(tr -d '\n' <cjk.txt)" ] && [ "$(pdftotext cjk.pdf - | grep -c .)" -ge 2 ] &&
  echo "ok   --wrap=word: CJK text wraps at any character, every one kept" ||
  fail "--wrap=word on CJK: '$(pdftotext cjk.pdf - | head -3)' $(cat err.txt)"
"$print" prose.txt -o char.pdf 2>/dev/null
[ "$(pdftotext -layout char.pdf - | grep -c -E '[a-z]$')" -gt 0 ] &&
  [ "$(pdftotext -layout char.pdf - | grep -v Page | tr -s ' \n' '\n\n' | grep -c -x -v -F -f <(tr ' ' '\n' <prose.txt))" -gt 0 ] &&
  echo "ok   --wrap=char: words cut at the edge" || fail "--wrap=char cut no word"

# Page N of M: M is the pages Ghostscript made for the file, N each in turn.
# options | file
count_cases=(
  "|numbers.txt"
  "--wrap=word|prose.txt"
  "|prose.txt"
  "-2|numbers.txt"
  "-r|numbers.txt"
  "--lines 20|numbers.txt"
  "--size 14|prose.txt"
  "-n --footer=Draft|numbers.txt"
)
for row in "${count_cases[@]}"; do
  IFS='|' read -r options file <<<"$row"
  read -r -a args <<<"$options"
  "$print" "${args[@]}" "$file" -o count.pdf 2>err.txt || { fail "$options $file: $(cat err.txt)"; continue; }
  pages=$(headers count.pdf | wc -l)
  want=$(seq 1 "$pages" | sed "s/.*/Page & of $pages/")
  [ "$pages" -gt 1 ] && [ "$(headers count.pdf)" = "$want" ] &&
    echo "ok   Page N of $pages: ${options:-(none)} $file" ||
    fail "Page N of M: $options $file: $(headers count.pdf | tr '\n' ',' | head -c 200)"
done
# --pages: the file's own numbers and count; two files each their own.
"$print" --pages 2-3 numbers.txt -o count.pdf
[ "$(headers count.pdf | tr '\n' ,)" = "Page 2 of 6,Page 3 of 6," ] && echo "ok   --pages 2-3: Page 2 of 6, Page 3 of 6" ||
  fail "--pages 2-3: $(headers count.pdf | tr '\n' ,)"
"$print" numbers.txt parts.txt -o count.pdf
[ "$(headers count.pdf | sed -n '6p;7p;15p' | tr '\n' ,)" = "Page 6 of 6,Page 1 of 9,Page 9 of 9," ] &&
  echo "ok   two files: each its own Page N of M" || fail "two files: $(headers count.pdf | tr '\n' ,)"
# The footer on every page.
"$print" --footer 'Draft – do not copy' numbers.txt -o foot.pdf
[ "$(pdftotext foot.pdf - | grep -c -x 'Draft – do not copy')" = 6 ] && echo "ok   --footer on each of 6 pages" ||
  fail "--footer: $(pdftotext foot.pdf - | grep -c 'Draft')"

# Sizes of one's own: lines a page, the type's size, landscape's type as
# upright's; contradictions refused with the reason.
"$print" --lines 20 numbers.txt -o l.pdf && [ "$(page_count l.pdf)" = 15 ] && echo "ok   --lines 20: 15 pages" ||
  fail "--lines 20: $(page_count l.pdf) pages"
"$print" -r numbers.txt -o r.pdf && "$print" numbers.txt -o u.pdf
size_of() { pdffonts "$1" >/dev/null; pdftotext -bbox "$1" - | grep -m1 -o 'yMin="[0-9.]*" xMax="[0-9.]*" yMax="[0-9.]*"' |
  awk -F'"' '{ printf "%.1f", $6 - $2 }'; }
[ "$(size_of r.pdf)" = "$(size_of u.pdf)" ] && echo "ok   -r: the type as upright ($(size_of r.pdf) high)" ||
  fail "-r: type $(size_of r.pdf) high, upright $(size_of u.pdf)"
"$print" --size 20 --margins 1in numbers.txt -o s.pdf 2>err.txt && [ ! -s err.txt ] &&
  echo "ok   --size 20 --margins 1in" || fail "--size 20 --margins 1in: $(cat err.txt)"

# Encodings: any of iconv's, and a guess where the file is not UTF-8.
printf 'Привет, мир: съешь же ещё этих мягких французских булок\n' | iconv -f UTF-8 -t cp1251 >cyrillic.txt
printf 'café crème brûlée à la façon de grand-mère\n' | iconv -f UTF-8 -t latin1 >latin1.txt
printf 'ok: plain ASCII and UTF-8 – “quoted”\n' >utf8.txt
# options | file | the text | stderr
encoding_cases=(
  "--encoding cp1251|cyrillic.txt|Привет, мир: съешь же ещё этих мягких французских булок|"
  "|cyrillic.txt|Привет, мир: съешь же ещё этих мягких французских булок|velk-print: cyrillic.txt: read as WINDOWS-1251 (a guess; --encoding names it)"
  "--encoding latin1|latin1.txt|café crème brûlée à la façon de grand-mère|"
  "--encoding iso-8859-15|latin1.txt|café crème brûlée à la façon de grand-mère|"
  "|utf8.txt|ok: plain ASCII and UTF-8 – “quoted”|"
  "|stray.txt|© 2026 café crème|velk-print: stray.txt: read as UTF-8; its bytes of no character print as Windows-1252"
)
printf '\251 2026 caf\303\251 cr\303\250me\n' >stray.txt
for row in "${encoding_cases[@]}"; do
  IFS='|' read -r options file want said <<<"$row"
  read -r -a args <<<"$options"
  "$print" "${args[@]}" "$file" --no-header -o enc.pdf 2>err.txt || { fail "$options $file: $(cat err.txt)"; continue; }
  got=$(pdftotext enc.pdf - | head -n 1)
  [ "$got" = "$want" ] && [ "$(cat err.txt)" = "$said" ] && echo "ok   encoding: ${options:-(guessed)} $file" ||
    fail "encoding: $options $file: '$got', said '$(cat err.txt)'"
done

# One guess for one file: the same bytes print alike from the file and
# from a pipe that writes them in pieces of 1, 7 and 4,096 bytes (a guess
# from a first read alone followed the writer's timing).  Random texts of
# several encodings, some UTF-8 with stray bytes, one past what the guess
# reads.
python3 - <<'PY'
import random
r = random.Random(43)
words = ["café", "crème", "brûlée", "Привет", "мир", "żółć", "Ελλάδα", "日本語", "ok", "the", "ﬁn", "€5"]
for n in range(12):
    text = " ".join(r.choice(words) for _ in range(r.randint(5, 400))) + "\n"
    encoding = r.choice(["utf-8", "latin1", "cp1252", "cp1251", "iso-8859-2", "cp1253", "shift_jis"])
    data = text.encode(encoding, "replace")
    if r.random() < 0.5:  # a stray byte or two
        for _ in range(r.randint(1, 3)):
            at = r.randrange(len(data))
            data = data[:at] + bytes([r.randint(0x80, 0xFF)]) + data[at:]
    open("guess-%02d.txt" % n, "wb").write(data)
open("guess-big.txt", "wb").write(b"plain ASCII line\n" * 5000 + "crème\n".encode("latin1") * 10)
PY
cat >pieces.py <<'PY'
import os, sys, time
data, size = open(sys.argv[1], "rb").read(), int(sys.argv[2])
for at in range(0, len(data), size):
    os.write(1, data[at:at + size])
    time.sleep(0.0002 if size < 4096 else 0.002)
PY
differ=""
for file in guess-*.txt; do
  "$print" --no-header -o - - <"$file" >whole.ps 2>whole.err
  for size in 1 7 4096; do
    [ "$size" = 1 ] && [ "$file" = guess-big.txt ] && continue
    python3 pieces.py "$file" "$size" | "$print" --no-header -o - >pieces.ps 2>pieces.err
    cmp -s whole.ps pieces.ps && cmp -s whole.err pieces.err || differ+=" $file in pieces of $size ($(head -c 80 pieces.err));"
  done
done
[ -z "$differ" ] && echo "ok   one guess for one file: a pipe's pieces of 1, 7 and 4096 bytes print as the file does" ||
  fail "the same bytes printed differently:$differ"

# Settings: /etc's file (not touched here), then the user's, then
# VELK_PRINT, then the command line; a bad line names its file and line.
printf '# my settings\n\n--header From the file\n--no-wrap\n' >config/velk-print.conf
header_of() { pdftotext -layout -f 1 -l 1 out.pdf - | head -n 1 | sed -E 's/ +[0-9-]+ [0-9:]+ +Page.*//; s/^ +//'; }
# VELK_PRINT | arguments | the header
settings_cases=(
  "||From the file"
  "--header=From-VELK_PRINT||From-VELK_PRINT"
  "--header=From-VELK_PRINT|--header=From-the-command-line|From-the-command-line"
)
for row in "${settings_cases[@]}"; do
  IFS='|' read -r variable arguments want <<<"$row"
  read -r -a args <<<"$arguments"
  VELK_PRINT=$variable "$print" "${args[@]}" numbers.txt -o out.pdf 2>err.txt
  [ "$(header_of)" = "$want" ] && echo "ok   settings: '$want'" || fail "settings: '$(header_of)', not '$want': $(cat err.txt)"
done
# A bad setting, and one that would change what a run does (its nature is
# the command line's): refused with where it stands, status 2, no file.
conf=$work/config/velk-print.conf
not_setting="not a setting (it changes what a run does): give it on the command line"
# VELK_PRINT | the settings file's lines | the message
bad_cases=(
  "|--paper a4\n--columns 0|velk-print: $conf:2: --columns 0: not a number of columns from 1 to 1000"
  "--colour||velk-print: VELK_PRINT: no such option: --colour"
  "notes.txt||velk-print: VELK_PRINT: notes.txt: not an option (files are named on the command line)"
  "--passages||velk-print: VELK_PRINT: --passages: $not_setting"
  "-o elsewhere.pdf||velk-print: VELK_PRINT: --output: $not_setting"
  "--help||velk-print: VELK_PRINT: --help: $not_setting"
  "|# mine\n--output elsewhere.pdf|velk-print: $conf:2: --output: $not_setting"
  "|--output=elsewhere.pdf|velk-print: $conf:1: --output: $not_setting"
  "|--help|velk-print: $conf:1: --help: $not_setting"
  "|--version|velk-print: $conf:1: --version: $not_setting"
  "|--passages|velk-print: $conf:1: --passages: $not_setting"
)
for row in "${bad_cases[@]}"; do
  IFS='|' read -r variable lines message <<<"$row"
  rm -f "$conf" bad.pdf elsewhere.pdf
  [ -z "$lines" ] || printf -- "$lines\n" >"$conf"
  VELK_PRINT=$variable "$print" numbers.txt -o bad.pdf >out.txt 2>err.txt
  status=$?
  [ $status = 2 ] && [ "$(head -n 1 err.txt)" = "$message" ] && [ ! -s out.txt ] && [ ! -e bad.pdf ] && [ ! -e elsewhere.pdf ] &&
    echo "ok   a bad setting (${variable:-$lines}): named, status 2" ||
    fail "bad setting (${variable:-$lines}): status $status, '$(cat err.txt)'"
done
# A settings file that is no regular file, or too large for one: refused
# at once, unread (a FIFO that no one writes would wait for ever, and
# /dev/zero would fill the memory).
rm -f "$conf"
mkfifo "$conf"
ln -s /dev/zero "$work/config/zero.conf"
head -c 70000 /dev/zero | tr '\0' '#' >"$work/config/large.conf"
for file in "$conf" zero.conf large.conf; do
  [ "$file" = "$conf" ] || { rm -f "$conf"; ln -s "$work/config/$file" "$conf"; }
  why=$([ "$file" = large.conf ] && echo "larger than a settings file (64 KB)" || echo "not a regular file")
  start=$(date +%s)
  VELK_PRINT_TIMEOUT=3 timeout 20 "$print" numbers.txt -o bad.pdf 2>err.txt
  status=$?
  [ $status = 2 ] && [ $(($(date +%s) - start)) -le 3 ] && [ ! -e bad.pdf ] &&
    [ "$(cat err.txt)" = "velk-print: $conf: $why: settings are not read from it" ] &&
    echo "ok   a settings file that is $why ($file): refused at once" ||
    fail "settings file $file: status $status, '$(cat err.txt)'"
done
rm -f "$conf" "$work/config/zero.conf" "$work/config/large.conf"

# What cannot print says so, in one line.
# arguments | status | stderr
message_cases=(
  "--pages 9 numbers.txt -o m.pdf|1|velk-print: --pages selects no page: the file has 6 pages"
  "--font NoSuchFont numbers.txt -o m.pdf|0|velk-print: --font NoSuchFont: Ghostscript has no such font: Courier prints in its place"
  "--font NoSuchFont numbers.txt -o m.ps|0|velk-print: --font NoSuchFont is none of the 35 fonts of every PostScript printer: one without it prints Courier"
  "--size 20 --columns 80 numbers.txt -o m.pdf|2|velk-print: --columns 80 and --size 20 contradict: the line takes 960 points, the page has 523.276 between its margins"
  "--size 12 --lines 100 numbers.txt -o m.pdf|2|velk-print: --lines 100 and --size 12 contradict: the lines take 1219.8 points, the page has 769.89 between its margins"
  "--up 3 numbers.txt -o m.pdf|2|velk-print: --up 3: not 1, 2, 4 or 8"
  "--sides both numbers.txt -o m.pdf|2|velk-print: --sides both: not one, long or short"
  "--encoding nosuch numbers.txt -o m.pdf|2|velk-print: --encoding nosuch: iconv knows no such encoding (iconv -l lists them)"
  "--font Helvetica numbers.txt -o m.pdf|0|velk-print: --font Helvetica is not monospaced: the text's columns will not line up"
  "--font Times-Roman numbers.txt -o m.ps|0|velk-print: --font Times-Roman is not monospaced: the text's columns will not line up"
  "numbers.txt -o m.docx|0|velk-print: m.docx: written as PostScript (a name in .pdf, or --format pdf, makes a PDF)"
  "--format ps numbers.txt -o m.docx|0|"
  "--format doc numbers.txt -o m.pdf|2|velk-print: --format doc: not ps or pdf"
  "--lang xx numbers.txt -o m.pdf|2|velk-print: --lang xx: not a language whose forms of Han characters velk-print knows: ja, ko, zh_CN, zh_TW, or a locale's name of one of them"
  "--margins 12in numbers.txt -o m.pdf|2|velk-print: --margins: they leave no room on a4 (595.276 by 841.89 points)"
  "--margins 4in -2 numbers.txt -o m.pdf|2|velk-print: --margins: they leave no room on a4, for each page of the sheet (420.945 by 595.276 points)"
)
# (highlight's own lists: where it is installed, as CI has it)
if command -v highlight >/dev/null || [ "${CI:-}" = true ]; then
  message_cases+=(
    "--highlight=klingon numbers.txt -o m.pdf|2|velk-print: --highlight klingon: highlight knows no such language (highlight --list-scripts=langs lists them)"
    "--style nosuchstyle numbers.txt -o m.pdf|2|velk-print: --style nosuchstyle: highlight has no such theme (highlight --list-scripts=themes lists them; paper and mono are velk-print's)"
    "--highlight=py --style acid numbers.txt -o m.pdf|0|"
  )
fi
for row in "${message_cases[@]}"; do
  IFS='|' read -r arguments want_status message <<<"$row"
  read -r -a args <<<"$arguments"
  rm -f m.pdf m.ps m.docx
  "$print" "${args[@]}" >/dev/null 2>err.txt
  status=$?
  [ $status = "$want_status" ] && [ "$(head -n 1 err.txt)" = "$message" ] &&
    { [ "$(wc -l <err.txt)" = "$([ -n "$message" ] && echo 1 || echo 0)" ] || [ "$want_status" = 2 ]; } &&
    echo "ok   ${arguments%% numbers*}: status $status, one line" || fail "$arguments: status $status, '$(cat err.txt)'"
done
# --format: what -o writes, whatever its name.
"$print" --format pdf numbers.txt -o f.docx && "$print" --format ps numbers.txt -o f.pdf &&
  [ "$(head -c 5 f.docx)" = "%PDF-" ] && [ "$(head -c 4 f.pdf)" = "%!PS" ] &&
  [ "$("$print" --format pdf numbers.txt -o - | head -c 5)" = "%PDF-" ] &&
  echo "ok   --format pdf and ps, whatever the name, and a PDF on standard output" ||
  fail "--format: $(head -c 5 f.docx) $(head -c 4 f.pdf)"
# A reader that stops early, as head does: nothing said.
"$print" numbers.txt -o - 2>err.txt | head -n 1 >/dev/null
[ ! -s err.txt ] && echo "ok   | head -1: quiet" || fail "| head -1: '$(cat err.txt)'"
# Ghostscript missing: the message names the package.
mkdir bin && for tool in velk cat; do ln -s "$(command -v "$tool" || echo "$(dirname "$print")/$tool")" bin/; done
PATH=$work/bin "$print" numbers.txt -o m.pdf 2>err.txt
grep -q -x 'velk-print: cannot run gs: No such file or directory (Debian package ghostscript)' err.txt &&
  echo "ok   no gs: the package named" || fail "no gs: '$(cat err.txt)'"
exit $failed
