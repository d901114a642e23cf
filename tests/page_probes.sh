# SPDX-License-Identifier: MIT
# Sourced by the tests that read a PDF's pages back: where its words stand,
# what readers copy out, and what the pixels of a word's box are.

# The text in the order the page shows it, as pdftotext -raw and MuPDF copy
# it (pdftotext's own order guesses columns).
copy() {  # copy FILE.pdf
  echo "pdftotext: $(pdftotext -raw "$1" - 2>/dev/null | nfc)"
  echo "mutool: $(mutool draw -F txt "$1" 2>/dev/null | nfc)"
}

# Each word of the second PDF where the first's stands (pdftotext's boxes,
# page by page and line by line, within a point); the first that is not,
# and a failure, where one differs.
same_words() {  # same_words WANTED.pdf GOT.pdf
  python3 - "$@" <<'EOF'
import re, subprocess, sys
def lines(pdf):
    text = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True).stdout
    out = []
    for number, page in enumerate(text.split("<page ")[1:], 1):
        rows = []  # [middle, [(x, word)]]: the words of a line
        for x, y0, y1, word in re.findall(
                r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">(.*?)</word>', page):
            y = (float(y0) + float(y1)) / 2
            row = next((r for r in rows if abs(r[0] - y) < 3), None)
            if row is None:
                rows.append([y, []])
                row = rows[-1]
            row[1].append((float(x), word))
        out += [(number, sorted(r[1])) for r in rows]
    return out
def shown(page, words):
    return "page %d: %s" % (page, " ".join("%.0f:%s" % w for w in words))
want, got = lines(sys.argv[1]), lines(sys.argv[2])
for (pa, la), (pb, lb) in zip(want, got):
    if pa != pb or [w for _, w in la] != [w for _, w in lb] or \
            any(abs(xa - xb) > 1 for (xa, _), (xb, _) in zip(la, lb)):
        sys.exit("%s, not %s" % (shown(pb, lb), shown(pa, la)))
if len(want) != len(got):
    sys.exit("%d lines, not %d" % (len(got), len(want)))
EOF
}

# The pixels of a word's box on page 1 (pdftotext's) in a picture of the
# page at 288 dpi: dark ones, red ones, those not white, the dark ones in
# the box's lowest quarter (where an underline is), the box's area, the
# gray ones, and the darkest pixel's lightness (0-255).
measure() {  # measure PDF WORD [NTH [gray]]: "dark red coloured low area gray darkest"
  python3 - "$@" <<'EOF'
import html, re, subprocess, sys
pdf, word = sys.argv[1], sys.argv[2]
nth = int(sys.argv[3]) if len(sys.argv) > 3 else 1
text = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-bbox", pdf, "-"],
                      capture_output=True, text=True).stdout
boxes = [box[:4] for box in re.findall(
    r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>', text)
    if html.unescape(box[4]) == word]
grayscale = len(sys.argv) > 4 and sys.argv[4] == "gray"  # (as a gray printer gets it)
if len(boxes) < nth:
    print("none"); sys.exit()
x0, y0, x1, y1 = (float(v) * 4 for v in boxes[nth - 1])
device, size = ("pgmraw", 1) if grayscale else ("ppmraw", 3)
ppm = subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device, "-r288",
                      "-dLastPage=1", "-sOutputFile=-", pdf], capture_output=True).stdout
header = re.sub(rb"#[^\n]*\n", b"", ppm[:200]).split()[:4]
width = int(header[1])
data = ppm[len(ppm) - width * int(header[2]) * size:]

dark = red = coloured = low = gray = 0
darkest = 255
for y in range(int(y0), int(y1)):
    for x in range(int(x0), int(x1)):
        at = size * (y * width + x)
        r, g, b = data[at:at + 3] if size == 3 else (data[at],) * 3
        dark += max(r, g, b) < 128
        red += r > 150 and g < 90 and b < 90
        coloured += min(r, g, b) < 230
        low += max(r, g, b) < 128 and y >= y1 - (y1 - y0) / 4
        gray += 80 < min(r, g, b) and max(r, g, b) < 170 and max(r, g, b) - min(r, g, b) < 20
        darkest = min(darkest, (299 * r + 587 * g + 114 * b) // 1000)
print(dark, red, coloured, low, int((x1 - x0) * (y1 - y0)), gray, darkest)
EOF
}
