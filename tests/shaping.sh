#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shaping step: a line of each script looks as HarfBuzz draws it in the
# same font (and not as one glyph a character in the file's order would);
# the bidi order is the Unicode algorithm's, on Unicode's own test cases;
# a table's rules stay at one x on rows of three scripts; the PDF's text is
# the file's; long lines wrap between clusters; blocks of any size give
# the same document.
set -u
velk=$1
print=$2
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
tests=/usr/share/unicode/BidiCharacterTest.txt
for tool in hb-view:libharfbuzz-bin "$tests":unicode-data /usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf:fonts-noto-core \
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf:fonts-dejavu-core; do
  if ! command -v "${tool%%:*}" >/dev/null && [ ! -e "${tool%%:*}" ]; then
    echo "shaping.sh: ${tool%%:*} not found (Debian package ${tool#*:})"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done

# A line as velk-print prints it, beside HarfBuzz's own drawing of it in
# the font the document names, and beside the fallback shaper's (one glyph
# a character, left to right: what printed before).  The pictures are
# cropped to their ink, brought to one grid and compared cell by cell.
ink_grid() {  # ink_grid PDF-OR-PS: the ink of page 1 as a 64x12 grid, 1 where a fifth of a cell is ink
  gs_run pgmraw "$1" -r120 -dFirstPage=1 -dLastPage=1 -sOutputFile=- 2>/dev/null | python3 -c '
import sys, re
data = sys.stdin.buffer.read()
m = re.match(rb"P5\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+(\d+)\s", data)
w, h = int(m.group(1)), int(m.group(2)); px = data[m.end():]
rows = [px[y * w:(y + 1) * w] for y in range(h)]
ys = [y for y in range(h) if min(rows[y]) < 128]
xs = [x for x in range(w) if any(rows[y][x] < 128 for y in ys)]
x0, x1, y0, y1 = xs[0], xs[-1] + 1, ys[0], ys[-1] + 1
W, H = 64, 12
out = []
for j in range(H):
    for i in range(W):
        a, b = x0 + (x1 - x0) * i // W, x0 + max((x1 - x0) * (i + 1) // W, (x1 - x0) * i // W + 1)
        c, d = y0 + (y1 - y0) * j // H, y0 + max((y1 - y0) * (j + 1) // H, (y1 - y0) * j // H + 1)
        cells = [rows[y][x] for y in range(c, d) for x in range(a, b)]
        out.append("1" if sum(1 for v in cells if v < 128) > 0.2 * len(cells) else "0")
print(" ".join(out))'
}
distance() { python3 -c 'import sys; a, b = (list(map(float, s.split())) for s in sys.argv[1:3]); print("%.3f" % (sum(abs(x - y) for x, y in zip(a, b)) / len(a)))' "$1" "$2"; }
pictures=(
  "arabic|السلام عليكم لا إله"
  "hebrew|שָׁלוֹם עֲלֵיכֶם"
  "devanagari|क्षत्रिय हिन्दी कि"
  "bengali|কি ক্ষমা বাংলা"
  "tamil|கொ க்ஷ தமிழ்"
  "malayalam|കൊ ക്ക മലയാളം"
  "sinhala|කො ශ්‍රී ලංකා"
  "thai|ภาษาไทย ที่นี่"
  "khmer|ភាសាខ្មែរ ស្រី"
  "myanmar|မြန်မာဘာသာ"
)
for row in "${pictures[@]}"; do
  IFS='|' read -r script text <<<"$row"
  printf '%s\n' "$text" >"$work/$script.txt"
  "$print" --no-header --no-wrap --size 20 "$work/$script.txt" -o "$work/$script.ps" 2>"$work/$script.err" ||
    { fail "$script: velk-print failed: $(head -2 "$work/$script.err")"; continue; }
  font=$(grep -a -m1 -o '^% the outlines of .*' "$work/$script.ps" | sed 's/^% the outlines of //')
  [ -n "$font" ] || { fail "$script: not shaped (no outlines in the document)"; continue; }
  [ ! -s "$work/$script.err" ] || fail "$script: velk-print said $(head -2 "$work/$script.err")"
  direction=ltr
  [[ $script = arabic || $script = hebrew ]] && direction=rtl
  hb-view -O pdf --font-size=20 --margin=20 "$font" "$text" -o "$work/$script-hb.pdf"
  hb-view -O pdf --font-size=20 --margin=20 --shapers=fallback --direction=ltr "$font" "$text" -o "$work/$script-naive.pdf"
  ours=$(ink_grid "$work/$script.ps")
  theirs=$(ink_grid "$work/$script-hb.pdf")
  naive=$(ink_grid "$work/$script-naive.pdf")
  near=$(distance "$ours" "$theirs")
  far=$(distance "$naive" "$theirs")
  awk -v a="$near" -v b="$far" 'BEGIN { exit !(a < 0.12 && a < 0.75 * b) }' ||
    fail "$script ($direction): $near from HarfBuzz's drawing in $(basename "$font"), the unshaped one $far"
  echo "     $script: $near from HarfBuzz's drawing in $(basename "$font"), the unshaped one $far"
done
[ $failed = 0 ] && echo "ok   ${#pictures[@]} scripts drawn as HarfBuzz draws them, not as one glyph a character"

# The PDF's text is the file's, line by line: exactly in MuPDF; pdftotext
# puts a right-to-left line in an order of its own, so there the lines
# that read left to right.
cat "$work"/{arabic,hebrew,devanagari,bengali,tamil,malayalam,sinhala,thai,khmer,myanmar}.txt >"$work/all.txt"
"$print" --no-header "$work/all.txt" -o "$work/all.pdf" 2>"$work/all.err" || fail "the scripts' PDF: $(head -2 "$work/all.err")"
mupdf=$(mutool draw -F txt "$work/all.pdf" 2>/dev/null | tr -d '\f' | sed '/^$/d')
[ "$mupdf" = "$(cat "$work/all.txt")" ] || fail "MuPDF copies: $(diff <(echo "$mupdf") "$work/all.txt" | head -6)"
poppler=$(pdftotext "$work/all.pdf" - 2>/dev/null | sed '/^$/d; s/\f//g' | tail -n +3)
[ "$poppler" = "$(tail -n +3 "$work/all.txt")" ] || fail "pdftotext copies: $(diff <(echo "$poppler") <(tail -n +3 "$work/all.txt") | head -6)"
[ $failed = 0 ] && echo "ok   the PDF's text is the file's: 10 scripts in MuPDF, the 8 left to right in pdftotext"

# The bidi order: every case of Unicode's BidiCharacterTest.txt that holds
# a right-to-left letter and no field separator (a tab or another segment
# separator, |, two spaces, box drawing), nor blanks at its ends, each a
# line, under each paragraph direction.  Each character's place is read
# from the VelkShape passages; the order of their places must be the
# algorithm's visual order (characters of no cells, marks, may stand
# anywhere in their letter's cell).
python3 - "$tests" "$work" <<'EOF'
import sys, unicodedata
tests, work = sys.argv[1], sys.argv[2]
out = {0: [], 1: [], 2: []}
for line in open(tests, encoding="utf-8"):
    if not line.strip() or line.startswith("#"):
        continue
    fields = line.rstrip("\n").split(";")
    cps = [int(c, 16) for c in fields[0].split()]
    if not any(unicodedata.bidirectional(chr(c)) in ("R", "AL") for c in cps):
        continue
    if any(c < 0x20 or c == 0x7F or c == 0x7C or 0x2500 <= c <= 0x257F or unicodedata.bidirectional(chr(c)) in ("S", "B")
           or 0x80 <= c < 0xA0 for c in cps):
        continue
    text = "".join(chr(c) for c in cps)
    if "  " in text or text[0] == " " or text[-1] == " ":
        continue
    out[int(fields[1])].append((text, fields[4]))
for direction, cases in out.items():
    with open(f"{work}/bidi-{direction}.txt", "w", encoding="utf-8") as f:
        f.write("".join(text + "\n" for text, _ in cases))
    with open(f"{work}/bidi-{direction}.want", "w", encoding="utf-8") as f:
        f.write("".join(order + "\n" for _, order in cases))
EOF
places() {  # places PS: for each line that VelkShape draws, each character's x, in the file's order
  python3 - "$1" <<'EOF'
import sys, re, ctypes, ctypes.util
libc = ctypes.CDLL(ctypes.util.find_library("c"))
libc.setlocale(6, b"C.UTF-8")
data = open(sys.argv[1], "rb").read().decode("latin-1")
def unescape(s):
    out = bytearray(); i = 0
    while i < len(s):
        if s[i] == "\\":
            j = i + 1
            if s[j].isdigit():
                k = j
                while k < len(s) and k < j + 3 and s[k].isdigit(): k += 1
                out.append(int(s[j:k], 8)); i = k; continue
            out += {"n": b"\n", "t": b"\t", "r": b"\r", "b": b"\b", "f": b"\f"}.get(s[j], s[j].encode("latin-1")); i = j + 1; continue
        out += s[i].encode("latin-1"); i += 1
    return out.decode("utf-8")
shape = re.compile(r"\(((?:[^()\\]|\\.)*)\) (\d+) ([01]) \(([^()]*)\) VelkShape")
for line in data.split("\n"):
    if not (line.endswith(" show newline") or line.endswith(" show")):  # (the last line has no newline)
        continue
    xs = []
    for m in shape.finditer(line):
        text = unescape(m.group(1)).encode("utf-8")
        stack = []
        for token in m.group(4).split():
            if token == "P":  # a plain run: left to right, each character in its cells
                x, start, length = float(stack[-3]), int(stack[-2]), int(stack[-1])
                for ch in text[start:start + length].decode("utf-8"):
                    xs.append(x)
                    x += max(libc.wcwidth(ctypes.c_wchar(ch)), 0)
                stack = []
            elif token == "G":  # a glyph
                xs.append(float(stack[-3]))
                stack = []
            elif token == "S":
                stack = []
            else:
                stack.append(token)
    if xs:
        print(" ".join("%.3f" % x for x in xs))
EOF
}
for direction in 0 1 2; do
  name=$(sed -n "$((direction + 1))p" <<<$'ltr\nrtl\nauto')
  "$print" --no-header --no-wrap --columns 200 --direction "$name" "$work/bidi-$direction.txt" -o "$work/bidi-$direction.ps" 2>/dev/null ||
    { fail "bidi $name: velk-print failed"; continue; }
  places "$work/bidi-$direction.ps" >"$work/bidi-$direction.places"
  result=$(python3 - "$work/bidi-$direction.txt" "$work/bidi-$direction.want" "$work/bidi-$direction.places" <<'EOF'
import sys, ctypes, ctypes.util
libc = ctypes.CDLL(ctypes.util.find_library("c"))
libc.setlocale(6, b"C.UTF-8")
texts = open(sys.argv[1], encoding="utf-8").read().split("\n")[:-1]
wants = open(sys.argv[2]).read().split("\n")[:-1]
places = open(sys.argv[3]).read().split("\n")[:-1]
if len(places) != len(texts):
    print(f"{len(places)} lines drawn by VelkShape of {len(texts)}"); sys.exit()
bad = []
for text, want, place in zip(texts, wants, places):
    xs = list(map(float, place.split()))
    order = [int(i) for i in want.split() if libc.wcwidth(ctypes.c_wchar(text[int(i)])) > 0]
    if len(xs) != len(text) or any(xs[a] > xs[b] + 1e-6 for a, b in zip(order, order[1:])):
        bad.append(" ".join("%04X" % ord(c) for c in text))
print(("all " if not bad else "") + f"{len(texts) - len(bad)} of {len(texts)}" + (": not " + "; ".join(bad[:3]) if bad else ""))
EOF
)
  [[ $result = all* ]] || fail "bidi $name: $result"
  echo "     bidi $name: ${result#all } cases in the algorithm's order"
done
[ $failed = 0 ] && echo "ok   the bidi order of Unicode's test cases"

# A table of three scripts, as psql draws it (padded by the cells a
# terminal counts): its rules at one x on every row, in velk-print's PDF
# and in velktopdf's is the same step.
python3 - "$work/table.txt" <<'EOF'
import sys, ctypes, ctypes.util
libc = ctypes.CDLL(ctypes.util.find_library("c"))
libc.setlocale(6, b"C.UTF-8")
def cells(s): return sum(max(libc.wcwidth(ctypes.c_wchar(c)), 0) for c in s)
rows = [("id", "name", "city"), ("1", "أحمد علي", "القاهرة"), ("2", "דוד לוי", "ירושלים"),
        ("3", "राम कुमार", "दिल्ली"), ("4", "Anna 12", "Paris")]
widths = [max(cells(r[i]) for r in rows) for i in range(3)]
with open(sys.argv[1], "w", encoding="utf-8") as f:
    for r in rows:
        f.write("|" + "|".join(" " + v + " " * (widths[i] - cells(v)) + " " for i, v in enumerate(r)) + "|\n")
EOF
"$print" --no-header "$work/table.txt" -o "$work/table.pdf" 2>/dev/null
rules=$(pdftotext -bbox "$work/table.pdf" - 2>/dev/null | python3 -c '
import sys, re
rows = {}
for m in re.finditer(r"<word xMin=\"([\d.]+)\" yMin=\"([\d.]+)\"[^>]*>([^<]*)</word>", sys.stdin.read()):
    x, y, w = float(m.group(1)), round(float(m.group(2))), m.group(3)
    if w == "|": rows.setdefault(y, []).append(round(x, 1))
print(" ".join(sorted(set(str(r) for r in rows.values()))), len(rows))')
[[ $rules =~ ^\[[^]]*\]\ 5$ ]] || fail "the table's rules: not at one x on every row of 5: $rules"
[ $failed = 0 ] && echo "ok   a table of Arabic, Hebrew, Hindi and Latin cells keeps its rules at one x"

# A long line wraps between clusters: each piece on its line, no cluster
# cut, the text whole (MuPDF copies the pieces, a line each).
# (its 346 cells take 9 lines of 40 at least)
python3 -c 'print("नमस्ते दुनिया क्षत्रिय " * 12 + "السلام عليكم " * 10)' >"$work/long.txt"
for wrap in char word; do
  "$print" --no-header --wrap=$wrap --columns 40 "$work/long.txt" -o "$work/long-$wrap.pdf" 2>/dev/null
  copied=$(mutool draw -F txt "$work/long-$wrap.pdf" 2>/dev/null | sed '/^$/d')
  [ "$(wc -l <<<"$copied")" -ge 9 ] || fail "--wrap=$wrap: $(wc -l <<<"$copied") lines, not the 9 or more of 346 cells in 40 columns"
  [ "$(tr -d ' \n\f' <<<"$copied")" = "$(tr -d ' \n' <"$work/long.txt")" ] || fail "--wrap=$wrap: the text not whole: $(head -c 200 <<<"$copied")"
done
[ $failed = 0 ] && echo "ok   long lines of Hindi and Arabic wrap between clusters, the text whole"

# A terminal's colours: a styled run of Arabic or Hindi is shaped whole and
# drawn in its style (the text copies out, nothing misses); a line of two
# runs that read right to left, whose order the algorithm would change
# across them, prints the counted substitute.
printf 'plain \033[31m\330\243\330\255\331\205\330\257 \330\271\331\204\331\212\033[0m and \033[1;34m\340\244\250\340\244\256\340\244\270\340\245\215\340\244\244\340\245\207\033[0m end\n' >"$work/styled.txt"
"$print" --no-header "$work/styled.txt" -o "$work/styled.pdf" 2>"$work/styled.err"
copied=$(mutool draw -F txt "$work/styled.pdf" 2>/dev/null | tr -d '\f' | sed '/^$/d')
[ "$copied" = "plain أحمد علي and नमस्ते end" ] || fail "a styled line: MuPDF copies '$copied'"
[ ! -s "$work/styled.err" ] || fail "a styled line: $(head -2 "$work/styled.err")"
printf '\033[31m\327\220\033[0m \033[32m\327\221\033[0m\n' >"$work/two-styled.txt"
"$print" --no-header "$work/two-styled.txt" -o "$work/two-styled.pdf" 2>"$work/two-styled.err"
grep -q '^velk utf8: 2 characters printed as the substitute: U+05D0 ×1 U+05D1 ×1' "$work/two-styled.err" ||
  fail "two styled runs right to left: '$(cat "$work/two-styled.err")'"
# (a stretch as wide as a line, which would pass the right limit drawn
# whole, goes to the wrap as it is: the substitute, the text whole)
python3 -c 'print("\033[31mx\033[0m " + "السلام عليكم " * 12)' >"$work/long-styled.txt"
"$print" --no-header "$work/long-styled.txt" -o "$work/long-styled.pdf" 2>"$work/long-styled.err"
grep -q '^velk utf8: 132 characters printed as the substitute' "$work/long-styled.err" ||
  fail "a styled line wider than the page: '$(cat "$work/long-styled.err")'"
[ "$(mutool draw -F txt "$work/long-styled.pdf" 2>/dev/null | tr -d ' \n\f')" = "$(tr -d ' \n' <"$work/long-styled.txt" | sed 's/\x1b\[[0-9;]*m//g')" ] ||
  fail "a styled line wider than the page: the text not whole"
[ $failed = 0 ] && echo "ok   a terminal's coloured runs shaped in their style; two right to left, and one wider than a line, counted"

# What the step writes keeps within a printer's limits (Level 2's): no
# string over 65,535 characters, no more than 500 objects between brackets.
"$print" --no-header "$work/long.txt" "$work/all.txt" "$work/table.txt" "$work/styled.txt" -o "$work/limits.ps" 2>/dev/null
if ! limits=$(python3 "$(dirname "$0")/level2_limits.py" "$work/limits.ps"); then
  fail "a printer's limits: $(head -3 <<<"$limits")"
fi
[ $failed = 0 ] && echo "ok   shaped lines within a printer's limits"

# Through the utf8 prologue alone, and where fontconfig has no font for a
# script: the counted substitute, never the letters in the file's order.
printf 'א ب क\n' >"$work/alone.txt"
{ cat "$(dirname "$0")/../prologues/utf8" "$work/alone.txt"; } | "$velk" >"$work/alone.ps"
got=$(gs_run nullpage "$work/alone.ps" 2>&1 | grep '^velk utf8')
[ "$got" = "velk utf8: 3 characters printed as the substitute: U+05D0 ×1 U+0628 ×1 U+0915 ×1" ] || fail "the prologue alone: '$got'"
FONTCONFIG_FILE=$(dejavu_only "$work") "$print" --no-header "$work/devanagari.txt" -o "$work/hidden.pdf" 2>"$work/hidden.err"
grep -q '^velk utf8: 16 characters printed as the substitute: U+0915 ' "$work/hidden.err" ||
  fail "Devanagari's font hidden: '$(cat "$work/hidden.err")'"
[ $failed = 0 ] && echo "ok   the substitute, counted, through the prologue alone and where the font is missing"
exit $failed
