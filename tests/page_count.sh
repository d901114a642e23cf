#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# velk-print counts each file's pages itself ("Page N of M"), as Ghostscript
# then prints them: random texts and options (the fuzzer, on fixed seeds),
# the layouts that the interpreter's count once missed, and a job that runs
# each child once.
set -u
print=$1
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for tool in gs python3 pdftotext highlight; do
  if ! command -v $tool >/dev/null; then
    echo "page_count.sh: $tool not found"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
export HOME=$work XDG_CONFIG_HOME=$work TMPDIR=$work LANG=C.UTF-8
unset VELK_PRINT
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

# The fuzzer: velk-print's count against the pages of the PDF;
# then seeds that once failed: the last line on the bottom margin (2-up on
# A5, 30 lines a page), a mark that Ghostscript's rasterizer failed on, on
# the bbox device (at its own 4,000 dpi), which counted then.
for seeds in "1 40" "204990643 1" "643013703 1"; do
  read -r first cases <<<"$seeds"
  if "$top/fuzz/page_count" --velk-print "$print" --seed "$first" --cases "$cases" --jobs 2 >fuzz.out 2>&1; then
    echo "ok   $(tail -n 1 fuzz.out)"
  else
    fail "the page count fuzzer: $(head -c 1500 fuzz.out)"
  fi
done

# The file's pages as Ghostscript prints them, and as the header says.
printed() {  # printed FILE OPTION...: the pages Ghostscript runs
  VELK_PRINT_COUNT=own "$print" "${@:2}" -o - "$1" >doc.ps &&
    { cat doc.ps; printf '\nglobaldict /VelkHeaderNumber get 1 sub = flush\n'; } |
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=/dev/null - 2>/dev/null | tail -n 1
}
said() {  # said HOW FILE OPTION...: the M of "Page N of M", counted HOW
  VELK_PRINT_COUNT=$1 "$print" "${@:3}" -o - "$2" | grep -a -m1 -x '[0-9]* VelkHeaderPages' | cut -d' ' -f1
}
python3 -c "
import random
random.seed(3)
words = ['print', 'the', 'Straße', '日本語', 'テキスト', '🎉', 'naïve', 'मराठी', 'سلام', 'a-b']
with open('mixed.txt', 'w') as out:
    for _ in range(120):
        out.write(' '.join(random.choice(words) for _ in range(random.randint(0, 40))) + '\n')
"
printf '\036 0 0 moveto \036one line\n' >passages.txt
seq 1 60 >lines.txt
# (2 and 8 up on A5: the null device that the interpreter's count ran on
# kept no paper, and counted 2 pages of 4; the last line on the bottom
# margin, 30 lines a page, went to the next page a hair below it)
while IFS='|' read -r name file options; do
  read -r -a words <<<"$options"
  want=$(printed "$file" "${words[@]}")
  own=$(said own "$file" "${words[@]}")
  theirs=$(said interpreter "$file" "${words[@]}")
  [ -n "$want" ] && [ "$own" = "$want" ] && [ "$theirs" = "$want" ] &&
    echo "ok   $name: $want pages, counted so by velk-print and by Ghostscript" ||
    fail "$name: Ghostscript printed '$want' pages; velk-print counted '$own', Ghostscript '$theirs'"
done <<'EOF'
8 up on A5, line numbers|mixed.txt|--up=8 -n --paper=a5
2 up on A5|mixed.txt|-2 --paper=a5
4 up, 4 lines, a right margin|mixed.txt|-4 --lines=4 --margins=30:45:20:20 --paper=letter
words, landscape, 2 up|mixed.txt|--wrap=word -r -2 --columns=50 --paper=a4
Latin-1, tabs of 3|mixed.txt|--encoding=latin1 --tab=3 --columns=40 --paper=letter
a last line on the bottom margin|lines.txt|-2 -n --size=11 --paper=a5 --footer=foot
EOF
# a file's own passages: Ghostscript counts them
want=$(VELK_PRINT_COUNT=interpreter "$print" --passages -o - passages.txt | grep -a -c -x '1 VelkHeaderPages')
[ "$want" = 1 ] && [ -z "$(said own passages.txt --passages)" ] &&
  echo "ok   a file's own passages: left to Ghostscript's count" ||
  fail "a file's own passages: counted '$(said own passages.txt --passages)'"

# Many pages of emoji, and of combining marks, through Ghostscript: the
# drawn fonts of emoji and of marks made once for the document (they were
# made for each page: 1,553 fonts in 335 pages), every character copied out.
python3 -c "
import random
rng = random.Random(5)
emoji = [chr(c) for c in range(0x1F600, 0x1F640)] + [chr(c) for c in range(0x1F680, 0x1F6A0)]
marks = [chr(c) for c in range(0x300, 0x30D) if c != 0x305]
with open('emoji.txt', 'w') as out:
    for _ in range(6000):
        out.write('chat ' + ''.join(rng.choice(emoji) for _ in range(6)) + ' a' + rng.choice(marks) + 'e' + rng.choice(marks) + '\\n')
"
"$print" emoji.txt -o emoji.pdf 2>emoji.err
fonts=$(pdffonts emoji.pdf 2>/dev/null | tail -n +3 | wc -l)
pages=$(pdfinfo emoji.pdf 2>/dev/null | awk '/^Pages:/ { print $2 }')
if [ "${pages:-0}" -ge 100 ] && [ "$fonts" -le 20 ] && ! grep -q . emoji.err &&
  [ "$(pdftotext emoji.pdf - | python3 -c "import sys; print(sum(0x1F600 <= ord(c) <= 0x1F6A0 for c in sys.stdin.read()))")" = 36000 ]; then
  echo "ok   $pages pages of emoji and marks: $fonts fonts in the PDF, every emoji copied out"
else
  fail "$pages pages of emoji and marks: $fonts fonts, $(head -c 300 emoji.err)"
fi

# A tab at a stop goes on to the next one (the point's rounding kept it
# there: "12345678<tab>x" printed as one word).
printf '12345678\tx\n日本語日\ty\n' >tabs.txt
for encoding in utf-8 latin1; do
  "$print" --encoding=$encoding --paper=letter -o tabs.pdf tabs.txt
  xs=$(pdftotext -bbox tabs.pdf - | grep -E '>[xy]<' | sed -E 's/.*xMin="([0-9.]+)".*/\1/' | tr '\n' ' ')
  left=$(pdftotext -bbox tabs.pdf - | grep -m1 '>12345678<' | sed -E 's/.*xMin="([0-9.]+)".*xMax="([0-9.]+)".*/\1 \2/')
  python3 -c "
import sys
left, right = map(float, sys.argv[1].split()); cell = (right - left) / 8
xs = [round((float(x) - left) / cell, 2) for x in sys.argv[2].split()]
sys.exit(0 if xs and all(abs(x - 16) < 0.05 for x in xs) else 1)" "$left" "$xs" &&
    echo "ok   $encoding: a tab at a stop goes to the next (column 16)" ||
    fail "$encoding: a tab at a stop: x at $xs (the text from $left)"
done

# Each child once a job: the lexer, velk and Ghostscript (a shim of each
# logs it; velk is the one beside velk-print).
mkdir bin
cp "$print" bin/velk-print
for child in velk gs highlight; do
  real=$(command -v $child || echo "$(dirname "$print")/velk")
  [ $child = velk ] && real=$(dirname "$print")/velk
  printf '#!/bin/sh\necho %s >>%s/ran\nexec %s "$@"\n' $child "$work" "$real" >bin/$child
  chmod +x bin/$child
done
printf 'int main(void) {\n  return 0;\n}\n' >main.c
for options in "-n" "--passages"; do
  rm -f ran
  PATH=$work/bin:$PATH bin/velk-print $options main.c -o main.pdf
  ran=$(sort ran | uniq -c | awk '{ printf "%s %s, ", $2, $1 }')
  case $options in
    --passages) want="gs 2, highlight 1, velk 2, " ;;  # (Ghostscript counts: the steps once still)
    *) want="gs 1, highlight 1, velk 1, " ;;
  esac
  [ "$ran" = "$want" ] && echo "ok   velk-print $options main.c: ${ran%, }" ||
    fail "velk-print $options main.c ran ${ran%, }, not ${want%, }"
done
exit $failed
