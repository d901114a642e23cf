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

shown() {  # shown FILE [GS OPTIONS...]: the text that txtwrite reads off the pages, one line a line
  local file=$1
  shift
  gs_run txtwrite "$file" -sOutputFile=- "$@" 2>/dev/null | sed -E 's/\r$//; s/^ +//; s/ +$//; /^$/d'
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

# The misses line on standard error at the document's end: input (printf
# escapes) | the line, or nothing: each distinct character with its count,
# the first eight.  A header's characters count on each page they print.
misses_cases=(
  'x\340\244\225 \340\244\244 \340\245\207y\340\244\225|velk utf8: 4 characters printed as the substitute: U+0915 ×2 U+0924 ×1 U+0947 ×1'
  'caf\303\251 \342\224\200 \342\200\213\357\273\277 plain|'
  'a\201b|velk utf8: 1 character printed as the substitute: U+FFFD ×1'
  '\360\237\253\250|velk utf8: 1 character printed as the substitute: U+1FAE8 ×1'
  "$(printf '\\340\\244\\225%.0s' {1..9})|velk utf8: 9 characters printed as the substitute: U+0915 ×9"
  "$(printf '\\340\\244\\%o' {149..158})|velk utf8: 10 characters printed as the substitute: U+0915 ×1 U+0916 ×1 U+0917 ×1 U+0918 ×1 U+0919 ×1 U+091A ×1 U+091B ×1 U+091C ×1 ..."
  '\036(\\340\\244\\225) (\\340\\244\\244) VelkHeaderFile\036x\340\244\225\f\340\244\244|velk utf8: 6 characters printed as the substitute: U+0915 ×3 U+0924 ×3'
)
for row in "${misses_cases[@]}"; do
  IFS='|' read -r input want <<<"$row"
  { cat "$prologues/wrap" "$prologues/utf8" "$prologues/header"; printf "$input"; } | "$velk" >"$work/m.ps"
  got=$(gs_run nullpage "$work/m.ps" 2>&1 >/dev/null)
  [ "$got" = "$want" ] || fail "the misses line of '$input': '$got', not '$want'"
done
[ $failed = 0 ] && echo "ok   the misses line: ${#misses_cases[@]} documents"

# UTF-8: input bytes (printf escapes) | the text that both readers copy out
# of the PDF | the characters that print as the substitute (the misses
# line).  Drawn letters, box lines, blocks and substitutes copy out as the
# file's characters; the pictures below look at what they print.
utf8_cases=(
  'caf\303\251 na\303\257ve \303\237 \303\270|café naïve ß ø|'
  '\302\251 \302\275 \302\277 \303\227 \303\267|© ½ ¿ × ÷|'
  '\304\201 \305\202 \305\223 \305\240 \305\276 \304\261|ā ł œ Š ž ı|'
  '\342\200\234q\342\200\235 \342\200\230s\342\200\231 \342\200\223 \342\200\224|“q” ‘s’ – —|'
  '\342\200\246 \342\200\242 \342\202\254 \342\200\260 \342\200\271\342\200\272|… • € ‰ ‹›|'
  '\316\261\316\262\316\263 \320\226\320\270\320\262|αβγ Жив|'
  "it's \`x\` a-b|it's \`x\` a-b|"
  # groff's hyphens print as the hyphen and copy as themselves
  'speci\342\200\220 non\342\200\221break|speci‐ non‑break|'
  # Chinese, Japanese (kana, CJK punctuation, fullwidth forms), Hangul: with
  # Ghostscript's fallback CID font alone (these samples run so), under each
  # collection's ordering; of Hangul it has a few syllables (가, not 한,
  # which prints the two-cell substitute).  An emoji: the substitute too.
  # (With the system's fonts: below.)
  '\344\270\255\346\226\207 \343\201\202\343\202\253 \343\200\202\357\274\241 \352\260\200\355\225\234 x|中文 あカ 。Ａ 가한 x|U+D55C'
  # halfwidth katakana, each in one cell, from the Japanese font
  '\357\275\261\357\275\262\357\275\263 \357\276\212\357\276\235 x|ｱｲｳ ﾊﾝ x|'
  # symbols from ZapfDingbats and Symbol
  '\342\234\223 \342\234\227 \342\237\250x\342\237\251|✓ ✗ ⟨x⟩|'
  # polytonic Greek: the letter with its breathing, accent and iota subscript
  '\341\274\210\317\201\317\207\341\275\264 \341\274\245\316\274\316\271\317\203\317\205 \341\276\263|Ἀρχὴ ἥμισυ ᾳ|'
  # composed letters, combining marks, box lines and blocks
  'Ti\341\272\277ng Vi\341\273\207t \306\260\341\273\235i e\314\201 a\314\202\314\201|Tiếng Việt ười é ấ|'
  '\342\224\214\342\224\200\342\224\220 \342\225\221\342\226\210\342\226\221\342\226\262|┌─┐ ║█░▲|'
  # substitutes copy as the characters they stand for
  'x\340\244\225\340\244\277 \340\270\201\340\270\264|xकि กิ|U+0915 U+093F U+0E01 U+0E34'
  # a byte-order mark prints nothing; zero-width characters take no cell
  '\357\273\277a\342\200\213b|ab|'
  # bytes that are no UTF-8: Windows-1252, the five that stand for nothing as the substitute
  'a\377b \200 \300\257 \351t\351 \201\215|aÿb € À¯ été ��|U+FFFD'
  'cut \303|cut Ã|'
  'lead \303A|lead ÃA|'
)
for row in "${utf8_cases[@]}"; do
  IFS='|' read -r input want substitutes <<<"$row"
  { cat "$prologues/utf8"; printf "$input\\n"; } | "$velk" >"$work/u.ps"
  if error=$(postscript_error "$work/u.ps"); then
    fail "utf8 '$input': $error"
    continue
  fi
  got=$(copied "$work/u.ps" "$fallback_only")
  misses=$(gs_run nullpage "$work/u.ps" "$fallback_only" 2>&1 >/dev/null | sed -n 's/^velk utf8: [0-9]* characters* printed as the substitute: //p' | sed 's/ ×[0-9]*//g')
  [ "$got" = "${want// /}" ] || fail "utf8 '$input': copies out as '$got', not '$want'"
  [ "$misses" = "$substitutes" ] || fail "utf8 '$input': '$misses' print as the substitute, not '$substitutes'"
done
# CJK through a PDF that pdfwrite makes: the glyphs the PostScript shows
# (the PDF's raster against the PostScript's, within what hinting moves),
# and its text copies out as the file's, with pdftotext and with MuPDF;
# with the system's fonts and with the fallback alone.  Above U+FFFF (CJK
# Extension B), the system's Mincho has 𩸽 and its Song 𠀡, neither has 𠮷
# and the fallback none: what no font has prints the substitute.  A reader
# copies those by their glyphs' names (Ghostscript gives a PDF no Unicode
# value above U+FFFF), which MuPDF 1.21 reads as the code's low 16 bits
# (u29E3D as U+9E3D): pdftotext alone is asked.
moved() {  # moved A.pgm B.pgm: "MOVED INKED", the inked pixels of either with none of the other within a pixel, and A's inked pixels
  python3 -c '
import sys
def read(name):  # a PGM: its width, height and pixels
    data, at, fields = open(name, "rb").read(), 0, []
    while len(fields) < 4:
        end = data.index(b"\n", at)
        line, at = data[at:end], end + 1
        if not line.startswith(b"#"):
            fields += line.split()
    return int(fields[1]), int(fields[2]), data[at:]
w, h, a = read(sys.argv[1])
_, _, b = read(sys.argv[2])
def near(img, x, y):
    return any(img[j * w + i] < 128 for j in range(max(y - 1, 0), min(y + 2, h)) for i in range(max(x - 1, 0), min(x + 2, w)))
ink = moved = 0
for y in range(h):
    for x in range(w):
        p, q = a[y * w + x] < 128, b[y * w + x] < 128
        ink += p
        moved += (p and not near(b, x, y)) or (q and not near(a, x, y))
print(moved, ink)' "$1" "$2"
}
cjk_line='\346\227\245\346\234\254\350\252\236\343\201\256\350\241\250 \344\270\255\346\226\207\346\261\211\345\255\227 \343\201\202\343\202\253\343\202\277\343\202\253\343\203\212 \357\274\241\357\274\242'
astral_line='\360\251\270\275 \360\240\200\241 \360\240\256\267 \346\227\245'
# line | fonts (the system's, or the fallback alone) | the misses line, where some character prints the substitute
pdf_cases=(
  "$cjk_line|fallback|"
  "$cjk_line|system|"
  "$astral_line|fallback|velk utf8: 3 characters printed as the substitute: U+29E3D ×1 U+20021 ×1 U+20BB7 ×1"
  "$astral_line|system|velk utf8: 1 character printed as the substitute: U+20BB7 ×1"
)
for row in "${pdf_cases[@]}"; do
  IFS='|' read -r line fonts misses <<<"$row"
  mode=$fallback_only
  if [ "$fonts" = system ]; then
    system_cjk || continue
    mode=""
  fi
  { cat "$prologues/utf8"; printf "$line\\n"; } | "$velk" >"$work/j.ps"
  want=$(printf "$line" | tr -d ' ')
  name="CJK through pdfwrite, $([ "$line" = "$astral_line" ] && echo "above U+FFFF, ")$([ -n "$mode" ] && echo "the fallback font alone" || echo "the system's fonts")"
  gs_run pdfwrite "$work/j.ps" ${mode:+"$mode"} -sOutputFile="$work/j.pdf" 2>"$work/j.err"
  gs_run pgmraw "$work/j.ps" ${mode:+"$mode"} -r150 -sOutputFile="$work/ps.pgm" 2>/dev/null
  gs_run pgmraw "$work/j.pdf" -r150 -sOutputFile="$work/pdf.pgm" 2>/dev/null
  read -r changed ink <<<"$(moved "$work/ps.pgm" "$work/pdf.pgm")"
  if [ "$line" = "$astral_line" ]; then
    copied=$(pdftotext "$work/j.pdf" - 2>/dev/null | nfc)
  else
    copied=$(readers "$work/j.pdf")
  fi
  if ((ink > 500 && changed * 20 < ink)) && [ "$copied" = "$want" ] && [ "$(cat "$work/j.err")" = "$misses" ]; then
    echo "ok   $name: the same glyphs ($changed of $ink inked pixels moved), the text copies out"
  else
    fail "$name: $changed of $ink inked pixels differ; copied out '$copied'; misses '$(cat "$work/j.err")'"
  fi
done

# A printer's Japanese font (a CID-keyed font of its own here, in global VM
# as a printer's is, that draws CID 20315 alone): 𩸽 prints from it through
# the UTF-32 CMap, which gives that CID; 𠀡 and 𠮷 print the substitute.
cid_font='true setglobal /Ryumin-Light 9 dict begin
  /CIDFontName /Ryumin-Light def /CIDFontType 1 def /CIDCount 23058 def
  /CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def /Supplement 6 def end def
  /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 -120 1000 880] def
  /BuildGlyph { exch pop 20315 eq { 1000 0 100 0 900 800 setcachedevice 100 0 moveto 900 0 lineto 500 800 lineto fill } { 1000 0 setcharwidth } ifelse } def
currentdict end /CIDFont defineresource pop false setglobal'
{ cat "$prologues/utf8"; printf '\036%s\036' "$cid_font"; printf "$astral_line\\n"; } | "$velk" >"$work/u.ps"
gs_run pdfwrite "$work/u.ps" "$fallback_only" -sOutputFile="$work/u.pdf" 2>/dev/null
got="$(pdftotext "$work/u.pdf" - 2>/dev/null | nfc)|$(gs_run nullpage "$work/u.ps" "$fallback_only" 2>&1 >/dev/null)"
[ "$got" = "𩸽𠀡𠮷日|velk utf8: 2 characters printed as the substitute: U+20021 ×1 U+20BB7 ×1" ] ||
  fail "utf8 above U+FFFF with a printer's CIDFont: copies out as '$got'"

# With the system's CJK fonts (Mincho, Song, Myeongjo): Hangul prints, on
# screen and through a PDF, whose text copies out.
if system_cjk; then
  { cat "$prologues/utf8"; printf '\344\270\255\346\226\207 \343\201\202\343\202\253 \343\200\202\357\274\241 \352\260\200\355\225\234 x\n'; } |
    "$velk" >"$work/u.ps"
  got="$(copied "$work/u.ps")|$(gs_run nullpage "$work/u.ps" 2>&1 >/dev/null)"
  [ "$got" = "中文あカ。Ａ가한x|" ] || fail "utf8 with the system's CJK fonts: copies out as '$got'"
fi
# A font without arrows and operators: they come from Symbol.
{ cat "$prologues/utf8"; printf '\342\206\222 \342\210\200\342\210\221\n'; } | "$velk" F Helvetica >"$work/u.ps"
got=$(copied "$work/u.ps")
[ "$got" = "→∀∑" ] || fail "utf8 with F Helvetica: copies out as '$got', not '→ ∀∑'"
# Cut by a tab: each piece as Windows-1252, and the tab column kept.
{ cat "$prologues/utf8"; printf 'x\303\tx\251\n'; } | "$velk" >"$work/u.ps"
got=$(copied "$work/u.ps")
[ "$got" = "xÃx©" ] || fail "utf8, a sequence cut by a tab: shows '$got'"
# Cut by velk's split of a line longer than a literal: the character whole
# (wrapped, so that it stands on the paper: a cell far off it is not drawn).
{ cat "$prologues/wrap" "$prologues/utf8"; head -c 65534 /dev/zero | tr '\0' a; printf '\303\251\n'; } | "$velk" >"$work/u.ps"
[ "$(grep -c ') show$' "$work/u.ps")" = 1 ] || fail "utf8, a long line: velk did not split it"
got=$(copied "$work/u.ps" | tr -d 'a \n')
[ "$got" = "é" ] || fail "utf8, a character cut by the split of a long line: shows '$got'"
[ $failed = 0 ] && echo "ok   utf8: ${#utf8_cases[@]} samples come back as their characters"

# Columns: each row ends in "|" at one display column, whatever it holds;
# the right edge of its ink must stand at one x.  With and without CJK fonts
# (Ghostscript's fallback made unavailable), at two sizes.
column_rows=(
  'abcdefghij|'
  '\344\270\255\346\226\207\346\227\245\346\234\254\350\252\236|'
  '\343\201\202\343\201\204\343\201\206\357\274\241\357\274\242|'
  '\352\260\200\353\202\230abcdef|'
  'e\314\201e\314\201e\314\201\314\202abcdefg|'
  'Ti\341\272\277ng Vi\341\273\207t|'
  '\342\224\214\342\224\200\342\224\254\342\225\220\342\225\227\342\224\203\342\225\255\342\226\210\342\226\221\342\226\230|'
  '\360\237\230\200\342\234\223\342\234\227\342\226\266abcde|'
  '\357\273\277ab\342\200\213cdefghij|'
  '\357\275\261\357\275\262\357\275\263\357\275\264\357\275\265\360\235\220\200\360\235\221\245\360\235\237\216ab|'
)
right_edge() {  # right_edge FILE [GS OPTIONS...]: the x where the page's ink ends
  local file=$1
  shift
  gs_run bbox "$file" "$@" 2>&1 | awk '/^%%HiResBoundingBox/ { print $4; exit }'
}
# Without any CJK font, each wide character that no other font of the
# system has (日 and 文: Symbola has some ideographs) is the two-cell substitute.
{ cat "$prologues/utf8"; printf '\346\227\245\346\226\207|\n'; } | "$velk" >"$work/c.ps"
got=$(copied "$work/c.ps" "$fallback_only" -sCIDFSubstFont=/no/such/font.ttf)
gs_run nullpage "$work/c.ps" "$fallback_only" -sCIDFSubstFont=/no/such/font.ttf 2>"$work/c.err"
[ "$got" = "日文|" ] || fail "utf8 without CJK fonts: copies out as '$got', not '日文|'"
grep -qx 'velk utf8: 2 characters printed as the substitute: U+65E5 ×1 U+6587 ×1' "$work/c.err" ||
  fail "utf8 without CJK fonts: the misses line is '$(grep velk "$work/c.err")'"
# (the system's CJK fonts where it has them, the fallback alone, none)
for cjk in "" "$fallback_only" "$fallback_only -sCIDFSubstFont=/no/such/font.ttf"; do
  for settings in "" "P 10 D 11 L 36"; do
    edges=""
    for row in "${column_rows[@]}"; do
      { cat "$prologues/utf8"; printf "$row\\n"; } | "$velk" $settings >"$work/c.ps"
      if error=$(postscript_error "$work/c.ps"); then
        fail "utf8 columns '$row': $error"
        continue 2
      fi
      read -r -a cjk_options <<<"$cjk"
      edges+="$(right_edge "$work/c.ps" "${cjk_options[@]}") "
    done
    name="utf8 columns${settings:+ with $settings}, $(case $cjk in "") echo "the system's CJK fonts" ;; *Subst*) echo "no CJK font" ;; *) echo "the fallback CJK font" ;; esac)"
    if awk -v e="$edges" 'BEGIN { n = split(e, x); for (i = 2; i <= n; i++) if ((x[i] - x[1])^2 > 0.01) exit 1 }'; then
      echo "ok   $name: ${#column_rows[@]} rows end at x $(cut -d' ' -f1 <<<"$edges")"
    else
      fail "$name: the rows end at $edges"
    fi
  done
done

# Vietnamese, box lines and blocks as pictures, held against references made
# with this prologue and looked at: at most a few pixels may differ.
picture() {  # picture FILE.ps FILE.pgm: the first lines of page 1, 100 dpi, gray
  gs_run pgmraw "$1" -r100 -dDEVICEWIDTHPOINTS=300 -dDEVICEHEIGHTPOINTS=72 -dFIXEDMEDIA \
    -sOutputFile="$2" -c "<< /BeginPage { pop -40 -670 translate } >> setpagedevice" -f >/dev/null 2>&1
}
for reference in "$top"/tests/pictures/*.txt; do
  name=$(basename "$reference" .txt)
  cat "$prologues/utf8" "$reference" | "$velk" P 10 D 12 >"$work/p.ps"
  picture "$work/p.ps" "$work/p.pgm"
  differ=$(cmp -l "$work/p.pgm" "$top/tests/pictures/$name.pgm" 2>/dev/null | wc -l)
  if [ -s "$work/p.pgm" ] && [ -f "$top/tests/pictures/$name.pgm" ] && [ "$differ" -lt 50 ]; then
    echo "ok   utf8 picture $name: $differ bytes differ from the reference"
  else
    fail "utf8 picture $name: $differ bytes differ from tests/pictures/$name.pgm (make it anew with tests/pictures/make, and look at it)"
  fi
done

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
