#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The utf8 prologue and the fonts of the machine: a character prints from
# the first font that has it (the CJK collections, then DejaVu, Noto and
# Symbola), a Han character in its language's form, spaces blank, the
# substitute only where no font has the glyph, and a box that nothing is
# mistaken for; the misses line counts what the printed pages show; the
# PDF's text keeps each character on its line.
set -u
velk=$1
print=$2
prologues=$(cd "$(dirname "$0")/../prologues" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/interpreter.sh"
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}
export TZ=UTC PAPERCONF=/dev/null LC_ALL=C.UTF-8
unset PAPERSIZE LANG LC_CTYPE
for tool in pdffonts:poppler-utils pdftoppm:poppler-utils; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "fonts.sh: ${tool%%:*} not found (Debian package ${tool#*:})"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
system_cjk || exit $((failed ? 1 : 77))
missing=""
for font in dejavu/DejaVuSansMono.ttf:fonts-dejavu-core noto/NotoSansMono-Regular.ttf:fonts-noto-mono \
  noto/NotoSansSymbols2-Regular.ttf:fonts-noto-core ancient-scripts/Symbola_hint.ttf:fonts-symbola; do
  [ -e "/usr/share/fonts/truetype/${font%%:*}" ] || missing+=" ${font#*:}"
done
if [ -n "$missing" ]; then
  echo "fonts.sh: the tests need the Debian packages$missing"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
misses() {  # misses FILE.ps [GS OPTIONS...]: the misses line, or nothing
  local file=$1
  shift
  gs_run nullpage "$file" "$@" 2>&1 >/dev/null
}
document() { { cat "$prologues/utf8"; printf "$1"; } | "$velk" >"$2"; }  # document TEXT FILE.ps

# Each subset of the CJK fonts that Debian's Ghostscript names (a cidfmap
# of the test's own, first on the path, names just those): the Japanese
# forms that the Chinese font lacks (説 様), kana, Hangul, fullwidth forms
# and punctuation never print the substitute; 한 does where the Korean
# font is hidden (the fallback font has no such syllable, nor any other
# font of the machine).
confs=/etc/ghostscript/cidfmap.d
document '\350\252\254 \346\247\230 \347\233\264 \344\273\244 \343\201\202 \343\202\253 \343\200\202 \357\274\241 \352\260\200 \355\225\234\n' "$work/cjk.ps"
subsets=0
for mask in $(seq 0 15); do
  folder=$work/cidfmap-$mask
  mkdir -p "$folder" && : >"$folder/cidfmap"
  names=""
  for bit in 0 1 2 3; do
    collection=$(echo gb1 japan1 korea1 cns1 | cut -d' ' -f$((bit + 1)))
    if (((mask >> bit) & 1)); then
      cat "$confs/90gs-cjk-resource-$collection.conf" >>"$folder/cidfmap" || fail "no $confs/90gs-cjk-resource-$collection.conf"
      names+=" $collection"
    fi
  done
  want=""
  (((mask >> 2) & 1)) || want="velk utf8: 1 character printed as the substitute: U+D55C ×1"
  got=$(misses "$work/cjk.ps" -I"$folder")
  if [ "$got" = "$want" ]; then subsets=$((subsets + 1)); else fail "CJK fonts [${names# }]: '$got', not '$want'"; fi
done
echo "ok   CJK characters with each subset of the CJK fonts: $subsets of 16"

# The language decides a Han character's form, which pdffonts shows by the
# font that the PDF holds: kana on the line make it Japanese (Mincho), and
# so do kana on a line of the 20 before; else the user's language (a
# passage here, velk-print's --lang and the locale below); else Chinese;
# the line's punctuation in the same forms.
han_fonts() {  # han_fonts PDF: the fonts it holds but Courier and its own (Type 3, no name)
  pdffonts "$1" 2>/dev/null | awk 'NR > 2 && $1 != "[none]" { sub(/^[A-Z]+\+/, "", $1); print $1 }' | grep -v Courier | sort -u | tr '\n' ' '
}
han='\347\233\264\350\277\224'  # 直返
han_cases=(
  "$han|UMingCN "
  "\343\201\202$han|IPAMincho "
  "\343\201\202\n\n$han|IPAMincho "
  "\036globaldict /VelkLanguage /ja_JP.UTF-8 put\036$han|IPAMincho "
  "\036globaldict /VelkLanguage /zh_TW put\036$han|UMingCN "
  "\036globaldict /VelkLanguage /ja put\036\343\201\202\n$(printf '\\n%.0s' {1..21})$han|IPAMincho "
  "\343\201\202\n$(printf '\\n%.0s' {1..21})$han|IPAMincho UMingCN "
  # (punctuation and fullwidth forms in the line's forms, from its ideographs' font)
  "$han\357\274\214$han\357\274\232\343\200\202|UMingCN "
  "\343\201\202$han\357\274\214\343\200\202|IPAMincho "
)
for row in "${han_cases[@]}"; do
  IFS='|' read -r text want <<<"$row"
  document "$text\\n" "$work/han.ps"
  gs_run pdfwrite "$work/han.ps" -sOutputFile="$work/han.pdf" 2>/dev/null
  got=$(han_fonts "$work/han.pdf")
  [ "$got" = "$want" ] || fail "Han forms of '$text': fonts '$got', not '$want'"
done
printf "$han\\n" >"$work/han.txt"
for row in "--lang=ja|IPAMincho " "--lang=zh_CN|UMingCN " "--lang=ko|UMingCN "; do
  "$print" "${row%%|*}" --no-header "$work/han.txt" -o "$work/han.pdf" 2>/dev/null
  got=$(han_fonts "$work/han.pdf")
  [ "$got" = "${row#*|}" ] || fail "velk-print ${row%%|*}: fonts '$got', not '${row#*|}'"
done
for locale in LANG=ja_JP.UTF-8 LC_CTYPE=ja_JP.UTF-8; do
  env -u LC_ALL "$locale" "$print" --no-header "$work/han.txt" -o "$work/han.pdf" 2>/dev/null
  got=$(han_fonts "$work/han.pdf")
  [ "$got" = "IPAMincho " ] || fail "velk-print under $locale: fonts '$got'"
done
"$print" --lang='ja) show' "$work/han.txt" -o "$work/han.pdf" 2>"$work/err"
[ $? = 2 ] && [ "$(wc -l <"$work/err")" = 2 ] || fail "velk-print --lang of PostScript: $(cat "$work/err")"
[ $failed = 0 ] && echo "ok   Han characters in the forms of the line's, the lines before's and the user's language: ${#han_cases[@]} documents, velk-print's --lang and locale"

# Letters and symbols that Courier lacks print from the system's fonts, in
# the cells a terminal gives them (the bar after them ends where it ends
# after as many cells of ASCII); an interpreter without those fonts (here
# Ghostscript without fontconfig's, as a printer) prints the substitute.
right_edge() {  # right_edge FILE [GS OPTIONS...]: the x where the page's ink ends
  local file=$1
  shift
  gs_run bbox "$file" "$@" 2>&1 | awk '/^%%HiResBoundingBox/ { print $4; exit }'
}
symbols='\311\231\306\217\312\274\342\204\235\342\204\271\342\206\273\342\216\252\342\232\240\342\232\241\342\234\250\342\234\205\342\235\214\342\235\261\360\237\230\200'  # əƏʼℝℹ↻⎪⚠⚡✨✅❌❱😀
document "$symbols|\\n" "$work/sym.ps"
document 'abcdefghijklmnopqrs|\n' "$work/ascii.ps"  # (⚡ ✨ ✅ ❌ 😀 take two cells each: 19)
got=$(misses "$work/sym.ps")
[ -z "$got" ] || fail "symbols from the system's fonts: $got"
[ "$(right_edge "$work/sym.ps")" = "$(right_edge "$work/ascii.ps")" ] ||
  fail "symbols from the system's fonts: the bar at x $(right_edge "$work/sym.ps"), not $(right_edge "$work/ascii.ps")"
got=$(misses "$work/sym.ps" -dNONATIVEFONTMAP)
[[ "$got" == "velk utf8: 14 characters printed as the substitute: U+0259 ×1 "* ]] ||
  fail "symbols without the system's fonts: '$got'"
[ $failed = 0 ] && echo "ok   letters and symbols from the system's fonts, in their cells; the substitute without them"

# A CJK font is looked for only for a character that its collection's CMap
# maps: the emoji and check marks above (wide, which no CMap maps) find
# none; kana find the Japanese one alone.
loaded() {  # loaded FILE.ps: which collections were found (GB1 Japan1 Korea1 CNS1), the astral ones too
  { cat "$1"; printf '\n(collections) print globaldict /VelkCJKFonts known {
      globaldict /VelkCJKFonts get { dup false eq { pop ( -) } { null eq { ( none) } { ( found) } ifelse } ifelse print } forall
    } if globaldict /VelkCJKAstralFonts known { ( astral) print } if (\\n) print flush\n'; } |
    gs_run nullpage - 2>/dev/null | tail -n 1
}
document '\343\201\202 \342\234\205\n' "$work/kana.ps"  # あ ✅
while IFS='|' read -r name file want; do
  got=$(loaded "$work/$file")
  [ "$got" = "$want" ] && echo "ok   CJK fonts found for $name: '$got'" ||
    fail "CJK fonts found for $name: '$got', not '$want'"
done <<'EOF'
symbols and emoji|sym.ps|collections
kana and a check mark|kana.ps|collections - found - -
EOF

# Spaces: each prints blank in its cells, the page as with ASCII spaces
# (U+3000 two), and counts no miss.
picture() { gs_run pgmraw "$1" -r72 -sOutputFile=- 2>/dev/null | md5sum; }  # picture FILE.ps: its page's checksum
document 'a b|\n' "$work/space.ps"
want=$(picture "$work/space.ps")
for space in '\302\240' '\341\232\200' '\342\200\200' '\342\200\201' '\342\200\202' '\342\200\203' '\342\200\204' \
  '\342\200\205' '\342\200\206' '\342\200\207' '\342\200\210' '\342\200\211' '\342\200\212' '\342\200\257' \
  '\342\201\237' '\342\200\250' '\342\200\251' '\343\200\200'; do
  document "a${space}b|\\n" "$work/s.ps"
  [ "$space" = '\343\200\200' ] && document 'a  b|\n' "$work/space2.ps" && want2=$(picture "$work/space2.ps")
  got=$(misses "$work/s.ps")
  if [ "$space" = '\343\200\200' ]; then [ "$(picture "$work/s.ps")" = "$want2" ]; else [ "$(picture "$work/s.ps")" = "$want" ]; fi ||
    fail "the space $space: not blank in its cells"
  [ -z "$got" ] || fail "the space $space: $got"
done
[ $failed = 0 ] && echo "ok   spaces blank in their cells"

# The one-cell substitute is a box with a small question mark, not the
# question mark: more ink, and the page differs.
ink() { gs_run pgmraw "$1" -r150 -sOutputFile=- 2>/dev/null | tail -c +16 | tr -d '\377' | wc -c; }  # dark bytes, roughly
document '\340\244\225\n' "$work/sub.ps"
document '?\n' "$work/q.ps"
(($(ink "$work/sub.ps") > 2 * $(ink "$work/q.ps"))) || fail "the substitute: not a box ($(ink "$work/sub.ps") dark bytes, ? has $(ink "$work/q.ps"))"
[ $failed = 0 ] && echo "ok   the one-cell substitute is a box"

# The misses line through velk-print: pages that --pages leaves out do not
# count, a header's characters do (on each page), each character is named
# once with its count (Devanagari's font hidden).
printf 'a\n\fb\n\f\340\244\225\340\244\225\340\244\244\n' >"$work/three.txt"
dejavu_only=$(dejavu_only "$work")
misses_cases=(
  "--pages=1||"
  "--pages=3||velk utf8: 3 characters printed as the substitute: U+0915 ×2 U+0924 ×1"
  "--pages=1-2|--header=क|velk utf8: 2 characters printed as the substitute: U+0915 ×2"
  "--no-header||velk utf8: 3 characters printed as the substitute: U+0915 ×2 U+0924 ×1"
)
for row in "${misses_cases[@]}"; do
  IFS='|' read -r pages header want <<<"$row"
  FONTCONFIG_FILE=$dejavu_only "$print" $pages ${header:+"$header"} "$work/three.txt" -o "$work/three.pdf" 2>"$work/err"
  got=$(grep '^velk utf8' "$work/err")
  [ "$got" = "$want" ] || fail "velk-print $pages $header: the misses line '$got', not '$want'"
done
[ $failed = 0 ] && echo "ok   the misses line through velk-print: ${#misses_cases[@]} jobs"

# The PDF's text: every glyph's box lies within its font's (pdftoppm warns
# of none), and each line comes back whole, in order, from both readers
# (characters above U+FFFF from pdftotext alone: MuPDF reads their glyphs'
# names as other characters).
cat >"$work/lines.txt" <<'TEXT'
msgstr "ファイルの説明を表示します (様式: 変換済み)"
日本語の表示 テスト 直 返 令
missing emoji 😀 here, a flag 🇫🇷 too
Việt Nam, tiếng Việt có dấu: Đặng Thị Ngọc Hà
Azərbaycan əlifbası, Ukrainian apostrophe: пам’ять, мʼята
┌──────┬──────┐ box lines and ░▒▓ shades
│ 한국어 │ 中文字 │
✅ passed ❌ failed ⚠ warning ⚡ fast ❱ next
prix : 10 000 € — 5 %
groff's well‐known non‑breaking hyphens
𝐀𝐁 = 𝑥 + 𝟎 over 𝔽 and 𝕜 in bold, italic and their own faces
TEXT
{ cat "$prologues/utf8"; cat "$work/lines.txt"; } | "$velk" >"$work/lines.ps"
gs_run pdfwrite "$work/lines.ps" -sOutputFile="$work/lines.pdf" 2>/dev/null
warnings=$(pdftoppm -r 20 "$work/lines.pdf" "$work/lines" 2>&1; pdftotext "$work/lines.pdf" /dev/null 2>&1)
[ -z "$warnings" ] || fail "the PDF's text: $(sort <<<"$warnings" | uniq -c | head -3)"
squeeze() { sed -E 's/[[:space:]]+/ /g; s/^ //; s/ $//'; }
pdftotext "$work/lines.pdf" - 2>/dev/null | squeeze >"$work/poppler.txt"
mutool draw -F txt "$work/lines.pdf" 2>/dev/null | squeeze >"$work/mupdf.txt"
whole=0
while IFS= read -r line; do
  line=$(squeeze <<<"$line")
  grep -qxF -- "$line" "$work/poppler.txt" || fail "pdftotext breaks the line '$line'"
  if ! LC_ALL=C grep -q $'\xf0' <<<"$line"; then
    grep -qxF -- "$line" "$work/mupdf.txt" || fail "MuPDF breaks the line '$line'"
  fi
  whole=$((whole + 1))
done <"$work/lines.txt"
[ $failed = 0 ] && echo "ok   the PDF's text: no warning, $whole lines whole in both readers"
exit $failed
