#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The prologue fuzzer finds a fault planted in a copy of the prologues,
# names its seed, and shrinks the case to one character through utf8 alone;
# on the prologues as they are, the same cases run clean.
set -u
velk=$1
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/interpreter.sh"
if ! command -v python3 >/dev/null; then
  echo "fuzz_prologues.sh: python3 not found (Debian package python3)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}
fuzz() { "$top/fuzz/prologues" --velk "$velk" --seed 7 --cases 40 --jobs 4 --shrink-seconds 90 "$@"; }

cp -r "$top/prologues" "$work/planted"
# every character that utf8 draws itself divides by zero
sed -i 's|^  /c exch def$|  /c exch def 1 0 div pop|' "$work/planted/utf8"
grep -q '1 0 div pop' "$work/planted/utf8" || fail "the fault was not planted"
fuzz --prologues "$work/planted" >"$work/out" 2>&1
status=$?
text=$(grep -m1 '^  text:' "$work/out")
if [ $status != 1 ]; then
  fail "planted fault: status $status, not 1"
elif ! grep -q '^FAIL seed [0-9]*: Error: /undefinedresult in --div--' "$work/out"; then
  fail "planted fault: no failure with its seed: $(head -c 300 "$work/out")"
elif ! grep -q '^  again: *fuzz/prologues --seed [0-9]* --cases 1' "$work/out" ||
  ! grep -q '^  prologues: utf8$' "$work/out"; then
  fail "planted fault: not shrunk to utf8 alone, or no way to run it again: $(grep -m3 '^  ' "$work/out")"
elif ! [[ $text =~ \(([0-9]+)\ bytes\)$ ]] || [ "${BASH_REMATCH[1]}" -gt 4 ]; then
  fail "planted fault: the text is not shrunk to one character: $text"
else
  echo "ok   the fuzzer finds a planted fault and shrinks it to${text#*text:}"
fi

fuzz >"$work/out" 2>&1 || fail "the same cases on the prologues as they are: $(grep -m3 -E '^(FAIL|  shrunk)' "$work/out")"
# A case too long to keep as a text of its own: CJK glyphs drawn into the
# cache under S 1.30727 0.1, on which Ghostscript's rasterizer once failed.
"$top/fuzz/prologues" --velk "$velk" --seed 168385995 --cases 1 --shrink-seconds 1 >"$work/seed" 2>&1 ||
  fail "seed 168385995: $(grep -m1 '^FAIL' "$work/seed")"
# A mathematical letter drawn inside a glyph once Ghostscript's table of
# fonts and matrices is full (200 of 200): a show there failed with
# /invalidfont, on every device that draws pages and on none.
for device in nullpage pgmraw; do
  "$top/fuzz/prologues" --velk "$velk" --seed 271417273 --cases 1 --shrink-seconds 1 --device $device >"$work/seed" 2>&1 ||
    fail "seed 271417273 on $device: $(grep -m1 '^FAIL' "$work/seed")"
done
# Documents on which Ghostscript 10.0 crashed as it ended (SIGSEGV), or
# failed on a glyph, where the drawn fonts of more characters above U+FFFF
# were kept for the document: those of U+1Fxxx (emoji) and of the marks now are, and the
# documents run clean (kept for every plane, one crashes again: a copy of
# utf8 so widened).
for seed in 92981986 92982342 93224901 111086596 111087135; do
  "$top/fuzz/prologues" --velk "$velk" --seed $seed --cases 1 --shrink-seconds 1 >"$work/seed" 2>&1 ||
    fail "seed $seed: $(grep -m1 '^FAIL' "$work/seed")"
done
cp -r "$top/prologues" "$work/every-plane"
sed -i 's|^      kkey 16#FFFFF and dup 16#100 lt exch -4 bitshift 16#1F eq or kkey 0 ge and kkey 0 lt or {|      true {|' "$work/every-plane/utf8"
grep -q '^      true {' "$work/every-plane/utf8" || fail "the fonts of every plane were not kept in the copy"
if [[ $(gs --version) == 10.0* ]]; then  # (the Ghostscript that crashes)
  "$top/fuzz/prologues" --velk "$velk" --prologues "$work/every-plane" --seed 92982342 --cases 1 \
    --shrink-seconds 1 >"$work/seed" 2>&1
  grep -q '^FAIL seed 92982342: Ghostscript: status -11' "$work/seed" ||
    fail "seed 92982342 with the fonts of every plane kept: no crash (the test no longer shows the fault): $(grep -m1 '^FAIL' "$work/seed")"
fi
[ $failed = 0 ] && echo "ok   $(tail -n 1 "$work/out")"
exit $failed
