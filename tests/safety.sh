#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# velk-print loses no file, no page and no process: it writes only what it
# made (a file that was there stays until the job succeeds; a device, FIFO
# or symbolic link stays), puts every line of every layout it accepts on
# the page, ends the whole job at a signal or a stalled reader and leaves
# nothing behind, runs Ghostscript where no passage reaches the user's
# files, fails a document that a passage ended early, and works with its
# standard descriptors closed.
set -u
print=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
source "$(dirname "$0")/interpreter.sh"
for tool in pdftotext:poppler-utils mutool:mupdf-tools paperconf:libpaper-utils; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "safety.sh: ${tool%%:*} not found (Debian package ${tool#*:})"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}
export TZ=UTC PAPERCONF=/dev/null
unset PAPERSIZE
cd "$work" || exit 1
# velk-print and velk in a folder of the test's own, so that what runs of
# them is told by its path; Ghostscript's temporary files go in tmp/.
mkdir bin tmp
cp "$print" "$(dirname "$print")/velk" bin/
print=$work/bin/velk-print
export TMPDIR=$work/tmp
all_text() { pdftotext "$1" - 2>/dev/null; }
page_count() { pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }
# Processes of the job: velk by its path, Ghostscript by its TMPDIR.
left_running() {
  pgrep -a -f "$work/bin/velk" | grep -v -w pgrep
  grep -l -a -F "TMPDIR=$work/tmp/" /proc/[0-9]*/environ 2>/dev/null
}

printf 'alpha\nbeta\n' >a.txt
printf '\036 1 0 div \036\n' >div.txt  # a PostScript error: Ghostscript fails
seq 1 300000 | sed 's/$/ of the middle-sized file/' >mid.txt

# -o: what stood there stays when the job fails; a link stays a link.
echo kept >old.pdf
chmod 640 old.pdf
"$print" --passages div.txt -o old.pdf 2>/dev/null
[ $? = 1 ] && [ "$(cat old.pdf)" = kept ] && [ -z "$(ls -A tmp)" ] && [ "$(ls -a | grep -c '^\.velk-print')" = 0 ] &&
  echo "ok   a failed job leaves the file at -o as it was, and no file of its own" ||
  fail "a failed job: old.pdf now '$(head -c 20 old.pdf)'; left: $(ls -A tmp) $(ls -a | grep velk-print)"
"$print" a.txt -o old.pdf && [ "$(page_count old.pdf)" = 1 ] && [ "$(stat -c %a old.pdf)" = 640 ] &&
  echo "ok   a job that succeeds replaces the file, keeping its mode" ||
  fail "a job that succeeds: $(page_count old.pdf) pages, mode $(stat -c %a old.pdf)"
echo kept >target.pdf
ln -s target.pdf link.pdf
"$print" --passages div.txt -o link.pdf 2>/dev/null
after_failure="$(readlink link.pdf) $(cat target.pdf)"
"$print" a.txt -o link.pdf
[ "$after_failure" = "target.pdf kept" ] && [ "$(readlink link.pdf)" = target.pdf ] && [ "$(page_count target.pdf)" = 1 ] &&
  echo "ok   a symbolic link at -o is followed, never removed or left pointing at a broken file" ||
  fail "a link at -o: after a failure '$after_failure', after success $(readlink link.pdf) $(page_count target.pdf)"
mkfifo out.fifo.pdf
cat out.fifo.pdf >/dev/null &
"$print" --passages div.txt -o out.fifo.pdf 2>/dev/null
status=$?
wait
cat out.fifo.pdf >fifo.got &
"$print" a.txt -o out.fifo.pdf
wait
[ $status = 1 ] && [ -p out.fifo.pdf ] && [ "$(page_count fifo.got)" = 1 ] &&
  echo "ok   a FIFO at -o is written into, and stays after a failure" ||
  fail "a FIFO at -o: status $status, $(ls -l out.fifo.pdf), $(page_count fifo.got) pages through it"
# Where no file can be made beside the old one (a name too long for one
# more, a folder the user may not write, a file system without a free
# inode), the old file stays as it was through a failed and a stopped job,
# and a job that succeeds replaces it.  As root, the user's jobs run as
# nobody, whom the folder's mode binds.
# (the prologues beside the programs, where velk-print finds them first:
# nobody may not read a checkout in root's home)
mkdir -p share
cp -r "$top/prologues" share/velk
chmod -R a+rX share
chmod 755 "$work" bin
chmod 1777 tmp
as_user() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent "$@"
  else
    "$@"
  fi
}
# old-file | how to run velk-print
kept_ok() {  # kept_ok FILE RUNNER...: old FILE through a failure, a stop and a success
  local file=$1 status problems=""
  shift
  "$@" "$print" --passages div.txt -o "$file" 2>err.txt
  status=$?
  [ $status = 1 ] && [ "$(cat "$file")" = OLD ] || problems+=" a failed job: status $status, the file '$(head -c 8 "$file")' $(cat err.txt);"
  "$@" "$print" mid.txt -o "$file" 2>/dev/null &
  sleep 0.5
  pkill -TERM -f "$work/bin/velk-print mid.txt"
  wait $!
  status=$?
  [ $status = 143 ] && [ "$(cat "$file")" = OLD ] || problems+=" a stopped job: status $status, the file '$(head -c 8 "$file")';"
  "$@" "$print" a.txt -o "$file" 2>err.txt
  status=$?
  [ $status = 0 ] && [ "$(all_text "$file" | grep -c -x -E 'alpha|beta')" = 2 ] ||
    problems+=" a job that succeeds: status $status, $(head -c 8 "$file") $(cat err.txt);"
  [ -z "$(ls -A tmp)" ] && [ -z "$(ls -A "$(dirname "$file")" | grep velk-print)" ] || problems+=" left: $(ls -A tmp "$(dirname "$file")" | grep velk-print);"
  echo "$problems"
}
long=$(printf 'n%.0s' $(seq 245)).pdf
echo OLD >"$long"
problems=$(kept_ok "$long")
[ -z "$problems" ] && echo "ok   a name too long for a temporary one beside it: the old file kept until the job succeeds" ||
  fail "a long name at -o:$problems"
mkdir locked
echo OLD >locked/old.pdf
[ "$(id -u)" = 0 ] && chown nobody locked/old.pdf
chmod 555 locked
problems=$(kept_ok locked/old.pdf as_user)
[ -z "$problems" ] && [ "$(as_user "$print" a.txt -o locked/new.pdf 2>&1)" = "velk-print: locked/new.pdf: Permission denied" ] &&
  echo "ok   a folder the user may not write: its file kept until the job succeeds, a new one refused" ||
  fail "a folder the user may not write:$problems $(as_user "$print" a.txt -o locked/new.pdf 2>&1)"
chmod 755 locked
# A file the user may not write, in a folder the user may: refused, as a
# shell's > refuses it, and left as it was.
mkdir open
echo OLD >open/mine.pdf
chmod 444 open/mine.pdf
chmod 777 open
as_user "$print" a.txt -o open/mine.pdf 2>err.txt
status=$?
[ $status = 1 ] && [ "$(cat open/mine.pdf)" = OLD ] && [ "$(cat err.txt)" = "velk-print: open/mine.pdf: Permission denied" ] &&
  [ -z "$(ls -A open | grep velk-print)" ] &&
  echo "ok   a file of mode 444 (another user's) at -o: refused, kept" ||
  fail "a file of mode 444: status $status, '$(cat open/mine.pdf)', $(cat err.txt)"
# A file system with no inode left (a tmpfs of the test's own, in a mount
# namespace of its own; where none can be made, as in a chroot, mounted
# for the test alone and unmounted after): the job in velk-print's folder,
# copied at the end.
mkdir full-fs
no_inode='mount -t tmpfs -o size=8m,nr_inodes=2 none full-fs && echo OLD >full-fs/old.pdf || { echo " no tmpfs"; exit; }
  touch full-fs/more 2>/dev/null && echo " an inode was left"
  '"$(declare -f kept_ok all_text); print=$print work=$work"'; kept_ok full-fs/old.pdf'
if unshare -m true 2>/dev/null; then
  problems=$(unshare -m bash -c "$no_inode")
elif unshare -rm true 2>/dev/null; then
  problems=$(unshare -rm bash -c "$no_inode")
elif [ "$(id -u)" = 0 ]; then
  trap 'umount "$work/full-fs" 2>/dev/null; rm -rf "$work"' EXIT
  problems=$(bash -c "$no_inode")
  umount full-fs
else
  problems=" skip"
fi
if [ -z "$problems" ]; then
  echo "ok   a file system without a free inode: the old file kept until the job succeeds"
elif [ "$problems" != " skip" ]; then
  fail "no inode left:$problems"
elif [ "${CI:-}" = true ]; then
  fail "no inode left: neither a mount namespace nor a mount of the test's own can be made here"
else
  echo "skip a file system without a free inode: neither a mount namespace nor a mount (root's) can be made here"
fi

# A device of the test's own (root alone may make one) and a link to
# standard output, as /dev/full and /dev/stdout are.
if [ "$(id -u)" = 0 ] && mknod -m 666 full c 1 7 && ln -s /proc/self/fd/1 stdout; then
  "$print" a.txt -o full 2>/dev/null
  s1=$?
  "$print" mid.txt -o stdout 2>/dev/null | head -c 10 >/dev/null
  s2=${PIPESTATUS[0]}
  got="$s1 $s2 $(stat -c %F full) $(readlink stdout)"
  [ "$got" = "1 1 character special file /proc/self/fd/1" ] &&
    echo "ok   a device and a link to standard output at -o: the failure told, both kept" ||
    fail "devices at -o: '$got'"
elif [ "${CI:-}" = true ]; then
  fail "devices at -o: the test needs root"
fi

# Every layout that velk-print accepts has all its lines on the page: each
# paper libpaper names, upright, landscape and two-up, from the fewest
# columns that it accepts to the most.  (x, y and z, one a line, and the
# header that pushes them down; pdftotext takes no text off the page.)
printf 'x\ny\nz\n' >xyz.txt
# (each paper's search and documents beside the others', the whole
# machine's processors busy)
layouts_of() {  # layouts_of PAPER: its layouts' documents, each checked; one line for each that is not whole
  local paper=$1 way low lo hi mid columns name
  accepts() { "$print" --paper "$paper" $way --columns "$1" xyz.txt -o /dev/null 2>/dev/null; }
  for way in "" -r -2; do
    # the fewest: what the refusal of one column says fits, the one below
    # it refused; else the first accepted, one by one
    low=$("$print" --paper "$paper" $way --columns 1 xyz.txt -o /dev/null 2>&1 |
      sed -n 's/.*; at least \([0-9]*\) fit$/\1/p')
    if [ -n "$low" ]; then
      { accepts "$low" && ! accepts $((low - 1)); } ||
        echo "lost --paper $paper $way: the fewest columns that fit are not $low, as the refusal says"
    else
      low=1
      while [ $low -le 1000 ] && ! accepts $low; do low=$((low + 1)); done
      [ $low -le 1000 ] || continue
    fi
    # the most: the last that is accepted above the fewest
    lo=$low hi=1001
    accepts 1000 && lo=1000
    while [ $((hi - lo)) -gt 1 ]; do
      mid=$(((lo + hi) / 2))
      accepts $mid && lo=$mid || hi=$mid
    done
    for columns in $low $lo; do
      name=layout-$paper${way}-$columns
      echo "layout"
      if ! "$print" --paper "$paper" $way --columns "$columns" xyz.txt -o "$name.ps"; then
        echo "lost --paper $paper $way --columns $columns: accepted, and then it fails"
        continue
      fi
      # its x, y and z on its pages
      gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$name.pdf" "$name.ps" >/dev/null 2>&1
      [ "$(pdftotext "$name.pdf" - 2>/dev/null | grep -x -c -E '[xyz]')" = 3 ] ||
        echo "lost --paper $paper $way --columns $columns"
    done
  done
}
export -f layouts_of
export print
paperconf -a | xargs -P "$(nproc)" -n 1 bash -c 'layouts_of "$1"' _ >layouts.txt
layouts=$(grep -c -x layout layouts.txt)
lost=$(grep '^lost ' layouts.txt)
[ "$layouts" -gt 200 ] && [ -z "$lost" ] &&
  echo "ok   every line on the page in the $layouts layouts accepted on $(paperconf -a | wc -l) papers" ||
  fail "layouts whose lines are not all on the page: $(head -n 5 <<<"$lost")"
"$print" -r --columns 4 xyz.txt -o few.pdf 2>err.txt
[ $? = 2 ] && [ ! -e few.pdf ] &&
  [ "$(cat err.txt)" = $'velk-print: 4 columns on letter across are too few: a line of that type would not fit the page; at least 7 fit\nTry \'velk-print --help\'.' ] &&
  echo "ok   too few columns for the page: refused, with what fits" || fail "too few columns: '$(cat err.txt)'"

# Signals at random moments, to velk-print alone or to its process group
# (the terminal's Ctrl-C): nothing of the job runs on, its temporary files
# are gone, and the PDF is whole or not there.
RANDOM=7
for ((round = 1; round <= 8; round++)); do
  rm -f x.pdf
  signal=$(printf 'INT\nTERM\nHUP' | sed -n "$((RANDOM % 3 + 1))p")
  delay=0.$((RANDOM % 9 + 1))
  whom=$([ $((round % 2)) = 0 ] && echo group || echo velk-print)
  setsid "$print" mid.txt -o x.pdf 2>/dev/null &
  pid=$!
  sleep "$delay"
  [ "$whom" = group ] && kill -"$signal" -- -"$pid" 2>/dev/null || kill -"$signal" "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=$?
  sleep 0.2
  problems=""
  [ -z "$(left_running)" ] || problems+=" left running: $(left_running | head -2);"
  [ -z "$(ls -A tmp)" ] || problems+=" left in TMPDIR: $(ls -A tmp);"
  [ "$(ls -a | grep -c '^\.velk-print')" = 0 ] || problems+=" a temporary file beside x.pdf;"
  if [ -e x.pdf ]; then
    [ $status = 0 ] && all_text x.pdf | grep -q '^300000 of the middle' || problems+=" x.pdf is there (status $status), not whole;"
  elif [ $status -lt 128 ]; then
    problems+=" status $status, no signal's;"
  fi
  [ -z "$problems" ] && echo "ok   SIG$signal to $whom after ${delay}s: status $status, nothing left" ||
    fail "SIG$signal to $whom after ${delay}s:$problems"
done

# A reader that stops reading, and a FIFO that no one writes: the time limit.
mkdir stall
printf '#!/bin/sh\nexec sleep 30\n' >stall/gs
chmod +x stall/gs
start=$(date +%s)
PATH=$work/stall:$PATH VELK_PRINT_TIMEOUT=2 "$print" mid.txt -o stall.pdf 2>err.txt
status=$?
took=$(($(date +%s) - start))
[ $status = 1 ] && [ $took -le 15 ] && [ ! -e stall.pdf ] && [ -z "$(pgrep -f 'sleep 30' -P $$)" ] &&
  grep -q "^velk-print: gs took nothing for 2 seconds (VELK_PRINT_TIMEOUT): the job is stopped$" err.txt &&
  echo "ok   a Ghostscript that stops reading: the time limit, named, ends the job" ||
  fail "a stalled Ghostscript: status $status after $took s: $(cat err.txt)"
pkill -f "exec sleep 30" 2>/dev/null
# A lexer that stops writing: the same limit, named.
rm stall/gs
printf '#!/bin/sh\nexec sleep 31\n' >stall/highlight
chmod +x stall/highlight
{ echo 'int main(void) {'; seq 1 20000 | sed 's/.*/  int x& = &;/'; echo '}'; } >stall.c
start=$(date +%s)
PATH=$work/stall:$PATH VELK_PRINT_TIMEOUT=3 timeout 60 "$print" stall.c -o stall.pdf 2>err.txt
status=$?
took=$(($(date +%s) - start))
sleep 0.2
[ $status = 1 ] && [ $took -le 20 ] && [ ! -e stall.pdf ] && [ -z "$(pgrep -f 'sleep 31')" ] && [ -z "$(ls -A tmp)" ] &&
  [ "$(cat err.txt)" = "velk-print: highlight gave nothing for 3 seconds (VELK_PRINT_TIMEOUT): the job is stopped" ] &&
  echo "ok   a lexer that stops writing: the time limit, named, ends the job" ||
  fail "a stalled lexer: status $status after $took s: $(cat err.txt); left: $(pgrep -a -f 'sleep 31') $(ls -A tmp)"
pkill -f "sleep 31" 2>/dev/null
rm stall/highlight
# A child that crashes: the Ghostscript that counts the pages (where
# velk-print's own count leaves them to it: a file's passages), and the
# lexer; the job fails, or prints what it can, and its status says so.
mkdir crash
printf '#!/bin/bash\ncase " $* " in *" -sOutputFile=/dev/null "*) (sleep 0.3; kill -SEGV $$) & ;; esac\nexec %s "$@"\n' "$(command -v gs)" >crash/gs
printf '#!/bin/bash\n%s "$@" | head -c 3000\nkill -SEGV $$\n' "$(command -v highlight || echo highlight)" >crash/highlight
chmod +x crash/gs crash/highlight
echo OLD >crash.pdf
PATH=$work/crash:$PATH "$print" --passages mid.txt -o crash.pdf 2>err.txt
status=$?
[ $status = 1 ] && [ "$(cat crash.pdf)" = OLD ] &&
  [ "$(cat err.txt)" = "velk-print: gs was ended by signal 11 (Segmentation fault) as it counted the pages: the job is stopped" ] &&
  echo "ok   the Ghostscript that counts the pages crashes: the job fails, told in one line" ||
  fail "a crashing count: status $status, $(head -c 8 crash.pdf), '$(cat err.txt)'"
if command -v highlight >/dev/null; then
  PATH=$work/crash:$PATH "$print" --no-header stall.c -o crash.pdf 2>err.txt
  status=$?
  [ $status = 1 ] && all_text crash.pdf | grep -q 'int x1 = 1;' &&
    [ "$(cat err.txt)" = "velk-print: stall.c: highlight was ended by signal 11 (Segmentation fault): printed as far as it read" ] &&
    echo "ok   a lexer that crashes: what it wrote printed, told in one line, status 1" ||
    fail "a crashing lexer: status $status, '$(cat err.txt)'"
elif [ "${CI:-}" = true ]; then
  fail "a crashing lexer: highlight not found (Debian package highlight)"
fi
mkfifo no-writer
VELK_PRINT_TIMEOUT=1 timeout 20 "$print" no-writer -o f.pdf 2>err.txt
status=$?
[ $status = 1 ] && [ "$(cat err.txt)" = "velk-print: no-writer: no writer came in the time limit (VELK_PRINT_TIMEOUT)" ] &&
  echo "ok   a FIFO without a writer: the time limit" || fail "a FIFO without a writer: status $status, '$(cat err.txt)'"

# Closed standard descriptors.
"$print" a.txt -o closed.pdf <&- >&- 2>&-
[ $? = 0 ] && [ "$(all_text closed.pdf | grep -c -x -E 'alpha|beta')" = 2 ] &&
  echo "ok   standard input, output and error closed: the PDF all the same" || fail "closed descriptors: no PDF"
"$print" a.txt -o - >&- 2>err.txt
[ $? = 1 ] && [ "$(cat err.txt)" = "velk-print: standard output: Bad file descriptor" ] &&
  echo "ok   -o - with standard output closed: told" || fail "-o - onto a closed output: '$(cat err.txt)'"
# Its own output as its input.
seq 300000 >b.txt
cp b.txt b.copy
timeout 20 "$print" -o - b.txt >>b.txt 2>err.txt
status=$?
[ $status = 1 ] && cmp -s b.txt b.copy && [ "$(cat err.txt)" = "velk-print: b.txt: input file is output file" ] &&
  echo "ok   -o - appended to its own input: refused" || fail "-o - >> input: status $status, '$(cat err.txt)'"

# Ghostscript's temporary folder is velk-print's: a passage reaches no file
# of the user's TMPDIR, nor of /tmp.
echo mine >tmp-victim
mkdir user-tmp
echo mine >user-tmp/victim
printf '\036 (%s/user-tmp/victim) deletefile (/tmp/velk-safety-%s) (w) file closefile \036x\n' "$work" $$ >sandbox.txt
TMPDIR=$work/user-tmp "$print" --passages sandbox.txt -o sandbox.pdf 2>/dev/null
[ "$(cat user-tmp/victim)" = mine ] && [ ! -e "/tmp/velk-safety-$$" ] && [ "$(ls user-tmp)" = victim ] &&
  echo "ok   a passage reaches neither the user's TMPDIR nor /tmp" ||
  fail "the sandbox: TMPDIR holds '$(ls user-tmp)', /tmp/velk-safety-$$ $([ -e "/tmp/velk-safety-$$" ] && echo made)"
rm -f "/tmp/velk-safety-$$"

# A passage that ends the document early fails it.
early_ok=1
for stop in quit stop 'currentfile closefile' 'currentfile 100000 string readstring pop pop'; do
  printf 'one\n\036 %s \036\nlost\n' "$stop" >early.txt
  "$print" --passages early.txt -o early.pdf 2>err.txt
  status=$?
  [ $status = 1 ] && [ ! -e early.pdf ] && grep -q "^velk-print: the document stopped before its end" err.txt ||
    { fail "a passage that ends the document ($stop): status $status, $(cat err.txt)"; early_ok=0; }
done
[ $early_ok = 1 ] && echo "ok   a passage that ends the document early (quit, stop, its file closed or read): status 1, no PDF"

# 0x1E prints as U+241E, copies out as itself and is no miss.
printf 'a\036b \036c\n' >chars.txt
"$print" --no-header chars.txt -o chars.pdf 2>err.txt
want=$(printf 'a\342\220\236b \342\220\236c')
[ "$(all_text chars.pdf | head -n 1)" = "$want" ] && [ "$(mutool draw -F txt chars.pdf 2>/dev/null | head -n 1)" = "$want" ] &&
  [ ! -s err.txt ] && echo "ok   0x1E prints as U+241E, no miss, and copies out with both readers" ||
  fail "0x1E: '$(all_text chars.pdf | head -n 1)', '$(mutool draw -F txt chars.pdf 2>/dev/null | head -n 1)', $(cat err.txt)"
exit $failed
