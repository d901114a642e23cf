#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What programs write for a terminal, printed as the terminal showed it:
# the output of nroff, ls, grep, git diff and g++ with their colours and
# overstrike, a line rewritten by carriage returns, progress displays of
# several lines, links.  The PDF's text is that of the same program's
# plain output (of the terminal's screen, for the progress displays), in
# its columns (with a header, two-up, line numbers, the pages and wrap
# too); the pictures show
# bold heavier than regular at the same place, underline under the
# letters, red where red was asked and a background filled; --raw shows
# the escapes; hostile escapes end cleanly.
set -u
print=$1
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/interpreter.sh"
source "$(dirname "$0")/page_probes.sh"
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}
export TZ=UTC PAPERCONF=/dev/null LC_ALL=C.UTF-8
unset PAPERSIZE LANG LC_CTYPE GREP_COLORS LS_COLORS GROFF_NO_SGR
for tool in nroff:groff-base col:bsdextrautils git:git g++:g++; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "terminal.sh: ${tool%%:*} not found (Debian package ${tool#*:})"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done

# Each program's output twice, as it writes it for a terminal (styled/)
# and plain (plain/), under the same name, so that the headers match.
mkdir -p "$work/styled" "$work/plain" "$work/listing/sub" "$work/listing/shared" "$work/repo"
manual=$top/velk-print/velk-print.1
GROFF_NO_SGR=1 nroff -man -rLL=78n "$manual" 2>/dev/null >"$work/styled/overstrike.txt"
col -bx <"$work/styled/overstrike.txt" >"$work/plain/overstrike.txt"
GROFF_SGR=1 nroff -man -rLL=78n "$manual" 2>/dev/null >"$work/styled/sgr.txt"
sed 's/\x1b\[[0-9;]*m//g' <"$work/styled/sgr.txt" >"$work/plain/sgr.txt"
(cd "$work/listing" && touch -d 2026-12-24 run.sh notes.txt && chmod +x run.sh && ln -sf notes.txt link &&
  chmod 777 shared && touch -d 2026-12-24 sub shared .)
# (ls colours only for a TERM it knows, where LS_COLORS is not set: these are
# its own defaults for folders, links, programs and other-writable folders)
ls_l() {
  TERM=xterm LS_COLORS='di=01;34:ln=01;36:ex=01;32:ow=34;42' ls -l --time-style=+%F "$@" "$work/listing" |
    sed 's/ root  *root / user user /'
}
ls_l --color=always >"$work/styled/ls.txt"
ls_l --color=never >"$work/plain/ls.txt"
grep --color=always -n 'print' "$manual" | head -40 >"$work/styled/grep.txt"
grep --color=never -n "print" "$manual" | head -40 | expand >"$work/plain/grep.txt"
(cd "$work/repo" && git init -q && printf 'one\ntwo\nthree\n' >file.txt && git add file.txt &&
  git -c user.name=t -c user.email=t@t commit -qm one && printf 'one\n2\nthree\nfour\n' >file.txt)
git -C "$work/repo" -c color.ui=always diff >"$work/styled/diff.txt"
git -C "$work/repo" -c color.ui=never diff >"$work/plain/diff.txt"
printf 'int f() { int x; }\n' >"$work/bad.cpp"
(cd "$work" && g++ -fdiagnostics-color=always -fdiagnostics-urls=always -Wall -c -o /dev/null bad.cpp) \
  2>"$work/styled/gcc.txt"
(cd "$work" && g++ -fdiagnostics-color=never -fdiagnostics-urls=never -Wall -c -o /dev/null bad.cpp) \
  2>"$work/plain/gcc.txt"
# A progress line rewritten, a line erased and written anew, and escapes
# that print nothing (cursor, title, modes, erase, a DCS) between words.
printf 'copying  10%%\rcopying  55%%\rcopying 100%% done\nold line text\r\033[Knew\nword \033[?25l\033]0;title\007\033[2J\033[sone\033[K two\033P1$r\033\\ three\r\n' \
  >"$work/styled/progress.txt"
printf 'copying 100%% done\nnew\nword one two three\n' >"$work/plain/progress.txt"
# Progress displays of several lines, moving up and erasing (recorded from
# a terminal), beside what the terminal showed once they had written.
for name in tqdm rich; do
  cp "$top/tests/recordings/$name.typescript" "$work/styled/$name.txt"
  cp "$top/tests/recordings/$name.screen" "$work/plain/$name.txt"
done
touch -d '2026-12-24 18:05' "$work"/styled/* "$work"/plain/*
grep -q $'\b' "$work/styled/overstrike.txt" && grep -q $'\033\\[' "$work/styled/sgr.txt" &&
  grep -q $'\033\\[' "$work/styled/ls.txt" && grep -q $'\033\\[' "$work/styled/grep.txt" &&
  grep -q $'\033\\[' "$work/styled/diff.txt" && grep -q $'\033]8;;' "$work/styled/gcc.txt" ||
  fail "the programs wrote no escapes or overstrike: the cases prove nothing"

pdf() {  # pdf KIND NAME [OPTIONS...]: $work/KIND-NAME$tag.pdf, from KIND/NAME.txt
  local kind=$1 name=$2
  shift 2
  (cd "$work/$kind" && "$print" "$@" "$name.txt" -o "../$kind-$name${tag:-}.pdf") 2>"$work/$kind-$name.log"
}

# The text: each word where the plain output's stands (pdftotext's boxes,
# line by line, within a point), and what readers copy out the same, in
# the order the page shows it (pdftotext's own order guesses columns).
for row in "overstrike|" "sgr|" "ls|" "grep|" "diff|" "gcc|" "progress|" "tqdm|" "rich|" "overstrike|-2 -n" \
  "sgr|--pages 2-3" "grep|--columns 40" "ls|--no-wrap --columns 30 -n" "diff|--no-header -r"; do
  IFS='|' read -r name options <<<"$row"
  read -r -a words <<<"$options"
  label="$name.txt${options:+ $options}"
  tag=${options:+-with-options}
  if ! pdf styled "$name" "${words[@]}" || ! pdf plain "$name" "${words[@]}"; then
    fail "$label: velk-print failed: $(cat "$work/styled-$name.log" "$work/plain-$name.log")"
  elif ! problem=$(same_words "$work/plain-$name$tag.pdf" "$work/styled-$name$tag.pdf" 2>&1); then
    fail "$label: the words are not the plain output's: $problem"
  elif [ "$(copy "$work/styled-$name$tag.pdf")" != "$(copy "$work/plain-$name$tag.pdf")" ]; then
    fail "$label: the readers copy $(diff <(copy "$work/plain-$name$tag.pdf" | fold -w 60) <(copy "$work/styled-$name$tag.pdf" | fold -w 60) | head -5)"
  else
    echo "ok   $label: the plain output's words, in their columns"
  fi
done
tag=

# The pictures, by the box of a word on page 1 (pdftotext's) in a picture
# of the page at 288 dpi: dark pixels, red ones, those not white, and the
# dark ones in the box's lowest quarter (where an underline is).
read -r bold_dark _ <<<"$(measure "$work/styled-overstrike.pdf" NAME)"
read -r plain_dark _ <<<"$(measure "$work/plain-overstrike.pdf" NAME)"
((bold_dark * 10 > plain_dark * 12)) && echo "ok   overstrike: NAME in bold ($bold_dark dark pixels, $plain_dark regular)" ||
  fail "overstrike: NAME is not bold: $bold_dark dark pixels, $plain_dark regular"
read -r _ _ _ under_low _ <<<"$(measure "$work/styled-overstrike.pdf" '[file]...')"
read -r _ _ _ plain_low _ <<<"$(measure "$work/plain-overstrike.pdf" '[file]...')"
((under_low > plain_low + 40)) && echo "ok   overstrike: [file] underlined ($under_low dark pixels low in its box, $plain_low plain)" ||
  fail "overstrike: [file] not underlined: $under_low dark pixels low in its box, $plain_low plain"
read -r sgr_dark _ <<<"$(measure "$work/styled-sgr.pdf" NAME)"
((sgr_dark * 10 > plain_dark * 12)) && echo "ok   SGR: NAME in bold ($sgr_dark dark pixels)" ||
  fail "SGR: NAME is not bold: $sgr_dark dark pixels, $plain_dark regular"
read -r _ red _ <<<"$(measure "$work/styled-grep.pdf" print)"
read -r _ plain_red _ <<<"$(measure "$work/plain-grep.pdf" print)"
((red > 100 && plain_red == 0)) && echo "ok   grep: the match in red ($red red pixels)" ||
  fail "grep: the match is not red: $red red pixels, $plain_red without colour"
read -r _ _ filled _ area _ <<<"$(measure "$work/styled-ls.pdf" shared)"
read -r _ _ plain_filled _ <<<"$(measure "$work/plain-ls.pdf" shared)"
((filled * 10 > area * 8 && plain_filled * 10 < area * 3)) &&
  echo "ok   ls: the other-writable folder on its background ($filled of $area pixels coloured)" ||
  fail "ls: no background behind shared: $filled of $area pixels coloured, $plain_filled plain"

# The link that g++ wrote, over its text.
python3 - "$work/styled-gcc.pdf" <<'EOF' && echo "ok   g++: its links in the PDF, over their text" || fail "g++: no link over -Wunused-variable"
import re, subprocess, sys
pdf = open(sys.argv[1], "rb").read()
uris = re.findall(rb"/URI\s*\((https://gcc\.gnu\.org/[^)]*)\)", pdf)
rects = [list(map(float, r.split())) for r in re.findall(rb"/Rect\s*\[([^\]]*)\]", pdf)]
text = subprocess.run(["pdftotext", "-bbox", sys.argv[1], "-"], capture_output=True, text=True).stdout
word = re.search(r'yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">\[-Wunused-variable\]', text)
page = re.search(r'<page width="[\d.]+" height="([\d.]+)"', text)
assert uris and word and page, (uris, word)
top, bottom = float(page.group(1)) - float(word.group(1)), float(page.group(1)) - float(word.group(2))
assert any(r[1] <= bottom + 1 and r[3] >= top - 1 for r in rects), (rects, top, bottom)
EOF

# --raw: every control byte a symbol; the pages as before.
if tag=-raw pdf styled grep --raw && readers "$work/styled-grep-raw.pdf" | grep -q '␛\[01;31m␛\[Kprint'; then
  echo "ok   --raw: the escapes print as symbols"
else
  fail "--raw: $(readers "$work/styled-grep-raw.pdf" | head -c 200)"
fi

# Hostile escapes: none left open, 10,000 parameters, 20,000 colours, an
# OSC in an OSC, random bytes: the document runs to its end, the text after
# them prints.
{
  printf '\033]8;;http://x/'; head -c 3000 /dev/zero | tr '\0' 'u'; printf '\nline 1\n'
  printf '\033['; for ((i = 0; i < 10000; i++)); do printf '1;'; done; printf '31mline 2\033[0m\n'
  for ((i = 0; i < 20000; i++)); do printf '\033[38;5;%dm#' $((i % 256)); done; printf '\033[0m\nline 3\n'
  printf '\033]0;a\033]8;;http://y/\033\\line 4\033]8;;\033\\\n\033P1;2|never ended\nline 5\n\033[1;2;3'
  head -c 20000 /dev/urandom | tr -d '\036'
  printf '\033\\\030\033[0m\033]8;;\007\nthe end\n'
} >"$work/styled/hostile.txt"
if ! pdf styled hostile; then
  fail "hostile escapes: velk-print failed: $(head -3 "$work/styled-hostile.log")"
elif text=$(readers "$work/styled-hostile.pdf") &&
  [[ $text == *line1*line2*line3*line4*line5*theend* ]]; then
  echo "ok   hostile escapes: the document ends, every line prints"
else
  fail "hostile escapes: $(head -c 300 <<<"$text")"
fi

exit $failed
