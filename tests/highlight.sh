#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Source code in colour through highlight(1): a C, a Python, a shell and a
# Rust file print with their keywords bold and their comments gray, every
# word where the plain listing has it and the text copied out the same;
# --no-highlight, a language highlight does not know, and highlight
# missing print plain (the last with one note); a hostile file prints
# whole; the paper style's colours stay apart in gray.
set -u
print=$1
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
unset PAPERSIZE LANG LC_CTYPE
if ! command -v highlight >/dev/null; then
  echo "highlight.sh: highlight not found (Debian package highlight)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

cd "$work" || exit 1
cat >main.c <<'EOF'
/* a comment */
int main(void) {
  int answer = 42 + 0;  // the answer
  return answer;
}
EOF
cat >tool.py <<'EOF'
# a comment
def main():
    return "text" + ""
EOF
cat >script <<'EOF'
#!/bin/sh
# a comment
while true; do exit 0; done
EOF
cat >lib.rs <<'EOF'
// a comment
fn main() {
    let answer = 42 + 0;
}
EOF
touch -d '2026-12-24 18:05' main.c tool.py script lib.rs

# file | a keyword | a comment's word | a string or number
for row in "main.c|return|comment|42" "tool.py|def|comment|\"text\"" "script|while|comment|" \
  "lib.rs|fn|comment|42"; do
  IFS='|' read -r file keyword comment literal <<<"$row"
  if ! "$print" "$file" -o "$file.pdf" 2>"$work/err" || ! "$print" --no-highlight "$file" -o "$file-plain.pdf"; then
    fail "$file: velk-print failed: $(head -2 "$work/err")"
    continue
  fi
  [ -s "$work/err" ] && fail "$file: velk-print said: $(head -2 "$work/err")"
  read -r bold _ <<<"$(measure "$file.pdf" "$keyword")"
  read -r regular _ <<<"$(measure "$file-plain.pdf" "$keyword")"
  read -r _ _ _ _ _ gray _ <<<"$(measure "$file.pdf" "$comment")"
  read -r _ _ _ _ _ plain_gray _ <<<"$(measure "$file-plain.pdf" "$comment")"
  problems=""
  ((bold * 10 > regular * 12)) || problems+=" $keyword not bold ($bold dark pixels, $regular plain);"
  ((gray > 100 && gray > plain_gray * 3)) || problems+=" the comment not gray ($gray gray pixels, $plain_gray plain);"
  if [ -n "$literal" ]; then
    read -r _ _ coloured _ _ _ darkest <<<"$(measure "$file.pdf" "$literal")"
    ((darkest > 30)) || problems+=" $literal in black;"
  fi
  words=$(same_words "$file-plain.pdf" "$file.pdf" 2>&1) || problems+=" words: $words;"
  [ "$(copy "$file.pdf")" = "$(copy "$file-plain.pdf")" ] || problems+=" copied: $(copy "$file.pdf" | head -c 200);"
  [ -z "$problems" ] && echo "ok   $file: $keyword bold, the comment gray, the text as plain" || fail "$file:$problems"
done

# Plain: --no-highlight, a language highlight does not know, standard
# input unless a language is named; the PostScript holds no styled run.
runs() { grep -o -E '\) [^(]*VelkTerm(Run|Ink) \(' "$1" | wc -l; }  # (the prologue's own example is one)
cp main.c notes.unknownlanguage
"$print" main.c -o highlighted.ps && "$print" --no-highlight main.c -o plain.ps &&
  "$print" notes.unknownlanguage -o unknown.ps && "$print" -o stdin.ps <main.c &&
  "$print" --highlight=c -o stdin-c.ps <main.c || fail "velk-print failed on the plain cases"
for row in "plain.ps|--no-highlight" "unknown.ps|a language highlight does not know" "stdin.ps|standard input"; do
  [ "$(runs "${row%%|*}")" = 1 ] && echo "ok   ${row#*|}: plain" || fail "${row#*|}: $(($(runs "${row%%|*}") - 1)) styled runs"
done
(($(runs highlighted.ps) > 3 && $(runs stdin-c.ps) == $(runs highlighted.ps))) &&
  echo "ok   --highlight=c on standard input: as the file by its name" ||
  fail "--highlight=c: $(runs stdin-c.ps) runs, the file by name $(runs highlighted.ps)"
# An editor's mode line names the language of a file that has no ending.
{ echo '# -*- mode: python -*-'; tail -n +2 tool.py; } >moded
{ echo '# vim: set ft=python :'; tail -n +2 tool.py; } >vimmed
for file in moded vimmed; do
  "$print" "$file" -o "$file.ps" && (($(runs "$file.ps") > 2)) && echo "ok   $file: its mode line's language" ||
    fail "$file: $(($(runs "$file.ps") - 1)) styled runs"
done

# highlight missing: plain, one note for the run, whatever the files.
mkdir -p nolexer
for tool in env cat; do ln -sf "$(command -v $tool)" "nolexer/$tool"; done
PATH=$work/nolexer "$print" main.c tool.py -o missing.ps 2>missing.err
"$print" --no-highlight main.c tool.py -o plain2.ps
if [ "$(grep -c 'highlight not found' missing.err)" = 1 ] && [ "$(wc -l <missing.err)" = 1 ] &&
  [ "$(runs missing.ps)" = 1 ]; then
  echo "ok   highlight missing: plain, and one note"
else
  fail "highlight missing: $(runs missing.ps) runs, said: $(head -3 missing.err)"
fi

# Refused: a style or language that is no name.
for option in --style=../x --style= --highlight=a/b; do
  "$print" "$option" main.c -o refused.ps 2>/dev/null
  [ $? = 2 ] && echo "ok   $option refused" || fail "$option: not refused"
done

# --style=mono: bold and italic, no colour.
"$print" --style=mono main.c -o mono.pdf
read -r mono_bold _ <<<"$(measure mono.pdf return)"
read -r _ _ _ _ _ _ mono_darkest <<<"$(measure mono.pdf 42)"
((mono_bold * 10 > regular * 12 && mono_darkest < 30)) && echo "ok   --style=mono: bold, and the number black" ||
  fail "--style=mono: $mono_bold dark pixels, the number's darkest $mono_darkest"

# On a gray printer (Ghostscript's gray device) the paper style's kinds
# stay apart: text, number, string, comment, each lighter than the one
# before (the darkest pixel of a word of each).
darkness() { measure "$1" "$2" 1 gray | awk '{ print $7 }'; }
text=$(darkness main.c.pdf answer) number=$(darkness main.c.pdf 42) string=$(darkness tool.py.pdf '"text"')
comment=$(darkness main.c.pdf comment)
((text + 20 < number && number + 20 < string && string + 20 < comment)) &&
  echo "ok   the paper style in gray: text $text, number $number, string $string, comment $comment" ||
  fail "the paper style in gray: text $text, number $number, string $string, comment $comment (darkest, 0-255)"

# A patch in the paper style: its removed lines red, its added ones green,
# its hunks' lines gray, each apart in gray too (the darkest pixel of a
# word of each: text, removed, added, hunk).
printf 'diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-removed line\n+added line\n context\n' >change.patch
"$print" --no-header change.patch -o patch.pdf
read -r _ removed_red _ <<<"$(measure patch.pdf -removed)"
read -r _ added_red added_coloured _ <<<"$(measure patch.pdf +added)"
context=$(darkness patch.pdf context) removed=$(darkness patch.pdf -removed)
added=$(darkness patch.pdf +added) hunk=$(darkness patch.pdf @@)
((removed_red > 100 && added_red == 0 && added_coloured > 100 && context + 20 < removed &&
  removed + 20 < added && added + 20 < hunk)) &&
  echo "ok   a patch: removed lines red, added green, hunks gray; in gray $context, $removed, $added, $hunk" ||
  fail "a patch: red $removed_red/$added_red; in gray context $context, removed $removed, added $added, hunk $hunk"

# Files that highlight knows by their names, and a few that velk-print
# names for it; other *.txt files plain.
printf 'cmake_minimum_required(VERSION 3.25)\nproject(x)\n' >CMakeLists.txt
printf 'FROM debian:12\nRUN true\n' >Containerfile
printf 'export A=1\nif true; then echo; fi\n' >.bashrc
printf '[Unit]\nDescription=x\n[Service]\nExecStart=/bin/true\n' >x.service
printf '[package]\nname = "x"\n' >x.toml
printf '# a comment\nCC = gcc\nall: x.o\n\t$(CC) -o x x.o\n' >Makefile
cp CMakeLists.txt notes.txt
plain_names=""
for file in CMakeLists.txt Containerfile .bashrc x.service x.toml Makefile; do
  "$print" "$file" -o named.ps && [ "$(runs named.ps)" -gt 2 ] || plain_names+=" $file"
done
"$print" notes.txt -o named.ps && [ "$(runs named.ps)" = 1 ] || plain_names+=" notes.txt (highlighted)"
[ -z "$plain_names" ] && echo "ok   files highlight knows by name in colour, other *.txt plain" ||
  fail "by name:$plain_names"

# A hostile file: a line of 100,000 characters, invalid UTF-8, and one with
# a NUL (highlight's reading would end there: plain), print whole.
{ printf 'int a = 1'; for ((i = 0; i < 20000; i++)); do printf ' + 1'; done; printf ';\nchar *s = "\377\376";\nint end;\n'; } >long.c
printf 'int a;\nchar b[] = "x\0y";\nint after_the_nul;\n' >nul.c
for file in long.c nul.c; do
  "$print" --no-header "$file" -o "$file.pdf" && "$print" --no-header --no-highlight "$file" -o "$file-plain.pdf" ||
    { fail "$file: velk-print failed"; continue; }
  [ "$(copy "$file.pdf")" = "$(copy "$file-plain.pdf")" ] && copy "$file.pdf" | grep -q 'intend\|after_the_nul' &&
    echo "ok   $file: printed whole" || fail "$file: $(copy "$file.pdf" | tail -c 200)"
done

exit $failed
